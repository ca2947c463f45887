/*
 * Checks the extended file-system layer against the fixture folder: attribute conversion, searches
 * with full records, the two-step folder reading on two threads, the existence tests, associations
 * and owners, access times, the configuration folder and starting a program. The Extended fixture
 * points the XDG variables at a temporary MIME and applications database so that associations come
 * from it, and ScopedEnv puts every variable back when the test object is destroyed. Search drives
 * FindFirstEx, FindNextEx and FindCloseEx in the order they need, returning the records with the
 * first and the last status.
 */
#include "common/files.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "common/dos.h"
#include "testsupport/fixture_folder.h"

namespace {

using namespace qiv;
using platform::FILE_ATTRIBUTE_DIRECTORY;
using platform::FILE_ATTRIBUTE_HIDDEN;
using platform::FILE_ATTRIBUTE_NORMAL;
using platform::FILE_ATTRIBUTE_READONLY;
using platform::FILE_ATTRIBUTE_VOLUME;

// Sets environment variables for the life of the object.
class ScopedEnv {
public:
  // Only the first Set of a name records its value, so setting the same name twice still restores
  // the value from before the object. An unset variable is kept as nullopt, so the destructor
  // removes it instead of leaving it set to an empty string.
  void Set(const char *name, const std::string &value)
  {
    if (!saved_.count(name)) {
      const char *old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv()
  {
    // Restores each recorded variable, or unsets it when it was unset before the first Set.
    for (auto &[name, value] : saved_)
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
  }

private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// Each row converts system bits to the set and back. NORMAL and 0 both give the empty set, the
// volume bit is dropped, bit 128 beside the directory bit adds nothing, and the empty set turns
// back into NORMAL rather than 0.
TEST(Attributes, SystemBitsAndTheSet)
{
  struct Case {
    uint32_t bits;
    tresourceattributes set;
    uint32_t back;
  } cases[] = {
      {FILE_ATTRIBUTE_NORMAL, {}, FILE_ATTRIBUTE_NORMAL},
      {0, {}, FILE_ATTRIBUTE_NORMAL},
      {FILE_ATTRIBUTE_VOLUME, {}, FILE_ATTRIBUTE_NORMAL},
      {1 | 2 | 16, {attr_readonly, attr_hidden, attr_directory}, 1 | 2 | 16},
      {4 | 32 | 64 | 256, {attr_system, attr_archive, attr_device, attr_temporary}, 4 | 32 | 64 | 256},
      {512 | 1024 | 2048, {attr_sparse, attr_extended, attr_compressed}, 512 | 1024 | 2048},
      {4096 | 8192 | 16384, {attr_offline, attr_no_indexing, attr_encrypted}, 4096 | 8192 | 16384},
      {16 | 128, {attr_directory}, 16},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(WinAttrToExtAttr(c.bits), c.set) << c.bits;
    EXPECT_EQ(ExtAttrToWinAttr(c.set), c.back) << c.bits;
  }
  // attr_any and attr_link have no bit, so sets holding only them give 0, not NORMAL: the NORMAL
  // result belongs to the truly empty set alone.
  EXPECT_EQ(ExtAttrToWinAttr({attr_any}), 0u);
  EXPECT_EQ(ExtAttrToWinAttr({attr_any, attr_link, attr_directory}), FILE_ATTRIBUTE_DIRECTORY);
}

// The fixture folder plus a MIME database that knows ".jpg" and ".hidden".
class Extended : public fixture::FixtureFolder {
protected:
  // The database maps *.jpg and *.hidden to two types, names the JPEG type, and gives both types
  // to a program "Viewer" run as "view %f". The DIRS variables name a folder that is never
  // created, so the temporary database is the only one set up.
  void SetUp() override
  {
    FixtureFolder::SetUp();
    xdg = fixture::MakeTempDir();
    ASSERT_EQ(std::system(("mkdir -p '" + xdg + "/mime/image' '" + xdg + "/applications'").c_str()), 0);
    fixture::WriteTextFile(xdg + "/mime/globs2", "50:image/jpeg:*.jpg\n50:text/x-hidden:*.hidden\n");
    fixture::WriteTextFile(xdg + "/mime/image/jpeg.xml", "<mime-type><comment>JPEG image</comment></mime-type>");
    fixture::WriteTextFile(xdg + "/applications/view.desktop",
                           "[Desktop Entry]\nName=Viewer\nExec=view %f\nMimeType=image/jpeg;text/x-hidden;\n");
    env.Set("XDG_DATA_HOME", xdg);
    env.Set("XDG_DATA_DIRS", xdg + "/none");
    env.Set("XDG_CONFIG_HOME", xdg + "/config");
    env.Set("XDG_CONFIG_DIRS", xdg + "/none");
  }
  void TearDown() override
  {
    fixture::RemoveTree(xdg);
    FixtureFolder::TearDown();
  }

  // first holds FindFirstEx's status; last holds the status that stopped the loop,
  // ERROR_NO_MORE_FILES after a full walk or the first status when the search failed. FindCloseEx
  // runs even after a failed start and must leave the handle null.
  std::vector<TFileStats> Search(const std::string &pattern, tresourceattributes attr, int &first, int &last)
  {
    std::vector<TFileStats> found;
    TSearchRecExt rec;
    first = last = FindFirstEx(dir + "/" + pattern, attr, rec);
    while (last == 0) {
      found.push_back(rec.Stats);
      last = FindNextEx(rec);
    }
    FindCloseEx(rec);
    EXPECT_EQ(rec.FindHandle, nullptr);
    return found;
  }

  std::string xdg;
  ScopedEnv env;
};

TEST_F(Extended, FullRecordPerEntry)
{
  // utimensat takes the access time first and the modification time second: 1110889845 s plus
  // 123000000 ns is 2005-03-15 12:30:45.123 UTC and 1000000000 s is 2001-09-09 01:46:40, the
  // values checked below.
  struct timespec times[2] = {{1110889845, 123000000}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir + "/a.JPG").c_str(), times, 0), 0);
  struct statx stx;
  ASSERT_EQ(::statx(AT_FDCWD, (dir + "/a.JPG").c_str(), 0, STATX_BTIME, &stx), 0);
  TDatetime created = 0;
  // Without a birth time from the file system, created stays 0, the value the record uses when the
  // system keeps no time.
  if (stx.stx_mask & STATX_BTIME) {
    int y, mo, d, h, mi, s;
    UNIXToDateTime(stx.stx_btime.tv_sec, y, mo, d, h, mi, s);
    ASSERT_TRUE(TryEncodeDateTime(y, mo, d, h, mi, s, int(stx.stx_btime.tv_nsec / 1000000), created));
  }

  int first, last;
  std::vector<TFileStats> all = Search("*", {attr_any}, first, last);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, ERROR_NO_MORE_FILES);
  std::vector<std::string> names;
  for (const auto &s : all)
    names.push_back(s.name);
  // The expected order ignores case: README falls between pipe and sock, and "." and ".." come
  // first.
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", ".hidden", "a.JPG", "big.bin", "dangling", "linkdir",
                                             "nul", "pipe", "README", "sock", "star*name", "sub",
                                             "with blank.txt"}));
  std::map<std::string, TFileStats> byName;
  for (const auto &s : all) {
    byName[s.name] = s;
    EXPECT_EQ(s.dirstr, dir + "/");
    // ".." is the folder above ours, which need not be the user's.
    EXPECT_EQ(s.owner, GetFileOwner(dir + (s.name == ".." ? "/.." : "/README"))) << s.name;
    EXPECT_EQ(s.nlink, -1);
    EXPECT_EQ(s.accesses, -1);
    EXPECT_TRUE(s.utc);
    EXPECT_NE(s.mtime, 0) << s.name;
  }
  // Guards against the owner check passing with both sides empty.
  EXPECT_FALSE(byName["README"].owner.empty());

  const TFileStats &jpg = byName["a.JPG"];
  EXPECT_EQ(jpg.size, 3);
  EXPECT_EQ(jpg.attributes, tresourceattributes{});
  // The upper-case extension still finds the *.jpg association, and the program's field code "%f"
  // is not part of exename.
  EXPECT_EQ(jpg.association.appname, "Viewer");
  EXPECT_EQ(jpg.association.exename, "view");
  EXPECT_EQ(jpg.comment, "JPEG image");
  EXPECT_EQ(jpg.atime, datetojd(2005, 3, 15, 12, 30, 45, 123));
  EXPECT_EQ(jpg.mtime, datetojd(2001, 9, 9, 1, 46, 40, 0));
  // ctime is compared with the statx birth time, not the status-change time.
  EXPECT_EQ(jpg.ctime, created);  // birth time, never the status-change time

  // A size past 32 bits proves the record keeps 64 bits.
  EXPECT_EQ(byName["big.bin"].size, 5000000000LL);
  EXPECT_EQ(byName[".hidden"].attributes, tresourceattributes{attr_hidden});
  EXPECT_EQ(byName[".hidden"].association.appname, "");  // a leading dot starts the name, not an extension
  EXPECT_EQ(byName["pipe"].attributes, tresourceattributes{attr_device});
  EXPECT_EQ(byName["sock"].attributes, tresourceattributes{attr_device});
  EXPECT_EQ(byName["sub"].attributes, tresourceattributes{attr_directory});
  // The linked folder carries attr_directory and no attr_link.
  EXPECT_EQ(byName["linkdir"].attributes, tresourceattributes{attr_directory});
  // "nul" is an ordinary file here and gets the empty set.
  EXPECT_EQ(byName["nul"].attributes, tresourceattributes{});
}

