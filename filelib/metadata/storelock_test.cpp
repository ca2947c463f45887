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
  void SetUp() override { platform::SetLockWaitForTests(300ms); }
  void TearDown() override
  {
    platform::InjectLockRefusalsForTests(0, 0);
    platform::SetLockWaitForTests(platform::LOCK_WAIT);
  }
  ScratchFolder dir;
};

int WriteEntryTitle(const std::string &file, const std::string &title)
{
  tdhandle fdh = qiv_open(file, FILE_OPEN_FLAGS_WRITE);
  qiv_settitle(fdh, std::nullopt, title);
  return qiv_close(fdh);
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
// lets go the same write succeeds.
TEST_F(StoreLocks, AWriterThatCannotGetItsLockFails)
{
  struct Case {
    const char *name;
    const char *held;  // what the other program locks: the folder (""), or a file of it
    std::function<int(const ScratchFolder &)> write;
    const char *store;  // the file the write would change ("" when it makes none)
  };
  const Case cases[] = {
      {"description entry", "", [](const ScratchFolder &d) { return WriteEntryTitle(d / "photo.jpg", "Mine"); },
       "DESCRIPT.ION"},
      {"sidecar", "photo.xmp", [](const ScratchFolder &d) { return WriteSidecarTitle(d / "photo.jpg", "Mine"); },
       "photo.xmp"},
      {"new sidecar", "", [](const ScratchFolder &d) { return WriteSidecarTitle(d / "notes.txt", "Mine"); }, ""},
      {"file's own bytes", "photo.jpg", [](const ScratchFolder &d) { return RewriteFile(d / "photo.jpg", "mine"); },
       "photo.jpg"},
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
