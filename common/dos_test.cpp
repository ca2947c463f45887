/*
 * Tests the classic file layer: FSplit on a table of quoted, dotted and separator-free paths,
 * FExpand against a known current folder, and searches in a fixture folder. The searches check
 * which entries each attribute mask returns, what error ends each search, and the size, attribute
 * and packed time of entries. SetFAttr's effect on permission bits and the per-thread nature of
 * DosError are covered too.
 */
#include "common/dos.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "testsupport/fixture_folder.h"

namespace {

using namespace qiv;

TEST(FSplit, FolderNameAndExtension)
{
  struct Case {
    const char *path, *dir, *name, *ext;
  } cases[] = {
      {"\"/dir/name.tar.gz\"", "/dir/", "name.tar", ".gz"},
      {"readme", "", "readme", ""},
      {".bashrc", "", ".bashrc", ""},
      {"/home/u/.bashrc", "/home/u/", ".bashrc", ""},
      {"/x/.tar.gz", "/x/", ".tar", ".gz"},
      {"..", "", "..", ""},
      {"/a/...", "/a/", "...", ""},
      {"a.", "", "a", "."},
      {"dir.d/file", "dir.d/", "file", ""},
      {"a\\b.txt", "", "a\\b", ".txt"},  // a backslash is an ordinary character
      {"C:x.txt", "", "C:x", ".txt"},    // so is a colon
      {"\"unmatched.txt", "", "\"unmatched", ".txt"},
      {"tail\"", "", "tail\"", ""},
      {"\"\"", "", "", ""},
      {"\"", "", "\"", ""},
      {"/", "/", "", ""},
      {"", "", "", ""},
      {"/My Files/Photo 1.JPG", "/My Files/", "Photo 1", ".JPG"},
  };
  for (const auto &c : cases) {
    // Preset to "?" so an output left unwritten fails the comparison.
    std::string dir = "?", name = "?", ext = "?";
    FSplit(c.path, dir, name, ext);
    EXPECT_EQ(dir, c.dir) << c.path;
    EXPECT_EQ(name, c.name) << c.path;
    EXPECT_EQ(ext, c.ext) << c.path;
  }
}

TEST(FExpand, AbsoluteNormalisedCaseKept)
{
  std::string tmp = fixture::MakeTempDir();
  ASSERT_EQ(::mkdir((tmp + "/Sub").c_str(), 0755), 0);
  std::string cwd = tmp + "/Sub";
  char old[4096];
  ASSERT_NE(::getcwd(old, sizeof old), nullptr);
  // Working inside tmp/Sub makes relative cases and ".." resolve against a known folder; the old
  // folder is restored before the tree is removed.
  ASSERT_EQ(::chdir(cwd.c_str()), 0);
  struct Case {
    std::string path, expanded;
  } cases[] = {
      {"a/./b/../c.TXT", cwd + "/a/c.TXT"},
      {"/A/b/../C", "/A/C"},
      {"", cwd},
      {".", cwd},
      {"./", cwd + "/"},
      {"..", tmp},
      {"../Sub/x/", cwd + "/x/"},
      {"x/..", cwd},
      {"/..", "/"},
      {"/", "/"},
      {"//x//y", "/x/y"},
      {"/x/y/..", "/x"},
      {"/x/y/.", "/x/y"},
      {"../../../../../../../../../..", "/"},
      {"with blank/.hidden", cwd + "/with blank/.hidden"},
      {"\"q\"", cwd + "/\"q\""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(FExpand(c.path), c.expanded) << c.path;
  ASSERT_EQ(::chdir(old), 0);
  fixture::RemoveTree(tmp);
}

class ClassicSearch : public fixture::FixtureFolder {
protected:
  struct Found {
    std::vector<std::string> names;
    int32_t error;
  };

  Found Search(const std::string &pattern, int32_t attr)
  {
    Found found;
    Searchrec f;
    FindFirst(dir + "/" + pattern, attr, f);
    // Each found name is collected while DosError stays 0; the first nonzero value ends the search
    // and is returned.
    while (DosError == 0) {
      found.names.push_back(f.name.str());
      FindNext(f);
    }
    found.error = DosError;
    FindClose(f);
    EXPECT_EQ(f.FindHandle, nullptr);
    return found;
  }
};

TEST_F(ClassicSearch, AttributesChooseTheEntries)
{
  // Non-hidden, non-directory entries of the fixture folder: what a mask asking for nothing extra
  // returns.
  const std::vector<std::string> files = {"a.JPG", "big.bin", "dangling", "nul", "pipe", "README", "sock",
                                          "star*name", "with blank.txt"};
  // "*.*" also matches names with no dot, and "*.jpg" matches "a.JPG". A directory is found only
  // when asked for. "missing" in an existing folder ends with no more files while a missing folder
  // gives ERROR_PATH_NOT_FOUND, and ENOTDIR passes through.
  struct Case {
    const char *pattern;
    int32_t attr;
    std::vector<std::string> names;
    int32_t error;
  } cases[] = {
      {"*", 0, files, ERROR_NO_MORE_FILES},
      {"*.*", archive | readonly, files, ERROR_NO_MORE_FILES},
      {"*", hidden, {".hidden", "a.JPG", "big.bin", "dangling", "nul", "pipe", "README", "sock", "star*name",
                     "with blank.txt"}, ERROR_NO_MORE_FILES},
      {"*", anyfile, {".", "..", ".hidden", "a.JPG", "big.bin", "dangling", "linkdir", "nul", "pipe", "README",
                      "sock", "star*name", "sub", "with blank.txt"}, ERROR_NO_MORE_FILES},
      {"*.jpg", 0, {"a.JPG"}, ERROR_NO_MORE_FILES},
      {"sub", 0, {}, ERROR_NO_MORE_FILES},
      {"sub", directory, {"sub"}, ERROR_NO_MORE_FILES},
      {"*.none", anyfile, {}, ERROR_NO_MORE_FILES},
      {"missing", anyfile, {}, ERROR_NO_MORE_FILES},
      {"missing/*", anyfile, {}, ERROR_PATH_NOT_FOUND},
      {"missing/name", anyfile, {}, ERROR_PATH_NOT_FOUND},
      {"README/*", anyfile, {}, ENOTDIR},
  };
  for (const auto &c : cases) {
    Found found = Search(c.pattern, c.attr);
    EXPECT_EQ(found.names, c.names) << c.pattern << " " << c.attr;
    EXPECT_EQ(found.error, c.error) << c.pattern << " " << c.attr;
  }
}

// A search that finds nothing keeps the name it was asked for.
TEST_F(ClassicSearch, ANameNotFoundStaysInTheRecord)
{
  // Covers an unmatched name, an unmatched wildcard and a missing folder.
  for (const std::string name : {"missing", "*.none", "missing/*"}) {
    Searchrec f;
    FindFirst(dir + "/" + name, anyfile, f);
    EXPECT_NE(DosError, 0) << name;
    EXPECT_EQ(f.name.str(), dir + "/" + name);
    FindClose(f);
  }
}

TEST_F(ClassicSearch, SizeAttributesAndTime)
{
  // The packed time is local, so TZ is forced to UTC for a fixed result and restored at the end.
  const char *oldtz = std::getenv("TZ");
  std::string saved = oldtz ? oldtz : "";
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // UTIME_OMIT leaves the access time; only the modification time is set.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1110889845, 0}};  // 2005-03-15 12:30:45 UTC
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir + "/README").c_str(), times, 0), 0);