TEST_F(Extended, NamesFirstThenTheSameRecordsFromSeveralThreads)
{
  int first, last;
  const std::vector<TFileStats> searched = Search("*", {attr_any}, first, last);
  TFolderNames names;
  ASSERT_EQ(names.Open(dir + "/", "*"), 0);
  ASSERT_EQ(names.Count(), searched.size());
  // Index 3 is a.JPG because the names come in the same order as the search: ".", "..", ".hidden",
  // "a.JPG".
  EXPECT_EQ(names.Type(3), EntryType::File);  // a.JPG, known before any status

  // Each thread reads every other record with its own cache.
  std::vector<TFileStats> records(names.Count());
  // Starting at -1 makes any index no thread reached fail the check against 0.
  std::vector<int> errors(names.Count(), -1);
  std::vector<std::thread> threads;
  // Two threads take alternate indexes (0, 2, 4 and 1, 3, 5) of the same TFolderNames at once,
  // each with its own cache; each writes only its own slots of records and errors, so the test
  // needs no lock.
  for (std::size_t start = 0; start < 2; ++start)
    threads.emplace_back([&, start] {
      TEntryCache cache;
      for (std::size_t i = start; i < names.Count(); i += 2)
        errors[i] = names.Stats(i, records[i], cache);
    });
  for (std::thread &t : threads)
    t.join();
  for (std::size_t i = 0; i < searched.size(); ++i) {
    const TFileStats &want = searched[i];
    const TFileStats &got = records[i];
    // The parent folder is shared with whatever else runs: its times may
    // change between the two reads.
    if (want.name == "..")
      continue;
    EXPECT_EQ(errors[i], 0) << want.name;
    EXPECT_EQ(names.Name(i), want.name);
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.dirstr, want.dirstr);
    EXPECT_EQ(got.size, want.size) << want.name;
    EXPECT_EQ(got.owner, want.owner) << want.name;
    EXPECT_EQ(got.attributes, want.attributes) << want.name;
    EXPECT_EQ(got.mtime, want.mtime) << want.name;
    EXPECT_EQ(got.ctime, want.ctime) << want.name;
    EXPECT_EQ(got.atime, want.atime) << want.name;
    EXPECT_EQ(got.association.appname, want.association.appname) << want.name;
    EXPECT_EQ(got.comment, want.comment) << want.name;
  }

  // A name gone since the names were read has no record.
  ASSERT_EQ(::unlink((dir + "/a.JPG").c_str()), 0);
  TEntryCache cache;
  TFileStats gone;
  EXPECT_EQ(names.Stats(3, gone, cache), ENOENT);

  TFolderNames none;
  // A mask matching nothing fails Open with ENOENT and leaves Count at 0.
  EXPECT_EQ(none.Open(dir + "/", "*.none"), ENOENT);
  EXPECT_EQ(none.Count(), 0u);
}

