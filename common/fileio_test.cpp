/*
 * Tests of the fileio routines. Each test gets its own temporary folder from the fixture, writes
 * input files with Put, and drives FileRec through the free functions. Results are checked with
 * FileIOResult, which answers the thread's last result and resets it to 0. The first group covers
 * DOS error numbers, closed files, seeking and truncation. The second covers TSharedRead:
 * read-only opens of its name share one descriptor and a head held in memory.
 */
#include "common/fileio.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace {

namespace fs = std::filesystem;

class FileIO : public ::testing::Test {
protected:
  void SetUp() override
  {
    char templ[] = "/tmp/qivfileioXXXXXX";
    dir_ = ::mkdtemp(templ);
    // LastIOResult is thread-local, so a result left by an earlier test on this thread would
    // otherwise show up in this test's first FileIOResult.
    qiv::LastIOResult = 0;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string &name) const { return dir_ + "/" + name; }

  void Put(const std::string &name, const std::string &bytes) const
  {
    // The temporary stream is closed at the end of the statement, so the bytes are flushed before
    // the test opens the file.
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }

  std::string dir_;
};

TEST_F(FileIO, FailedOpensGiveDosErrorNumbers)
{
  Put("file", "x");
  fs::create_directory(Path("sub"));
  // Opening a named pipe for reading could wait for a writer; the case below expects an immediate
  // refusal with 5.
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  struct Case {
    std::string name;
    std::uint8_t mode;
    int code;
  } cases[] = {
      {Path("missing"), 0, 2},
      {Path("nodir/missing"), 0, 3},
      {Path("file/child"), 0, 3},
      {Path("sub"), 0, 5},
      {Path("fifo"), 0, 5},  // refused at once, never waits for a writer
      {"/dev/null", 2, 5},
      {"", 0, 2},
      {Path("file") + std::string(1, '\0'), 0, 2},
      {Path("file"), 3, 12},  // no such access mode
  };
  for (const Case &c : cases) {
    qiv::FileRec f;
    qiv::FileAssign(f, c.name);
    qiv::FileReset(f, c.mode);
    EXPECT_FALSE(f.IsOpen()) << c.name;
    // Reading the result resets it, which the next line relies on.
    EXPECT_EQ(qiv::FileIOResult(), c.code) << c.name;
    EXPECT_EQ(qiv::FileIOResult(), 0) << "the result is reset once read";
  }
  for (const std::string &name : {Path("fifo"), std::string("/dev/null"), Path("sub")}) {
    qiv::FileRec f;
    qiv::FileAssign(f, name);
    qiv::FileRewrite(f, 0);
    EXPECT_EQ(qiv::FileIOResult(), 5) << name;
  }
}

TEST_F(FileIO, EveryOperationOnAFileNotOpenGives103)
{
  qiv::FileRec f;
  qiv::FileAssign(f, Path("never-opened"));
  char buf[4];
  // Each operation is written to yield 0 when it behaves as on a closed file: reads and writes
  // transfer 0 bytes, and size and position answer -1, which the added 1 turns into 0.
  const std::function<std::int64_t()> ops[] = {
      [&] { qiv::FileClose(f); return 0; },
      [&] { qiv::FileTruncate(f); return 0; },
      [&] { return static_cast<std::int64_t>(qiv::FileBlockRead(f, buf, 4)); },
      [&] { return static_cast<std::int64_t>(qiv::FileBlockWrite(f, buf, 4)); },
      [&] { qiv::FileSeek(f, 0); return 0; },
      [&] { return qiv::FileGetSize(f) + 1; },  // -1 on failure
      [&] { return qiv::FileGetPos(f) + 1; },
  };
  for (const auto &op : ops) {
    EXPECT_EQ(op(), 0);
    EXPECT_EQ(qiv::FileIOResult(), qiv::ioFileNotOpen);
  }
}

