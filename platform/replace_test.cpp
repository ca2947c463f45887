#include "platform/replace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/xattr.h"
#include "testsupport/tools.h"

namespace {

using namespace qiv::platform;

class ScratchDir {
public:
  explicit ScratchDir(const std::string &under = "/tmp")
  {
    std::string templ = under + "/qivreplaceXXXXXX";
    path_ = ::mkdtemp(templ.data());
  }
  ~ScratchDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  std::string operator/(const std::string &name) const { return path_ + "/" + name; }

private:
  std::string path_;
};

void WriteText(const std::string &name, const std::string &text)
{
  std::ofstream(name, std::ios::binary | std::ios::trunc) << text;
}

std::string ReadText(const std::string &name)
{
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ResolveLink, FollowsLinksToTheRealFile)
{
  ScratchDir dir;
  WriteText(dir / "file", "x");
  ASSERT_EQ(::symlink("file", (dir / "l1").c_str()), 0);
  ASSERT_EQ(::symlink("l1", (dir / "l2").c_str()), 0);
  ASSERT_EQ(::symlink("missing", (dir / "dangling").c_str()), 0);
  ASSERT_EQ(::symlink("loop", (dir / "loop").c_str()), 0);
  char *real = ::realpath((dir / "file").c_str(), nullptr);
  std::string realFile = real;
  std::free(real);

  struct Case {
    std::string path;
    int rc;
    std::string resolved;
    bool exists;
  };
  const Case cases[] = {
      {dir / "file", 0, dir / "file", true},  {dir / "l2", 0, realFile, true},
      {dir / "new", 0, dir / "new", false},   {dir / "dangling", -ENOENT, "", false},
      {dir / "loop", -ELOOP, "", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    std::string resolved;
    bool exists = !c.exists;
    EXPECT_EQ(ResolveLink(c.path, resolved, exists), c.rc);
    if (c.rc == 0) {
      EXPECT_EQ(resolved, c.resolved);
      EXPECT_EQ(exists, c.exists);
    }
  }
}

TEST(CreateTempFile, EveryCallGetsAFreshFileOfItsOwnAndNoFileIsTouched)
{
  ScratchDir dir;
  const std::string target = dir / "photo.jpg";
  WriteText(target, "picture");
  WriteText(target + ".bak", "the user's own copy");
  std::set<std::string> names;
  for (int i = 0; i < 20; ++i) {
    std::string name;
    int fd = CreateTempFile(target, 0600, name);
    ASSERT_GE(fd, 0);
    struct stat st;
    ASSERT_EQ(::fstat(fd, &st), 0);
    ::close(fd);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A short hidden name in the target's folder.
    EXPECT_EQ(name.rfind(dir / ".", 0), 0u) << name;
    EXPECT_EQ(name.find('/', (dir / "").size()), std::string::npos) << name;
    EXPECT_LE(name.size(), (dir / "").size() + 16) << name;
    EXPECT_TRUE(names.insert(name).second) << "a name given twice: " << name;
  }
  EXPECT_EQ(ReadText(target), "picture");
  EXPECT_EQ(ReadText(target + ".bak"), "the user's own copy");

  std::string name = "unchanged";
  EXPECT_EQ(CreateTempFile(dir / "nofolder/x", 0600, name), -ENOENT);
  EXPECT_EQ(name, "unchanged");
}

// A POSIX access control list as the system stores it: the owner may read
// and write, one other user read, the owning group nothing, with the mask
// (which the group permission bits show) at read.
std::string AccessList()
{
  std::string acl;
  auto put = [&](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
      acl += static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  put(2, 4);  // version
  const uint32_t none = 0xFFFFFFFF;
  const uint32_t entries[][3] = {{0x01, 6, none}, {0x02, 4, 4321}, {0x04, 0, none}, {0x10, 4, none}, {0x20, 0, none}};
  for (const auto &e : entries) {
    put(e[0], 2);
    put(e[1], 2);
    put(e[2], 4);
  }
  return acl;
}

TEST(ReplaceFile, TheReplacedFilesAccessListIsKept)
{
  ScratchDir dir;
  const std::string target = dir / "target";
  WriteText(target, "old");
  const std::string acl = AccessList();
  if (::setxattr(target.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
    GTEST_SKIP() << "no access control lists here: " << errno;
  std::string temp;
  int fd = CreateTempFile(target, 0600, temp);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "new", 3), 3);
  ::close(fd);
  ASSERT_EQ(ReplaceFile(temp, target, ""), 0);
  EXPECT_EQ(ReadText(target), "new");
  char got[256] = {};
  ssize_t size = ::getxattr(target.c_str(), "system.posix_acl_access", got, sizeof got);
  ASSERT_GT(size, 0) << errno;
  EXPECT_EQ(std::string(got, static_cast<std::size_t>(size)), acl);
  struct stat st;
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// A rewrite keeps the replaced file's user attributes, over the temporary's
// own of the same names; a copy keeps its own and none of the replaced
// file's. An attribute the rewrite cannot keep fails it before anything
// changes.
TEST(ReplaceFile, TheNewFileCarriesTheUserAttributesItIsToldTo)
{
  struct Case {
    const char *what;
    UserAttributes attributes;
    std::string shared, onlytarget, onlytemp;  // the values kept ("" for none)
  };
  const Case cases[] = {
      {"rewrite", UserAttributes::OfReplaced, "target's", "t", "temp's own"},
      {"copy", UserAttributes::OfTemp, "temp's", "", "temp's own"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const std::string target = dir / "target", temp = dir / "temp";
    WriteText(target, "old");
    WriteText(temp, "new");
    if (SetExtendedAttribute(target, "user.shared", "target's") == -ENOTSUP)
      GTEST_SKIP() << "the scratch folder's file system keeps no user attributes";
    ASSERT_EQ(SetExtendedAttribute(target, "user.onlytarget", "t"), 0);
    ASSERT_EQ(SetExtendedAttribute(temp, "user.shared", "temp's"), 0);
    ASSERT_EQ(SetExtendedAttribute(temp, "user.onlytemp", "temp's own"), 0);

    // A refusal of the replaced file's attribute fails only the rewrite.
    InjectAttributeRefusalsForTests("user.onlytarget", ENOSPC);
    const int refused = ReplaceFile(temp, target, "", c.attributes);
    InjectAttributeRefusalsForTests("", 0);
    if (c.attributes == UserAttributes::OfReplaced) {
      EXPECT_EQ(refused, -ENOSPC);
      EXPECT_EQ(ReadText(target), "old");
      ASSERT_EQ(ReplaceFile(temp, target, "", c.attributes), 0);
    } else {
      ASSERT_EQ(refused, 0);
    }
    EXPECT_EQ(ReadText(target), "new");
    for (const auto &[name, value] : {std::pair<std::string, std::string>{"user.shared", c.shared},
                                      {"user.onlytarget", c.onlytarget},
                                      {"user.onlytemp", c.onlytemp}}) {
      std::string got;
      EXPECT_EQ(GetExtendedAttribute(target, name, got), value.empty() ? -ENODATA : 0) << name;
      EXPECT_EQ(got, value) << name;
    }
  }
}

TEST(CreateTempFile, ATargetWithTheLongestNameIsRewritten)
{
  ScratchDir dir;
  const std::string target = dir / std::string(255, 'n');
  WriteText(target, "old");
  std::string temp;
  int fd = CreateTempFile(target, 0600, temp);
  ASSERT_GE(fd, 0) << -fd;
  ASSERT_EQ(::write(fd, "new", 3), 3);
  ::close(fd);
  EXPECT_EQ(ReplaceFile(temp, target, ""), 0);
  EXPECT_EQ(ReadText(target), "new");
}

TEST(ReplaceFile, ABackupNameThatIsALinkIsReplacedNotFollowed)
{
  ScratchDir dir;
  WriteText(dir / "target", "old");
  WriteText(dir / "temp", "new");
  WriteText(dir / "victim", "precious");
  ASSERT_EQ(::symlink((dir / "victim").c_str(), (dir / "target.ba1").c_str()), 0);
  EXPECT_EQ(ReplaceFile(dir / "temp", dir / "target", dir / "target.ba1"), 0);
  EXPECT_EQ(ReadText(dir / "target"), "new");
  EXPECT_EQ(ReadText(dir / "target.ba1"), "old");
  EXPECT_EQ(ReadText(dir / "victim"), "precious");
  struct stat st;
  ASSERT_EQ(::lstat((dir / "target.ba1").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST(ReplaceFile, ATemporaryFileThatIsALinkIsRefused)
{
  ScratchDir dir;
  WriteText(dir / "target", "old");
  WriteText(dir / "other", "new");
  ASSERT_EQ(::symlink((dir / "other").c_str(), (dir / "temp").c_str()), 0);
  EXPECT_EQ(ReplaceFile(dir / "temp", dir / "target", ""), -ELOOP);
  EXPECT_EQ(ReadText(dir / "target"), "old");
}

TEST(ReplaceFile, NamesWithANulByteNeverReachTheFileBeforeIt)
{
  // The system sees such a name only up to the NUL byte, which names another
  // file: removing, replacing or resolving it would touch that file instead.
  using namespace std::string_literals;
  ScratchDir dir;
  const std::string cut = dir / "file";
  const std::string named = cut + "\0.bak"s;
  struct Case {
    const char *what;
    int (*call)(const std::string &named, const ScratchDir &dir);
  } cases[] = {
      {"resolve", [](const std::string &n, const ScratchDir &) {
         std::string resolved;
         bool exists = false;
         return ResolveLink(n, resolved, exists);
       }},
      {"create", [](const std::string &n, const ScratchDir &) {
         std::string temp;
         int fd = CreateTempFile(n, 0600, temp);
         if (fd >= 0)
           ::close(fd);
         return fd;
       }},
      {"replace target", [](const std::string &n, const ScratchDir &d) {
         return ReplaceFile(d / "temp", n, "");
       }},
      {"replace from temp", [](const std::string &n, const ScratchDir &d) {
         return ReplaceFile(n, d / "other", "");
       }},
      {"backup name", [](const std::string &n, const ScratchDir &d) {
         return ReplaceFile(d / "temp", d / "other", n);
       }},
  };
  for (const Case &c : cases) {
    WriteText(cut, "keep");
    WriteText(dir / "temp", "new");
    WriteText(dir / "other", "other");
    EXPECT_EQ(c.call(named, dir), -ENOENT) << c.what;
    EXPECT_EQ(ReadText(cut), "keep") << c.what;
    EXPECT_EQ(ReadText(dir / "temp"), "new") << c.what;
    EXPECT_EQ(ReadText(dir / "other"), "other") << c.what;
  }
}

// Another program acts on the target at the last moment, once the new file
// has the target's attributes and is on the disk, just before it would take
// the target's place (here: while the caller's check runs): whatever that
// program put there stays, byte for byte, nothing is replaced, no backup is
// left, and the new file stays for its writer to remove.
TEST(ReplaceFile, WhatAnotherProgramPutInTheTargetsPlaceAtTheLastMomentStays)
{
  struct Case {
    const char *what;
    bool exists;  // whether there is a target to replace
    std::function<void(const ScratchDir &)> other;
    const char *kept;
  };
  const Case cases[] = {
      {"moved onto it (rename)", true,
       [](const ScratchDir &d) {
         WriteText(d / "other", "moved in");
         ASSERT_EQ(::rename((d / "other").c_str(), (d / "target").c_str()), 0);
       },
       "moved in"},
      {"moved onto it by mv -f", true,
       [](const ScratchDir &d) {
         WriteText(d / "other", "moved in by mv");
         ASSERT_TRUE(qiv::fixture::RunTool("mv", {"-f", d / "other", d / "target"}));
       },
       "moved in by mv"},
      {"copied onto it by cp", true,
       [](const ScratchDir &d) {
         WriteText(d / "other", "copied in");
         ASSERT_TRUE(qiv::fixture::RunTool("cp", {d / "other", d / "target"}));
       },
       "copied in"},
      {"written into, as long as it was", true,
       [](const ScratchDir &d) {
         const int fd = ::open((d / "target").c_str(), O_WRONLY);
         ASSERT_GE(fd, 0);
         EXPECT_EQ(::pwrite(fd, "OLD", 3, 0), 3);
         ::close(fd);
       },
       "OLD"},
      {"made where there was none", false, [](const ScratchDir &d) { WriteText(d / "target", "made meanwhile"); },
       "made meanwhile"},
  };
  for (const Case &c : cases) {
    for (const bool backup : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (backup ? ", with a backup" : ""));
      ScratchDir dir;
      if (c.exists)
        WriteText(dir / "target", "old");
      WriteText(dir / "temp", "new");
      bool checked = false;
      EXPECT_EQ(ReplaceFile(dir / "temp", dir / "target", backup ? dir / "target.ba1" : "", UserAttributes::OfReplaced,
                            [&] {
                              checked = true;
                              c.other(dir);
                              return true;
                            }),
                -ESTALE);
      EXPECT_TRUE(checked);
      EXPECT_EQ(ReadText(dir / "target"), c.kept);
      EXPECT_EQ(ReadText(dir / "temp"), "new");
      EXPECT_EQ(::access((dir / "target.ba1").c_str(), F_OK), -1);
    }
  }
}

// A reader that puts back the access time it found (identifying a file
// does) changes nothing a rewrite would lose: the replacement goes ahead.
TEST(ReplaceFile, AnAccessTimePutBackMeanwhileDoesNotStopIt)
{
  ScratchDir dir;
  WriteText(dir / "target", "old");
  WriteText(dir / "temp", "new");
  EXPECT_EQ(ReplaceFile(dir / "temp", dir / "target", "", UserAttributes::OfReplaced,
                        [&] {
                          const struct timespec times[2] = {{12345, 0}, {0, UTIME_OMIT}};
                          return ::utimensat(AT_FDCWD, (dir / "target").c_str(), times, 0) == 0;
                        }),
            0);
  EXPECT_EQ(ReadText(dir / "target"), "new");
}

// A caller's check that says no stops the replacement as well.
TEST(ReplaceFile, ACheckThatSaysNoReplacesNothing)
{
  ScratchDir dir;
  WriteText(dir / "target", "old");
  WriteText(dir / "temp", "new");
  EXPECT_EQ(
      ReplaceFile(dir / "temp", dir / "target", dir / "target.ba1", UserAttributes::OfReplaced, [] { return false; }),
      -ESTALE);
  EXPECT_EQ(ReadText(dir / "target"), "old");
  EXPECT_EQ(::access((dir / "target.ba1").c_str(), F_OK), -1);
  EXPECT_EQ(
      ReplaceFile(dir / "temp", dir / "target", dir / "target.ba1", UserAttributes::OfReplaced, [] { return true; }),
      0);
  EXPECT_EQ(ReadText(dir / "target"), "new");
  EXPECT_EQ(ReadText(dir / "target.ba1"), "old");
}

// The names in a folder, sorted; none when it does not exist.
std::vector<std::string> FolderNames(const std::string &folder)
{
  std::vector<std::string> names;
  if (DIR *d = ::opendir(folder.c_str())) {
    while (const dirent *e = ::readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
        names.emplace_back(e->d_name);
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The nameless temporary file, and the named one of file systems without
// nameless files, each in turn.
class TempFileKinds : public ::testing::TestWithParam<bool> {
protected:
  void SetUp() override { UseNamedTempFilesForTests(GetParam()); }
  void TearDown() override { UseNamedTempFilesForTests(false); }
};

INSTANTIATE_TEST_SUITE_P(Kinds, TempFileKinds, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Named" : "Nameless"; });

// A temporary file replaces its target as ReplaceFile does, keeping the
// target's mode and a backup, or makes a new file; one not put in place
// leaves nothing behind.
TEST_P(TempFileKinds, ReplacesItsTargetOrLeavesNothing)
{
  ScratchDir dir;
  WriteText(dir / "target", "old");
  ASSERT_EQ(::chmod((dir / "target").c_str(), 0640), 0);
  {
    TempFile temp(dir / "target", 0600);
    ASSERT_GE(temp.Descriptor(), 0) << -temp.Descriptor();
    EXPECT_EQ(FolderNames(dir / "").size(), GetParam() ? 2u : 1u);
    ASSERT_EQ(::write(temp.Descriptor(), "new", 3), 3);
    EXPECT_EQ(temp.Place(dir / "target.ba1"), 0);
  }
  EXPECT_EQ(ReadText(dir / "target"), "new");
  EXPECT_EQ(ReadText(dir / "target.ba1"), "old");
  struct stat st;
  ASSERT_EQ(::stat((dir / "target").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  {
    TempFile temp(dir / "new", 0644);
    ASSERT_GE(temp.Descriptor(), 0);
    ASSERT_EQ(::write(temp.Descriptor(), "made", 4), 4);
    EXPECT_EQ(temp.Place(""), 0);
  }
  EXPECT_EQ(ReadText(dir / "new"), "made");
  {
    TempFile temp(dir / "target", 0600);
    ASSERT_EQ(::write(temp.Descriptor(), "dropped", 7), 7);
  }
  EXPECT_EQ(FolderNames(dir / ""), (std::vector<std::string>{"new", "target", "target.ba1"}));
  EXPECT_EQ(ReadText(dir / "target"), "new");
  TempFile none(dir / "nofolder/x", 0600);
  EXPECT_EQ(none.Descriptor(), -ENOENT);
  EXPECT_EQ(none.Place(""), -ENOENT);
}

// The folder of a rewrite is moved while the rewrite is under way (renamed,
// or moved to another file system, which copies what it holds): the
// rewrite fails, and its temporary file is nowhere, neither under the old
// folder's name nor in the moved folder. A temporary file with a name is
// carried by a copy of its folder: only a nameless one escapes that.
TEST_P(TempFileKinds, AFolderMovedDuringARewriteKeepsNoTemporaryFile)
{
  ScratchDir elsewhere("/dev/shm");
  struct Case {
    const char *what;
    bool otherFileSystem;
  };
  for (const Case &c : {Case{"renamed", false}, Case{"moved to another file system", true}}) {
    if (c.otherFileSystem && GetParam())
      continue;
    for (const bool placing : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (placing ? ", as the file takes its place" : ", while it is written"));
      ScratchDir dir;
      ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0755), 0);
      WriteText(dir / "folder/photo.jpg", "old");
      const std::string moved = c.otherFileSystem ? elsewhere / "moved" : dir / "moved";
      const auto move = [&] {
        if (c.otherFileSystem) {
          ASSERT_TRUE(qiv::fixture::RunTool("mv", {dir / "folder", moved}));
        } else {
          ASSERT_EQ(::rename((dir / "folder").c_str(), moved.c_str()), 0);
        }
      };
      {
        TempFile temp(dir / "folder/photo.jpg", 0600);
        ASSERT_GE(temp.Descriptor(), 0);
        ASSERT_EQ(::write(temp.Descriptor(), "new", 3), 3);
        if (placing) {
          EXPECT_EQ(temp.Place("",
                               [&] {
                                 move();
                                 return true;
                               }),
                    -ESTALE);
        } else {
          move();
        }
      }
      EXPECT_EQ(FolderNames(dir / "folder"), std::vector<std::string>{});
      EXPECT_EQ(FolderNames(moved), std::vector<std::string>{"photo.jpg"});
      EXPECT_EQ(ReadText(moved + "/photo.jpg"), "old");
      ASSERT_EQ(std::system(("rm -rf '" + moved + "'").c_str()), 0);
    }
  }
}

}  // namespace