// The empty set picks only entries whose own set is empty, and "*.*" matches names without a dot
// too. A start that finds names but none passing the attribute test gives ERROR_NO_MORE_FILES; no
// matching name gives ENOENT; a file used as a folder gives ENOTDIR.
TEST_F(Extended, AttributesChooseTheEntries)
{
  struct Case {
    std::string pattern;
    tresourceattributes attr;
    std::vector<std::string> names;
    int first;
  } cases[] = {
      {"*", {attr_directory}, {".", "..", "linkdir", "sub"}, 0},
      {"*.*", {}, {"a.JPG", "big.bin", "dangling", "nul", "README", "star*name", "with blank.txt"}, 0},
      {"*", {attr_hidden, attr_device}, {".hidden", "pipe", "sock"}, 0},
      {"*", {attr_offline}, {}, ERROR_NO_MORE_FILES},
      {"sub", {attr_directory}, {"sub"}, 0},
      {"README", {attr_directory}, {}, ERROR_NO_MORE_FILES},
      {"with blank.txt", {attr_any}, {"with blank.txt"}, 0},
      {"*.none", {attr_any}, {}, ENOENT},
      {"missing/*", {attr_any}, {}, ENOENT},
      {"README/*", {attr_any}, {}, ENOTDIR},
  };
  for (const auto &c : cases) {
    int first, last;
    std::vector<std::string> names;
    for (const auto &s : Search(c.pattern, c.attr, first, last))
      names.push_back(s.name);
    EXPECT_EQ(names, c.names) << c.pattern;
    EXPECT_EQ(first, c.first) << c.pattern;
  }
}

