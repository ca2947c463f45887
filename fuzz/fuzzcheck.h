// The check every fuzz target makes of what it was promised: a broken
// promise stops the run where libFuzzer reports it.
#pragma once

#include <cstdlib>

namespace qiv::fuzzcheck {

inline void Require(bool cond)
{
  if (!cond)
    std::abort();
}

}  // namespace qiv::fuzzcheck
