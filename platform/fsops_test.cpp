#include "platform/fsops.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "testsupport/fixture_folder.h"

namespace {

using namespace qiv::platform;

NodeInfo TimesOf(int64_t accessed, int64_t modified, int64_t nsec)
{
  NodeInfo info;
  info.accessed = {accessed, nsec};
  info.modified = {modified, nsec};
  return info;
}

// The times set on a file (by its name or an open descriptor), a folder and
// a link (the link itself, not what it names) are the ones its status tells.
TEST(NodeTimes, SetTimesAreTheOnesStatusTells)
{
  const std::string root = qiv::fixture::MakeTempDir();
  ASSERT_FALSE(root.empty());
  std::ofstream(root + "/f") << "f";
  std::ofstream(root + "/g") << "g";
  ASSERT_EQ(::mkdir((root + "/d").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("f", (root + "/link").c_str()), 0);
  const NodeInfo old = TimesOf(1590000000, 1590003600, 123456789);
  for (const char *name : {"/f", "/d", "/link"})
    EXPECT_EQ(SetNodeTimes(root + name, old), 0) << name;
  const int fd = ::open((root + "/g").c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(SetDescriptorTimes(fd, old), 0);
  ::close(fd);
  for (const char *name : {"/f", "/g", "/d", "/link"}) {
    NodeInfo info;
    ASSERT_EQ(StatNode(root + name, false, info), 0) << name;
    EXPECT_EQ(info.accessed.sec, old.accessed.sec) << name;
    EXPECT_EQ(info.accessed.nsec, old.accessed.nsec) << name;
    EXPECT_EQ(info.modified.sec, old.modified.sec) << name;
    EXPECT_EQ(info.modified.nsec, old.modified.nsec) << name;
  }
  EXPECT_EQ(SetNodeTimes(root + "/missing", old), ENOENT);
  EXPECT_EQ(SetNodeTimes(root + std::string("/f\0x", 4), old), ENOENT);
  qiv::fixture::RemoveTree(root);
}

// A folder is opened itself; a file, a link to a folder and a missing name
// are refused.
TEST(OpenFolder, OnlyAFolderItself)
{
  const std::string root = qiv::fixture::MakeTempDir();
  ASSERT_FALSE(root.empty());
  std::ofstream(root + "/f") << "f";
  ASSERT_EQ(::mkdir((root + "/d").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("d", (root + "/link").c_str()), 0);
  int fd = -1;
  ASSERT_EQ(OpenFolder(root + "/d", fd), 0);
  struct stat st {};
  EXPECT_EQ(::fstat(fd, &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  ::close(fd);
  EXPECT_EQ(OpenFolder(root + "/f", fd), ENOTDIR);
  EXPECT_EQ(OpenFolder(root + "/link", fd), ENOTDIR);
  EXPECT_EQ(OpenFolder(root + "/missing", fd), ENOENT);
  qiv::fixture::RemoveTree(root);
}

}  // namespace