  struct Case {
    const char *name;
    int32_t size, attr;
  } cases[] = {
      {"README", 8, 128},
      {"big.bin", 2147483647, 128},
      {"pipe", 0, 64},
      {".hidden", 1, 2},
      {"sub", -1, 16},
  };
  for (const auto &c : cases) {
    Searchrec f;
    FindFirst(dir + "/" + c.name, anyfile, f);
    ASSERT_EQ(DosError, 0) << c.name;
    EXPECT_EQ(f.name.str(), c.name);
    // A size of -1 marks the directory, whose size is not checked.
    if (c.size >= 0) {
      EXPECT_EQ(f.size, c.size) << c.name;
    }
    EXPECT_EQ(f.attr, c.attr) << c.name;
    // Each pattern names one entry, so the next call finds nothing.
    FindNext(f);
    EXPECT_EQ(DosError, ERROR_NO_MORE_FILES);
    FindClose(f);
  }
  Searchrec f;
  FindFirst(dir + "/README", 0, f);
  // Expected packing from the top bits down: year offset, month, day, hour, minute, then seconds
  // halved, so 45 seconds store as 22.
  EXPECT_EQ(uint32_t(f.time), (25u << 25) | (3u << 21) | (15u << 16) | (12u << 11) | (30u << 5) | 22u);
  FindClose(f);
  FindClose(f);  // a second close is harmless

  if (oldtz)
    ::setenv("TZ", saved.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
}

TEST_F(ClassicSearch, SetFAttrAndThreadLocalError)
{
  std::string f = dir + "/README";
  // Starting from 0644 makes the expected modes exact: readonly gives 0444 and attr 0 restores
  // 0644, with archive having no effect.
  ASSERT_EQ(::chmod(f.c_str(), 0644), 0);
  SetFAttr(f, readonly | archive);
  EXPECT_EQ(DosError, 0);
  struct stat st;
  ASSERT_EQ(::stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  SetFAttr(f, 0);
  ASSERT_EQ(::stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  // A failed call stores the system error number, here ENOENT.
  SetFAttr(dir + "/missing", readonly);
  EXPECT_EQ(DosError, ENOENT);
  int32_t other = -1;
  // A fresh thread starts with its own DosError of 0 and leaves this thread's value untouched.
  std::thread([&] { other = DosError; }).join();
  EXPECT_EQ(other, 0);
  EXPECT_EQ(DosError, ENOENT);
}

}  // namespace
