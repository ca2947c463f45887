/*
 * Tests the Ogg reader against pages built byte by byte in memory. Page assembles a page from
 * flags and lacing values, and MakeStream wraps the bytes in a memory stream. Recorder, a client
 * subclass, logs each block's flags, size, absolute data end and data, and can interrupt the walk
 * at a chosen page. WalkPages ties these together and runs Parse. Table-driven cases cover
 * walking, identification, damaged streams and unverified checksums, and one test, skipped when
 * oggenc is absent, walks a real encoder's output.
 */
#include "filestreams/readogg.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "common/crc.h"
#include "common/objects.h"
#include "testsupport/tools.h"

namespace qiv {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Concat(std::initializer_list<Bytes> parts)
{
  Bytes out;
  for (const Bytes &p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Text(const std::string &s)
{
  return Bytes(s.begin(), s.end());
}

// The least significant byte comes first: 0x1234 written with count 4 gives 34 12 00 00.
void PutLittle(Bytes &out, uint64_t v, int count)
{
  for (int i = 0; i < count; ++i)
    out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// One page: capture pattern, version 0, the flags, granule position, serial
// number, sequence number, a zero checksum (the reader does not verify it),
// the lacing values and as many data bytes as they add up to, each fill.
Bytes Page(uint8_t flags, const Bytes &lacing, uint8_t fill = 0xA5, uint32_t sequence = 0)
{
  // These are five bytes, the capture pattern followed by version 0.
  Bytes out = Text(std::string("OggS\0", 5));
  out.push_back(flags);
  PutLittle(out, 0, 8);
  PutLittle(out, 0x1234, 4);
  PutLittle(out, sequence, 4);
  PutLittle(out, 0, 4);
  // The segment count is the number of lacing values, up to 255 as in the largest-page case.
  out.push_back(static_cast<uint8_t>(lacing.size()));
  out.insert(out.end(), lacing.begin(), lacing.end());
  // The data length is the sum of the lacing values: {255, 90, 7} gives 352.
  const int data = std::accumulate(lacing.begin(), lacing.end(), 0);
  out.insert(out.end(), static_cast<std::size_t>(data), fill);
  return out;
}

std::unique_ptr<TMemoryStream> MakeStream(const Bytes &bytes)
{
  auto s = std::make_unique<TMemoryStream>(0, 0);
  s->Write(bytes.data(), bytes.size());
  // The stream is rewound so the reader starts at the first byte written.
  s->Seek(0);
  return s;
}

struct Block {
  uint32_t flags;
  int64_t datasize;
  bool operator==(const Block &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Block &b)
{
  return os << "{" << b.flags << ", " << b.datasize << "}";
}

// A client that records each page with its data and stops where told.
class Recorder : public TOGGReader {
public:
  using TOGGReader::TOGGReader;

  uint16_t ProcessStartBlock(TBlockHeader &h) override
  {
    // Ogg blocks carry only the flags, never an id string.
    EXPECT_TRUE(h.idstr.empty());
    blocks.push_back({h.idint, h.datasize});
    // OldPosition is the current page's data start, so this is the absolute end of its data.
    regionEnds.push_back(OldPosition + h.datasize);
    Bytes d(static_cast<std::size_t>(h.datasize));
    // The client reads the whole region, but Parse seeks past it afterwards regardless.
    StreamRead(d.data(), d.size());
    data.push_back(d);
    // An interruptAt of 0 never matches, because the count is at least 1 after the push.
    return blocks.size() == interruptAt ? FILTER_INTERRUPT : FILTER_ACCEPT;
  }

  std::vector<Block> blocks;
  std::vector<int64_t> regionEnds;  // absolute end of each page's data
  std::vector<Bytes> data;
  std::size_t interruptAt = 0;  // 1-based page that answers FILTER_INTERRUPT
};

struct Walked {
  std::unique_ptr<TMemoryStream> stream;
  std::unique_ptr<Recorder> reader;
};

Walked WalkPages(const Bytes &bytes, bool checksig = false, std::size_t interruptAt = 0)
{
  // The stream is returned alongside the reader so the stream the reader points at lives as long
  // as it does.
  Walked w{MakeStream(bytes), nullptr};
  w.reader = std::make_unique<Recorder>(w.stream.get(), checksig);
  w.reader->interruptAt = interruptAt;
  w.reader->Parse();
  return w;
}

// The first page is a 27-byte header, one lacing value and 30 data bytes, 58 bytes in all. The
// last page is 27 + 1 + 5 = 33 bytes with sequence 1.
const Bytes first = Page(OGG_FLAG_BOS, {30}, 1);
const Bytes last = Page(OGG_FLAG_EOS, {5}, 2, 1);

TEST(OGGReader, WalksPages)
{
  struct Case {
    const char *name;
    Bytes bytes;
    std::vector<Block> blocks;
  };
  const Case cases[] = {
      {"two pages", Concat({first, last}), {{OGG_FLAG_BOS, 30}, {OGG_FLAG_EOS, 5}}},
      {"a packet spanning pages",
       Concat({Page(OGG_FLAG_BOS, {255, 255}), Page(OGG_FLAG_CONTINUED, {255, 90, 7}), Page(OGG_FLAG_EOS, {10})}),
       {{OGG_FLAG_BOS, 510}, {OGG_FLAG_CONTINUED, 352}, {OGG_FLAG_EOS, 10}}},
      {"largest page", Concat({Page(0, Bytes(255, 255)), last}), {{0, 65025}, {OGG_FLAG_EOS, 5}}},
      {"page without segments", Concat({Page(OGG_FLAG_BOS, {}), last}), {{OGG_FLAG_BOS, 0}, {OGG_FLAG_EOS, 5}}},
      {"other data before the pages", Concat({Bytes(100, 'x'), first, last}),
       {{OGG_FLAG_BOS, 30}, {OGG_FLAG_EOS, 5}}},
      {"a single page", first, {{OGG_FLAG_BOS, 30}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Walked w = WalkPages(c.bytes);
    EXPECT_EQ(w.reader->blocks, c.blocks);
    EXPECT_EQ(w.reader->ErrorCode, ok);
    EXPECT_EQ(w.reader->WarningCode, ok);
    EXPECT_FALSE(w.reader->InProcess);
    // A stream that ends exactly after a page is walked to its end.
    ASSERT_FALSE(w.reader->regionEnds.empty());
    // The last region ends at the last byte, for example 58 + 33 = 91 in the two-page case.
    EXPECT_EQ(w.reader->regionEnds.back(), static_cast<int64_t>(c.bytes.size()));
  }
}

TEST(OGGReader, BlocksHoldThePageData)
{
  Walked w = WalkPages(Concat({Bytes(100, 'x'), first, last}));
  ASSERT_EQ(w.reader->data.size(), 2u);
  EXPECT_EQ(w.reader->data[0], Bytes(30, 1));
  EXPECT_EQ(w.reader->data[1], Bytes(5, 2));
  // 100 filler bytes, plus the 58-byte first page, plus the second page's 28-byte header and
  // lacing value, put its data at 186.
  EXPECT_EQ(w.reader->OldPosition, 100 + 58 + 28);
  EXPECT_EQ(w.reader->SizeOfChunk, 5);
}

TEST(OGGReader, InterruptStopsTheWalk)
{
  // Answering FILTER_INTERRUPT on the second page keeps the third from being read, and the
  // interrupt is not counted as an error or a warning.
  Walked w = WalkPages(Concat({first, last, first}), false, 2);
  EXPECT_EQ(w.reader->blocks.size(), 2u);
  EXPECT_EQ(w.reader->ErrorCode, ok);
  EXPECT_EQ(w.reader->WarningCode, ok);
}

TEST(OGGReader, IdentifyStream)
{
  struct Case {
    const char *name;
    Bytes bytes;
    int64_t initialPos;
    bool identified;
  };
  const Case cases[] = {
      {"two pages", Concat({first, last}), 0, true},
      {"other data first", Concat({Bytes(100, 'x'), first, last}), 0, true},
      {"from the initial position", Concat({Bytes(100, 'x'), first, last}), 60, true},
      {"a single page", first, 0, false},
      {"second page cut short", Concat({first, Bytes(last.begin(), last.end() - 1)}), 0, false},
      {"second page not a page", Concat({first, Text("OggS\1 and more than a page header holds")}), 0, false},
      {"first page beyond the search", Concat({Bytes(MAX_PAGE_SIZE, 'x'), first, last}), 0, false},
      {"no page", Bytes(500, 'x'), 0, false},
      {"empty stream", {}, 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto s = MakeStream(c.bytes);
    s->Seek(c.initialPos);
    TOGGReader r(s.get(), false);
    // The stream sits at initialPos when the reader is made and at the middle when probed. The
    // position check below shows the middle comes back.
    s->Seek(static_cast<int64_t>(c.bytes.size()) / 2);
    EXPECT_EQ(r.IdentifyStream(), c.identified);
    // A probe records nothing and leaves the stream where it was.
    EXPECT_EQ(r.ErrorCode, ok);
    EXPECT_EQ(s->Status, stOk);
    EXPECT_EQ(s->GetPos(), static_cast<int64_t>(c.bytes.size()) / 2);
  }
}

// With checksig set, a lone page fails identification, which needs two pages, and the walk records
// BlockInvalidFile.
TEST(OGGReader, FailedSignatureTestIsRecorded)
{
  Walked w = WalkPages(first, true);
  EXPECT_EQ(w.reader->ErrorCode, BlockInvalidFile);
}

TEST(OGGReader, VersionAndByteOrder)
{
  TOGGReader r(nullptr, false);
  EXPECT_EQ(r.getversion(), "1.10");
  EXPECT_FALSE(r.DataIsBigEndian());
}

// The page with its checksum stored: computed over the page with the field
// zeroed, as Page leaves it.
Bytes Checksummed(Bytes page)
{
  // The CRC covers the whole page while the checksum field is still zero.
  const uint32_t crc = UpdateOggCrc32(0, page.data(), page.size());
  // The checksum occupies bytes 22 to 25: capture 4, version 1, flags 1, granule 8, serial 4 and
  // sequence 4 precede it. It is stored least significant byte first.
  for (int i = 0; i < 4; ++i)
    page[22 + i] = static_cast<uint8_t>(crc >> (8 * i));
  return page;
}

// Checksums are not verified: a page whose checksum does not fit its bytes
// is delivered whole and raises nothing.
TEST(OGGReader, ChecksumsAreNotVerified)
{
  const Bytes good = Concat({Checksummed(first), Checksummed(last)});
  Bytes damaged = good;
  // Offset 28 into the second page skips its 27-byte header and single lacing value, so this lands
  // on its first data byte.
  damaged[first.size() + 28] ^= 0x40;  // a data byte of the second page
  struct Case {
    const char *name;
    Bytes bytes;
  };
  const Case cases[] = {
      {"sound checksums", good},
      {"a changed data byte", damaged},
      {"zero checksums", Concat({first, last})},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto s = MakeStream(c.bytes);
    Recorder r(s.get(), false);
    r.Parse();
    EXPECT_EQ(r.ErrorCode, ok);
    EXPECT_EQ(r.WarningCode, ok);
    ASSERT_EQ(r.data.size(), 2u);
    // The last five bytes are the second page's data, compared as stored, so the damaged byte is
    // delivered as it is.
    EXPECT_EQ(r.data[1], Bytes(c.bytes.end() - 5, c.bytes.end()));
  }
}

// Damaged streams: each ends with an error and the warning BlockExtraData,
// after delivering the pages before the damage and nothing past the stream.
TEST(OGGReader, DamagedStreamsEndWithAnError)
{
  Bytes wrongVersion = last;
  // Byte 4 is the version, so the five-byte capture comparison fails and the result is
  // BlockInvalidFile.
  wrongVersion[4] = 1;
  // This is a complete 27-byte header claiming 200 lacing values, with only 2 bytes after it, so
  // segments > avail.
  Bytes manySegments(last.begin(), last.begin() + 27);
  manySegments[26] = 200;
  const Bytes largest = Page(0, Bytes(255, 255));
  struct Case {
    const char *name;
    Bytes bytes;
    std::size_t blocks;
    int32_t error;
  };
  const Case cases[] = {
      {"bytes after the last page", Concat({first, last, Text("trailing bytes")}), 2, BlockInvalidFile},
      {"fewer bytes after the last page than a capture pattern", Concat({first, last, Text("Og!")}), 2,
       BlockInvalidFile},
      {"a version other than 0", Concat({first, wrongVersion}), 1, BlockInvalidFile},
      {"page data cut short", Concat({first, Bytes(last.begin(), last.end() - 1)}), 1, BlockInvalidSize},
      {"page header cut short", Concat({first, Bytes(last.begin(), last.begin() + 20)}), 1, BlockInvalidSize},
      {"capture pattern cut short", Concat({first, Text("OggS")}), 1, BlockInvalidSize},
      {"lacing values past the stream", Concat({first, manySegments, Bytes{255, 255}}), 1, BlockInvalidSize},
      {"largest page cut short", Concat({first, Bytes(largest.begin(), largest.end() - 1)}), 1, BlockInvalidSize},
      {"empty stream", {}, 0, BlockInvalidFile},
      {"no page", Bytes(200, 'x'), 0, BlockInvalidFile},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Walked w = WalkPages(c.bytes);
    EXPECT_EQ(w.reader->blocks.size(), c.blocks);
    EXPECT_EQ(w.reader->ErrorCode, c.error);
    EXPECT_EQ(w.reader->WarningCode, BlockExtraData);
    // The status stays stOk because the reader never asks for bytes past the end.
    EXPECT_EQ(w.stream->Status, stOk);
    for (int64_t end : w.reader->regionEnds)
      EXPECT_LE(end, static_cast<int64_t>(c.bytes.size()));
  }
}

// A mono 16-bit PCM WAV file of a short rising tone.
Bytes Wave(uint32_t samples)
{
  const uint32_t rate = 8000;
  // A 16-bit mono sample takes 2 bytes, so 40000 samples give 80000 bytes, 5 seconds at 8000 Hz.
  const uint32_t dataBytes = samples * 2;
  Bytes out = Text("RIFF");
  // The RIFF size counts everything after the size field: "WAVE" 4, the fmt chunk header 8, its
  // body 16 and the data chunk header 8 make 36, plus the samples.
  PutLittle(out, 36 + dataBytes, 4);
  out = Concat({out, Text("WAVEfmt ")});
  PutLittle(out, 16, 4);
  PutLittle(out, 1, 2);         // PCM
  PutLittle(out, 1, 2);         // channels
  PutLittle(out, rate, 4);
  PutLittle(out, rate * 2, 4);  // bytes per second
  PutLittle(out, 2, 2);         // block align
  PutLittle(out, 16, 2);        // bits per sample
  out = Concat({out, Text("data")});
  PutLittle(out, dataBytes, 4);
  for (uint32_t i = 0; i < samples; ++i)
    PutLittle(out, static_cast<uint16_t>((i * i / 7) % 20000), 2);
  return out;
}

using fixture::OnPath;
using fixture::RunTool;

TEST(OGGReader, WalksAFileMadeByOggenc)
{
  if (!OnPath("oggenc"))
    GTEST_SKIP() << "oggenc is not installed";
  // mkdtemp replaces the XXXXXX in place, so dirTemplate then names the created directory.
  char dirTemplate[] = "/tmp/qivoggXXXXXX";
  ASSERT_NE(::mkdtemp(dirTemplate), nullptr);
  const std::filesystem::path dir = dirTemplate;
  const Bytes wave = Wave(40000);
  std::ofstream(dir / "tone.wav", std::ios::binary)
      .write(reinterpret_cast<const char *>(wave.data()), static_cast<std::streamsize>(wave.size()));
  ASSERT_TRUE(RunTool("oggenc", {"-Q", "-t", "Title", "-o", (dir / "tone.ogg").string(), (dir / "tone.wav").string()}));
  std::ifstream in(dir / "tone.ogg", std::ios::binary);
  const Bytes ogg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The file is read whole first, so the directory can be removed before any assertion can end the
  // test.
  std::filesystem::remove_all(dir);

  auto s = MakeStream(ogg);
  // checksig is true, so Parse also runs the signature test on a real file.
  Recorder r(s.get(), true);
  EXPECT_TRUE(r.IdentifyStream());
  r.Parse();
  EXPECT_EQ(r.ErrorCode, ok);
  EXPECT_EQ(r.WarningCode, ok);
  ASSERT_GE(r.blocks.size(), 3u);
  EXPECT_EQ(r.blocks.front().flags, OGG_FLAG_BOS);
  EXPECT_NE(r.blocks.back().flags & OGG_FLAG_EOS, 0u);
  // The last page ends exactly at the end of the file, so the walk finishes without a warning.
  EXPECT_EQ(r.regionEnds.back(), static_cast<int64_t>(ogg.size()));
  // The first page holds the Vorbis identification packet alone.
  ASSERT_EQ(r.data.front().size(), 30u);
  // Byte 0 of the identification packet is its packet type, and "vorbis" follows it.
  EXPECT_EQ(std::string(r.data.front().begin() + 1, r.data.front().begin() + 7), "vorbis");
}

}  // namespace
}  // namespace qiv
