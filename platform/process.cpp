#include "platform/process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace qiv::platform {

namespace {

// RAII holders of the spawn attribute objects.
struct SpawnActions {
  posix_spawn_file_actions_t a;
  int init = posix_spawn_file_actions_init(&a);
  ~SpawnActions()
  {
    if (init == 0)
      posix_spawn_file_actions_destroy(&a);
  }
};

struct SpawnAttr {
  posix_spawnattr_t a;
  int init = posix_spawnattr_init(&a);
  ~SpawnAttr()
  {
    if (init == 0)
      posix_spawnattr_destroy(&a);
  }
};

int64_t Milliseconds(const struct timeval &tv)
{
  return int64_t(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}

// The name of the thread tid of this process; empty once it has gone.
std::string ThreadName(const char *tid)
{
  const std::string path = std::string("/proc/self/task/") + tid + "/comm";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return {};
  char name[32];
  const ssize_t got = ::read(fd, name, sizeof name);
  ::close(fd);
  if (got <= 0)
    return {};
  return std::string(name, name[got - 1] == '\n' ? got - 1 : got);
}

// Whether a thread of this process bears one of names.
bool ThreadNamed(const std::vector<std::string> &names)
{
  struct CloseDir {
    void operator()(DIR *d) const { ::closedir(d); }
  };
  std::unique_ptr<DIR, CloseDir> tasks(::opendir("/proc/self/task"));
  if (!tasks)
    return false;
  while (const struct dirent *entry = ::readdir(tasks.get()))
    if (entry->d_name[0] != '.' && std::ranges::find(names, ThreadName(entry->d_name)) != names.end())
      return true;
  return false;
}

}  // namespace

int SpawnProcess(const std::string &program, const std::vector<std::string> &args, int &pid)
{
  pid = -1;
  if (program.empty())
    return ENOENT;
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(program.c_str()));
  for (const auto &a : args)
    argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);

  SpawnActions actions;
  SpawnAttr attr;
  if (actions.init != 0)
    return actions.init;
  if (attr.init != 0)
    return attr.init;
  // Nothing but the standard streams is inherited.
  if (int err = posix_spawn_file_actions_addclosefrom_np(&actions.a, 3); err != 0)
    return err;
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  int err = posix_spawnattr_setsigmask(&attr.a, &none);
  if (err == 0)
    err = posix_spawnattr_setsigdefault(&attr.a, &all);
  if (err == 0)
    err = posix_spawnattr_setflags(&attr.a, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
  if (err != 0)
    return err;
  pid_t child;
  err = posix_spawnp(&child, program.c_str(), &actions.a, &attr.a, argv.data(), environ);
  if (err != 0)
    return err;
  pid = child;
  return 0;
}

void ReapInBackground(int pid)
{
  auto reap = [pid] {
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  };
  try {
    std::thread(reap).detach();
  } catch (const std::system_error &) {
    // No thread to spare: the child stays a zombie until this process ends.
  }
}

bool WaitForThreadsNamed(const std::vector<std::string> &names, std::chrono::milliseconds most)
{
  // The system tells of no thread's end but to a joiner, and these threads
  // are detached: look again until they are gone.
  const auto until = std::chrono::steady_clock::now() + most;
  while (ThreadNamed(names)) {
    if (std::chrono::steady_clock::now() >= until)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

int64_t ProcessCpuMilliseconds()
{
  struct rusage ru;
  if (::getrusage(RUSAGE_SELF, &ru) != 0)
    return 0;
  return Milliseconds(ru.ru_utime) + Milliseconds(ru.ru_stime);
}

void IgnoreFileSizeLimitSignal()
{
  ::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace qiv::platform