TEST_F(FileIO, WritesReadsSeeksAndTruncates)
{
  qiv::FileRec f;
  qiv::FileAssign(f, Path("data"));
  qiv::FileRewrite(f, 0);
  ASSERT_EQ(qiv::FileIOResult(), 0);
  EXPECT_EQ(qiv::FileBlockWrite(f, "0123456789", 10), 10u);
  EXPECT_EQ(qiv::FileGetPos(f), 10);
  qiv::FileSeek(f, 4);
  // After the seek to 4, truncation cuts the 10 written bytes to "0123", so the size is 4.
  qiv::FileTruncate(f);
  EXPECT_EQ(qiv::FileGetSize(f), 4);
  qiv::FileClose(f);
  ASSERT_EQ(qiv::FileIOResult(), 0);

  // Share bits above the access bits are accepted (32: read, deny write).
  qiv::FileReset(f, 32);
  ASSERT_EQ(qiv::FileIOResult(), 0);
  char buf[8] = {};
  qiv::FileSeek(f, 1);
  // The file holds 4 bytes; from position 1 only 3 remain of the 8 asked for.
  EXPECT_EQ(qiv::FileBlockRead(f, buf, sizeof buf), 3u);  // short at the end, no error
  EXPECT_EQ(qiv::FileIOResult(), 0);
  EXPECT_EQ(std::string(buf, 3), "123");
  qiv::FileBlockWrite(f, "x", 1);  // opened for reading only
  // The write fails with EBADF, which maps to 6.
  EXPECT_EQ(qiv::FileIOResult(), 6);

  // Positions are 64-bit: nothing is cut to 32 bits.
  const std::int64_t far = (std::int64_t{1} << 32) + 7;
  // 2^32 + 7 would come back as 7 if the position were cut to 32 bits.
  qiv::FileSeek(f, far);
  EXPECT_EQ(qiv::FileGetPos(f), far);
  EXPECT_EQ(qiv::FileIOResult(), 0);
}

TEST_F(FileIO, FileResetReopensAnOpenFile)
{
  Put("a", "first");
  Put("b", "second");
  qiv::FileRec f;
  qiv::FileAssign(f, Path("a"));
  qiv::FileReset(f, 0);
  qiv::FileSeek(f, 3);
  qiv::FileAssign(f, Path("b"));
  // FileReset closes the open "a" itself, and the new open of "b" starts at 0, not at the old
  // position 3.
  qiv::FileReset(f, 0);
  char buf[6];
  EXPECT_EQ(qiv::FileBlockRead(f, buf, 6), 6u);
  EXPECT_EQ(std::string(buf, 6), "second");
  EXPECT_EQ(qiv::FileIOResult(), 0);
}

TEST_F(FileIO, LastIOResultBelongsToOneThread)
{
  int seenByWorker = -1;
  std::thread worker([&] {
    qiv::FileRec f;
    qiv::FileAssign(f, Path("missing"));
    qiv::FileReset(f, 0);
    seenByWorker = qiv::LastIOResult;
  });
  worker.join();
  EXPECT_EQ(seenByWorker, 2);
  // The worker's failure stays in its own thread; this thread still has the 0 set in SetUp.
  EXPECT_EQ(qiv::LastIOResult, 0);
}

}  // namespace

// ---- Shared reads ----------------------------------------------------------

