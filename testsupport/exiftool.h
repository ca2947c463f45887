// For tests that check a rewritten file with ExifTool: running a tool with a
// UTF-8 locale of its own, catching what it prints, and the tags ExifTool
// reads from a file.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "testsupport/tools.h"

extern char **environ;

namespace qiv::fixture {

// Runs program with its arguments (no shell) under LC_ALL=C.UTF-8, whatever
// the caller's locale; true when it exits with 0.
inline bool RunUtf8Tool(const std::string &program, const std::vector<std::string> &args)
{
  std::vector<std::string> all = {"LC_ALL=C.UTF-8", program};
  all.insert(all.end(), args.begin(), args.end());
  return RunTool("env", all);
}

// As RunUtf8Tool, with what the program prints on its standard output in out.
// Started by posix_spawn: the window tests use it too, whose threads forbid
// a forked child to run anything but exec.
inline bool Utf8ToolOutput(const std::string &program, const std::vector<std::string> &args, std::string &out)
{
  out.clear();
  std::vector<std::string> all = {"env", "LC_ALL=C.UTF-8", program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (std::string &a : all)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0)
    return false;
  posix_spawn_file_actions_t actions;
  int err = ::posix_spawn_file_actions_init(&actions);
  pid_t pid = -1;
  if (err == 0) {
    err = ::posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    if (err == 0)
      err = ::posix_spawnp(&pid, "env", &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
  }
  ::close(fds[1]);
  if (err != 0) {
    ::close(fds[0]);
    return false;
  }
  char buffer[4096];
  for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;)
    out.append(buffer, static_cast<std::size_t>(got));
  ::close(fds[0]);
  int status = 0;
  return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The tags ExifTool reads from path (exiftool -j -G1 -a), "Group:Tag" to the
// value as ExifTool prints it in JSON; empty when ExifTool fails. ExifTool
// prints one tag to a line.
inline std::map<std::string, std::string> ExifToolTags(const std::string &path)
{
  std::map<std::string, std::string> tags;
  std::string out;
  if (!Utf8ToolOutput("exiftool", {"-j", "-G1", "-a", path}, out))
    return tags;
  std::size_t start = 0;
  while (start < out.size()) {
    std::size_t end = out.find('\n', start);
    if (end == std::string::npos)
      end = out.size();
    std::string line = out.substr(start, end - start);
    start = end + 1;
    const std::size_t open = line.find('"');
    const std::size_t close = open == std::string::npos ? open : line.find("\": ", open + 1);
    if (close == std::string::npos)
      continue;
    std::string value = line.substr(close + 3);
    if (!value.empty() && value.back() == ',')
      value.pop_back();
    tags[line.substr(open + 1, close - open - 1)] = value;
  }
  return tags;
}

// The tags that tell about the file's content and not its place, size or
// dates, nor the version of ExifTool (its warnings stay), less those of the
// groups given (each a "Group:" prefix).
inline std::map<std::string, std::string> ContentTags(std::map<std::string, std::string> tags,
                                                      const std::vector<std::string> &without)
{
  std::vector<std::string> prefixes = {"SourceFile", "System:", "ExifTool:ExifToolVersion"};
  prefixes.insert(prefixes.end(), without.begin(), without.end());
  std::erase_if(tags, [&](const auto &tag) {
    for (const std::string &p : prefixes)
      if (tag.first.starts_with(p))
        return true;
    return false;
  });
  return tags;
}

}  // namespace qiv::fixture
