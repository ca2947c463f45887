// Hostile and cut files for the TIFF, EA IFF-85 and RIFF readers: each walk
// ends with an error code, leaves no block region open and delivers no more
// blocks than the file could hold.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testsupport/chunkfixtures.h"
#include "filestreams/readiff.h"
#include "filestreams/readrif.h"
#include "filestreams/readtif.h"

namespace qiv {
namespace {

using namespace chunkfixtures;

enum class Format { TIFF, IFF, RIFF };

// What a walk leaves behind: the last error and warning codes, how many events the recorder saw,
// and whether a block region was still open.
struct Outcome {
  int32_t errorCode = ok;
  int32_t warningCode = ok;
  std::size_t events = 0;
  bool inProcess = false;
};

template <class Reader>
Outcome RunWith(const Bytes &file)
{
  auto s = MakeStream(file);
  Recorder<Reader> r(s.get(), true);
  r.Parse();
  return {r.ErrorCode, r.WarningCode, r.events.size(), r.InProcess};
}

// RIFF is handled after the switch so that every path of the function returns a value.
Outcome Walk(Format f, const Bytes &file)
{
  switch (f) {
  case Format::TIFF:
    return RunWith<readtif::TTIFFReader>(file);
  case Format::IFF:
    return RunWith<readiff::TIFFReader>(file);
  case Format::RIFF:
    break;
  }
  return RunWith<readrif::TRIFFReader>(file);
}

Bytes TiffPointingAtItself()
{
  // The next-directory link is written raw so the directory points back at itself; the walk must
  // end with BlockCorrupt and deliver nothing.
  TiffBuilder b(false);
  b.Short(tifutils::TIFF_ID_ORIENTATION, {1});
  b.NextRaw(0, 8);
  return b.Build();
}

// 9,000 strips of 4 bytes, the second half of them past the end of the file.
Bytes TiffWithStripsPastTheEnd()
{
  TiffBuilder b(true);
  std::vector<uint32_t> offsets, counts;
  for (uint32_t i = 0; i < 9000; ++i) {
    // The first 4,500 offsets point at real data; the rest lie near 0x7FFF0000, past the end of
    // any file built here.
    offsets.push_back(i < 4500 ? b.AddData(Lit("data")) : 0x7FFF0000u + i);
    counts.push_back(4);
  }
  b.Long(tifutils::TIFF_ID_STRIPOFFSETS, offsets);
  b.Long(tifutils::TIFF_ID_STRIPBYTECOUNTS, counts);
  return b.Build();
}

Bytes TiffValuePastTheFile()
{
  TiffBuilder b(false);
  // The entry is written raw with numbers far beyond the file's size, so its value cannot lie
  // inside the file.
  b.Raw(tifutils::TIFF_ID_XMP, tifutils::TIFF_TYPE_UNDEFINED, 0x7FFFFFFF, 8);
  return b.Build();
}

TEST(ChunkReaders, HostileFilesEndWithAnError)
{
  struct Case {
    const char *name;
    Format format;
    Bytes file;
    int32_t errorCode;
    std::size_t maxEvents;
  };
  // The nesting cases allow at most 65 events, matching the 65 groups the shared group stack can
  // hold. A RIFF chunk declaring 4 GiB expects Unsupported, while the same size in an IFF FORM
  // expects BlockInvalidSize.
  const std::vector<Case> cases = {
      {"TIFF directory pointing at itself", Format::TIFF, TiffPointingAtItself(), BlockCorrupt, 0},
      {"TIFF with 9,000 strips, half of them past the end", Format::TIFF, TiffWithStripsPastTheEnd(),
       BlockInvalidSize, 2 * (2 + 4500)},
      {"TIFF value past the end of the file", Format::TIFF, TiffValuePastTheFile(), BlockInvalidSize, 0},
      {"TIFF first directory past the end", Format::TIFF, Lit("II*\0\xff\xff\xff\x7f"), BlockInvalidSize, 0},
      {"TIFF header cut", Format::TIFF, Lit("MM\0*\0\0"), BlockInvalidFile, 0},
      {"70 nested IFF FORMs", Format::IFF, Nested("FORM", "FORM", 70), BlockInvalidNesting, 65},
      {"70 nested IFF LISTs in a FORM", Format::IFF, Nested("FORM", "LIST", 70), BlockInvalidNesting, 65},
      {"IFF chunk cut", Format::IFF, Group("FORM", "TEST", {RawChunk("DATA", 10, Lit("abc"))}),
       BlockInvalidSize, 1},
      {"IFF chunk size of 4 GiB", Format::IFF, Group("FORM", "TEST", {RawChunk("DATA", 0xFFFFFFFF)}),
       BlockInvalidSize, 1},
      {"IFF form size that wraps", Format::IFF, Cat({Lit("FORM\xff\xff\xff\xf8TEST"), Chunk("DATA", "")}),
       BlockInvalidSize, 0},
      {"70 nested RIFF LISTs", Format::RIFF, Nested("RIFF", "LIST", 70, false), BlockInvalidNesting, 65},
      {"RIFF chunk cut", Format::RIFF, Group("RIFF", "WAVE", {RawChunk("data", 10, Lit("abc"), false)}, false),
       BlockInvalidSize, 1},
      {"RIFF chunk size of 4 GiB", Format::RIFF,
       Group("RIFF", "WAVE", {RawChunk("data", 0xFFFFFFFF, {}, false)}, false), Unsupported, 1},
      {"RIFF chunk past its LIST", Format::RIFF,
       Group("RIFF", "WAVE", {Lit("LIST\x0c\0\0\0INFO"), Chunk("INAM", "x", false)}, false), BlockInvalidNesting, 5},
  };
  for (const Case &c : cases) {
    const Outcome o = Walk(c.format, c.file);
    EXPECT_EQ(o.errorCode, c.errorCode) << c.name;
    EXPECT_LE(o.events, c.maxEvents) << c.name;
    EXPECT_FALSE(o.inProcess) << c.name;
  }
}

// Every cut of a sound file ends with an error or a warning.
TEST(ChunkReaders, EveryCutEndsWithACode)
{
  // Two directories with text entries, an Exif pointer entry and two strips give cuts inside
  // headers, entries, values and strip data.
  TiffBuilder tiff(false);
  tiff.Ifd();
  tiff.Ascii(tifutils::TIFF_ID_ARTIST, "someone");
  tiff.PointTo(tifutils::EXIF_ID_POINTER, 1);
  tiff.Strips({"ab", "cd"});
  tiff.Ifd();
  tiff.Ascii(tifutils::EXIF_ID_ORIGINALDATETIME, "2001:02:03 04:05:06");
  const std::vector<std::pair<Format, Bytes>> files = {
      {Format::TIFF, tiff.Build()},
      {Format::IFF, Group("FORM", "AIFF", {Chunk("COMM", "odd"), Group("LIST", "INFO", {Chunk("NAME", "n")})})},
      {Format::RIFF, WaveFile()},
  };
  for (const auto &[format, file] : files) {
    const Outcome whole = Walk(format, file);
    EXPECT_EQ(whole.errorCode, ok);
    EXPECT_EQ(whole.warningCode, ok);
    // Each prefix shorter than the whole file, the empty one included, must raise an error or
    // warning, deliver no more events than the complete walk, and leave no region open.
    for (std::size_t n = 0; n < file.size(); ++n) {
      const Outcome o = Walk(format, Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n)));
      EXPECT_TRUE(o.errorCode != ok || o.warningCode != ok) << static_cast<int>(format) << " cut at " << n;
      EXPECT_LE(o.events, whole.events) << static_cast<int>(format) << " cut at " << n;
      EXPECT_FALSE(o.inProcess);
    }
  }
}

}  // namespace
}  // namespace qiv