// A wildcard name passes when any match qualifies: "s*" matches the file star*name and the folder
// sub, so both tests hold, while IsDevice and AnsiFileExists take "p*" literally. One trailing '/'
// is allowed, "sub//" is not; the dangling link and the empty name pass no test. The pipe and
// socket rows pass only because nothing is opened.
TEST_F(Extended, ExistenceWithoutOpening)
{
  struct Case {
    std::string name;
    bool file, folder, ansifile, device;
  } cases[] = {
      {dir + "/README", true, false, true, false},
      {dir + "/with blank.txt", true, false, true, false},
      {dir + "/star*name", true, false, true, false},
      {dir + "/nul", true, false, true, false},
      {dir + "/big.bin", true, false, true, false},
      {dir + "/.hidden", true, false, true, false},
      {dir + "/pipe", false, false, false, true},
      {dir + "/sock", false, false, false, true},
      {"/dev/null", false, false, false, true},
      {dir + "/sub", false, true, false, false},
      {dir + "/sub/", false, true, false, false},
      {dir + "/sub//", false, false, false, false},
      {dir + "/linkdir", false, true, false, false},
      {dir + "/dangling", false, false, false, false},
      {dir + "/missing", false, false, false, false},
      {dir + "/README/", false, false, false, false},
      {dir + "/*.JPG", true, false, false, false},
      {dir + "/s*", true, true, false, false},
      {dir + "/p*", false, false, false, false},
      {dir + "/*.none", false, false, false, false},
      {dir, false, true, false, false},
      {"/", false, true, false, false},
      {"", false, false, false, false},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(FileExists(c.name), c.file) << c.name;
    EXPECT_EQ(DirectoryExists(c.name), c.folder) << c.name;
    EXPECT_EQ(AnsiDirectoryExists(c.name), c.folder) << c.name;
    EXPECT_EQ(AnsiFileExists(c.name), c.ansifile) << c.name;
    EXPECT_EQ(IsDevice(c.name), c.device) << c.name;
  }
}

TEST_F(Extended, AssociationsAndOwner)
{
  TFileAssociation assoc{"old", "old"};
  std::string comment = "old";
  GetShellAssociationInfo(".JPG", assoc, comment);
  EXPECT_EQ(assoc.appname, "Viewer");
  EXPECT_EQ(assoc.exename, "view");
  EXPECT_EQ(comment, "JPEG image");
  // Each failed look-up clears the fields that held "old"; the extension must carry its dot, so
  // "jpg" finds nothing.
  for (const char *ext : {".unknown", "", "jpg"}) {
    GetShellAssociationInfo(ext, assoc, comment);
    EXPECT_EQ(assoc.appname + assoc.exename + comment, "") << ext;
  }

  EXPECT_EQ(GetFileOwner(dir + "/README"), platform::OwnerName(::geteuid()));
  EXPECT_EQ(GetFileOwner(dir + "/pipe"), platform::OwnerName(::geteuid()));
  EXPECT_EQ(GetFileOwner(dir + "/missing"), "");
  EXPECT_EQ(GetFileOwner(""), "");
}

