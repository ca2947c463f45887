/*
 * Exercises the platform file-system layer, and with it MIME association lookup and process
 * spawning, through GoogleTest cases. Most folder tests run on a fixture whose folder `dir` holds
 * a known mix of entries (plain files, a hidden one, a file of 5000000000 bytes, a subfolder, a
 * link to a folder, a dangling link, a FIFO and a socket), and the All helper drives FindFiles
 * then Next to collect what one pattern finds. FolderNames tests check that its names come in the
 * same order a search gives, then read statuses on demand, also after entries change underneath.
 * Some tests alter the environment, the current folder or, in a forked child, the process
 * identity, and most put back what they change.
 */
#include "platform/fs.h"
#include "platform/mimeassoc.h"
#include "platform/process.h"
#include "testsupport/fixture_folder.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace qiv::platform;

using qiv::fixture::MakeTempDir;
using qiv::fixture::RemoveTree;
using qiv::fixture::WriteTextFile;

std::string TempDir()
{
  // Callers that check the result treat an empty path as a folder that could not be made.
  return MakeTempDir();
}

void WriteFile(const std::string &path, const std::string &text)
{
  WriteTextFile(path, text);
}

std::string ReadFile(const std::string &path)
{
  // Binary mode so the bytes come back as written; a file that cannot be opened yields an empty
  // string.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Folder : public qiv::fixture::FixtureFolder {
protected:
  // The pattern is joined after a '/', so it is always the last segment of the path FindFiles
  // splits. A failing FindFiles leaves the vector empty, which the size checks of the callers then
  // catch. The single FileInfo is reused because each Next call fills it anew.
  std::vector<FileInfo> All(const std::string &pattern)
  {
    std::vector<FileInfo> found;
    std::unique_ptr<DirSearch> search;
    if (FindFiles(dir + "/" + pattern, search) == 0)
      for (FileInfo e; search->Next(e);)
        found.push_back(e);
    return found;
  }
};

