/*
 * Tests TOLEReader against compound files assembled in memory by the container fixtures, and
 * against one written by the gsf tool when it is installed. Most tests run a recording reader over
 * the bytes and compare the start/end log, the stream contents it captured and the error it ended
 * with. Broken files are made by patching single header, FAT or directory fields of a good file at
 * their byte offsets. SeekingClient checks StreamSeek, StreamRead and StreamGetPos from inside a
 * block callback, and Identification checks IdentifyStream alone.
 */
#include "filestreams/readole.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testsupport/containerfixtures.h"

namespace qiv {
namespace {

using namespace containerfixtures;
using OleRecorder = Recorder<TOLEReader>;

// Root holding "A" (100 bytes, in the mini stream) and "B" (5000 bytes).
OleFile TwoStreams(const OleOptions &o = {})
{
  return BuildOle({{u"A", 2, Pattern(100, 1), {}}, {u"B", 2, Pattern(5000, 2), {}}}, o);
}

// Each stream yields one start and one end line, formatted as name, entry type (2 is a stream) and
// size.
const std::vector<std::string> kTwoStreamsLog = {"start A 2 100", "end A 2 100", "start B 2 5000", "end B 2 5000"};

struct Walk {
  std::vector<std::string> log;
  std::vector<std::string> data;
  std::vector<TErrorInfo> errors;
  int32_t error = ok;
  bool identified = false;
  bool bigEndian = false;
};

// `piece` is handed to the recorder before Parse; the byte-at-a-time and 61-byte cases pass small
// values to exercise reads that cross sector and mini-sector boundaries.
Walk WalkOle(const std::string &bytes, int64_t piece = 1 << 20)
{
  auto s = MakeStream(bytes);
  OleRecorder r(s.get(), true);
  r.readLimit = 1 << 24;
  r.piece = piece;
  r.Parse();
  // InProcess must be false after Parse, whether the walk finished, stopped on an error or was
  // interrupted.
  EXPECT_FALSE(r.InProcess);
  // identified is derived from Sectorsize, which stays 0 until a header has been loaded.
  return {r.log, r.data, r.errors, r.ErrorCode, r.Sectorsize != 0, r.DataIsBigEndian()};
}

// One file is laid out in several ways; the log and contents must match in every case. The second
// option decides the byte order, which DataIsBigEndian must report.
TEST(OleReader, SameStreamsWhateverTheLayout)
{
  struct Case {
    const char *name;
    OleOptions options;
    int64_t piece;
  };
  const Case cases[] = {
      {"512-byte sectors", {9, false, false, 4096}, 1 << 20},
      {"4096-byte sectors", {12, false, false, 4096}, 1 << 20},
      {"sectors linked last to first", {9, false, true, 4096}, 1 << 20},
      {"4096-byte sectors linked last to first", {12, false, true, 4096}, 1 << 20},
      {"big-endian numbers", {9, true, false, 4096}, 1 << 20},
      {"read a byte at a time", {9, false, true, 4096}, 1},
      {"read in odd pieces", {12, false, true, 4096}, 61},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const OleFile f = TwoStreams(c.options);
    const Walk w = WalkOle(f.bytes, c.piece);
    EXPECT_EQ(w.error, ok);
    EXPECT_EQ(w.log, kTwoStreamsLog);
    ASSERT_EQ(w.data.size(), 2u);
    EXPECT_EQ(w.data[0], Pattern(100, 1));
    EXPECT_EQ(w.data[1], Pattern(5000, 2));
    EXPECT_EQ(w.bigEndian, c.options.bigEndian);
  }
}

// S holds T and U, and U holds V, so S's end line comes only after everything below it. E is an
// empty storage, which still gets a start and end pair.
TEST(OleReader, StoragesEncloseTheirChildren)
{
  const OleFile f = BuildOle({
      {u"S", 1, "", {{u"T", 2, "tee", {}}, {u"U", 1, "", {{u"V", 2, Pattern(4096, 5), {}}}}}},
      {u"W", 2, "", {}},
      {u"E", 1, "", {}},
  });
  const Walk w = WalkOle(f.bytes);
  EXPECT_EQ(w.error, ok);
  const std::vector<std::string> expected = {
      "start S 1 0", "start T 2 3", "end T 2 3", "start U 1 0", "start V 2 4096", "end V 2 4096",
      "end U 1 0",   "end S 1 0",   "start W 2 0", "end W 2 0", "start E 1 0",    "end E 1 0",
  };
  EXPECT_EQ(w.log, expected);
  ASSERT_EQ(w.data.size(), 6u);
  EXPECT_EQ(w.data[1], "tee");
  EXPECT_EQ(w.data[3], Pattern(4096, 5));
}

// Entries are listed by index, with left, right and child links; kFreeSect marks a missing link.
TEST(OleReader, SiblingsInTreeOrder)
{
  // Root's child X has left L (whose left is LL) and right R: an entry comes
  // before its left subtree, which comes before its right subtree.
  std::vector<OleEntry> e(5);
  e[0] = {u"Root Entry", 5, "", kFreeSect, kFreeSect, 1};
  e[1] = {u"X", 2, "", 2, 4};
  e[2] = {u"L", 2, "", 3, kFreeSect};
  e[3] = {u"LL", 2, ""};
  e[4] = {u"R", 2, ""};
  const Walk w = WalkOle(OleBuilder({}).Build(e).bytes);
  EXPECT_EQ(w.error, ok);
  const std::vector<std::string> expected = {"start X 2 0", "end X 2 0", "start L 2 0",  "end L 2 0",
                                             "start LL 2 0", "end LL 2 0", "start R 2 0", "end R 2 0"};
  EXPECT_EQ(w.log, expected);
}

// 7,500,000 bytes is about 14,649 sectors of 512 bytes. One FAT sector holds 128 entries, so
// roughly 115 FAT sectors are needed, more than the 109 slots in the header.
TEST(OleReader, ManyFatSectorsThroughTheDoubleIndirectTable)
{
  // 7.5 MB in 512-byte sectors needs more FAT sectors than the header lists.
  const std::string big = Pattern(7500000, 9);
  const OleFile f = BuildOle({{u"Big", 2, big, {}}, {u"A", 2, "a", {}}});
  const Walk w = WalkOle(f.bytes);
  EXPECT_EQ(w.error, ok);
  ASSERT_EQ(w.data.size(), 2u);
  EXPECT_TRUE(w.data[0] == big);
  EXPECT_EQ(w.data[1], "a");
}

// Reads and seeks inside a stream, as a client of a summary-information
// stream does.
class SeekingClient : public TOLEReader {
public:
  using TOLEReader::TOLEReader;
  // Seeks, reads and records positions only inside B's block; every other block is accepted
  // untouched.
  uint16_t ProcessStartBlock(TBlockHeader &h) override
  {
    if (h.idstr != "B")
      return FILTER_ACCEPT;
    StreamSeek(target);
    posAfterSeek = StreamGetPos();
    // Gives the room left in B after the seek; the test expects 5000 minus the position.
    remainingAfterSeek = BlockRemaining();
    bytes.assign(static_cast<std::size_t>(count), '\0');
    StreamRead(bytes.data(), bytes.size());
    posAfterRead = StreamGetPos();
    return FILTER_ACCEPT;
  }
  int64_t target = 0, count = 0;
  int64_t posAfterSeek = -1, posAfterRead = -1, remainingAfterSeek = -1;
  std::string bytes;
};

// B is 5000 bytes. With 512-byte sectors, bytes 500..529 run across the boundary at 512. A failed
// seek leaves the position at 0, so the following 0-byte read also reports 0.
TEST(OleReader, SeeksAndReadsStayInTheStream)
{
  const std::string b = Pattern(5000, 2);
  struct Case {
    const char *name;
    int64_t target, count;
    int32_t error;
    int64_t posAfterSeek, posAfterRead;
  };
  const Case cases[] = {
      {"across a sector boundary", 500, 30, ok, 500, 530},
      {"the last byte", 4999, 1, ok, 4999, 5000},
      {"nothing at the end", 5000, 0, ok, 5000, 5000},
      {"one byte past the end", 4999, 2, BlockRangeError, 4999, 4999},
      {"seek past the end", 5001, 0, BlockIOError, 0, 0},
      {"negative seek", -1, 0, BlockIOError, 0, 0},
  };
  for (const OleOptions &o : {OleOptions{9, false, true}, OleOptions{12, false, true}}) {
    const OleFile f = TwoStreams(o);
    for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
      auto s = MakeStream(f.bytes);
      SeekingClient r(s.get(), true);
      r.target = c.target;
      r.count = c.count;
      r.Parse();
      EXPECT_EQ(r.ErrorCode, c.error);
      EXPECT_EQ(r.posAfterSeek, c.posAfterSeek);
      EXPECT_EQ(r.posAfterRead, c.posAfterRead);
      EXPECT_EQ(r.remainingAfterSeek, 5000 - c.posAfterSeek);
      if (c.error == ok)
        EXPECT_EQ(r.bytes, b.substr(static_cast<std::size_t>(c.target), static_cast<std::size_t>(c.count)));
      else
        EXPECT_EQ(r.bytes, std::string(static_cast<std::size_t>(c.count), '\0'));
    }
  }
}

// The stream is parked at a third of its size beforehand; IdentifyStream must give that position
// back whether or not it accepts the file.
TEST(OleReader, Identification)
{
  const OleFile f = TwoStreams();
  auto header = [&](std::size_t at, uint16_t shift) {
    std::string b = f.bytes;
    // Header offset 30 holds the sector shift and 32 the mini sector shift.
    Put16(b, at, shift);
    return b;
  };
  struct Case {
    const char *name;
    std::string bytes;
    bool identified;
    uint32_t sectorSize;
  };
  const Case cases[] = {
      {"compound file", f.bytes, true, 512},
      {"4096-byte sectors", TwoStreams({12}).bytes, true, 4096},
      {"sector shift 0", header(30, 0), false, 0},
      {"sector shift 6", header(30, 6), false, 0},
      {"sector shift 21", header(30, 21), false, 0},
      {"mini sector shift 0", header(32, 0), false, 0},
      {"mini sector shift above the sector shift", header(32, 10), false, 0},
      {"other signature", "X" + f.bytes.substr(1), false, 0},
      {"header cut short", f.bytes.substr(0, 511), false, 0},
      {"empty", "", false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto s = MakeStream(c.bytes);
    TOLEReader r(s.get(), false);
    s->Seek(static_cast<int64_t>(c.bytes.size() / 3));
    EXPECT_EQ(r.IdentifyStream(), c.identified);
    EXPECT_EQ(r.Sectorsize, c.sectorSize);
    EXPECT_EQ(s->GetPos(), static_cast<int64_t>(c.bytes.size() / 3));
    // Identification never sets an error code, even for an empty or truncated stream.
    EXPECT_EQ(r.ErrorCode, ok);
  }
}

// Hostile and broken files: each ends at once with an error code.
TEST(OleReader, BrokenFilesEndWithAnError)
{
  const OleFile base = TwoStreams({9, false, true});
  struct Case {
    const char *name;
    std::string bytes;
    int32_t error;
    uint16_t severity;
    std::vector<std::string> log;  // what came before the walk stopped
  };
  std::vector<Case> cases;
  // `spoil` patches a copy of the base file; `log` holds what must be delivered before the error.
  auto add = [&](const char *name, auto spoil, int32_t error, uint16_t severity, std::vector<std::string> log) {
    OleFile f = base;
    spoil(f);
    cases.push_back({name, f.bytes, error, severity, log});
  };
  // Offset 30 is the sector shift. Parse rejects a shift of 0 before anything is delivered.
  add("sector shift 0", [](OleFile &f) { Put16(f.bytes, 30, 0); }, BlockInvalidFile, SEVERITY_FATAL_ERROR, {});
  // Errors in a stream's own chain are only SEVERITY_ERROR and appear after the blocks are logged.
  // The log still shows B's full start and end.
  add(
      "stream chain loops", [](OleFile &f) { f.SetFat(f.start[2], f.start[2]); }, BlockInvalidFile, SEVERITY_ERROR,
      {"start A 2 100", "end A 2 100", "start B 2 5000", "end B 2 5000"});
  add(
      "stream chain ends early", [](OleFile &f) { f.SetFat(f.start[2], kEndOfChain); }, BlockInvalidFile,
      SEVERITY_ERROR, {"start A 2 100", "end A 2 100", "start B 2 5000", "end B 2 5000"});
  add(
      "stream chain leaves the file", [](OleFile &f) { f.SetFat(f.start[2], 0x10000); }, BlockInvalidFile,
      SEVERITY_ERROR, {"start A 2 100", "end A 2 100", "start B 2 5000", "end B 2 5000"});
  add(
      "mini stream chain loops",  // A's first mini sector links to itself
      [](OleFile &f) { Put32(f.bytes, f.SectorOffset(f.miniFatStart), 0); },
      BlockInvalidFile, SEVERITY_ERROR, {"start A 2 100", "end A 2 100"});
  add(
      "directory chain loops", [](OleFile &f) { f.SetFat(f.dirStart, f.dirStart); }, BlockInvalidFile,
      SEVERITY_FATAL_ERROR, {});
  // The mini stream is loaded before the walk, so damage to its chain is fatal and nothing is
  // delivered.
  add(
      "mini stream chain broken", [](OleFile &f) { f.SetFat(f.start[0], kFreeSect); }, BlockInvalidFile,
      SEVERITY_FATAL_ERROR, {});
  add(
      "mini FAT chain short", [](OleFile &f) { Put32(f.bytes, 64, 5); }, BlockInvalidFile, SEVERITY_FATAL_ERROR, {});
  add(
      "more FAT sectors than the file has", [](OleFile &f) { Put32(f.bytes, 44, 0x7FFFFFFF); }, BlockInvalidFile,
      SEVERITY_FATAL_ERROR, {});
  add(
      "FAT sector outside the file", [](OleFile &f) { Put32(f.bytes, 76, 0x00FFFFFF); }, BlockInvalidFile,
      SEVERITY_FATAL_ERROR, {});
  add(
      "double-indirect chain loops",
      [](OleFile &f) {
        // Sector of B made a double-indirect sector whose next is itself.
        const uint32_t s = f.start[2];
        // A 512-byte sector holds 128 numbers. The last one links to the next double-indirect
        // sector, which here is the sector itself.
        for (std::size_t i = 0; i < 128; ++i)
          Put32(f.bytes, f.SectorOffset(s) + 4 * i, i == 127 ? s : kFreeSect);
        // Offsets 68 and 72 are the double-indirect start and count. A count of 2 forces the chain
        // to be followed past its first sector, straight back to the start.
        Put32(f.bytes, 68, s);
        Put32(f.bytes, 72, 2);
      },
      BlockInvalidFile, SEVERITY_FATAL_ERROR, {});
  add(
      "siblings form a cycle",
      [](OleFile &f) {
        // Directory entries keep their left sibling at +68 and their right sibling at +72.
        Put32(f.bytes, f.EntryOffset(2) + 68, 1);  // B's left sibling is A, whose right is B
      },
      BlockInvalidFile, SEVERITY_ERROR, {"start A 2 100", "end A 2 100"});
  add(
      "sibling link to itself", [](OleFile &f) { Put32(f.bytes, f.EntryOffset(1) + 68, 1); }, BlockInvalidFile,
      SEVERITY_ERROR, {"start A 2 100", "end A 2 100"});
  add(
      "child link back to the root", [](OleFile &f) { Put32(f.bytes, f.EntryOffset(2) + 72, 0); },
      BlockInvalidFile, SEVERITY_ERROR, {"start A 2 100", "end A 2 100"});
  // Entry 4000 lies beyond the directory chain, so reading it fails fatally before anything is
  // delivered.
  add(
      "link past the directory", [](OleFile &f) { Put32(f.bytes, f.EntryOffset(2) + 72, 4000); }, BlockInvalidFile,
      SEVERITY_FATAL_ERROR, {});
  // Offset +64 is the name length in bytes. 70 exceeds the 64 bytes the name field holds.
  add(
      "name length 70", [](OleFile &f) { Put16(f.bytes, f.EntryOffset(1) + 64, 70); }, BlockInvalidHeader,
      SEVERITY_ERROR, {"start A 2 100", "end A 2 100"});
  // Offset +66 is the entry type; only 0 to 5 are defined.
  add(
      "entry type 6", [](OleFile &f) { f.bytes[f.EntryOffset(2) + 66] = 6; }, BlockInvalidHeader, SEVERITY_ERROR,
      {"start A 2 100", "end A 2 100"});
  add(
      "no root entry", [](OleFile &f) { Put16(f.bytes, f.EntryOffset(0) + 64, 0); }, BlockIOError,
      SEVERITY_FATAL_ERROR, {});
  add(
      "stream larger than its chain", [](OleFile &f) { Put32(f.bytes, f.EntryOffset(2) + 120, 0xFFFFFFF0); },
      BlockInvalidFile, SEVERITY_ERROR, {"start A 2 100", "end A 2 100", "start B 2 4294967280", "end B 2 4294967280"});
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Walk w = WalkOle(c.bytes);
    EXPECT_EQ(w.error, c.error);
    ASSERT_FALSE(w.errors.empty());
    EXPECT_EQ(w.errors.back().severity, c.severity);
    EXPECT_EQ(w.log, c.log);
  }
}

// depth counts the leaf as one level, so depth 64 wraps it in 63 storages. 64 levels give two log
// lines each; 65 fail before anything is delivered.
TEST(OleReader, StoragesNestedTooDeep)
{
  for (int depth : {64, 65}) {
    SCOPED_TRACE(depth);
    OleNode leaf{u"leaf", 2, "x", {}};
    for (int i = 0; i < depth - 1; ++i)
      leaf = OleNode{u"S", 1, "", {leaf}};
    const Walk w = WalkOle(BuildOle({leaf}).bytes);
    if (depth == 64) {
      EXPECT_EQ(w.error, ok);
      EXPECT_EQ(w.log.size(), 2u * depth);
    } else {
      EXPECT_EQ(w.error, BlockInvalidNesting);
      EXPECT_TRUE(w.log.empty());
    }
  }
}

TEST(OleReader, NamesInAscii)
{
  const OleFile f = BuildOle({{u"\u0005SummaryInformation", 2, "s", {}}, {u"caf\u00E9", 2, "c", {}}, {u"Z", 2, "", {}}});
  auto s = MakeStream(f.bytes);
  OleRecorder r(s.get(), true);
  r.Parse();
  EXPECT_EQ(r.ErrorCode, Unsupported);
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_EQ(r.errors[0].severity, SEVERITY_ERROR);
  EXPECT_NE(r.errors[0].relatedData.find("caf"), std::string::npos);
  // The failing name's block is still logged with start and end. The walk then stops, so Z is
  // never delivered.
  ASSERT_EQ(r.log.size(), 4u);  // the walk stops after the block whose name failed
  EXPECT_EQ(r.log[0], "start \x05SummaryInformation 2 1");
  EXPECT_EQ(r.log[2].substr(0, 9), "start caf");
}

TEST(OleReader, InterruptStopsTheWalk)
{
  // The walk makes six calls: start S, start T, end T, end S, start U, end U.
  const OleFile f = BuildOle({{u"S", 1, "", {{u"T", 2, "t", {}}}}, {u"U", 2, "u", {}}});
  for (int at = 0; at < 6; ++at) {
    SCOPED_TRACE(at);
    auto s = MakeStream(f.bytes);
    OleRecorder r(s.get(), true);
    r.interruptAt = at;
    r.Parse();
    // Interrupting is not an error: ErrorCode stays ok, and the log ends at the interrupting call.
    EXPECT_EQ(r.ErrorCode, ok);
    EXPECT_EQ(r.log.size(), static_cast<std::size_t>(at + 1));
    EXPECT_FALSE(r.InProcess);
  }
}

TEST(OleReader, ParseNeedsAHeader)
{
  const OleFile f = TwoStreams();
  auto s = MakeStream(f.bytes);
  // With checksig false no header is read before Parse, so Parse ends at once with
  // BlockInvalidHeader.
  OleRecorder r(s.get(), false);
  r.Parse();
  EXPECT_EQ(r.ErrorCode, BlockInvalidHeader);
  EXPECT_TRUE(r.log.empty());
  EXPECT_EQ(r.getversion(), "1.22");
}

// A compound file written by libgsf's gsf tool, when it is on this machine.
TEST(OleReader, FileWrittenByGsf)
{
  if (std::system("command -v gsf >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "gsf not installed";
  char dir[] = "/tmp/qivoleXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string d = dir;
  const std::string big = Pattern(70000, 7), small = Pattern(100, 8);
  std::filesystem::create_directory(d + "/sub");
  std::ofstream(d + "/big", std::ios::binary) << big;
  std::ofstream(d + "/small", std::ios::binary) << small;
  std::ofstream(d + "/sub/inner", std::ios::binary) << "inner";
  // gsf createole packs big, sub (a directory holding inner) and small into t.ole. The expected
  // log keeps them in that order.
  const std::string cmd = "cd " + d + " && gsf createole t.ole big sub small >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(d + "/t.ole", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove_all(d);
  // Reads in 1000-byte pieces, so the 70000-byte stream is read across many sectors.
  const Walk w = WalkOle(bytes, 1000);
  EXPECT_EQ(w.error, ok);
  const std::vector<std::string> expected = {"start big 2 70000", "end big 2 70000", "start sub 1 0",
                                             "start inner 2 5",   "end inner 2 5",    "end sub 1 0",
                                             "start small 2 100", "end small 2 100"};
  EXPECT_EQ(w.log, expected);
  ASSERT_EQ(w.data.size(), 4u);
  EXPECT_TRUE(w.data[0] == big);
  EXPECT_EQ(w.data[2], "inner");
  EXPECT_EQ(w.data[3], small);
}

}  // namespace
}  // namespace qiv