// Each name gets access time 1000000000 s (2001-09-09 01:46:40) and modification time 1100000000 s
// plus 7 ns. Reading, setting and reading again checks the round trip to the millisecond; years
// before 1601 give DATE_UNSUPPORTED, while NaN and 1e300 give EINVAL, and no failed set changes
// the stored time. The pipe shows that reading and setting never open the file.
TEST_F(Extended, AccessTimeAloneIsReadAndRestored)
{
  const TDatetime when = datetojd(2005, 3, 15, 12, 30, 45, 123);
  for (const char *name : {"/README", "/pipe", "/sub", "/with blank.txt"}) {
    std::string path = dir + name;
    struct timespec times[2] = {{1000000000, 0}, {1100000000, 7}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    TDatetime atime = -1;
    EXPECT_EQ(GetFileATime(path, atime), EXTDOS_STATUS_OK) << name;
    EXPECT_EQ(atime, datetojd(2001, 9, 9, 1, 46, 40, 0)) << name;

    EXPECT_EQ(SetFileATime(path, when), EXTDOS_STATUS_OK) << name;
    EXPECT_EQ(GetFileATime(path, atime), EXTDOS_STATUS_OK) << name;
    EXPECT_EQ(atime, when) << name;

    for (TDatetime bad : {datetojd(1600, 12, 31, 0, 0, 0, 0), -1e300})
      EXPECT_EQ(SetFileATime(path, bad), EXTDOS_STATUS_DATE_UNSUPPORTED) << name;
    for (TDatetime bad : {std::numeric_limits<double>::quiet_NaN(), 1e300})
      EXPECT_EQ(SetFileATime(path, bad), EINVAL) << name;
    EXPECT_EQ(GetFileATime(path, atime), EXTDOS_STATUS_OK) << name;
    EXPECT_EQ(atime, when) << name;

    // Restoring the time the file has writes nothing: its status-change
    // time stays as it was.
    struct stat before;
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    // The pause makes a write during the next set visible as a changed status-change time.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(SetFileATime(path, when), EXTDOS_STATUS_OK) << name;
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_ctim.tv_sec, before.st_ctim.tv_sec) << name;
    EXPECT_EQ(st.st_ctim.tv_nsec, before.st_ctim.tv_nsec) << name;
    // The 7 ns modification time survives, so setting the access time leaves the modification time
    // exact.
    EXPECT_EQ(st.st_mtim.tv_sec, 1100000000) << name;
    EXPECT_EQ(st.st_mtim.tv_nsec, 7) << name;
  }
  TDatetime atime = -1;
  EXPECT_EQ(GetFileATime(dir + "/missing", atime), ENOENT);
  // A failed read resets atime from -1 to 0.
  EXPECT_EQ(atime, 0);
  // A missing file gives ENOENT even with a year before 1601, so the file is looked up before the
  // year is checked.
  EXPECT_EQ(SetFileATime(dir + "/missing", datetojd(1600, 1, 1, 0, 0, 0, 0)), ENOENT);
  EXPECT_EQ(SetFileATime(dir + "/missing", when), ENOENT);
}

TEST_F(Extended, ConfigDirectoryIsCreated)
{
  // The trailing '/' is dropped from the result and the folder is created; a regular file as the
  // configuration home gives an empty string.
  env.Set("XDG_CONFIG_HOME", dir + "/conf/");
  EXPECT_EQ(GetLoginConfigDirectory(), dir + "/conf");
  EXPECT_TRUE(DirectoryExists(dir + "/conf"));
  env.Set("XDG_CONFIG_HOME", dir + "/README");
  EXPECT_EQ(GetLoginConfigDirectory(), "");
}

TEST_F(Extended, ExecSeparateRunsTheProgramWithItsArguments)
{
  std::string fifo = dir + "/handshake";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The read end is opened before the program starts, so the child's open for writing finds a
  // reader.
  int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // Backslashes, quotes, a double blank, $HOME, ';' and backquotes arrive unchanged only when no
  // shell parses the argument list; the inner sh prints its quoted "$1", with "sh" as $0.
  std::string arg = "C:\\Program Files\\ed.exe \"x.txt\"  $HOME;`id`";
  ASSERT_EQ(exec_separate("sh", {"-c", "printf '%s' \"$1\" > '" + fifo + "'", "sh", arg}), 0);

  // The child writes once and exits; a watchdog turns a child that never
  // comes into a failure instead of a hang.
  std::string got;
  for (;;) {
    struct pollfd p = {fd, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 60000), 1) << "the program did not run";
    char buf[256];
    ssize_t n = ::read(fd, buf, sizeof buf);
    // A read of 0 means the child closed its end, so the whole argument has arrived.
    if (n <= 0)
      break;
    got.append(buf, std::size_t(n));
  }
  ::close(fd);
  EXPECT_EQ(got, arg);

  // A missing program gives ENOENT and a folder EACCES, so a failed exec reaches the caller.
  EXPECT_EQ(exec_separate(dir + "/missing", {}), ENOENT);
  EXPECT_EQ(exec_separate(dir + "/sub", {}), EACCES);
  EXPECT_GE(GetCurrentProcessTime(), 0);
}

}  // namespace
