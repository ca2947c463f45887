// The stores' rewrites under the locks other programs hold (what waits for
// whom, and what a writer does when the holder never lets go) and under a
// file-size limit.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "filelib/filebase.h"
#include "filelib/metadata/descfixtures_test.h"
#include "filelib/metadata/describe.h"
#include "filelib/metadata/qiv.h"
#include "filelib/metadata/xmp.h"
#include "platform/folderlock.h"
#include "platform/process.h"
#include "testsupport/processes.h"

namespace qiv {
namespace {

using namespace descfixture;
using namespace std::chrono_literals;

class StoreLocks : public ::testing::Test {
protected:
  void TearDown() override { platform::InjectLockRefusalsForTests(0, 0); }
  platform::ScopedLockWaitForTests wait{300ms};
  ScratchFolder dir;
};

int WriteEntryTitle(const std::string &file, const std::string &title)
{
  tdhandle fdh = qiv_open(file, FILE_OPEN_FLAGS_WRITE);
  qiv_settitle(fdh, std::nullopt, title);
  return qiv_close(fdh);
}

// The title of file's entry, or empty when it cannot be read.
std::string ReadEntryTitle(const std::string &file)
{
  tmetadata metadata;
  tdhandle fdh = qiv_open(file, FILE_OPEN_FLAGS_READ);
  const bool read = fdh && qiv_readinfo(fdh) == FILE_STATUS_OK && qiv_getmetadata(fdh, metadata) == FILE_STATUS_OK;
  if (fdh)
    (void)qiv_close(fdh);
  return read ? metadata.data[FILE_METADATA_TITLE_INDEX] : std::string();
}

// The title of file's sidecar, or empty when it cannot be read.
std::string ReadSidecarTitle(const std::string &file)
{
  tmetadata metadata;
  tdhandle fdh = xmp_open(file, FILE_OPEN_FLAGS_READ);
  const bool read = fdh && xmp_readinfo(fdh) == FILE_STATUS_OK && xmp_getmetadata(fdh, metadata) == FILE_STATUS_OK;
  if (fdh)
    (void)xmp_close(fdh);
  return read ? metadata.data[FILE_METADATA_TITLE_INDEX] : std::string();
}

int WriteSidecarTitle(const std::string &file, const std::string &title)
{
  tdhandle fdh = xmp_open(file, FILE_OPEN_FLAGS_WRITE);
  if (!fdh)
    return FILE_STATUS_ACCESS_DENIED;
  (void)xmp_settitle(fdh, std::nullopt, title);
  return xmp_close(fdh);
}

int RewriteFile(const std::string &file, const std::string &bytes)
{
  return FileRewrite(file, FILE_OPEN_FLAGS_WRITE, [&](TBufStream &out) {
    out.Write(bytes.data(), bytes.size());
    return FILE_STATUS_OK;
  });
}

// Another program holding what a writer needs past the wait: the write fails
// with its error and the store stays as the holder left it; once the holder
// lets go the same write succeeds and what it wrote reads back.
TEST_F(StoreLocks, AWriterThatCannotGetItsLockFails)
{
  struct Case {
    const char *name;
    const char *held;  // what the other program locks: the folder (""), or a file of it
    std::function<int(const ScratchFolder &)> write;
    const char *store;  // the file the write would change ("" when it makes none)
    std::function<std::string(const ScratchFolder &)> read;  // what the write wrote, read back
    const char *wrote;
  };
  const Case cases[] = {
      {"description entry", "", [](const ScratchFolder &d) { return WriteEntryTitle(d / "photo.jpg", "Mine"); },
       "DESCRIPT.ION", [](const ScratchFolder &d) { return ReadEntryTitle(d / "photo.jpg"); }, "Mine"},
      {"sidecar", "photo.xmp", [](const ScratchFolder &d) { return WriteSidecarTitle(d / "photo.jpg", "Mine"); },
       "photo.xmp", [](const ScratchFolder &d) { return ReadSidecarTitle(d / "photo.jpg"); }, "Mine"},
      {"new sidecar", "", [](const ScratchFolder &d) { return WriteSidecarTitle(d / "notes.txt", "Mine"); }, "",
       [](const ScratchFolder &d) { return ReadSidecarTitle(d / "notes.txt"); }, "Mine"},
      {"file's own bytes", "photo.jpg", [](const ScratchFolder &d) { return RewriteFile(d / "photo.jpg", "mine"); },
       "photo.jpg", [](const ScratchFolder &d) { return ReadBytes(d / "photo.jpg"); }, "mine"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder d;
    WriteBytes(d / "photo.jpg", "jpg");
    WriteBytes(d / "notes.txt", "text");
    ASSERT_EQ(WriteSidecarTitle(d / "photo.jpg", "Holiday"), FILE_STATUS_OK);
    ASSERT_EQ(WriteEntryTitle(d / "photo.jpg", "Holiday"), FILE_STATUS_OK);
    const std::vector<std::string> names = NamesIn(d.path());
    const std::string before = *c.store ? ReadBytes(d / c.store) : "";
    std::optional<fixture::LockHolder> holder;
    holder.emplace(*c.held ? d / c.held : d.path(), *c.held != 0);
    ASSERT_TRUE(holder->Held());
    EXPECT_EQ(c.write(d), FILE_STATUS_UPDATE_DENIED);
    if (*c.store) {
      EXPECT_EQ(ReadBytes(d / c.store), before);
    }
    EXPECT_EQ(NamesIn(d.path()), names);
    holder.reset();
    EXPECT_EQ(c.write(d), FILE_STATUS_OK);
    EXPECT_EQ(c.read(d), c.wrote);
  }
}

// While a big file of the folder is rewritten, the folder's description and
// the other files' stores are written at once.
TEST_F(StoreLocks, AFileBeingRewrittenHoldsUpNothingElse)
{
  WriteBytes(dir / "big.mp3", "audio");
  WriteBytes(dir / "photo.jpg", "jpg");
  fixture::LockHolder holder(dir / "big.mp3", true);
  ASSERT_TRUE(holder.Held());
  EXPECT_EQ(WriteEntryTitle(dir / "big.mp3", "Song"), FILE_STATUS_OK);
  EXPECT_EQ(WriteSidecarTitle(dir / "photo.jpg", "Photo"), FILE_STATUS_OK);
  EXPECT_EQ(RewriteFile(dir / "photo.jpg", "new jpg"), FILE_STATUS_OK);
  EXPECT_EQ(RewriteFile(dir / "big.mp3", "mine"), FILE_STATUS_UPDATE_DENIED);
  EXPECT_EQ(ReadBytes(dir / "big.mp3"), "audio");
}

// A file system that refuses the lock, or a folder that cannot be opened:
// the writes go ahead as they did before there was a lock.
TEST_F(StoreLocks, ARefusedLockLetsTheWritesGoAhead)
{
  for (const auto &[openerror, flockerror] : {std::pair{EACCES, 0}, std::pair{0, EBADF}}) {
    SCOPED_TRACE(openerror + flockerror);
    ScratchFolder d;
    WriteBytes(d / "photo.jpg", "jpg");
    platform::InjectLockRefusalsForTests(openerror, flockerror);
    EXPECT_EQ(WriteEntryTitle(d / "photo.jpg", "Entry"), FILE_STATUS_OK);
    EXPECT_EQ(WriteSidecarTitle(d / "photo.jpg", "Sidecar"), FILE_STATUS_OK);
    EXPECT_EQ(RewriteFile(d / "photo.jpg", "new jpg"), FILE_STATUS_OK);
    platform::InjectLockRefusalsForTests(0, 0);
    EXPECT_EQ(ReadBytes(d / "photo.jpg"), "new jpg");
    EXPECT_TRUE(Exists(d / "photo.xmp"));
    EXPECT_NE(ReadBytes(d / "DESCRIPT.ION").find("Entry"), std::string::npos);
  }
}

// Where the folder cannot be locked as NFS clients refuse it (EBADF for a
// descriptor not open for writing), three programs writing at once still
// keep every entry and every rewrite: the description file, in whatever
// letter case it has, or made by the first writer, carries the folder's
// lock, and a rewritten file its own.
TEST_F(StoreLocks, WhereFoldersCannotBeLockedAsOnNfsWritersStillExcludeEachOther)
{
  platform::ScopedLockWaitForTests longer(platform::LOCK_WAIT);
  constexpr int WRITERS = 3, WRITES = 40;
  const auto name = [](int w, int i) { return "p" + std::to_string(w) + "-" + std::to_string(i); };
  struct Case {
    const char *name;
    const char *file;  // the store as it is before: its name ("" for none) and lines
    const char *lines;
    std::function<bool(const ScratchFolder &, const std::string &)> write;
    std::function<std::string(const ScratchFolder &, const std::string &)> read;
  };
  const auto entry = [](const ScratchFolder &d, const std::string &n) {
    return WriteEntryTitle(d / (n + ".txt"), n) == FILE_STATUS_OK;
  };
  const auto title = [](const ScratchFolder &d, const std::string &n) {
    TExtDescription desc(d.path(), false, true);
    std::string text;
    desc.GetDescription(n + ".txt", text);
    return text;
  };
  const auto append = [](const ScratchFolder &d, const std::string &n) {
    return FileRewrite(d / "log.txt", FILE_OPEN_FLAGS_WRITE, [&](TBufStream &out) {
             const std::string bytes = ReadBytes(d / "log.txt") + n + "\n";
             out.Write(bytes.data(), bytes.size());
             return FILE_STATUS_OK;
           }) == FILE_STATUS_OK;
  };
  const auto line = [](const ScratchFolder &d, const std::string &n) {
    const std::string log = "\n" + ReadBytes(d / "log.txt");
    return log.find("\n" + n + "\n") != std::string::npos ? n : std::string();
  };
  const Case cases[] = {
      {"entries, no description file yet", "", "", entry, title},
      {"entries into DESCRIPT.ION", "DESCRIPT.ION", "kept.txt Kept\r\n", entry, title},
      {"entries into descript.ion", "descript.ion", "kept.txt Kept\r\n", entry, title},
      {"rewrites of one file", "log.txt", "kept\n", append, line},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder d;
    if (*c.file)
      WriteBytes(d / c.file, c.lines);
    platform::InjectLockRefusalsForTests(0, EBADF, platform::RefusedDescriptors::NotOpenForWriting);
    const std::vector<int> codes = fixture::InProcesses(WRITERS, [&](int w) {
      for (int i = 0; i < WRITES; ++i)
        if (!c.write(d, name(w, i)))
          return false;
      return true;
    });
    platform::InjectLockRefusalsForTests(0, 0);
    EXPECT_EQ(codes, std::vector<int>(WRITERS, 0));
    int lost = 0;
    for (int w = 0; w < WRITERS; ++w)
      for (int i = 0; i < WRITES; ++i)
        lost += c.read(d, name(w, i)) == name(w, i) ? 0 : 1;
    EXPECT_EQ(lost, 0);
    if (*c.file) {
      EXPECT_NE(ReadBytes(d / c.file).find(c.lines), std::string::npos);
      EXPECT_EQ(NamesIn(d.path()), std::vector<std::string>{c.file});
    } else {
      EXPECT_EQ(NamesIn(d.path()), std::vector<std::string>{DESCRIPTION_FILE_NAME});
    }
  }
}

// There, writers that meet at the first entries of a folder without a
// description file, made by one of them, keep them all, whoever takes the
// made file's lock first.
TEST_F(StoreLocks, WhereFoldersCannotBeLockedAsOnNfsTheFirstEntriesOfAFolderAreAllKept)
{
  platform::ScopedLockWaitForTests longer(platform::LOCK_WAIT);
  constexpr int FOLDERS = 24, WRITERS = 4;
  platform::InjectLockRefusalsForTests(0, EBADF, platform::RefusedDescriptors::NotOpenForWriting);
  int lost = 0;
  for (int f = 0; f < FOLDERS; ++f) {
    ScratchFolder d;
    const std::vector<int> codes = fixture::InProcesses(WRITERS, [&](int w) {
      return WriteEntryTitle(d / ("p" + std::to_string(w)), "Mine") == FILE_STATUS_OK;
    });
    EXPECT_EQ(codes, std::vector<int>(WRITERS, 0));
    TExtDescription desc(d.path(), false, true);
    for (int w = 0; w < WRITERS; ++w) {
      std::string text;
      desc.GetDescription("p" + std::to_string(w), text);
      lost += text == "Mine" ? 0 : 1;
    }
  }
  EXPECT_EQ(lost, 0);
}

// There, a description file the first writer made to carry the lock and
// then did not write is not left behind: after an entry too long to store,
// or an update given up without Done.
TEST_F(StoreLocks, ADescriptionFileMadeForTheLockButNotWrittenIsRemoved)
{
  struct Case {
    const char *name;
    std::string text;
    bool done;  // Done is called, else the object is given up
  };
  const Case cases[] = {
      {"entry too long", std::string(DESC_BUFFER_SIZE, 'x'), true},
      {"given up", "Holiday", false},
  };
  platform::InjectLockRefusalsForTests(0, EBADF, platform::RefusedDescriptors::NotOpenForWriting);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder d;
    {
      TExtDescription desc(d.path(), false, false);
      desc.Describe("photo.jpg", c.text);
      EXPECT_TRUE(Exists(d / DESCRIPTION_FILE_NAME));  // made to carry the lock
      if (c.done)
        desc.Done();
    }
    EXPECT_EQ(NamesIn(d.path()), std::vector<std::string>{});
  }
}

// Under a file-size limit (ulimit -f) a program that ignores SIGXFSZ, as
// ours do, sees a rewrite fail with its status, its temporary file gone and
// the store byte-identical, instead of dying midway.
TEST_F(StoreLocks, UnderAFileSizeLimitARewriteFailsAndLeavesTheStoreAsItWas)
{
  struct Case {
    const char *name;
    std::function<int(const ScratchFolder &)> write;
    const char *store;
    int status;
  };
  const Case cases[] = {
      {"file's own bytes", [](const ScratchFolder &d) { return RewriteFile(d / "photo.jpg", std::string(2000, 'n')); },
       "photo.jpg", FILE_STATUS_UPDATE_DENIED},
      {"description entry", [](const ScratchFolder &d) { return WriteEntryTitle(d / "photo.jpg", "Mine"); },
       "DESCRIPT.ION", FILE_STATUS_UPDATE_DENIED},
      {"sidecar", [](const ScratchFolder &d) { return WriteSidecarTitle(d / "photo.jpg", std::string(600, 'M')); },
       "photo.xmp", FILE_STATUS_UPDATE_DENIED},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder d;
    WriteBytes(d / "photo.jpg", "jpg");
    std::string entries;
    for (int i = 0; i < 100; ++i)
      entries += "file" + std::to_string(i) + ".txt An entry long enough to pass the limit\r\n";
    WriteBytes(d / "DESCRIPT.ION", entries);
    ASSERT_EQ(WriteSidecarTitle(d / "photo.jpg", "Holiday"), FILE_STATUS_OK);
    const std::vector<std::string> names = NamesIn(d.path());
    const std::string before = ReadBytes(d / c.store);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      platform::IgnoreFileSizeLimitSignal();
      const struct rlimit limit = {512, 512};
      ::_exit(::setrlimit(RLIMIT_FSIZE, &limit) == 0 && c.write(d) == c.status ? 0 : 1);
    }
    int wstatus = 0;
    ASSERT_EQ(::waitpid(pid, &wstatus, 0), pid);
    EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << wstatus;
    EXPECT_EQ(ReadBytes(d / c.store), before);
    EXPECT_EQ(NamesIn(d.path()), names);
  }
}

}  // namespace
}  // namespace qiv