namespace {

std::string ReadAt(qiv::FileRec &f, std::int64_t pos, std::size_t count)
{
  qiv::FileSeek(f, pos);
  std::string out(count, '\0');
  // The string is shrunk to the bytes actually read, so a short read shows up as a shorter result.
  out.resize(qiv::FileBlockRead(f, out.data(), count));
  return out;
}

TEST_F(FileIO, SharedReadsGiveTheFileBytesOnBothSidesOfTheHead)
{
  std::string bytes;
  for (int i = 0; i < 100; ++i)
    bytes += static_cast<char>('A' + i % 26);
  Put("file", bytes);
  // With a 16-byte head, {10,20} takes 6 bytes from memory and 14 from the descriptor, and {16,30}
  // reads only from the descriptor. {90,20} is cut to 10 bytes by the size seen at open, and
  // {500,5} reads nothing, without error.
  const qiv::TSharedRead read(Path("file"), 16);
  ASSERT_TRUE(read.IsOpen());
  // Two opens of the name, each with its own position.
  qiv::FileRec a, b;
  qiv::FileAssign(a, Path("file"));
  qiv::FileAssign(b, Path("file"));
  qiv::FileReset(a, 0);
  qiv::FileReset(b, 0);
  ASSERT_EQ(qiv::FileIOResult(), 0);
  EXPECT_EQ(qiv::FileGetSize(a), 100);
  struct Case {
    std::int64_t pos;
    std::size_t count;
  } cases[] = {{0, 10}, {10, 20}, {16, 30}, {90, 20}, {100, 5}, {500, 5}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pos);
    const std::string want = c.pos < 100 ? bytes.substr(c.pos, c.count) : "";
    EXPECT_EQ(ReadAt(a, c.pos, c.count), want);
    EXPECT_EQ(qiv::FileIOResult(), 0);
    EXPECT_EQ(qiv::FileGetPos(a), c.pos + static_cast<std::int64_t>(want.size()));
  }
  EXPECT_EQ(ReadAt(b, 3, 4), bytes.substr(3, 4)) << "b keeps its own position";
  // A shared open keeps its position itself and rejects a negative one with EINVAL, which maps to
  // 87.
  qiv::FileSeek(a, -1);
  EXPECT_EQ(qiv::FileIOResult(), 87);
}

TEST_F(FileIO, SharedReadsServeOnlyReadOpensOfTheirName)
{
  Put("file", "0123456789");
  Put("other", "abc");
  const qiv::TSharedRead read(Path("file"));
  // A write through a read open fails; an open for writing is the file's own.
  qiv::FileRec r;
  qiv::FileAssign(r, Path("file"));
  qiv::FileReset(r, 0);
  EXPECT_EQ(qiv::FileBlockWrite(r, "x", 1), 0u);
  EXPECT_EQ(qiv::FileIOResult(), 6);
  qiv::FileTruncate(r);
  EXPECT_EQ(qiv::FileIOResult(), 6);
  qiv::FileRec w;
  qiv::FileAssign(w, Path("file"));
  // A read-and-write open is never shared, so it gets its own descriptor and may write.
  qiv::FileReset(w, 2);
  EXPECT_EQ(qiv::FileBlockWrite(w, "xy", 2), 2u);
  qiv::FileClose(w);
  EXPECT_EQ(qiv::FileIOResult(), 0);
  // Another name, and a shared read nested for it.
  {
    const qiv::TSharedRead inner(Path("other"));
    // Find walks from the innermost TSharedRead outward, so both names are found.
    EXPECT_NE(qiv::TSharedRead::Find(Path("other")), nullptr);
    EXPECT_NE(qiv::TSharedRead::Find(Path("file")), nullptr);
  }
  EXPECT_EQ(qiv::TSharedRead::Find(Path("other")), nullptr);
  // Another thread sees none.
  std::thread([&] { EXPECT_EQ(qiv::TSharedRead::Find(Path("file")), nullptr); }).join();
}

TEST_F(FileIO, AnOpenOutlivesItsSharedReadAndAMissingFileSharesNothing)
{
  Put("file", "0123456789");
  qiv::FileRec f;
  qiv::FileAssign(f, Path("file"));
  {
    const qiv::TSharedRead read(Path("file"));
    // f holds its own reference to the shared file, so the descriptor stays open after read is
    // destroyed, and closing f only drops that reference.
    qiv::FileReset(f, 0);
  }
  EXPECT_EQ(ReadAt(f, 2, 3), "234");
  qiv::FileClose(f);
  EXPECT_EQ(qiv::FileIOResult(), 0);

  const qiv::TSharedRead missing(Path("missing"));
  EXPECT_FALSE(missing.IsOpen());
  qiv::FileRec m;
  qiv::FileAssign(m, Path("missing"));
  // The failed TSharedRead holds no file, so this open goes to the file system and fails with 2,
  // since the folder exists.
  qiv::FileReset(m, 0);
  EXPECT_EQ(qiv::FileIOResult(), 2);
}

}  // namespace
