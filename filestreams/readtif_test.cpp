/*
 * Tests for the TIFF reader, run through a recorder that logs each start ('S') and end ('E')
 * callback as an event carrying the block's id, size, type and data. Most files come from a
 * builder of directories, entries and strips. Walk identifies and parses each file the way a
 * driver does, and the tests compare the recorded events with the expected order: the Exif chain,
 * then the main chain, then the strips. The damaged-directory cases check which error code ends
 * the walk and which entries and strips were delivered before it.
 */
#include "filestreams/readtif.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testsupport/chunkfixtures.h"

namespace qiv {
namespace {

using namespace chunkfixtures;
using namespace tifutils;
using TIFFRecorder = Recorder<readtif::TTIFFReader>;

// The bytes are little-endian whatever order the builder writes, so a strip's data is its index
// and can be compared as a plain string.
std::string LE16(uint16_t v)
{
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

// Identifies (as a driver does) and walks the file.
struct Walk {
  // stream is declared before reader, so it is built first and reader receives a live pointer.
  // IdentifyStream must run before Parse because Parse reads BigEndian and IFDPos from it.
  explicit Walk(const Bytes &bytes) : stream(MakeStream(bytes)), reader(stream.get(), false)
  {
    identified = reader.IdentifyStream();
    reader.Parse();
  }
  std::unique_ptr<TMemoryStream> stream;
  TIFFRecorder reader;
  bool identified = false;
};

// The start events only (every block also gets an end event with the same data).
std::vector<Event> Starts(const std::vector<Event> &events)
{
  std::vector<Event> out;
  for (const Event &e : events)
    if (e.kind == 'S')
      out.push_back(e);
  return out;
}

int CountStrips(const std::vector<Event> &events)
{
  // A bool adds 0 or 1, so n counts the start events of strips; end events are left out.
  int n = 0;
  for (const Event &e : events)
    n += e.kind == 'S' && e.idint == TIFF_ID_DATA;
  return n;
}

TEST(TIFFTypeToByteSize, SizesByType)
{
  // Types 0, 13 and 65535 are outside the table and still count as one byte each.
  const std::vector<std::pair<uint16_t, uint32_t>> cases = {
      {TIFF_TYPE_BYTE, 1},  {TIFF_TYPE_ASCII, 1},     {TIFF_TYPE_SHORT, 2},     {TIFF_TYPE_LONG, 4},
      {TIFF_TYPE_RATIONAL, 8}, {TIFF_TYPE_SBYTE, 1},  {TIFF_TYPE_UNDEFINED, 1}, {TIFF_TYPE_SSHORT, 2},
      {TIFF_TYPE_SLONG, 4}, {TIFF_TYPE_SRATIONAL, 8}, {TIFF_TYPE_FLOAT, 4},     {TIFF_TYPE_DOUBLE, 8},
      {0, 1},               {13, 1},                  {65535, 1}};
  for (auto [type, size] : cases)
    EXPECT_EQ(TIFFTypeToByteSize(type), size) << type;
}

TEST(TIFFReader, IdentifiesByteOrderAndMagic)
{
  struct Case {
    const char *name;
    std::string bytes;
    bool identified;
    bool big;
    uint32_t ifd;
  };
  const std::vector<Case> cases = {
      {"little-endian", std::string("II*\0\x08\0\0\0", 8), true, false, 8},
      {"big-endian", std::string("MM\0*\0\0\0\x10", 8), true, true, 16},
      {"wrong magic", std::string("II+\0\x08\0\0\0", 8), false, false, 8},
      {"mixed marks", std::string("IM*\0\x08\0\0\0", 8), false, false, 0},
      {"other marks", std::string("XX*\0\x08\0\0\0", 8), false, false, 0},
      {"short stream", std::string("II*\0\x08\0\0", 7), false, false, 0},
  };
  for (const Case &c : cases) {
    auto s = MakeStream(ToBytes(c.bytes));
    // The reader is built with the stream at 3. InitialPos is then set to 0 by hand, so the header
    // is read from the start and the restored position is 0.
    s->Seek(3);
    readtif::TTIFFReader r(s.get(), false);
    s->Seek(0);
    r.InitialPos = 0;
    // With the wrong magic, IFDPos is still 8, since the offset is read before the magic is
    // compared. Mixed or other marks stop before any read, and the 7-byte stream fails the
    // header-size check, so IFDPos stays 0 for those. None of these cases raises an error.
    EXPECT_EQ(r.IdentifyStream(), c.identified) << c.name;
    EXPECT_EQ(r.DataIsBigEndian(), c.big) << c.name;
    EXPECT_EQ(r.IFDPos, c.ifd) << c.name;
    EXPECT_EQ(s->GetPos(), 0) << c.name << ": position restored";
    EXPECT_EQ(r.ErrorCode, ok) << c.name;
  }
}

TEST(TIFFReader, SignatureTestInParse)
{
  auto s = MakeStream(ToBytes(std::string("XX*\0\x08\0\0\0\0\0\0\0\0\0", 14)));
  // With checksig the signature fails inside Parse itself, and that error ends Parse before any
  // directory is read.
  TIFFRecorder r(s.get(), true);
  r.Parse();
  EXPECT_EQ(r.ErrorCode, BlockInvalidFile);
  EXPECT_TRUE(r.events.empty());
}

// One directory of ten entries and one strip, in both byte orders.
TEST(TIFFReader, DeliversEntriesThenStrips)
{
  for (bool big : {false, true}) {
    TiffBuilder b(big);
    b.Ifd();
    b.Long(TIFF_ID_IMAGEWIDTH, {3});
    b.Long(TIFF_ID_IMAGELENGTH, {2});
    b.Short(TIFF_ID_BITSPERSAMPLE, {8});
    b.Short(TIFF_ID_COMPRESSION, {1});
    b.Short(TIFF_ID_PHOTOMETRICINTERPRETATION, {1});
    b.Ascii(TIFF_ID_IMAGEDESCRIPTION, "nineteen characters");
    b.Strips({"abcdef"});
    b.Short(TIFF_ID_ROWSPERSTRIP, {2});
    b.Rational(TIFF_ID_XRESOLUTION, 72, 1);
    Walk w(b.Build());
    const std::string name = big ? "MM" : "II";

    EXPECT_TRUE(w.identified) << name;
    EXPECT_EQ(w.reader.DataIsBigEndian(), big);
    EXPECT_EQ(w.reader.ErrorCode, ok) << name;
    EXPECT_EQ(w.reader.WarningCode, ok) << name;
    const std::vector<Event> starts = Starts(w.reader.events);
    // Eleven starts are ten entries (Strips adds the offsets and byte-counts entries) plus one
    // strip. Each start has its end, giving 22 events.
    ASSERT_EQ(starts.size(), 11u) << name;
    EXPECT_EQ(w.reader.events.size(), 22u) << name;
    // Every start is followed by its end, with the same data.
    for (std::size_t i = 0; i < w.reader.events.size(); i += 2) {
      Event end = w.reader.events[i + 1];
      EXPECT_EQ(end.kind, 'E');
      end.kind = 'S';
      EXPECT_EQ(end, w.reader.events[i]) << name << " block " << i / 2;
    }
    // SHORT, count 1: two bytes, read from the entry's value field.
    const std::string bits = big ? std::string("\0\x08", 2) : std::string("\x08\0", 2);
    // Two bytes fit in the entry, so ProcessIFD reads them at OldPos - 4.
    EXPECT_EQ(starts[2], (Event{'S', "", TIFF_ID_BITSPERSAMPLE, 2, TIFF_TYPE_SHORT, bits}));
    // ASCII, count 20: read at the value offset.
    EXPECT_EQ(starts[5], (Event{'S', "", TIFF_ID_IMAGEDESCRIPTION, 20, TIFF_TYPE_ASCII,
                                "nineteen charact"}));
    // Index 6 is the first of the two entries that Strips adds, after five value entries and the
    // description.
    EXPECT_EQ(starts[6].idint, TIFF_ID_STRIPOFFSETS);
    // Eight bytes exceed four, so the value is read at its offset. Numerator 72 and denominator 1
    // are written in the file's byte order.
    EXPECT_EQ(starts[9], (Event{'S', "", TIFF_ID_XRESOLUTION, 8, TIFF_TYPE_RATIONAL,
                                big ? std::string("\0\0\0\x48\0\0\0\x01", 8)
                                    : std::string("\x48\0\0\0\x01\0\0\0", 8)}));
    EXPECT_EQ(starts[10], (Event{'S', "", TIFF_ID_DATA, 6, 1, "abcdef"}));
  }
}

TEST(TIFFReader, ExifDirectoryComesFirst)
{
  TiffBuilder b(false);
  const int ifd0 = b.Ifd();
  b.Short(TIFF_ID_ORIENTATION, {1});
  // The pointer names directory 2. The collect pass over the main chain stores it in EXIFIFDPos,
  // and the Exif chain is then delivered before any main entry.
  b.PointTo(EXIF_ID_POINTER, 2);
  b.Strips({"0a"});
  const int ifd1 = b.Ifd();
  b.Short(TIFF_ID_COMPRESSION, {6});
  b.Strips({"1a", "1bb"});
  const int exif = b.Ifd();
  b.Ascii(EXIF_ID_ORIGINALDATETIME, "2001:02:03 04:05:06");
  const int afterExif = b.Ifd();
  b.Short(TIFF_ID_EXIFVERSION, {0x3032});
  b.Next(ifd0, ifd1);
  b.Next(exif, afterExif);
  Walk w(b.Build());

  EXPECT_EQ(w.reader.ErrorCode, ok);
  std::vector<uint32_t> tags;
  std::vector<std::string> strips;
  for (const Event &e : Starts(w.reader.events)) {
    tags.push_back(e.idint);
    if (e.idint == TIFF_ID_DATA)
      strips.push_back(e.data);
  }
  // The Exif chain (followed past its first directory), IFD0 and IFD1, then
  // the strips of both directories.
  EXPECT_EQ(tags, (std::vector<uint32_t>{EXIF_ID_ORIGINALDATETIME, TIFF_ID_EXIFVERSION,
                                         TIFF_ID_ORIENTATION, EXIF_ID_POINTER, TIFF_ID_STRIPOFFSETS,
                                         TIFF_ID_STRIPBYTECOUNTS, TIFF_ID_COMPRESSION,
                                         TIFF_ID_STRIPOFFSETS, TIFF_ID_STRIPBYTECOUNTS, TIFF_ID_DATA,
                                         TIFF_ID_DATA, TIFF_ID_DATA}));
  // Strips from both main directories are appended to one table, so they arrive in chain order.
  EXPECT_EQ(strips, (std::vector<std::string>{"0a", "1a", "1bb"}));
}

TEST(TIFFReader, InterruptStopsTheWalk)
{
  struct Case {
    const char *name;
    uint16_t (*filter)(const Event &);
    std::size_t events;
  };
  // Interrupting in a start skips that block's end, so 3 events come out: width start and end,
  // then length start. The strip case gets 4 entries times 2 events, plus the strip's start, for
  // 9. An interrupt is not an error.
  const std::vector<Case> cases = {
      {"at the second entry's start",
       [](const Event &e) { return e.idint == TIFF_ID_IMAGELENGTH ? FILTER_INTERRUPT : FILTER_ACCEPT; },
       3},
      {"at the first entry's end",
       [](const Event &e) { return e.kind == 'E' ? FILTER_INTERRUPT : FILTER_ACCEPT; }, 2},
      {"at the first strip",
       [](const Event &e) { return e.idint == TIFF_ID_DATA ? FILTER_INTERRUPT : FILTER_ACCEPT; }, 9},
  };
  TiffBuilder b(true);
  b.Long(TIFF_ID_IMAGEWIDTH, {1});
  b.Long(TIFF_ID_IMAGELENGTH, {1});
  b.Strips({"s1", "s2"});
  for (const Case &c : cases) {
    // Each case parses a fresh stream from the same builder.
    auto s = MakeStream(b.Build());
    TIFFRecorder r(s.get(), true);
    r.filter = c.filter;
    r.Parse();
    EXPECT_EQ(r.events.size(), c.events) << c.name;
    EXPECT_EQ(r.ErrorCode, ok) << c.name;
  }
}

// Where the walk keeps going, and where and how it ends, on damaged or unusual
// directories.
TEST(TIFFReader, DamagedDirectories)
{
  struct Case {
    const char *name;
    Bytes file;
    int32_t errorCode;
    int entries;  // directory entries delivered
    std::vector<std::string> strips;
  };
  std::vector<Case> cases;
  {
    TiffBuilder b(false);
    b.Short(TIFF_ID_ORIENTATION, {1});
    // Offset 8 is the first directory itself. The collect pass sees it twice and fails, so no
    // entry is ever delivered.
    b.NextRaw(0, 8);
    cases.push_back({"directory that names itself as the next one", b.Build(), BlockCorrupt, 0, {}});
  }
  {
    TiffBuilder b(true);
    b.Ifd();
    b.Short(TIFF_ID_ORIENTATION, {1});
    b.Ifd();
    b.Short(TIFF_ID_COMPRESSION, {1});
    b.Next(0, 1);
    b.Next(1, 0);
    cases.push_back({"chain that returns to its first directory", b.Build(), BlockCorrupt, 0, {}});
  }
  {
    // The first directory is the last thing in the file and names one before it.
    TiffBuilder b(true);
    b.Ifd();
    b.Short(TIFF_ID_COMPRESSION, {1});
    b.Ifd();
    b.Short(TIFF_ID_ORIENTATION, {1});
    b.First(1);
    b.Next(1, 0);
    // Directory 1 comes first and points back to directory 0. Walking backwards is allowed, so
    // both entries are delivered.
    cases.push_back({"chain leading back from the end of the file", b.Build(), ok, 2, {}});
  }
  {
    TiffBuilder b(false);
    b.Ifd();
    b.Short(TIFF_ID_ORIENTATION, {1});
    b.PointTo(EXIF_ID_POINTER, 1);
    b.Ifd();
    b.Ascii(EXIF_ID_UNIQUEID, "id");
    b.Next(1, 1);
    // The Exif chain gets its own seen set. Its one entry is delivered before the loop is found,
    // and the main chain is never delivered.
    cases.push_back({"Exif directory that names itself", b.Build(), BlockCorrupt, 1, {}});
  }
  {
    TiffBuilder b(false);
    b.Long(TIFF_ID_STRIPOFFSETS, {b.AddData(ToBytes("one")), b.AddData(ToBytes("two")),
                                  b.AddData(ToBytes("three"))});
    b.Long(TIFF_ID_STRIPBYTECOUNTS, {3, 3});
    // Only min(3, 2) strips are delivered, so "three" is never read.
    cases.push_back({"fewer byte counts than offsets", b.Build(), ok, 2, {"one", "two"}});
  }
  {
    TiffBuilder b(false);
    const uint32_t at = b.AddData(ToBytes("abcdefgh"));
    b.Short(TIFF_ID_STRIPOFFSETS, {static_cast<uint16_t>(at), static_cast<uint16_t>(at + 4)});
    b.Short(TIFF_ID_STRIPBYTECOUNTS, {4, 4, 9});
    // SHORT tables are read with ReadWord, and the third byte count has no offset, so it goes
    // unused.
    cases.push_back({"SHORT tables, more byte counts than offsets", b.Build(), ok, 2, {"abcd", "efgh"}});
  }
  {
    TiffBuilder b(false);
    b.Long(TIFF_ID_STRIPOFFSETS, {b.AddData(ToBytes("ok")), 0xFFFFFF00u, b.AddData(ToBytes("end"))});
    b.Long(TIFF_ID_STRIPBYTECOUNTS, {2, 4, 3});
    // The bad strip raises BlockInvalidSize and is skipped, and "end" is still delivered after it.
    // That error code is what remains at the end.
    cases.push_back({"strip beyond the end, between sound ones", b.Build(), BlockInvalidSize, 2,
                     {"ok", "end"}});
  }
  {
    TiffBuilder b(false);
    b.Rational(TIFF_ID_YRESOLUTION, 300, 0);
    cases.push_back({"rational with denominator 0", b.Build(), ok, 1, {}});
  }
  {
    TiffBuilder b(false);
    b.Short(TIFF_ID_ORIENTATION, {1});
    b.Raw(TIFF_ID_IMAGEDESCRIPTION, TIFF_TYPE_ASCII, 100, 8);
    // A value of 100 bytes at offset 8 runs past the file. The fatal error comes in the collect
    // pass, so even the entry before it is not delivered.
    cases.push_back({"value running past the end", b.Build(), BlockInvalidSize, 0, {}});
  }
  {
    TiffBuilder b(true);
    b.Raw(TIFF_ID_XMP, TIFF_TYPE_BYTE, 0xFFFFFFFFu, 0xFFFFFFFFu);
    cases.push_back({"value of 4 GiB at the last offset", b.Build(), BlockInvalidSize, 0, {}});
  }
  {
    TiffBuilder b(false);
    b.Raw(TIFF_ID_XMP, TIFF_TYPE_DOUBLE, 0x80000000u, 8);
    // 8 × 0x80000000 is 2^34. The product is taken in int64, so it does not wrap and then fails
    // InStream.
    cases.push_back({"count whose byte size passes 32 bits", b.Build(), BlockInvalidSize, 0, {}});
  }
  {
    TiffBuilder b(false);
    b.Short(TIFF_ID_ORIENTATION, {1});
    // Even the 6 bytes of an empty directory lie outside the file there, so the first InStream
    // check in WalkIFD fails.
    b.FirstRaw(0x7FFFFFF0u);
    cases.push_back({"first directory beyond the end", b.Build(), BlockInvalidSize, 0, {}});
  }
  {
    TiffBuilder b(false);
    b.Short(TIFF_ID_ORIENTATION, {1});
    Bytes file = b.Build();
    // The count is still readable, but 2 + 12 × count + 4 bytes no longer fit, so the second check
    // fails.
    file.resize(file.size() - 3);
    cases.push_back({"directory cut before its next offset", file, BlockInvalidSize, 0, {}});
  }
  {
    // Directories that share their bytes: 50 of 50 entries each, 12 bytes
    // apart, on one grid of entries. Directory i starts 10 bytes into grid
    // entry i-1 (whose value's high word is the count) and its next offset is
    // the tag of grid entry i+50.
    constexpr int kDirs = 50, kCount = 50;
    // The file is 10 + 100 × 12 = 1210 bytes and each directory takes 2 + 600 + 4 = 606. The
    // budget falls to 604 after the first directory and to -2 at the second. Every offset is new,
    // so only the budget catches this.
    ByteWriter w(false);
    w.str("II");
    w.u16(42);
    w.u32(8);
    w.u16(kCount);
    for (int m = 0; m < kDirs + kCount; ++m) {
      const int next = m - kCount + 1;
      // Grid entry m links directory m - 49. The last grid entry gives 50, which is not below
      // kDirs, so it writes 0 and the chain ends.
      w.u16(next > 0 && next < kDirs ? static_cast<uint16_t>(8 + 12 * next) : 0);
      w.u16(0);
      w.u32(0);
      w.u16(0);
      w.u16(kCount);
    }
    cases.push_back({"overlapping directories", w.bytes, BlockCorrupt, 0, {}});
  }
  {
    // Every directory of a long chain repeats one big strip table.
    TiffBuilder b(false);
    std::vector<uint32_t> table(200, 8);
    ByteWriter w(false);
    for (uint32_t v : table)
      w.u32(v);
    const uint32_t tableAt = b.AddData(w.bytes);
    for (int i = 0; i < 20; ++i) {
      b.Ifd();
      b.Raw(TIFF_ID_STRIPOFFSETS, TIFF_TYPE_LONG, 200, tableAt);
      if (i > 0)
        b.Next(i - 1, i);
    }
    // Each directory adds 200 × 4 = 800 table bytes, and twenty of them add more than the whole
    // file holds. ReadStripTable fails during the collect pass.
    cases.push_back({"directories sharing one strip table", b.Build(), BlockCorrupt, 0, {}});
  }

  for (const Case &c : cases) {
    Walk w(c.file);
    EXPECT_TRUE(w.identified) << c.name;
    EXPECT_EQ(w.reader.ErrorCode, c.errorCode) << c.name;
    const std::vector<Event> starts = Starts(w.reader.events);
    std::vector<std::string> strips;
    for (const Event &e : starts)
      if (e.idint == TIFF_ID_DATA)
        strips.push_back(e.data);
    // Directory entries are the start events that are not strips.
    EXPECT_EQ(static_cast<int>(starts.size() - strips.size()), c.entries) << c.name;
    EXPECT_EQ(strips, c.strips) << c.name;
  }
}

TEST(TIFFReader, ThousandsOfStrips)
{
  constexpr int kStrips = 9000;
  TiffBuilder b(true);
  std::vector<uint32_t> offsets, counts;
  for (int i = 0; i < kStrips; ++i) {
    offsets.push_back(b.AddData(ToBytes(LE16(static_cast<uint16_t>(i)))));
    counts.push_back(2);
  }
  // The two LONG tables total 2 × 9000 × 4 = 72000 bytes, within the file because they do not
  // overlap, so no BlockCorrupt is raised.
  b.Long(TIFF_ID_STRIPOFFSETS, offsets);
  b.Long(TIFF_ID_STRIPBYTECOUNTS, counts);
  Walk w(b.Build());

  EXPECT_EQ(w.reader.ErrorCode, ok);
  EXPECT_EQ(CountStrips(w.reader.events), kStrips);
  // The last event is the end event of strip 8999, which carries the same data as its start.
  EXPECT_EQ(w.reader.events.back().data, LE16(kStrips - 1));
}

}  // namespace
}  // namespace qiv