TEST_F(Folder, GuardNoticesAnOpenOfTheFifo)
{
  // O_NONBLOCK keeps this open from waiting for a writer. The case proves the fixture's guard sees
  // an open of the FIFO, which gives weight to the later check that HasSubfolder never opened it.
  int fd = ::open((dir + "/pipe").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_TRUE(FifoTouched());
}

TEST(Wildcards, ClassicRules)
{
  // Rows show that "*.*" needs no dot in the name, that a pattern without wildcards still compares
  // ASCII case-insensitively, that '[' is an ordinary character, that an empty pattern matches no
  // non-empty name, and that a literal '*' in a name is matched by the '*' of the pattern.
  struct Case {
    const char *pattern, *name;
    bool match;
  } cases[] = {
      {"*", "README", true},       {"*", ".hidden", true},      {"*.*", "README", true},
      {"*.*", ".bashrc", true},    {"*.jpg", "a.JPG", true},    {"A.jpg", "a.JPG", true},
      {"*.jpg", "a.jpeg", false},  {"?.JPG", "a.JPG", true},    {"?.JPG", "ab.JPG", false},
      {"??", "\xC3\xA9x", true},   {"?", "\xC3\xA9x", false},   {"*x", "\xC3\xA9x", true},
      {"a*b*c", "aXbYbZc", true},  {"a*b*c", "aXbYbZ", false},  {"star*", "star*name", true},
      {"*.tar.gz", "x.TAR.GZ", true}, {"[a]", "a", false},      {"", "a", false},
      {"\xC3\xA9", "\xC3\x89", false},  // no case folding beyond ASCII
  };
  for (const auto &c : cases)
    EXPECT_EQ(MatchWildcard(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
}

TEST_F(Folder, ListsEveryEntrySortedWithoutOpeningAny)
{
  // Single letters keep the table below narrow; the rows are in the order a search must deliver
  // them.
  constexpr uint32_t R = FILE_ATTRIBUTE_NORMAL, H = FILE_ATTRIBUTE_HIDDEN, D = FILE_ATTRIBUTE_DIRECTORY,
                     V = FILE_ATTRIBUTE_DEVICE;
  struct Expect {
    const char *name;
    uint32_t attributes;
    uint64_t size;  // 0: not checked
    bool dangling;
  } expected[] = {
      {".", D, 0, false},         {"..", D, 0, false},        {".hidden", H, 1, false},
      {"a.JPG", R, 3, false},     {"big.bin", R, 5000000000ULL, false},
      {"dangling", R, 0, true},   {"linkdir", D, 0, false},   {"nul", R, 12, false},
      {"pipe", V, 0, false},      {"README", R, 8, false},    {"sock", V, 0, false},
      {"star*name", R, 1, false}, {"sub", D, 0, false},       {"with blank.txt", R, 1, false},
  };
  struct stat parent {};
  ASSERT_EQ(::stat((dir + "/..").c_str(), &parent), 0);
  const uid_t parentUid = parent.st_uid;
  // Both patterns must give the identical list, since "*.*" matches names without a dot.
  for (const char *pattern : {"*", "*.*"}) {
    std::vector<FileInfo> found = All(pattern);
    ASSERT_EQ(found.size(), std::size(expected)) << pattern;
    for (std::size_t i = 0; i < found.size(); ++i) {
      const auto &e = expected[i];
      EXPECT_EQ(found[i].name, e.name);
      EXPECT_EQ(found[i].attributes, e.attributes) << e.name;
      // A size of 0 in the table means the size is not checked, so "." and the devices are not
      // tied to whatever the system reports for them.
      if (e.size) {
        EXPECT_EQ(found[i].size, e.size) << e.name;
      }
      EXPECT_EQ(found[i].dangling, e.dangling) << e.name;
      EXPECT_TRUE(found[i].mtime.present && found[i].atime.present) << e.name;
      // ".." is the folder above ours, which need not be the user's.
      EXPECT_EQ(found[i].uid, std::string_view(e.name) == ".." ? parentUid : ::geteuid()) << e.name;
    }
  }
}

TEST_F(Folder, NamesComeFirstWithTheirTypesAndStatusesOnRequest)
{
  std::unique_ptr<FolderNames> names;
  ASSERT_EQ(FolderNames::Open(dir, "*", names), 0);
  std::vector<std::string> order;
  for (std::size_t i = 0; i < names->Count(); ++i)
    order.push_back(names->At(i).name);
  std::vector<std::string> searched;
  for (const FileInfo &e : All("*"))
    searched.push_back(e.name);
  EXPECT_EQ(order, searched);

  // Returns order.size() for a name not in the list, which the ASSERT_LT below turns into a
  // failure instead of an out-of-range At.
  auto index = [&](const std::string &name) {
    return static_cast<std::size_t>(std::find(order.begin(), order.end(), name) - order.begin());
  };
  struct Case {
    const char *name;
    EntryType type;
    uint32_t attributes;  // after the status is read
  } cases[] = {
      {"README", EntryType::File, FILE_ATTRIBUTE_NORMAL},
      {"sub", EntryType::Folder, FILE_ATTRIBUTE_DIRECTORY},
      // A link's kind is known only from its status.
      {"linkdir", EntryType::Link, FILE_ATTRIBUTE_DIRECTORY},
      {"pipe", EntryType::Other, FILE_ATTRIBUTE_DEVICE},
  };
  for (const auto &c : cases) {
    const std::size_t i = index(c.name);
    ASSERT_LT(i, order.size()) << c.name;
    EXPECT_EQ(names->At(i).type, c.type) << c.name;
    FileInfo info;
    EXPECT_EQ(names->Stat(i, info), 0) << c.name;
    EXPECT_EQ(info.name, c.name);
    EXPECT_EQ(info.attributes, c.attributes) << c.name;
  }

  // Between the names and their statuses a file vanishes and another turns
  // into a folder: the status tells what is there now.
  ASSERT_EQ(::unlink((dir + "/a.JPG").c_str()), 0);
  ASSERT_EQ(::unlink((dir + "/with blank.txt").c_str()), 0);
  ASSERT_EQ(::mkdir((dir + "/with blank.txt").c_str(), 0700), 0);
  FileInfo info;
  EXPECT_EQ(names->Stat(index("a.JPG"), info), ENOENT);
  ASSERT_EQ(names->Stat(index("with blank.txt"), info), 0);
  EXPECT_EQ(info.attributes, FILE_ATTRIBUTE_DIRECTORY);

  // Each failing Open resets the pointer that still held the earlier listing, which the final
  // EXPECT_FALSE proves; a FIFO is refused as ENOTDIR without the call waiting on it.
  EXPECT_EQ(FolderNames::Open(dir, "*.none", names), ENOENT);
  EXPECT_EQ(FolderNames::Open(dir + "/README", "*", names), ENOTDIR);
  EXPECT_EQ(FolderNames::Open(dir + "/pipe", "*", names), ENOTDIR);
  EXPECT_FALSE(names);
}

// Names a plain sort would get wrong in one way or another: letters folded
// across '_' and '[', prefixes of eight bytes and more, bytes above ASCII,
// names equal but for their case, and names before and after ".".
const std::vector<std::string> TRICKY_NAMES = {
    "_x",         "A",          "a",          "B",         "[",          "abcdefgh",   "ABCDEFGH1", "abcdefgh0",
    "abcdefghij", "ABCDEFGHIJ", "abcdefghiJ", "\xc3\xa9t\xc3\xa9", "zzz",   "Z",          "!bang",      "-dash",
    "..hidden",   ".hidden",    "#7",         "f10.doc",   "f1.exe",     "f100.pdf",   "F100.PDF",  "f9999.iff"};

TEST(SearchOrder, SortingMatchesTheComparisonOfWholeNames)
{
  // The reference order comes from SearchOrder on whole names. Ties by case fall back to bytes, so
  // "A" (0x41) precedes "a" (0x61), and '_' (0x5F) and '[' (0x5B) sort before the letters once
  // these are folded to lower case.
  std::vector<std::string> expected = TRICKY_NAMES;
  std::sort(expected.begin(), expected.end(), [](const std::string &a, const std::string &b) { return SearchOrder(a, b); });
  for (int rotation = 0; rotation < 5; ++rotation) {
    std::vector<std::string> names = TRICKY_NAMES;
    // Rotations by 0, 5, 10, 15 and 20 of the 24 names, each followed by a partial reverse, give
    // SortInSearchOrder five different input orders that must all end in the same result.
    std::rotate(names.begin(), names.begin() + rotation * 5, names.end());
    std::reverse(names.begin(), names.end() - rotation);
    std::vector<FolderEntry> entries;
    for (const std::string &name : names)
      entries.push_back({name, EntryType::File});
    SortInSearchOrder(entries);
    std::vector<std::string> sorted;
    for (const FolderEntry &entry : entries)
      sorted.push_back(entry.name);
    EXPECT_EQ(sorted, expected) << rotation;
  }
}

// The names come from the folder cache, which leaves "." and ".." out; a
// search still delivers them in their places.
TEST(FolderNamesOrder, DotEntriesInTheirPlacesAndPatternsApplied)
{
  const std::string dir = TempDir();
  ASSERT_FALSE(dir.empty());
  for (const std::string &name : TRICKY_NAMES)
    WriteFile(dir + "/" + name, "x");
  std::vector<std::string> expected = TRICKY_NAMES;
  expected.push_back(".");
  expected.push_back("..");
  std::sort(expected.begin(), expected.end(), [](const std::string &a, const std::string &b) { return SearchOrder(a, b); });
  // "!bang" (0x21), "#7" (0x23) and "-dash" (0x2D) sort before '.' (0x2E), so the dot entries must
  // be placed among the names and not simply put in front.
  ASSERT_NE(expected.front(), ".");  // names sort before the dot entries

  struct Case {
    std::string folder, pattern;
    std::vector<std::string> names;
  } cases[] = {
      {dir, "*", expected},
      {dir + "/", "*.*", expected},
      {dir + "//", "F1*", {"f1.exe", "f10.doc", "F100.PDF", "f100.pdf"}},
      {dir, ".*", {".", "..", "..hidden", ".hidden"}},
  };
  for (const Case &c : cases) {
    std::unique_ptr<FolderNames> names;
    ASSERT_EQ(FolderNames::Open(c.folder, c.pattern, names), 0) << c.pattern;
    std::vector<std::string> found;
    for (std::size_t i = 0; i < names->Count(); ++i)
      found.push_back(names->At(i).name);
    EXPECT_EQ(found, c.names) << c.folder << " " << c.pattern;
    // The first entry is a folder only when it is "."; every other name here was written as a
    // plain file.
    EXPECT_EQ(names->At(0).type, c.names[0] == "." ? EntryType::Folder : EntryType::File);
  }
  RemoveTree(dir);
}

TEST_F(Folder, BriefStatusAgreesWithTheFullOneWithoutTheAccessCheck)
{
  // With mode 0444 README is read-only for a non-root caller, so the full status sets READONLY
  // while the brief one, which skips the access check, must not.
  ASSERT_EQ(::chmod((dir + "/README").c_str(), 0444), 0);
  std::unique_ptr<FolderNames> names;
  ASSERT_EQ(FolderNames::Open(dir, "*", names), 0);
  for (std::size_t i = 0; i < names->Count(); ++i) {
    const std::string &name = names->At(i).name;
    FileInfo full;
    FolderNames::Brief brief;
    ASSERT_EQ(names->Stat(i, full), 0) << name;
    ASSERT_EQ(names->StatBrief(i, brief), 0) << name;
    // The brief attributes equal the full ones minus READONLY, except that a lone READONLY becomes
    // NORMAL: README at 0444 gives READONLY in full and NORMAL in brief.
    EXPECT_EQ(brief.attributes, full.attributes == FILE_ATTRIBUTE_READONLY
                                    ? FILE_ATTRIBUTE_NORMAL
                                    : full.attributes & ~FILE_ATTRIBUTE_READONLY)
        << name;
    EXPECT_EQ(brief.mtime.present, full.mtime.present) << name;
    EXPECT_EQ(brief.mtime.sec, full.mtime.sec) << name;
    EXPECT_EQ(brief.mtime.nsec, full.mtime.nsec) << name;
    // The link flag describes the name itself, so only the two symbolic links set it, whether or
    // not their targets exist.
    EXPECT_EQ(brief.link, name == "linkdir" || name == "dangling") << name;
  }
  // The entry was listed before the unlink, so its index is still valid while the name is gone.
  ASSERT_EQ(::unlink((dir + "/README").c_str()), 0);
  FolderNames::Brief gone;
  for (std::size_t i = 0; i < names->Count(); ++i)
    if (names->At(i).name == "README") {
      EXPECT_EQ(names->StatBrief(i, gone), ENOENT);
    }
}

TEST_F(Folder, SearchesByPatternOrExactName)
{
  struct Case {
    std::string path;
    int err;
    std::vector<std::string> names;
  } cases[] = {
      {"*.jpg", 0, {"a.JPG"}},
      {"*n*", 0, {".hidden", "big.bin", "dangling", "linkdir", "nul", "star*name", "with blank.txt"}},
      {"star*name", 0, {"star*name"}},
      {"with blank.txt", 0, {"with blank.txt"}},
      {"a.jpg", ENOENT, {}},  // an exact name is not matched case-insensitively
      {"pipe", 0, {"pipe"}},
      {"linkdir", 0, {"linkdir"}},
      {"dangling", ENOENT, {}},
      {"missing", ENOENT, {}},
      {"*.none", ENOENT, {}},
      {"", ENOENT, {}},
      {"nofolder/*", ENOENT, {}},
      {"README/*", ENOTDIR, {}},
      {"pipe/*", ENOTDIR, {}},
  };
  for (const auto &c : cases) {
    std::unique_ptr<DirSearch> search;
    EXPECT_EQ(FindFiles(dir + "/" + c.path, search), c.err) << c.path;
    std::vector<std::string> names;
    // The search stays null when FindFiles fails, so it is guarded before Next is called.
    if (search)
      for (FileInfo e; search->Next(e);)
        names.push_back(e.name);
    EXPECT_EQ(names, c.names) << c.path;
  }
}

TEST(FindFiles, RelativePathsAndTheRoot)
{
  std::string dir = TempDir();
  WriteFile(dir + "/f.txt", "x");
  std::string old = CurrentDirectory();
  // With no '/' in the path, the search runs in the current folder; "*.TXT" must find f.txt
  // through the case-insensitive match.
  ASSERT_EQ(::chdir(dir.c_str()), 0);
  EXPECT_EQ(CurrentDirectory(), dir);
  std::unique_ptr<DirSearch> search;
  ASSERT_EQ(FindFiles("*.TXT", search), 0);
  FileInfo e;
  ASSERT_TRUE(search->Next(e));
  EXPECT_EQ(e.name, "f.txt");
  EXPECT_FALSE(search->Next(e));
  ASSERT_EQ(::chdir(old.c_str()), 0);
  // A folder part of "/" is the root itself; the root of the test system is expected to hold a
  // "tmp" folder.
  ASSERT_EQ(FindFiles("/*", search), 0);
  bool sawTmp = false;
  while (search->Next(e))
    sawTmp = sawTmp || (e.name == "tmp" && (e.attributes & FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_TRUE(sawTmp);
  // "/" leaves an empty last segment, which names nothing, like the empty path above.
  EXPECT_EQ(FindFiles("/", search), ENOENT);
  RemoveTree(dir);
}

TEST_F(Folder, StatusOfDevicesAndLinks)
{
  struct Case {
    std::string path;
    int err;
    uint32_t attributes;
  } cases[] = {
      {dir + "/pipe", 0, FILE_ATTRIBUTE_DEVICE},
      {dir + "/sock", 0, FILE_ATTRIBUTE_DEVICE},
      {"/dev/null", 0, FILE_ATTRIBUTE_DEVICE},
      {dir + "/linkdir", 0, FILE_ATTRIBUTE_DIRECTORY},
      {dir + "/.hidden", 0, FILE_ATTRIBUTE_HIDDEN},
      {dir + "/dangling", ENOENT, 0},
      {dir + "/README/x", ENOTDIR, 0},
  };
  for (const auto &c : cases) {
    FileInfo info;
    EXPECT_EQ(StatFile(c.path, info), c.err) << c.path;
    if (c.err == 0) {
      EXPECT_EQ(info.attributes, c.attributes) << c.path;
    }
  }
}

TEST_F(Folder, HasSubfolderCountsLinksByTheirTargets)
{
  const std::string only = dir + "/only";
  ASSERT_EQ(::mkdir(only.c_str(), 0755), 0);
  WriteFile(only + "/file.txt", "x");
  // The folder "only" holds each entry that must not count: a dangling link, a link to a file and
  // a FIFO.
  ASSERT_EQ(::symlink("nowhere", (only + "/dangling").c_str()), 0);
  ASSERT_EQ(::symlink("file.txt", (only + "/tofile").c_str()), 0);
  ASSERT_EQ(::mkfifo((only + "/pipe").c_str(), 0644), 0);
  struct Case {
    std::string folder;
    bool found;
  } cases[] = {
      {dir, true},               // "sub" and "only"
      {only, false},             // files, links to nothing and to a file, a FIFO
      {dir + "/sub", false},     // empty
      {dir + "/linkdir", false}, // the link's target, which is empty
      {dir + "/README", false},  // not a folder
      {dir + "/missing", false},
      {"", false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(HasSubfolder(c.folder), c.found) << c.folder;
  // Adding one link to a folder turns the answer to true, as links count by their targets.
  ASSERT_EQ(::symlink("../sub", (only + "/tofolder").c_str()), 0);
  EXPECT_TRUE(HasSubfolder(only));
  // Examining the FIFO in "only" must not have opened it.
  EXPECT_FALSE(FifoTouched());
}

// Runs check in a child that has given up root, so that permissions apply.
int AsNobody(const std::function<bool()> &check)
{
  // setgid comes before setuid because a process that is no longer root may not change its group
  // afterwards. _exit ends the child without running the parent's exit handlers. The result is 0
  // when the check holds, 1 when it fails, 2 when root could not be dropped, and -1 when the child
  // ended abnormally; a caller that is not root runs the check as itself.
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
      ::_exit(2);
    ::_exit(check() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(Folder, ReadOnlyMeansTheCallerMayNotWrite)
{
  // 0755 lets the child enter the folder. README at 0666 is writable by everyone, so NORMAL is
  // expected; a.JPG at 0644 is unwritable for a child that gave up root, and as a non-root caller
  // is its owner, its mode drops to 0444 so it stays read-only.
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  ASSERT_EQ(::chmod((dir + "/README").c_str(), 0666), 0);
  ASSERT_EQ(::chmod((dir + "/a.JPG").c_str(), 0644), 0);
  if (::geteuid() != 0) {
    ASSERT_EQ(::chmod((dir + "/a.JPG").c_str(), 0444), 0);
  }
  int rc = AsNobody([&] {
    FileInfo readme, jpg;
    return StatFile(dir + "/README", readme) == 0 && StatFile(dir + "/a.JPG", jpg) == 0 &&
           readme.attributes == FILE_ATTRIBUTE_NORMAL && jpg.attributes == FILE_ATTRIBUTE_READONLY;
  });
  EXPECT_EQ(rc, 0);
}

TEST_F(Folder, SetAttributesTogglesWritePermission)
{
  std::string f = dir + "/README";
  struct Step {
    mode_t before;
    uint32_t attributes;
    mode_t after;
  } steps[] = {
      {0664, FILE_ATTRIBUTE_READONLY, 0444},
      {0444, FILE_ATTRIBUTE_NORMAL, 0644},
      {0640, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, 0640},
      {0604, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, 0404},
  };
  for (const auto &s : steps) {
    ASSERT_EQ(::chmod(f.c_str(), s.before), 0);
    EXPECT_EQ(SetAttributes(f, s.attributes), 0);
    struct stat st;
    ASSERT_EQ(::stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, s.after) << std::oct << s.before;
  }
  EXPECT_EQ(SetAttributes(dir + "/missing", FILE_ATTRIBUTE_READONLY), ENOENT);
}

TEST_F(Folder, AccessTimeChangesAloneEvenOnAFifo)
{
  for (const char *name : {"/README", "/pipe", "/sub"}) {
    std::string path = dir + name;
    // The last write is set to 1100000000 s and 5 ns, so the checks below would see any change
    // made alongside the access time, down to the nanosecond. A FIFO and a folder are included
    // because neither may be opened or blocked on.
    struct timespec times[2] = {{1000000000, 0}, {1100000000, 5}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    EXPECT_EQ(SetAccessTime(path, 1234567890, 250000000), 0) << name;
    FileTime at;
    EXPECT_EQ(GetAccessTime(path, at), 0) << name;
    EXPECT_TRUE(at.present);
    EXPECT_EQ(at.sec, 1234567890);
    EXPECT_EQ(at.nsec, 250000000);
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1100000000) << name;
    EXPECT_EQ(st.st_mtim.tv_nsec, 5) << name;
  }
  FileTime at;
  EXPECT_EQ(GetAccessTime(dir + "/missing", at), ENOENT);
  // A failing read leaves the time marked absent.
  EXPECT_FALSE(at.present);
  EXPECT_EQ(SetAccessTime(dir + "/missing", 1, 0), ENOENT);
}

TEST_F(Folder, NamesWithANulByteNeverReachTheFileBeforeIt)
{
  // The system would see "README" alone and change or describe that file.
  using namespace std::string_literals;
  // The literal suffix keeps the NUL inside the std::string. README is first set to 0644 with
  // access time 1000000000, so any call that reached it would leave a visible change.
  const std::string named = dir + "/README\0.txt"s;
  struct timespec times[2] = {{1000000000, 0}, {1100000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir + "/README").c_str(), times, 0), 0);
  ASSERT_EQ(::chmod((dir + "/README").c_str(), 0644), 0);
  FileInfo info;
  FileTime at;
  std::unique_ptr<DirSearch> search;
  struct Case {
    const char *what;
    std::function<int()> call;
  } cases[] = {
      {"set attributes", [&] { return SetAttributes(named, FILE_ATTRIBUTE_READONLY); }},
      {"set access time", [&] { return SetAccessTime(named, 1234567890, 0); }},
      {"stat", [&] { return StatFile(named, info); }},
      {"find", [&] { return FindFiles(named, search); }},
      {"find in folder", [&] { return FindFiles(dir + "\0/x/*"s, search); }},
      {"access time", [&] { return GetAccessTime(named, at); }},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.call(), ENOENT) << c.what;
  EXPECT_EQ(FileOwner(named), "");
  struct stat st;
  ASSERT_EQ(::stat((dir + "/README").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
}

TEST_F(Folder, Owners)
{
  EXPECT_EQ(OwnerName(0), "root");
  EXPECT_EQ(FileOwner(dir + "/README"), OwnerName(::geteuid()));
  EXPECT_EQ(FileOwner(dir + "/pipe"), OwnerName(::geteuid()));
  EXPECT_EQ(FileOwner(dir + "/missing"), "");
  // A user id that no account holds yields the empty string, not a number.
  EXPECT_EQ(OwnerName(0x7FFFFFF0u), "");  // an id without an account
}

// A file's group by its name, or by its number where it has none.
TEST_F(Folder, Groups)
{
  const std::string readme = dir + "/README";
  const struct group *own = ::getgrgid(::getegid());
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(FileGroup(readme), own->gr_name);
  EXPECT_EQ(FileGroup(dir + "/missing"), "");
  // Only root may give a file a group it does not belong to, so the rest of the case runs only as
  // root.
  if (::geteuid() != 0)
    return;  // only root gives a file a group it is not a member of
  ASSERT_EQ(::chown(readme.c_str(), static_cast<uid_t>(-1), 0x7FFFFFF0u), 0);
  // A group without a name is given by its decimal number.
  EXPECT_EQ(FileGroup(readme), std::to_string(0x7FFFFFF0u));
}

// A file system that keeps no birth time may still report one of zeros.
TEST(BirthTime, ZerosAreNoTime)
{
  struct Case {
    bool reported;
    int64_t sec;
    int32_t nsec;
    bool present;
  };
  // Only a reported time of exactly zero seconds and zero nanoseconds is dropped; -1 s or 1 ns
  // stays present, and an unreported time is absent whatever its values. An absent time always
  // reads as 0 and 0.
  for (const Case &c : {Case{true, 1700000000, 5, true}, Case{true, -1, 0, true}, Case{true, 0, 1, true},
                        Case{true, 0, 0, false}, Case{false, 1700000000, 0, false}}) {
    const FileTime t = BirthTime(c.reported, c.sec, c.nsec);
    EXPECT_EQ(t.present, c.present) << c.sec;
    EXPECT_EQ(t.sec, c.present ? c.sec : 0);
    EXPECT_EQ(t.nsec, c.present ? c.nsec : 0);
  }
}

TEST(LocalDosTime, PacksLocalCalendarTime)
{
  const char *oldtz = std::getenv("TZ");
  std::string saved = oldtz ? oldtz : "";
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  struct Case {
    int64_t sec;
    uint32_t dos;
  } cases[] = {
      {315532800, (0u << 25) | (1u << 21) | (1u << 16)},                               // 1980-01-01 00:00:00
      {1110889845, (25u << 25) | (3u << 21) | (15u << 16) | (12u << 11) | (30u << 5) | 22u},  // 2005-03-15 12:30:45
      {315532799, 0},                                                                  // 1979
      {4354819200LL, 0},                                                               // 2108
  };
  for (const auto &c : cases)
    EXPECT_EQ(LocalDosTime(c.sec), c.dos) << c.sec;
  if (oldtz)
    ::setenv("TZ", saved.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
}

TEST(ConfigDirectory, XdgOrHomeCreatedPrivate)
{
  std::string dir = TempDir();
  const char *oldHome = std::getenv("HOME");
  const char *oldXdg = std::getenv("XDG_CONFIG_HOME");
  std::string savedHome = oldHome ? oldHome : "", savedXdg = oldXdg ? oldXdg : "";
  struct Case {
    const char *xdg;  // nullptr: unset
    std::string expected;
  } cases[] = {
      {nullptr, dir + "/home/.config"},
      {"relative/conf", dir + "/home/.config"},
      {"", dir + "/home/.config"},
  };
  ::setenv("HOME", (dir + "/home/").c_str(), 1);
  for (const auto &c : cases) {
    if (c.xdg)
      ::setenv("XDG_CONFIG_HOME", c.xdg, 1);
    else
      ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(ConfigDirectory(), c.expected);
  }
  // The folder is two levels below any existing one, so parents must be created too; the trailing
  // '/' of the variable is dropped from the result.
  std::string deep = dir + "/x/y/conf";
  ::setenv("XDG_CONFIG_HOME", (deep + "/").c_str(), 1);
  EXPECT_EQ(ConfigDirectory(), deep);
  struct stat st;
  ASSERT_EQ(::stat(deep.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((dir + "/home/.config").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A regular file where the folder should be makes the call fail with an empty result.
  WriteFile(dir + "/file", "");
  ::setenv("XDG_CONFIG_HOME", (dir + "/file").c_str(), 1);
  EXPECT_EQ(ConfigDirectory(), "");

  if (oldHome)
    ::setenv("HOME", savedHome.c_str(), 1);
  if (oldXdg)
    ::setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
  else
    ::unsetenv("XDG_CONFIG_HOME");
  RemoveTree(dir);
}

// A small MIME database, desktop entries and association lists.
class Mime : public ::testing::Test {
protected:
  void SetUp() override
  {
    root = TempDir();
    // "sys" and "user" serve as data folders and "conf" as a configuration folder; dirs.data lists
    // "user" first, and its files override those of "sys".
    for (const char *d : {"/sys/mime/image", "/sys/mime/text", "/sys/mime/application", "/sys/applications/kde",
                          "/user/mime", "/user/applications", "/conf"})
      ASSERT_EQ(std::system(("mkdir -p '" + root + d + "'").c_str()), 0);
    // Weights decide between globs for one extension: "*.pic" is 40 for image/x-old and 55 for
    // image/x-new. The "cs" flag makes "*.C" case-sensitive, so ".c" must fall to text/x-csrc.
    WriteFile(root + "/sys/mime/globs2",
              "# generated\n"
              "50:image/jpeg:*.jpg\n"
              "50:image/jpeg:*.jpeg\n"
              "50:text/x-c++src:*.C:cs\n"
              "50:text/x-csrc:*.c\n"
              "60:application/x-sharedlib:*.so.[0-9]*\n"
              "40:image/x-old:*.pic\n"
              "55:image/x-new:*.pic\n"
              "50:text/x-note:*.note\n"
              "50:application/x-hidden:*.hid\n"
              "50:image/x-blocked:*.blk\n"
              "50:application/x-alias:*.ali\n");
    // This glob line in the user folder withdraws every glob of image/x-blocked from the system
    // folder.
    WriteFile(root + "/user/mime/globs2", "50:image/x-blocked:__NOGLOBS__\n");
    WriteFile(root + "/sys/mime/aliases", "application/x-alias image/jpeg\n");
    WriteFile(root + "/sys/mime/subclasses", "text/x-csrc text/plain\n");
    WriteFile(root + "/sys/mime/image/jpeg.xml",
              "<?xml version=\"1.0\"?>\n<mime-type type=\"image/jpeg\">\n"
              "  <comment xml:lang=\"de\">JPEG-Bild</comment>\n"
              "  <comment>JPEG image &amp; photo</comment>\n</mime-type>\n");
    WriteFile(root + "/sys/mime/image/x-new.xml", "<mime-type><comment>New picture</comment></mime-type>");
    WriteFile(root + "/sys/applications/viewer.desktop",
              "[Desktop Entry]\nName=Picture Viewer\nName[de]=Bildbetrachter\n"
              "Exec=\"/opt/my viewer/bin/view\" %F\nMimeType=image/jpeg;image/x-new;\n"
              "[Desktop Action x]\nName=Other\n");
    WriteFile(root + "/sys/applications/kde/editor.desktop",
              "[Desktop Entry]\nName=Text Editor\nExec=edit %U\nMimeType=text/plain;text/x-c++src;\n");
    WriteFile(root + "/sys/applications/gone.desktop",
              "[Desktop Entry]\nName=Gone\nExec=gone\nMimeType=application/x-hidden;\n");
    WriteFile(root + "/user/applications/gone.desktop", "[Desktop Entry]\nHidden=true\n");
    WriteFile(root + "/sys/applications/other.desktop",
              "[Desktop Entry]\nName=Other Viewer\nExec=other\nMimeType=image/x-new;text/x-note;\n");
    WriteFile(root + "/sys/applications/third.desktop",
              "[Desktop Entry]\nName=Third\nExec=third\nMimeType=text/x-note;\n");
    // The default for image/x-new names a desktop file that does not exist, then other.desktop;
    // the removed association takes other.desktop away from text/x-note.
    WriteFile(root + "/conf/mimeapps.list",
              "[Default Applications]\nimage/x-new=missing.desktop;other.desktop;\n"
              "[Removed Associations]\ntext/x-note=other.desktop;\n");
    dirs.data = {root + "/user", root + "/sys"};
    dirs.config = {root + "/conf"};
  }
  void TearDown() override { RemoveTree(root); }

  std::string root;
  XdgDirs dirs;
};

TEST_F(Mime, ExtensionToApplicationAndDocumentType)
{
  MimeAssociations db(dirs);
  struct Case {
    const char *ext;
    ShellAssociation expected;
  } cases[] = {
      {".jpg", {"Picture Viewer", "/opt/my viewer/bin/view", "JPEG image & photo"}},
      {".JPEG", {"Picture Viewer", "/opt/my viewer/bin/view", "JPEG image & photo"}},
      {".pic", {"Other Viewer", "other", "New picture"}},  // heavier glob, then the default entry
      {".C", {"Text Editor", "edit", ""}},              // case-sensitive glob, desktop id in a sub-folder
      {".c", {"Text Editor", "edit", ""}},              // found through the parent type
      {".note", {"Third", "third", ""}},                   // removed association skipped
      {".hid", {"", "", ""}},                              // hidden entry shadows the installed one
      {".blk", {"", "", ""}},                              // globs withdrawn by a more important folder
      {".ali", {"Picture Viewer", "/opt/my viewer/bin/view", "JPEG image & photo"}},
      {".so.1", {"", "", ""}},
      {".unknown", {"", "", ""}},
      {".", {"", "", ""}},
      {"jpg", {"", "", ""}},
      {"", {"", "", ""}},
  };
  for (const auto &c : cases) {
    ShellAssociation a = db.Lookup(c.ext);
    EXPECT_EQ(a.appname, c.expected.appname) << c.ext;
    EXPECT_EQ(a.exename, c.expected.exename) << c.ext;
    EXPECT_EQ(a.comment, c.expected.comment) << c.ext;
  }
}

TEST_F(Mime, EnvironmentDecidesTheDatabase)
{
  ::setenv("XDG_DATA_HOME", (root + "/user").c_str(), 1);
  ::setenv("XDG_DATA_DIRS", ("relative:" + root + "/sys").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root + "/conf").c_str(), 1);
  ::setenv("XDG_CONFIG_DIRS", (root + "/none").c_str(), 1);
  XdgDirs now = CurrentXdgDirs();
  EXPECT_EQ(now.data, dirs.data);
  EXPECT_EQ(now.config, (std::vector<std::string>{root + "/conf", root + "/none"}));
  EXPECT_EQ(LookupShellAssociation(".pic").appname, "Other Viewer");
  ::setenv("XDG_DATA_DIRS", (root + "/none").c_str(), 1);
  EXPECT_EQ(LookupShellAssociation(".pic").appname, "");
  for (const char *v : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"})
    ::unsetenv(v);
}

TEST(Process, ArgumentsPassUnchangedAndOnlyStandardStreamsAreInherited)
{
  std::string dir = TempDir();
  std::string out = dir + "/out";
  // Opened without close-on-exec so the script can tell whether a descriptor other than the
  // standard streams reaches the child.
  int leaked = ::open(dir.c_str(), O_RDONLY);  // no close-on-exec
  ASSERT_GE(leaked, 3);
  // The script writes each argument followed by '|', then appends "leaked" if the descriptor is
  // visible in the child.
  std::string script = "printf '%s|' \"$@\" > '" + out + "'; [ -e /proc/self/fd/" + std::to_string(leaked) +
                       " ] && echo leaked >> '" + out + "'";
  // After "-c" and the script, "sh" becomes $0; the others test blanks, quotes, an empty argument,
  // shell syntax and a 4000-byte argument, all of which must arrive unchanged.
  std::vector<std::string> args = {"-c", script, "sh", "a b", "\"q\"", "", "$HOME;`x`", std::string(4000, 'L')};
  int pid = -1;
  ASSERT_EQ(SpawnProcess("sh", args, pid), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_EQ(ReadFile(out), "a b|\"q\"||$HOME;`x`|" + std::string(4000, 'L') + "|");
  ::close(leaked);

  // A missing program and an empty name both return ENOENT and leave pid at -1.
  EXPECT_EQ(SpawnProcess(dir + "/missing", {}, pid), ENOENT);
  EXPECT_EQ(SpawnProcess("", {}, pid), ENOENT);
  EXPECT_EQ(pid, -1);
  RemoveTree(dir);
}

TEST(Process, CpuTimeAgreesWithTheStandardClock)
{
  // volatile keeps the loop from being optimised away, so the process has used measurable CPU time
  // before the readings.
  volatile uint64_t x = 0;
  for (int i = 0; i < 20000000; ++i)
    x = x + i;
  auto clockMs = [] { return int64_t(std::clock()) * 1000 / CLOCKS_PER_SEC; };
  int64_t before = clockMs();
  int64_t cpu = ProcessCpuMilliseconds();
  int64_t after = clockMs();
  EXPECT_GT(cpu, 0);
  // The reading must lie between the two std::clock values, with 10 ms of slack for the different
  // rounding of the two clocks.
  EXPECT_GE(cpu, before - 10);
  EXPECT_LE(cpu, after + 10);
}

}  // namespace
