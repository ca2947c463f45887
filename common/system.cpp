/*
 * Two fatal-error reporters print a message to stderr, flush it and abort; Assert returns only
 * when cond holds.
 */
#include "common/system.h"

#include <cstdio>
#include <cstdlib>

namespace qiv {

void RunError(int code)
{
  std::fprintf(stderr, "Runtime error %d\n", code);
  std::fflush(stderr);
  std::abort();
}

void Assert(bool cond, const char *file, int line)
{
  if (cond)
    return;
  std::fprintf(stderr, "Assertion failed (%s, line %d)\n", file, line);
  std::fflush(stderr);
  std::abort();
}

}  // namespace qiv
