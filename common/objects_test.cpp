/*
 * Tests the stream layer against real files in a fresh temporary directory and against memory
 * streams. It covers failed opens, buffered reads and writes across buffer edges, seeks into the
 * read-ahead, errors that persist until Reset, file-size limits inside a forked child, block
 * growth, chunked copies and object-type numbers. The Streams fixture creates and removes the
 * directory and clears the StreamError hook. Some tests point that hook at Record, so each
 * reported error lands in the shared reported list. Pattern supplies recognisable bytes, and tests
 * compare the streams' output against slices of it.
 */
#include "common/objects.h"

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "common/fileio.h"
#include "common/shortstring.h"
#include "common/system.h"

namespace {

namespace fs = std::filesystem;
using qiv::TBufStream;
using qiv::TMemoryStream;
using qiv::TStream;

TEST(ObjectsDeathTest, AbstractStopsWithRunError211)
{
  // Abstract must end the process with the run-time error message, so the test can only observe it
  // through EXPECT_DEATH.
  EXPECT_DEATH(qiv::Abstract(), "Runtime error 211");
}

TEST(ObjectsDeathTest, StreamBaseHasNoReadWriteOrTruncate)
{
  // A bare TStream supplies none of Read, Write or Truncate, so each of them reaches Abstract.
  TStream s;
  char b[1];
  EXPECT_DEATH(s.Read(b, 1), "Runtime error 211");
  EXPECT_DEATH(s.Write(b, 1), "Runtime error 211");
  EXPECT_DEATH(s.Truncate(), "Runtime error 211");
}

TEST(ObjectsDeathTest, AssertNamesFileAndLine)
{
  // A true condition returns quietly; only a false one stops, and the message names the file and
  // line that were passed in.
  qiv::Assert(true, "x.pas", 1);
  EXPECT_DEATH(qiv::Assert(false, "objects.pas", 42), "objects.pas, line 42");
}

TEST(ShortString, KeepsFirstNBytes)
{
  // Capacity 4 keeps only "abcd". Later appends stop at the same limit, so "xy" followed by "zw!"
  // yields "xyzw".
  qiv::shortstring<4> s("abcdef");
  EXPECT_EQ(s.view(), "abcd");
  s.clear();
  s += "xy";
  s += "zw!";
  EXPECT_EQ(s.str(), "xyzw");
  // With no capacity given the string holds at most 255 bytes, so 300 are cut to 255.
  qiv::shortstring<> full(std::string(300, 'a'));
  EXPECT_EQ(full.size(), 255u);
}

TEST(ShortString, ComparesWithLiterals)
{
  qiv::shortstring<8> s("STOP");
  EXPECT_TRUE(s == "STOP");
  // Equality also needs equal length, so "STOP" does not equal "STOPS".
  EXPECT_FALSE(s == "STOPS");
  EXPECT_TRUE(s == std::string_view("STOP"));
  EXPECT_TRUE(s == qiv::shortstring<8>("STOP"));
}

std::string Pattern(std::size_t n)
{
  // Byte i is 'a' plus i*7 mod 26, so the bytes run a, h, o, v, c and repeat every 26 bytes.
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>('a' + i * 7 % 26);
  return s;
}

// Records every error a stream reports through the hook.
struct Reported {
  std::int32_t status;
  std::int64_t info;
};
// Shared by every test that sets the hook, and emptied by SetUp. In a forked child it is the
// child's own copy.
std::vector<Reported> reported;
void Record(TStream &s)
{
  reported.push_back({s.Status, s.ErrorInfo});
}

class Streams : public ::testing::Test {
protected:
  void SetUp() override
  {
    // mkdtemp replaces the X's in place, so the template must be a writable array; it creates a
    // directory of its own for each test.
    char templ[] = "/tmp/qivstreamsXXXXXX";
    dir_ = ::mkdtemp(templ);
    reported.clear();
  }
  void TearDown() override
  {
    // Resets the global hook, so a test that pointed it at Record cannot report into the next
    // test.
    qiv::StreamError = nullptr;
    fs::remove_all(dir_);
  }

  std::string Path(const std::string &name) const { return dir_ + "/" + name; }

  void Put(const std::string &name, const std::string &bytes) const
  {
    // Writes the bytes raw, replacing any earlier contents of the file.
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }

  std::string Contents(const std::string &name) const
  {
    std::ifstream in(Path(name), std::ios::binary);
    // Reads the whole file back as raw bytes.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string dir_;
};

// --- opening ---------------------------------------------------------------

TEST_F(Streams, BadFileNamesGiveInitErrorWithTheIOError)
{
  // A directory and a FIFO are names that exist but are not plain files.
  fs::create_directory(Path("sub"));
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  struct Case {
    std::string name;
    std::uint16_t mode;
    std::int64_t info;
  } cases[] = {
      {Path("missing"), qiv::stOpenRead, 2},
      {Path("nodir/missing"), qiv::stOpenRead, 3},
      {Path("nodir/new"), qiv::stCreate, 3},
      {"", qiv::stOpenRead, 2},
      {Path("sub"), qiv::stOpenRead, 5},
      {Path("fifo"), qiv::stOpenRead, 5},  // never waits for a writer
      {Path("fifo"), qiv::stCreate, 5},
      {"/dev/null", qiv::stOpen, 5},
      {"/dev/zero", qiv::stCreate, 5},  // a device is never opened for writing
  };
  // Each case expects stInitError with its own I/O error number. Handle is 200 because an open was
  // tried, and GetSize is -1 because Status is not stOk.
  for (const Case &c : cases) {
    auto s = std::make_unique<TBufStream>(c.name, c.mode, 1024);
    EXPECT_EQ(s->Status, qiv::stInitError) << c.name;
    EXPECT_EQ(s->ErrorInfo, c.info) << c.name;
    EXPECT_EQ(s->Handle, 200) << c.name;
    EXPECT_EQ(s->GetSize(), -1) << c.name;
    s.reset();  // a failed Init is still released with Done
  }
}

TEST_F(Streams, LongPathIsOpenedWhole)
{
  std::string sub = Path(std::string(200, 'd'));
  fs::create_directory(sub);
  // A 200-character directory plus a file name sized so the whole path is exactly 300 bytes,
  // longer than the 255 a default shortstring holds.
  std::string name = sub + "/" + std::string(300 - sub.size() - 1, 'f');
  ASSERT_EQ(name.size(), 300u);
  {
    TBufStream out(name, qiv::stCreate, 1024);
    ASSERT_EQ(out.Status, qiv::stOk);
    EXPECT_EQ(out.FName, name);
    out.Write("long", 4);
  }
  // Reopening by the same 300-byte name shows the create used the whole name.
  TBufStream in(name, qiv::stOpenRead, 1024);
  ASSERT_EQ(in.Status, qiv::stOk);
  char buf[4];
  in.Read(buf, 4);
  EXPECT_EQ(std::string(buf, 4), "long");
  EXPECT_EQ(in.Status, qiv::stOk);
}

TEST_F(Streams, BufferSizeZeroIsAnInitErrorThatNeverHangs)
{
  Put("f", "abc");
  // ErrorInfo stays 0 because no I/O error lies behind a missing buffer.
  TBufStream s(Path("f"), qiv::stOpen, 0);
  EXPECT_EQ(s.Status, qiv::stInitError);
  EXPECT_EQ(s.ErrorInfo, 0);
  // After each Reset the next operation fails at once with its own code: the read delivers zeros
  // and the write is refused.
  s.Reset();
  char b[2] = {'x', 'x'};
  s.Read(b, 2);
  EXPECT_EQ(s.Status, qiv::stReadError);
  EXPECT_EQ(std::string(b, 2), std::string(2, '\0'));
  s.Reset();
  s.Write("a", 1);
  EXPECT_EQ(s.Status, qiv::stWriteError);
}

TEST_F(Streams, OpenAndCloseFollowTheHandle)
{
  Put("f", "0123456789");
  TBufStream s(Path("f"), qiv::stOpenRead, 1024);
  ASSERT_EQ(s.Status, qiv::stOk);
  EXPECT_EQ(s.GetSize(), 10);
  // Opening a stream whose file is already open is refused with ioFileAlreadyOpen.
  s.Open(qiv::stOpenRead);
  EXPECT_EQ(s.Status, qiv::stOpenError);
  EXPECT_EQ(s.ErrorInfo, qiv::ioFileAlreadyOpen);
  s.Close();  // a successful close clears the earlier error
  EXPECT_EQ(s.Status, qiv::stOk);
  EXPECT_EQ(s.Handle, -1);

  char b[1];
  s.Read(b, 1);  // no file open
  EXPECT_EQ(s.Status, qiv::stReadError);
  EXPECT_EQ(s.ErrorInfo, qiv::ioFileNotOpen);
  s.Reset();
  s.Write("x", 1);
  EXPECT_EQ(s.Status, qiv::stWriteError);
  EXPECT_EQ(s.ErrorInfo, qiv::ioFileNotOpen);
  s.Reset();

  // The file is rewritten while the stream is closed, so the reopen must read the new size 3, not
  // the old 10.
  Put("f", "abc");
  s.Open(qiv::stOpenRead);
  ASSERT_EQ(s.Status, qiv::stOk);
  EXPECT_EQ(s.Handle, 200);
  EXPECT_EQ(s.GetSize(), 3);
  s.Read(b, 1);
  EXPECT_EQ(b[0], 'a');

  s.Close();
  // Open reuses FName, so pointing it at a missing file makes the reopen fail with stOpenError
  // rather than stInitError.
  s.FName = Path("gone");
  s.Open(qiv::stOpenRead);
  EXPECT_EQ(s.Status, qiv::stOpenError);
  EXPECT_EQ(s.ErrorInfo, 2);
}

// --- reading and writing through the buffer --------------------------------

TEST_F(Streams, BufferedWritesAndReadsCrossBufferBoundaries)
{
  const std::string data = Pattern(5000);
  {
    TBufStream out(Path("f"), qiv::stCreate, 1024);
    // The pieces sum to 5000 and begin at offsets 0, 1, 1024, 2048, 3548 and 3999. The writes
    // therefore fill the 1024-byte buffer exactly, exceed it, and straddle its edges.
    const std::size_t pieces[] = {1, 1023, 1024, 1500, 451, 1001};
    std::size_t at = 0;
    for (std::size_t n : pieces) {
      out.Write(data.data() + at, n);
      at += n;
    }
    ASSERT_EQ(at, data.size());
    EXPECT_EQ(out.GetPos(), 5000);
    EXPECT_EQ(out.GetSize(), 5000);
    // Close must flush the last buffered bytes without error.
    out.Close();
    EXPECT_EQ(out.Status, qiv::stOk);
  }
  EXPECT_EQ(Contents("f"), data);

  // The same reads from the file, and with its first 2500 bytes held in
  // memory by a shared read (reads inside, across and past them).
  for (bool shared : {false, true}) {
    SCOPED_TRACE(shared);
    // held lives until the end of this iteration, so every read below happens while the bytes are
    // held.
    std::optional<qiv::TSharedRead> held;
    if (shared)
      held.emplace(Path("f"), 2500);
    TBufStream in(Path("f"), qiv::stOpenRead, 1000);
    struct Step {
      std::int64_t seek;  // -1: read on from where the last read ended
      std::size_t count;
    } steps[] = {{-1, 7}, {-1, 1500}, {-1, 333}, {4990, 10}, {12, 2000}, {1000, 1000}, {0, 5000}, {2490, 20}, {-1, 3}};
    // With a 1000-byte buffer, the steps read a few bytes, then more than the buffer, then the
    // last 10 bytes at 4990, then all 5000 bytes, then 20 bytes at 2490 that straddle the 2500
    // held bytes.
    for (const Step &st : steps) {
      if (st.seek >= 0)
        in.Seek(st.seek);
      // from is taken after any seek, so a step of -1 checks that reading resumes exactly where
      // the last read ended.
      std::int64_t from = in.GetPos();
      std::string got(st.count, '?');
      in.Read(got.data(), st.count);
      ASSERT_EQ(in.Status, qiv::stOk) << from;
      EXPECT_EQ(got, data.substr(from, st.count)) << from;
      EXPECT_EQ(in.GetPos(), from + static_cast<std::int64_t>(st.count));
    }
  }
}

TEST_F(Streams, ReadPastTheEndDeliversZerosUntilReset)
{
  Put("f", Pattern(20));
  TBufStream s(Path("f"), qiv::stOpenRead, 1024);
  // Position 16 leaves 4 bytes, so the 10-byte read passes the end.
  s.Seek(s.StreamSize - 4);
  char buf[10];
  std::memset(buf, 0x55, sizeof buf);
  s.Read(buf, 10);
  // All ten bytes are zero, including the 4 that existed.
  EXPECT_EQ(std::string(buf, 10), std::string(10, '\0'));
  EXPECT_EQ(s.Status, qiv::stReadError);
  EXPECT_EQ(s.ErrorInfo, 0);
  EXPECT_EQ(s.GetPos(), -1);
  EXPECT_EQ(s.GetSize(), -1);

  std::memset(buf, 0x55, sizeof buf);
  s.Read(buf, 2);  // a read inside the file, but the stream is in error
  EXPECT_EQ(std::string(buf, 2), std::string(2, '\0'));
  // Seek does nothing while the stream is in error, so Position keeps 16.
  s.Seek(0);
  EXPECT_EQ(s.Position, 16);

  s.Reset();
  EXPECT_EQ(s.GetPos(), 16);
  s.Read(buf, 4);
  EXPECT_EQ(std::string(buf, 4), Pattern(20).substr(16));

  s.Seek(100);  // beyond the end is allowed; reading there is not
  EXPECT_EQ(s.GetPos(), 100);
  // Even a zero-byte read at 100 fails, because the position lies past StreamSize 20.
  s.Read(buf, 0);
  EXPECT_EQ(s.Status, qiv::stReadError);
}

TEST_F(Streams, FileThatShrankUnderTheStreamGivesReadErrorAndZeros)
{
  for (std::size_t count : {10u, 2000u}) {  // through the buffer, and straight into place
    Put("f", Pattern(3000));
    TBufStream s(Path("f"), qiv::stOpenRead, 1024);
    // The file shrinks to 5 bytes after the stream took its size as 3000, so both reads ask for
    // bytes the file no longer has.
    fs::resize_file(Path("f"), 5);
    std::string got(count, '?');
    s.Read(got.data(), count);
    EXPECT_EQ(s.Status, qiv::stReadError) << count;
    EXPECT_EQ(got, std::string(count, '\0')) << count;
  }
}

TEST_F(Streams, WritesAfterReadsLandAtThePosition)
{
  struct Case {
    const char *what;
    std::size_t readFirst;
    bool truncate;
    std::string expect;
  } cases[] = {
      {"write after read", 2, false, "01ab456789"},
      {"truncate after read", 3, true, "012"},
  };
  // The 2-byte read loads all 10 bytes ahead, yet the write must land at position 2, giving
  // "01ab456789". The truncate after 3 bytes must cut at 3, giving "012".
  for (const Case &c : cases) {
    Put("f", "0123456789");
    {
      TBufStream s(Path("f"), qiv::stOpen, 1024);
      char buf[8];
      s.Read(buf, c.readFirst);  // the buffer reads ahead to the end
      if (c.truncate)
        s.Truncate();
      else
        s.Write("ab", 2);
      s.Close();
      EXPECT_EQ(s.Status, qiv::stOk) << c.what;
    }
    EXPECT_EQ(Contents("f"), c.expect) << c.what;
  }
}

// Seeks inside the read-ahead, forwards and back, read the right bytes, also
// after a read that went past the buffer straight into place; a write after
// them lands at the position.
TEST_F(Streams, SeeksInsideTheReadAheadReadTheRightBytes)
{
  std::string bytes;
  for (int i = 0; i < 300; ++i)
    bytes += static_cast<char>('A' + i % 26);
  Put("f", bytes);
  {
    // A 64-byte buffer over 300 bytes of repeated A to Z. Reads at 2, 40 and 1 stay inside the
    // first read-ahead, 70 lies past it, and 150 bytes at 80 exceed the buffer.
    TBufStream s(Path("f"), qiv::stOpen, 64);
    char buf[200] = {};
    const auto readAt = [&](std::int64_t at, std::size_t n) {
      s.Seek(at);
      s.Read(buf, n);
      return std::string(buf, n);
    };
    EXPECT_EQ(readAt(2, 3), bytes.substr(2, 3));
    EXPECT_EQ(readAt(40, 4), bytes.substr(40, 4));   // forwards, same buffer
    EXPECT_EQ(readAt(1, 2), bytes.substr(1, 2));     // back, same buffer
    EXPECT_EQ(readAt(70, 5), bytes.substr(70, 5));   // past it
    EXPECT_EQ(readAt(80, 150), bytes.substr(80, 150));  // straight into place
    EXPECT_EQ(readAt(229, 1), bytes.substr(229, 1));
    EXPECT_EQ(readAt(100, 3), bytes.substr(100, 3));
    EXPECT_EQ(s.GetPos(), 103);
    // The write at 101 follows a read that refilled the buffer at 100, so "ab" must replace bytes
    // 101 and 102 and leave the rest intact.
    s.Seek(101);
    s.Write("ab", 2);
    s.Close();
    EXPECT_EQ(s.Status, qiv::stOk);
  }
  EXPECT_EQ(Contents("f"), bytes.substr(0, 101) + "ab" + bytes.substr(103));
}

// A refill that failed because the file shrank leaves nothing in the buffer
// that a seek back could take for the file's bytes.
TEST_F(Streams, SeekAfterAFailedRefillRereadsTheFile)
{
  std::string bytes;
  for (int i = 0; i < 300; ++i)
    bytes += static_cast<char>('A' + i % 26);
  Put("f", bytes);
  TBufStream s(Path("f"), qiv::stOpenRead, 64);
  char buf[64] = {};
  s.Read(buf, 10);  // fills the buffer
  s.Read(buf, 54);  // and takes the rest of it
  // The stream still takes the size as 300, and the test expects the read at 64 to fail even
  // though the file keeps bytes 64 to 79.
  fs::resize_file(Path("f"), 80);
  s.Read(buf, 10);
  EXPECT_EQ(s.Status, qiv::stReadError);
  s.Reset();
  // Byte 5 was in the earlier read-ahead. The read must fetch it again from the file, which still
  // holds it, giving 'F'.
  s.Seek(5);
  s.Read(buf, 1);
  EXPECT_EQ(s.Status, qiv::stOk);
  EXPECT_EQ(buf[0], bytes[5]);
}

TEST_F(Streams, WritePastTheLargestPositionIsRefused)
{
  // A file system such as tmpfs lets a seek go to the very last position a
  // file may have; a write from there must be refused, not wrap around.
  constexpr std::int64_t last = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::size_t count;
    std::int32_t status;
    std::int64_t position;
  } cases[] = {{2, qiv::stOk, last}, {3, qiv::stWriteError, last - 2}};
  // Two bytes from last-2 end exactly at the largest position and are accepted. Three would pass
  // it, so that write is refused and Position stays at last-2.
  for (const Case &c : cases) {
    TBufStream s(Path("far"), qiv::stCreate, 16);
    s.Position = last - 2;  // where such a seek leaves it
    s.Write("abc", c.count);
    EXPECT_EQ(s.Status, c.status) << c.count;
    EXPECT_EQ(s.Position, c.position) << c.count;
    s.Reset();
    s.BufPtr = 0;  // nothing of this may reach the file
  }
}

TEST_F(Streams, TruncateCutsAtThePosition)
{
  TBufStream s(Path("f"), qiv::stCreate, 1024);
  s.Write(Pattern(100).data(), 100);
  s.Seek(40);
  // The 100 buffered bytes must reach the file and be cut at 40, so the file holds exactly
  // Pattern(40).
  s.Truncate();
  EXPECT_EQ(s.GetSize(), 40);
  s.Close();
  EXPECT_EQ(Contents("f"), Pattern(40));
}

TEST_F(Streams, OneByteFileWithOrWithoutClose)
{
  for (bool close : {true, false}) {
    auto s = std::make_unique<TBufStream>(Path("one"), qiv::stCreate, 1024);
    s->Write("Z", 1);
    if (close)
      s->Close();
    // Destroying the stream flushes and closes it, so the byte reaches the file even without
    // Close.
    s.reset();
    EXPECT_EQ(Contents("one"), "Z") << "close " << close;
  }
}

// Runs body in a child process whose files may grow to limit bytes; a write
// beyond that fails with EFBIG instead of killing the process. Answers the
// child's exit status.
int WithFileSizeLimit(rlim_t limit, const std::function<int()> &body)
{
  pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl = {limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &rl);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child that did not exit normally, for example one killed by a signal, answers 255.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

TEST_F(Streams, CloseKeepsTheErrorOfWrittenDataThatWasLost)
{
  // A full disk answers 112 whether it strikes at the final flush (10000
  // bytes stay in the buffer) or inside Write (100000 bytes do not fit).
  struct Case {
    std::size_t bytes;
    bool viaDone;
  } cases[] = {{10000, false}, {100000, false}, {10000, true}, {100000, true}};
  // The buffer holds 16384 bytes, so 10000 bytes wait for the final flush while 100000 must be
  // written during Write. In each case a viaDone run skips Close and leaves the error to the
  // destructor.
  for (const Case &c : cases) {
    std::string name = Path("full");
    // Runs in a child, so the size limit and the hook's list affect only the child; answers 1 and
    // 2 tell which check failed.
    int rc = WithFileSizeLimit(4096, [&] {
      qiv::StreamError = Record;
      auto s = std::make_unique<TBufStream>(name, qiv::stCreate, 16384);
      std::string data = Pattern(c.bytes);
      s->Write(data.data(), data.size());
      // Close itself must leave stError with 112 in Status, even though the file closed.
      if (!c.viaDone) {
        s->Close();
        if (s->Status != qiv::stError || s->ErrorInfo != 112)
          return 1;
      }
      s.reset();
      // The hook's last record must be the full-disk error, whether it came from Close or from
      // destruction.
      if (reported.empty() || reported.back().status != qiv::stError ||
          reported.back().info != 112)
        return 2;
      return 0;
    });
    EXPECT_EQ(rc, 0) << c.bytes << " bytes, done " << c.viaDone;
    // The file keeps exactly the 4096 bytes the limit allowed.
    EXPECT_EQ(fs::file_size(name), 4096u);
  }
}

// --- errors ----------------------------------------------------------------

TEST_F(Streams, EveryErrorReplacesTheLastAndReachesTheHook)
{
  qiv::StreamError = Record;
  // A limit of 0 still gives one block but StreamSize 0, so Seek(5) is past the end and reports
  // stSeekError with the position 5.
  TMemoryStream s(0, 0);
  s.Seek(5);
  // Error replaces that seek error, and both reach the hook in order.
  s.Error(qiv::stReadError, 9);
  EXPECT_EQ(s.Status, qiv::stReadError);
  EXPECT_EQ(s.ErrorInfo, 9);
  ASSERT_EQ(reported.size(), 2u);
  EXPECT_EQ(reported[0].status, qiv::stSeekError);
  EXPECT_EQ(reported[0].info, 5);
  EXPECT_EQ(reported[1].status, qiv::stReadError);
  s.Reset();
  EXPECT_EQ(s.Status, qiv::stOk);
  EXPECT_EQ(s.ErrorInfo, 0);
}

// --- memory streams --------------------------------------------------------

TEST(MemoryStream, GrowsInBlocksAndReadsAcrossThem)
{
  TMemoryStream s(0, 0);
  // A block size of 0 picks 8192, and a limit of 0 still gets one block.
  EXPECT_EQ(s.BlkSize, 8192);
  EXPECT_EQ(s.BlkCount, 1u);
  EXPECT_EQ(s.MemSize, 8192);
  const std::string data = Pattern(8193);
  // 8193 bytes need a second block, so MemSize doubles to 16384 while StreamSize counts only the
  // bytes written.
  s.Write(data.data(), data.size());
  EXPECT_EQ(s.BlkCount, 2u);
  EXPECT_EQ(s.StreamSize, 8193);
  EXPECT_EQ(s.MemSize, 16384);

  s.Seek(8190);
  s.Write("XYZ", 3);  // overwrites in place, across the block boundary
  EXPECT_EQ(s.StreamSize, 8193);
  std::string got(8193, '?');
  s.Seek(0);
  s.Read(got.data(), got.size());
  EXPECT_EQ(got, data.substr(0, 8190) + "XYZ");
  EXPECT_EQ(s.Status, qiv::stOk);

  // Only the byte at 8192 lies before StreamSize 8193, so reading 4 bytes gives zeros and a read
  // error.
  s.Seek(8192);
  char buf[4] = {1, 1, 1, 1};
  s.Read(buf, 4);
  EXPECT_EQ(std::string(buf, 4), std::string(4, '\0'));
  EXPECT_EQ(s.Status, qiv::stReadError);
}

TEST(MemoryStream, SeekStaysInsideTheStream)
{
  TMemoryStream s(100, 16);
  // 100 bytes in 16-byte blocks round up to 7 blocks, or 112 bytes.
  EXPECT_EQ(s.BlkCount, 7u);
  s.Write("0123456789", 10);
  // A negative position counts as 0.
  s.Seek(-3);
  EXPECT_EQ(s.GetPos(), 0);
  s.Seek(10);
  EXPECT_EQ(s.GetPos(), 10);
  // Seeking to 11, past StreamSize 10, is refused with the position as ErrorInfo and leaves
  // Position at 10.
  s.Seek(s.StreamSize + 1);
  EXPECT_EQ(s.Status, qiv::stSeekError);
  EXPECT_EQ(s.ErrorInfo, 11);
  EXPECT_EQ(s.Position, 10);
}

TEST(MemoryStream, TruncateReleasesBlocksBeyondThePosition)
{
  TMemoryStream s(0, 1000);
  // 2500 bytes in 1000-byte blocks need 3 blocks.
  s.Write(Pattern(2500).data(), 2500);
  EXPECT_EQ(s.BlkCount, 3u);
  s.Seek(1001);
  // Cutting at 1001 keeps bytes 0 to 1000, which span 2 blocks.
  s.Truncate();
  EXPECT_EQ(s.StreamSize, 1001);
  EXPECT_EQ(s.BlkCount, 2u);
  s.Seek(0);
  // Cutting at 0 still keeps one block, so MemSize stays 1000.
  s.Truncate();
  EXPECT_EQ(s.StreamSize, 0);
  EXPECT_EQ(s.BlkCount, 1u);
  EXPECT_EQ(s.MemSize, 1000);

  s.Write(Pattern(2500).data(), 2500);
  EXPECT_TRUE(s.ChangeListSize(1));  // a shorter list cuts the stream
  EXPECT_EQ(s.StreamSize, 1000);
  // Position, which was 2500, is cut to the new end of 1000 along with StreamSize.
  EXPECT_EQ(s.Position, 1000);
  s.Seek(0);
  std::string got(1000, '?');
  s.Read(got.data(), got.size());
  EXPECT_EQ(got, Pattern(1000));
}

TEST(MemoryStream, LimitsLeaveTheContentsUnchanged)
{
  // With one-byte blocks each byte is one block, so block counts equal byte counts.
  TMemoryStream s(0, 1);
  s.Write("abc", 3);
  std::vector<char> big(TMemoryStream::MaxBlocks - 2);
  s.Write(big.data(), big.size());  // would need 65536 blocks
  EXPECT_EQ(s.Status, qiv::stWriteError);
  // The refusal is all or nothing: none of the 65533 bytes is written and 3 blocks remain.
  EXPECT_EQ(s.ErrorInfo, 0);
  EXPECT_EQ(s.BlkCount, 3u);
  EXPECT_EQ(s.StreamSize, 3);
  EXPECT_EQ(s.Position, 3);
  s.Reset();
  s.Seek(0);
  char abc[3];
  s.Read(abc, 3);
  EXPECT_EQ(std::string(abc, 3), "abc");

  // 65532 more bytes make 3 + 65532 = 65535 blocks, exactly MaxBlocks.
  s.Write(big.data(), big.size() - 1);  // exactly 65535 blocks
  EXPECT_EQ(s.Status, qiv::stOk);
  EXPECT_EQ(s.BlkCount, TMemoryStream::MaxBlocks);

  EXPECT_TRUE(s.ChangeListSize(s.BlkCount));
  // A list above MaxListSize is refused, and the stream stays at 65535 one-byte blocks.
  EXPECT_FALSE(s.ChangeListSize(TMemoryStream::MaxListSize + 1));
  EXPECT_EQ(s.BlkCount, TMemoryStream::MaxBlocks);
  EXPECT_EQ(s.MemSize, TMemoryStream::MaxBlocks);

  // 65536 blocks of 8192 bytes exceed MaxBlocks, so the constructor fails.
  TMemoryStream tooBig(std::int64_t{TMemoryStream::MaxBlocks + 1} * 8192, 0);
  EXPECT_EQ(tooBig.Status, qiv::stInitError);
}

// --- copying ---------------------------------------------------------------

// A memory stream that remembers the size of every write.
class RecordingStream : public TMemoryStream {
public:
  RecordingStream() : TMemoryStream(0, 0) {}
  // Records the size of each Write call, which shows how CopyFrom splits a copy.
  void Write(const void *Buf, std::size_t Count) override
  {
    counts.push_back(Count);
    TMemoryStream::Write(Buf, Count);
  }
  std::vector<std::size_t> counts;
};

TEST(CopyFrom, MovesBytesInChunksOf1024)
{
  struct Case {
    std::size_t available;
    std::size_t copied;
    std::vector<std::size_t> chunks;
    std::int32_t sourceStatus;
  } cases[] = {
      {2500, 2500, {1024, 1024, 452}, qiv::stOk},
      {3000, 1024, {1024}, qiv::stOk},
      // A short source sets its own error; the zeros are still written.
      {1000, 1500, {1024, 476}, qiv::stReadError},
  };
  for (const Case &c : cases) {
    const std::string data = Pattern(c.available);
    TMemoryStream src(0, 0);
    src.Write(data.data(), data.size());
    src.Seek(0);
    RecordingStream dst;
    // 2500 bytes go as 1024, 1024 and 452; 1024 of 3000 go as one chunk; 1500 of 1000 go as 1024
    // and 476.
    dst.CopyFrom(src, static_cast<std::int64_t>(c.copied));
    EXPECT_EQ(dst.counts, c.chunks) << c.available;
    EXPECT_EQ(src.Status, c.sourceStatus) << c.available;
    EXPECT_EQ(dst.Status, qiv::stOk);
    std::string got(c.copied, '?');
    dst.Seek(0);
    dst.Read(got.data(), got.size());
    // The first 1024-byte read already passes the 1000-byte source, so it and every later read
    // deliver zeros, and all 1500 copied bytes are zero.
    std::string expect = c.sourceStatus == qiv::stOk ? data.substr(0, c.copied)
                                                     : std::string(c.copied, '\0');
    EXPECT_EQ(got, expect) << c.available;
  }
}

// --- object numbers --------------------------------------------------------

struct Sample : qiv::TObject {
  // The single byte that the registered Load and Store move.
  std::uint8_t value = 0;
};

TEST(GetPut, EmptyRegistryPassesOnlyNil)
{
  for (bool tp : {false, true}) {
    // TPCompatible is copied from the global when the stream is made; restoring the global at once
    // keeps later streams at 32-bit numbers.
    qiv::DefaultTPCompatible = tp;
    TMemoryStream s(0, 0);
    qiv::DefaultTPCompatible = false;
    EXPECT_EQ(s.TPCompatible, tp);
    const std::int64_t width = tp ? 2 : 4;

    // A nil object writes only the type number 0, 2 or 4 bytes wide.
    s.Put(nullptr);
    EXPECT_EQ(s.StreamSize, width);
    Sample obj;
    s.Put(&obj);
    EXPECT_EQ(s.Status, qiv::stPutError);
    EXPECT_EQ(s.ErrorInfo, 0);
    EXPECT_EQ(s.StreamSize, width) << "nothing written";
    s.Reset();

    // These bytes follow the zero written by Put. Read little-endian they give 0x107 in either
    // width: 0x0107 from two bytes or 0x00000107 from four.
    s.Write("\x07\x01\x00\x00", 4);
    s.Seek(0);
    // The first Get reads the 0 that Put wrote and answers nil without error.
    EXPECT_EQ(s.Get(), nullptr);
    EXPECT_EQ(s.Status, qiv::stOk);
    EXPECT_EQ(s.Get(), nullptr);
    // The second Get meets the unregistered number 0x107 and answers nil, with stGetError and that
    // number as ErrorInfo.
    EXPECT_EQ(s.Status, qiv::stGetError);
    EXPECT_EQ(s.ErrorInfo, 0x107);
  }
}

TEST(GetPut, RegisteredTypeRoundTrips)
{
  // Static, because StreamTypes keeps its address after this statement.
  static const qiv::TStreamRec rec = {
      0x12345,
      &typeid(Sample),
      [](TStream &s) -> std::unique_ptr<qiv::TObject> {
        auto p = std::make_unique<Sample>();
        s.Read(&p->value, 1);
        return p;
      },
      [](const qiv::TObject &p, TStream &s) { s.Write(&static_cast<const Sample &>(p).value, 1); },
      nullptr,
  };
  qiv::StreamTypes = &rec;
  TMemoryStream s(0, 0);
  Sample obj;
  obj.value = 42;
  s.Put(&obj);
  // 0x12345 needs a 32-bit number of 4 bytes, and the value byte makes 5.
  EXPECT_EQ(s.StreamSize, 5);
  s.Seek(0);
  std::unique_ptr<qiv::TObject> back = s.Get();
  // The registry is cleared before any ASSERT can leave the test, so no later test sees this type.
  qiv::StreamTypes = nullptr;
  auto *sample = dynamic_cast<Sample *>(back.get());
  ASSERT_NE(sample, nullptr);
  EXPECT_EQ(sample->value, 42);
}

}  // namespace
