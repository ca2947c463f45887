// For tests of several programs writing the same stores: writers in child
// processes that run at the same time, a process that holds a folder's lock
// for as long as the test wants, and a short wait for it. The children are
// forked copies of the test that run library code: only for test programs
// that run no other thread at the fork. The others (the window tests) start
// the test helper instead (helperprocess.h).
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/folderlock.h"

namespace qiv::fixture {

// Runs work(0) to work(count - 1) in as many child processes, released
// together once all are started, and answers their exit codes (0 when work
// answered true, 1 when false, -1 for a child that did not end by itself).
// Fork before the parent takes any folder lock: a child shares the locks its
// parent holds.
inline std::vector<int> InProcesses(int count, const std::function<bool(int)> &work)
{
  int go[2];
  if (::pipe(go) != 0)
    return std::vector<int>(static_cast<std::size_t>(count), -1);
  std::vector<pid_t> pids;
  for (int i = 0; i < count; ++i) {
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(go[1]);
      char c = 0;
      ::_exit(::read(go[0], &c, 1) == 1 && work(i) ? 0 : 1);
    }
    pids.push_back(pid);
  }
  ::close(go[0]);
  const std::string start(static_cast<std::size_t>(count), 'x');
  (void)!::write(go[1], start.data(), start.size());
  ::close(go[1]);
  std::vector<int> codes;
  for (pid_t pid : pids) {
    int status = 0;
    const bool ended = pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status);
    codes.push_back(ended ? WEXITSTATUS(status) : -1);
  }
  return codes;
}

// A child process that takes the lock of a folder (or, with file, of a
// file), as another program of the system would, and holds it until Let.
class LockHolder {
public:
  explicit LockHolder(const std::string &path, bool file = false)
  {
    int ready[2], release[2];
    if (::pipe(ready) != 0)
      return;
    if (::pipe(release) != 0) {
      ::close(ready[0]);
      ::close(ready[1]);
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      std::optional<platform::FolderLock> folder;
      std::optional<platform::FileLock> one;
      const bool held = file ? one.emplace(path).Held() : folder.emplace(path).Held();
      char c = held ? 'y' : 'n';
      (void)!::write(ready[1], &c, 1);
      (void)!::read(release[0], &c, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char c = 0;
    held_ = pid_ > 0 && ::read(ready[0], &c, 1) == 1 && c == 'y';
    ::close(ready[0]);
  }
  ~LockHolder() { Let(); }
  LockHolder(const LockHolder &) = delete;
  LockHolder &operator=(const LockHolder &) = delete;

  // Whether the child holds the lock.
  bool Held() const { return held_; }
  // Lets the child go (by a byte: other children may hold copies of the
  // pipe's end) and waits for it.
  void Let()
  {
    if (release_ >= 0) {
      (void)!::write(release_, "x", 1);
      ::close(release_);
      release_ = -1;
    }
    if (pid_ > 0)
      ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool held_ = false;
};

}  // namespace qiv::fixture
