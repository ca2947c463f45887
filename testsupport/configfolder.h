// For tests of a program's settings: the per-user configuration folder
// ($XDG_CONFIG_HOME) points at a fresh folder while a test runs, and is put
// back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "testsupport/fixture_folder.h"

namespace qiv::fixture {

class ConfigFolderTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    dir = MakeTempDir();
    ASSERT_FALSE(dir.empty());
    if (const char *old = std::getenv("XDG_CONFIG_HOME"))
      saved_ = old, hadOld_ = true;
    ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  }
  void TearDown() override
  {
    if (hadOld_)
      ::setenv("XDG_CONFIG_HOME", saved_.c_str(), 1);
    else
      ::unsetenv("XDG_CONFIG_HOME");
    RemoveTree(dir);
  }

  std::string dir;  // the configuration folder

private:
  std::string saved_;
  bool hadOld_ = false;
};

}  // namespace qiv::fixture
