#include "platform/fsops.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/replace.h"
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

// The names TempFileName makes are told from every other: ".qiv" and
// exactly twelve ASCII letters and digits.
TEST(IsTempFileName, OnlyTheShapeTempFileNameMakes)
{
  for (int i = 0; i < 50; ++i) {
    const std::string made = TempFileName("/some/folder/photo.jpg");
    EXPECT_TRUE(IsTempFileName(made.substr(made.rfind('/') + 1))) << made;
  }
  EXPECT_TRUE(IsTempFileName(".qivAZaz09AZaz09"));
  for (const char *name :
       {".qivnotes", ".hidden", ".qiv", ".qivAZaz09AZaz0", ".qivAZaz09AZaz09A", ".qivAZaz09AZaz0-", ".qivAZaz09AZaz0.",
        ".QIVAZaz09AZaz09", "qivAZaz09AZaz09x", "x.qivAZaz09AZaz09", ".qivAZaz09AZaz0\xc3\xa9", ""})
    EXPECT_FALSE(IsTempFileName(name)) << name;
  EXPECT_FALSE(IsTempFileName(std::string(".qivAZaz09AZaz0\0", 16)));
}

// While it lives, renameat2 with RENAME_NOREPLACE finds the flag refused
// with err.
class NoReplaceRefused {
public:
  explicit NoReplaceRefused(int err) { RefuseRenameNoReplaceForTests(err); }
  ~NoReplaceRefused() { RefuseRenameNoReplaceForTests(0); }
  NoReplaceRefused(const NoReplaceRefused &) = delete;
  NoReplaceRefused &operator=(const NoReplaceRefused &) = delete;
};

// Where the file system refuses RENAME_NOREPLACE (EINVAL, ENOSYS), files and
// folders are renamed to a free name, and never onto anything that has the
// name, an empty folder included; a folder is never moved into itself.
TEST(RenameNoReplace, WhereTheFlagIsRefusedNothingIsReplaced)
{
  for (const int err : {0, EINVAL, ENOSYS}) {
    SCOPED_TRACE(err);
    const NoReplaceRefused refused(err);
    const std::string root = qiv::fixture::MakeTempDir();
    ASSERT_FALSE(root.empty());
    std::ofstream(root + "/f") << "f";
    std::ofstream(root + "/other") << "other";
    ASSERT_EQ(::mkdir((root + "/d").c_str(), 0755), 0);
    std::ofstream(root + "/d/inside") << "inside";
    ASSERT_EQ(::mkdir((root + "/empty").c_str(), 0755), 0);
    EXPECT_EQ(RenameNoReplace(root + "/f", root + "/g"), 0);
    EXPECT_EQ(RenameNoReplace(root + "/d", root + "/e"), 0);
    NodeInfo info;
    EXPECT_EQ(StatNode(root + "/g", false, info), 0);
    EXPECT_EQ(StatNode(root + "/e/inside", false, info), 0);
    EXPECT_EQ(StatNode(root + "/f", false, info), ENOENT);
    EXPECT_EQ(StatNode(root + "/d", false, info), ENOENT);
    for (const char *from : {"/g", "/e"})
      for (const char *to : {"/other", "/empty"})
        EXPECT_EQ(RenameNoReplace(root + from, root + to), EEXIST) << from << " onto " << to;
    EXPECT_EQ(StatNode(root + "/e/inside", false, info), 0);
    EXPECT_EQ(StatNode(root + "/g", false, info), 0);
    EXPECT_EQ(StatNode(root + "/other", false, info), 0);
    EXPECT_EQ(info.kind, NodeKind::Regular);
    EXPECT_EQ(StatNode(root + "/empty", false, info), 0);
    EXPECT_EQ(info.kind, NodeKind::Directory);
    EXPECT_EQ(RenameNoReplace(root + "/e", root + "/e/below"), EINVAL);
    EXPECT_EQ(RenameNoReplace(root + "/missing", root + "/x"), ENOENT);
    qiv::fixture::RemoveTree(root);
  }
}

}  // namespace
