// For tests that make their files with the programs users make them with:
// whether a program is installed, and running one.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/process.h"

namespace qiv::fixture {

// True when program is an executable in a folder of PATH.
inline bool OnPath(const std::string &program)
{
  const char *path = std::getenv("PATH");
  if (path == nullptr)
    return false;
  const std::string rest = path;
  for (std::size_t start = 0; start <= rest.size();) {
    std::size_t end = rest.find(':', start);
    if (end == std::string::npos)
      end = rest.size();
    if (::access((rest.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0)
      return true;
    start = end + 1;
  }
  return false;
}

// Runs a program with its arguments (no shell); true when it exits with 0.
inline bool RunTool(const std::string &program, const std::vector<std::string> &args)
{
  int pid = 0;
  if (platform::SpawnProcess(program, args, pid) != 0)
    return false;
  int status = 0;
  return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace qiv::fixture
