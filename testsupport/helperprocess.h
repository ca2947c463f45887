// For the tests whose process runs threads (the window tests: Qt's, and the
// workers'): another program of the system is the test helper
// (testsupport/testhelper.cpp), started by posix_spawn, never a forked copy
// of the test running library code. The test program is built after the
// helper and finds it by QIV_TESTHELPER_PROGRAM (qiv_use_testhelper).
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char **environ;

namespace qiv::fixture {

// Starts the helper with args, its standard input from in and its standard
// output to out where they are not -1; its process id, or -1.
inline pid_t SpawnHelper(const std::vector<std::string> &args, int in = -1, int out = -1)
{
  std::vector<std::string> all = {QIV_TESTHELPER_PROGRAM};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (std::string &arg : all)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  if (::posix_spawn_file_actions_init(&actions) != 0)
    return -1;
  int err = in >= 0 ? ::posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO) : 0;
  if (err == 0 && out >= 0)
    err = ::posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  pid_t pid = -1;
  if (err == 0)
    err = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  return err == 0 ? pid : -1;
}

// Runs the helper with args to its end; true when it exited with 0.
inline bool RunHelper(const std::vector<std::string> &args)
{
  const pid_t pid = SpawnHelper(args);
  int status = 0;
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The helper, holding the lock of a folder (or, with file, of a file) as
// another program of the system would, until Let.
class HelperLockHolder {
public:
  explicit HelperLockHolder(const std::string &path, bool file = false)
  {
    // Close-on-exec: no other program started meanwhile keeps an end open.
    int ready[2], release[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
      return;
    if (::pipe2(release, O_CLOEXEC) != 0) {
      ::close(ready[0]);
      ::close(ready[1]);
      return;
    }
    pid_ = SpawnHelper({file ? "hold-file-lock" : "hold-folder-lock", path}, release[0], ready[1]);
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char c = 0;
    held_ = pid_ > 0 && ::read(ready[0], &c, 1) == 1 && c == 'y';
    ::close(ready[0]);
  }
  ~HelperLockHolder() { Let(); }
  HelperLockHolder(const HelperLockHolder &) = delete;
  HelperLockHolder &operator=(const HelperLockHolder &) = delete;

  // Whether the helper holds the lock.
  bool Held() const { return held_; }
  // Lets the helper go (the end of its standard input) and waits for it.
  void Let()
  {
    if (release_ >= 0)
      ::close(release_);
    release_ = -1;
    if (pid_ > 0)
      ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool held_ = false;
};

// The helper started with args and talked to a byte at a time: what Send
// writes reaches its standard input, what Said reads comes from its
// standard output.
class TalkingHelper {
public:
  explicit TalkingHelper(const std::vector<std::string> &args)
  {
    // Close-on-exec: no other program started meanwhile keeps an end open.
    int go[2], said[2];
    if (::pipe2(go, O_CLOEXEC) != 0)
      return;
    if (::pipe2(said, O_CLOEXEC) != 0) {
      ::close(go[0]);
      ::close(go[1]);
      return;
    }
    pid_ = SpawnHelper(args, go[0], said[1]);
    ::close(go[0]);
    ::close(said[1]);
    go_ = go[1];
    said_ = said[0];
  }
  ~TalkingHelper()
  {
    ::close(go_);
    ::close(said_);
    if (pid_ > 0)
      ::waitpid(pid_, nullptr, 0);
  }
  TalkingHelper(const TalkingHelper &) = delete;
  TalkingHelper &operator=(const TalkingHelper &) = delete;

  // Sends it the byte c; false when it was not started or is gone.
  bool Send(char c) const { return pid_ > 0 && ::write(go_, &c, 1) == 1; }
  // Waits for its next byte; whether that is c.
  bool Said(char c) const
  {
    char got = 0;
    return ::read(said_, &got, 1) == 1 && got == c;
  }

private:
  pid_t pid_ = -1;
  int go_ = -1, said_ = -1;
};

// The helper running as a program of the system (qivscope, qivscribe) with
// its settings: it loads them when made; Close ticks the settings of keys
// (see testhelper.cpp) and saves them as the program's window closing does.
class HelperProgram {
public:
  HelperProgram(const std::string &program, const std::vector<std::string> &keys)
      : helper_(Args(program, keys)), loaded_(helper_.Said('l'))
  {
  }

  // Whether it has loaded its settings.
  bool Loaded() const { return loaded_; }
  // Closes it: it changes and saves its settings.
  bool Close() const { return loaded_ && helper_.Send('c'); }
  // Waits for the save Close began; whether it succeeded.
  bool Saved() const { return helper_.Said('y'); }

private:
  static std::vector<std::string> Args(const std::string &program, const std::vector<std::string> &keys)
  {
    std::vector<std::string> args = {"program-settings", program};
    args.insert(args.end(), keys.begin(), keys.end());
    return args;
  }

  TalkingHelper helper_;
  bool loaded_;
};

}  // namespace qiv::fixture
