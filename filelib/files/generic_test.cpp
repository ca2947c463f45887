/*
 * Tests the generic family and each of its five drivers by writing bytes from the genfixtures
 * builders to a fresh temporary directory and identifying them. Identify goes through
 * generic_open, generic_readinfo, getinfo, getmetadata and close, as the identification chain
 * does, while Run opens one driver directly and reads the handle's records, so the quick pass can
 * be asked for. Each TRun copies what one run left behind, and its accessors pick strings out of
 * the file information and metadata records. Damaged inputs pass when they are refused or come
 * back marked malformed. The last group builds real files with sox and ffmpeg and skips itself
 * when those tools are not installed.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "common/unicode.h"
#include "filelib/files/genasf.h"
#include "filelib/files/genebml.h"
#include "filelib/files/generic.h"
#include "testsupport/genfixtures.h"
#include "filelib/files/geniff.h"
#include "filelib/files/genole2.h"
#include "filelib/files/genriff.h"
#include "filelib/files/genutils.h"

namespace qiv {
namespace {

using namespace genfixtures;
using namespace std::string_literals;

// Each driver's routines in the same row layout as the family table in generic.cpp, so Run can
// call one driver without the family's trial of signatures.
const tfilehandlers RIFF_DRIVER{riff_init,    riff_done,        riff_open,    riff_close,
                                riff_getinfo, riff_getmetadata, riff_readinfo};
const tfilehandlers IFF_DRIVER{iff_init, iff_done, iff_open, iff_close, iff_getinfo, iff_getmetadata, iff_readinfo};
const tfilehandlers OLE2_DRIVER{ole2_init,    ole2_done,        ole2_open,    ole2_close,
                                ole2_getinfo, ole2_getmetadata, ole2_readinfo};
const tfilehandlers ASF_DRIVER{asf_init, asf_done, asf_open, asf_close, asf_getinfo, asf_getmetadata, asf_readinfo};
const tfilehandlers EBML_DRIVER{ebml_init,    ebml_done,        ebml_open,    ebml_close,
                                ebml_getinfo, ebml_getmetadata, ebml_readinfo};

// The suffix that malformed() looks for at the end of a description: a driver keeps the file but
// marks it as damaged.
constexpr std::string_view MALFORMED = " (MALFORMED)";
// The FFID that the expectations below give to the forms and files named only after their
// container.
constexpr std::string_view GENERIC_FFID = "000000000-00-0000000";

// Indices into the member table of generic.cpp, compared with a handle's handleridx; reordering
// that table means renumbering these.
enum Member { RIFF = 0, IFF = 1, OLE2 = 2, ASF = 3, EBML = 4 };

// What one identification left in the handle.
struct TRun {
  // Starts as refused, so a file that no member opens reads as refused without any further step.
  int status = FILE_STATUS_NOTTYPE;
  // Stays -1 when generic_open gives no handle.
  int member = -1;
  tfileinfo info;
  tmetadata md;

  // The FILE_FILEINFO_STRING_* indices are ints; they are cast to index the string array.
  const std::string &str(int idx) const { return info.data_string[static_cast<std::size_t>(idx)]; }
  const std::string &ffid() const { return str(FILE_FILEINFO_STRING_FFID_INDEX); }
  const std::string &mime() const { return str(FILE_FILEINFO_STRING_MIME_INDEX); }
  const std::string &description() const { return str(FILE_FILEINFO_STRING_COMMENT_INDEX); }
  const std::string &extensions() const { return str(FILE_FILEINFO_STRING_FILEEXT_INDEX); }
  const std::string &field(int idx) const { return md.data[static_cast<std::size_t>(idx)]; }
  bool malformed() const { return description().ends_with(MALFORMED); }
  // Refused, or identified with the mark of a damaged file.
  bool refusedOrMarked() const
  {
    // Any other status, such as an access or resource error, fails a damaged-file case, as does OK
    // without the mark.
    return status == FILE_STATUS_NOTTYPE || (status == FILE_STATUS_OK && malformed());
  }
  template <class T>
  T block() const
  {
    // Null when the data variant holds another kind of block; the expectation reports it, and a
    // default T is returned so the test can go on to its next checks.
    const T *b = std::get_if<T>(&info.data);
    EXPECT_NE(b, nullptr);
    return b ? *b : T{};
  }
};

class GenericTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    // mkdtemp replaces the six X's in place, so the template has to be a writable array and not a
    // string literal.
    char templ[] = "/tmp/qivgenericXXXXXX";
    dir_ = ::mkdtemp(templ);
  }
  // Removes the directory and every file the test wrote in it.
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Write(const std::string &bytes, const std::string &name = "file.bin")
  {
    const std::string path = dir_ + "/" + name;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is handed on.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
  }

  // Through the generic family, as the identification chain does.
  TRun IdentifyPath(const std::string &path, int mode = FILE_OPEN_FLAGS_READ)
  {
    TRun run;
    // A null handle means that no member took the file; run then keeps its refused status and
    // member -1.
    tdhandle h = generic_open(path, mode);
    if (h == nullptr)
      return run;
    // The index of the member that took the file, in the order of the generic table.
    run.member = h->handleridx;
    // A full read, not the quick pass; its status is what the tests check.
    run.status = generic_readinfo(h);
    // The copies must succeed and the handle must close cleanly even for damaged files.
    EXPECT_EQ(generic_getinfo(h, run.info), FILE_STATUS_OK);
    EXPECT_EQ(generic_getmetadata(h, run.md), FILE_STATUS_OK);
    EXPECT_EQ(generic_close(h), FILE_STATUS_OK);
    return run;
  }
  TRun Identify(const std::string &bytes, int mode = FILE_OPEN_FLAGS_READ)
  {
    return IdentifyPath(Write(bytes), mode);
  }

  // Through one driver.
  TRun Run(const tfilehandlers &driver, const std::string &bytes, bool idonly = false,
           int mode = FILE_OPEN_FLAGS_READ)
  {
    TRun run;
    // The driver is called directly, with no signature test first; every use hands it bytes it
    // must at least open.
    tdhandle h = driver.open(Write(bytes), mode);
    EXPECT_NE(h, nullptr);
    if (h == nullptr)
      return run;
    // idonly true asks for the quick pass that QuickPassLeavesTheRecordsEmpty checks.
    run.status = driver.readinfo(h, idonly);
    // Copied from the handle itself, since a single driver's table is used here in place of the
    // family's getinfo and getmetadata.
    run.info = h->fileinfo;
    run.md = h->metadata;
    driver.close(h);
    return run;
  }

  std::string dir_;
};

// ---- Shared routines ----

TEST(GenUtilsTest, TextsAreCutAtACharacterBoundary)
{
  // With a limit of 4 the two-byte sequence after "abc" would be split, so the whole sequence is
  // dropped and 3 bytes remain; a limit of 5 keeps it.
  EXPECT_EQ(genutils::CutUTF8("abc\xC3\xA9", 4), "abc");
  EXPECT_EQ(genutils::CutUTF8("abc\xC3\xA9", 5), "abc\xC3\xA9");
  // Without a limit the cut is at MAX_TEXT_BYTES; plain ASCII lands exactly on it.
  EXPECT_EQ(genutils::CutUTF8(std::string(70000, 'a')).size(), genutils::MAX_TEXT_BYTES);
  // ISO-8859-1 doubles in size; the result still stops at the limit.
  const std::string wide = genutils::CharsetToUTF8(std::string(50000, '\xE9'), "ISO-8859-1");
  // Each of the 50000 input bytes becomes two UTF-8 bytes, 100000 in all, which is cut to the
  // limit; utf8_islegal shows that no sequence was split.
  EXPECT_EQ(wide.size(), genutils::MAX_TEXT_BYTES);
  EXPECT_TRUE(utf8_islegal(wide));
}

TEST(GenUtilsTest, Utf16JoinsPairsAndSurvivesOddAndLoneUnits)
{
  // U+1F600 as a pair, then "A".
  EXPECT_EQ(genutils::UTF16LEToUTF8(std::string("\x3D\xD8\x00\xDE" "A\0", 6)), "\xF0\x9F\x98\x80" "A");
  // An odd last byte is dropped.
  EXPECT_EQ(genutils::UTF16LEToUTF8(std::string("A\0B", 3)), "A");
  // A lone surrogate becomes U+FFFD; the text stops at its first zero unit.
  EXPECT_EQ(genutils::UTF16LEToUTF8(std::string("\x00\xDC" "B\0\0\0C\0", 8)), "\xEF\xBF\xBD" "B");
}

// ---- IFF ----

TEST_F(GenericTest, IlbmGivesItsPictureAndTexts)
{
  // Width 320, height 200, depth 5 and, judging by IffCompressionCodes, compression code 1, which
  // comes out as lossless.
  const TRun r = Identify(IlbmFile(320, 200, 5, 1));
  ASSERT_EQ(r.status, FILE_STATUS_OK);
  EXPECT_EQ(r.member, IFF);
  EXPECT_EQ(r.description(), "IFF Interleaved bitmap image file (ILBM)");
  EXPECT_EQ(r.extensions(), "iff,ilbm,lbm");
  EXPECT_EQ(r.ffid(), "000001010-31-0000LBM");
  EXPECT_EQ(r.mime(), "");
  EXPECT_EQ(r.info.compression, FILE_COMPRESSION_LOSSLESS);
  const timageclass img = r.block<timageclass>();
  EXPECT_EQ(img.xresolution, 320);
  EXPECT_EQ(img.yresolution, 200);
  EXPECT_EQ(img.bpp, 5);
  // A density of -1, like a frequency or channel count of -1 further down, is what the record
  // holds when the file does not give the value.
  EXPECT_EQ(img.XDensity, -1.0);
  // The texts come from the fixture's text chunks, converted to UTF-8.
  EXPECT_EQ(r.field(FILE_METADATA_TITLE_INDEX), "Picture");
  EXPECT_EQ(r.field(FILE_METADATA_CREATOR_INDEX), "Ren\xC3\xA9");
  EXPECT_EQ(r.field(FILE_METADATA_RIGHTS_INDEX), "1990 Ren\xC3\xA9");
  EXPECT_EQ(r.field(FILE_METADATA_VERSION_INDEX), "2.1");
}

TEST_F(GenericTest, IffCompressionCodes)
{
  // Code 0 is no compression; 7 is a code the driver does not know.
  EXPECT_EQ(Identify(IlbmFile(16, 16, 8, 0)).info.compression, FILE_COMPRESSION_NONE);
  EXPECT_EQ(Identify(IlbmFile(16, 16, 8, 7)).info.compression, FILE_COMPRESSION_UNKNOWN);
}

// Known form types are named from the driver's table; XYZW, which is not in it, gets the generic
// EA IFF 85 name and GENERIC_FFID, with the form type in parentheses.
TEST_F(GenericTest, IffFormsAreNamedFromTheTable)
{
  struct Case {
    std::string_view form, description, extensions, ffid;
  };
  const Case cases[] = {
      {"ACBM", "Amiga continuous bitmap image file (ACBM)", "iff", "000000000-31-0000000"},
      {"FNTR", "IFF Raster font file (FNTR)", "iff", "000000000-70-0000000"},
      {"PRSP", "DPaint IV Perspective move form file (PRSP)", "iff", "000000000-00-0000000"},
      {"SMUS", "IFF Simple musical score  (SMUS)", "iff,mus,smus", "000001010-21-000SMUS"},
      {"FANT", "Amiga Fantavision video file (FANT)", "iff", "000001260-82-000FANT"},
      {"GMS ", "Gesture and Motion Signals file (GMS )", "iff,gms", "000100128-92-0000GMS"},
      {"XYZW", "EA IFF 85 Generic file (XYZW)", "iff", GENERIC_FFID},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.form);
    // Each form holds only a small DATA chunk, so its type alone decides the name.
    const TRun r = Identify(Str(Group("FORM", c.form, {Chunk("DATA", "x")})));
    EXPECT_EQ(r.status, FILE_STATUS_OK);
    EXPECT_EQ(r.description(), c.description);
    EXPECT_EQ(r.extensions(), c.extensions);
    EXPECT_EQ(r.ffid(), c.ffid);
  }
}

TEST_F(GenericTest, IffSoundsGiveTheirRate)
{
  // 8SVX gives a sampling rate but no channel count, so channels stays -1.
  const TRun svx = Identify(SvxFile(8363));
  EXPECT_EQ(svx.description(), "IFF 8-bit sampled voice audio file (8SVX)");
  EXPECT_EQ(svx.ffid(), "000001010-22-0008SVX");
  EXPECT_EQ(svx.block<taudioclass>().frequency, 8363);
  EXPECT_EQ(svx.block<taudioclass>().channels, -1);

  const TRun aiff = Identify(AiffFile(44100, 2));
  EXPECT_EQ(aiff.description(), "IFF Audio interchange file format file (AIFF)");
  EXPECT_EQ(aiff.extensions(), "iff,aiff");
  EXPECT_EQ(aiff.block<taudioclass>().frequency, 44100);
  EXPECT_EQ(aiff.block<taudioclass>().channels, 2);

  // The fourth argument builds the compressed AIFC form from the same COMM chunk layout.
  const TRun aifc = Identify(AiffFile(8000, 1, "AIFC"));
  EXPECT_EQ(aifc.description(), "AIFC: Audio interchange file format compressed (AIFC)");
  EXPECT_EQ(aifc.block<taudioclass>().frequency, 8000);
}

TEST(GenIffTest, ExtendedFloatsOfSampleRates)
{
  const auto convert = [](const Bytes &b) {
    // The fixture's bytes are copied into the fixed 10-byte array that extended_to_double takes.
    std::array<uint8_t, 10> e{};
    std::copy(b.begin(), b.end(), e.begin());
    return geniff::extended_to_double(e);
  };
  EXPECT_EQ(convert(Extended(44100)), 44100.0);
  EXPECT_EQ(convert(Extended(8000)), 8000.0);
  EXPECT_EQ(convert(Extended(1)), 1.0);
}

TEST_F(GenericTest, AiffRateThatNoIntegerHoldsIsNotTaken)
{
  // The largest exponent: infinity or NaN once converted.
  const Bytes rate = {0x7F, 0xFF, 0xC0, 0, 0, 0, 0, 0, 0, 0};
  const TRun r = Identify(Str(Group("FORM", "AIFF", {CommChunk(2, rate)})));
  ASSERT_EQ(r.status, FILE_STATUS_OK);
  // The rate is rejected on its own: the channel count read from the same COMM chunk is still set.
  EXPECT_EQ(r.block<taudioclass>().frequency, -1);
  EXPECT_EQ(r.block<taudioclass>().channels, 2);
}

TEST_F(GenericTest, QuickPassLeavesTheRecordsEmpty)
{
  // The first bytes of each fixture choose the driver; a file that starts with none of the three
  // prefixes is the ASF one.
  for (const std::string &file : {IlbmFile(), WaveFile({{"INAM", "A"}}), OleFile(DefaultSummary()),
                                   AsfFile({AudioStream()})}) {
    const TRun r = Run(file.starts_with("FORM")   ? IFF_DRIVER
                       : file.starts_with("RIFF") ? RIFF_DRIVER
                       : file.starts_with("\xD0") ? OLE2_DRIVER
                                                  : ASF_DRIVER,
                       file, true);
    // The quick pass still reports OK, yet leaves the FFID, the data block and every metadata
    // field empty.
    EXPECT_EQ(r.status, FILE_STATUS_OK);
    EXPECT_TRUE(r.ffid().empty());
    EXPECT_TRUE(std::holds_alternative<std::monostate>(r.info.data));
    EXPECT_TRUE(isemptymetadata(r.md));
  }
}

TEST_F(GenericTest, IffTextsAreBoundedByTheirChunk)
{
  // A 100000-byte NAME chunk is intact, so the title is only cut to MAX_TEXT_BYTES and the file is
  // not marked.
  const TRun r = Identify(Str(Group("FORM", "ILBM", {Chunk("NAME", std::string(100000, 'n'))})));
  ASSERT_EQ(r.status, FILE_STATUS_OK);
  EXPECT_FALSE(r.malformed());
  EXPECT_EQ(r.field(FILE_METADATA_TITLE_INDEX).size(), genutils::MAX_TEXT_BYTES);
}

TEST_F(GenericTest, DamagedIffIsMarkedOrRefused)
{
  // RawChunk declares a size of its own beside the body it is given, which lets a size disagree
  // with the bytes that follow.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"chunk past the end", Str(Group("FORM", "ILBM", {RawChunk("NAME", 5000, B("abc"))}))},
      {"form past the end", Str(RawChunk("FORM", 4000, B("ILBM"))) + Str(Chunk("NAME", "x"))},
      {"zero-size header", Str(Group("FORM", "ILBM", {Chunk("BMHD", "")}))},
      {"short header", Str(Group("FORM", "AIFF", {Chunk("COMM", "ab")}))},
      {"huge size", Str(RawChunk("FORM", 0xFFFFFFF0u, B("ILBM")))},
      {"form smaller than its type", Str(RawChunk("FORM", 2, B("ILBM")))},
      {"deep nesting", Str(chunkfixtures::Nested("FORM", "LIST", 200))},
  };
  for (const auto &[name, bytes] : cases) {
    SCOPED_TRACE(name);
    const TRun r = Identify(bytes);
    // On failure the status and description are printed, showing which of the two outcomes went
    // wrong.
    EXPECT_TRUE(r.refusedOrMarked()) << r.status << " " << r.description();
  }
  // A form whose size cannot hold its type is still named after its container.
  const TRun cut = Run(IFF_DRIVER, Str(RawChunk("FORM", 2, B("ILBM"))));
  EXPECT_EQ(cut.description(), std::string("EA IFF 85 Generic file (ILBM)") + std::string(MALFORMED));
  EXPECT_EQ(cut.ffid(), GENERIC_FFID);
}

// ---- RIFF ----

TEST_F(GenericTest, WaveGivesItsSoundAndInfoTexts)
{
  // Each INFO chunk fills one field: INAM the title, IART the creator, ICOP the rights, ICMT the
  // description, IARL the origin, IGNR the genre, IKEY the subject and ICRD the date, which is
  // also copied to the creation time.
  const TRun r = Identify(WaveFile({{"INAM", "A"}, {"IART", "Artist"}, {"ICOP", "(c) Me"}, {"ICMT", "Notes"},
                                    {"IARL", "Archive"}, {"IGNR", "Jazz"}, {"IKEY", "k1; k2"},
                                    {"ICRD", "2005-03-15"}}));
  ASSERT_EQ(r.status, FILE_STATUS_OK);
  EXPECT_EQ(r.member, RIFF);
  EXPECT_EQ(r.description(), "Microsoft Waveform Audio File (WAVE)");
  EXPECT_EQ(r.extensions(), "wav,rif");
  EXPECT_EQ(r.ffid(), "000001001-22-0000WAV");
  EXPECT_EQ(r.mime(), "");
  EXPECT_EQ(r.info.compression, FILE_COMPRESSION_UNKNOWN);
  EXPECT_EQ(r.block<taudioclass>().frequency, 22050);
  EXPECT_EQ(r.block<taudioclass>().channels, 2);
  EXPECT_EQ(r.field(FILE_METADATA_TITLE_INDEX), "A");
  EXPECT_EQ(r.field(FILE_METADATA_CREATOR_INDEX), "Artist");
  EXPECT_EQ(r.field(FILE_METADATA_RIGHTS_INDEX), "(c) Me");
  EXPECT_EQ(r.field(FILE_METADATA_DESCRIPTION_INDEX), "Notes");
  EXPECT_EQ(r.field(FILE_METADATA_ORIGIN_INDEX), "Archive");
  EXPECT_EQ(r.field(FILE_METADATA_GENRE_INDEX), "Jazz");
  EXPECT_EQ(r.field(FILE_METADATA_SUBJECT_INDEX), "k1; k2");
  EXPECT_EQ(r.field(FILE_METADATA_DATE_INDEX), "2005-03-15");
  EXPECT_EQ(r.str(FILE_FILEINFO_STRING_CTIME_INDEX), "2005-03-15");
  // With a single title and no CSET chunk, the per-language title list stays empty.
  EXPECT_TRUE(r.md.title_extra[0].empty());
}

TEST_F(GenericTest, RiffCreatorAndDates)
{
  // When both IART and ISRC are present, the creator is taken from ISRC.
  EXPECT_EQ(Identify(WaveFile({{"IART", "Artist"}, {"ISRC", "Source"}})).field(FILE_METADATA_CREATOR_INDEX),
            "Source");
  // A date that is no ISO date but one the date parser reads is rewritten;
  // one it cannot read is left out.
  EXPECT_EQ(Identify(WaveFile({{"ICRD", "Tue, 15 Mar 2005 12:30:45 GMT"}})).field(FILE_METADATA_DATE_INDEX),
            "2005-03-15T12:30:45Z");
  EXPECT_EQ(Identify(WaveFile({{"ICRD", "yesterday"}})).field(FILE_METADATA_DATE_INDEX), "");
}

TEST_F(GenericTest, RiffTitlesInSeveralLanguages)
{
  // The character set and language apply to the INFO texts after them.
  const std::string file = Str(Group(
      "RIFF", "WAVE",
      {Chunk("fmt ", WaveFormat(1, 8000), false), Group("LIST", "INFO", {Chunk("INAM", "Hello", false)}, false),
       CsetChunk(1252, 7), Group("LIST", "INFO", {Chunk("INAM", "Gr\xFC\xDF" "e", false)}, false)},
      false));
  const TRun r = Identify(file);
  ASSERT_EQ(r.status, FILE_STATUS_OK);
  EXPECT_FALSE(r.malformed());
  // Once titles carry languages they go to title_extra as "language=text" and the plain title
  // stays empty.
  EXPECT_EQ(r.field(FILE_METADATA_TITLE_INDEX), "");
  EXPECT_EQ(r.md.title_extra[0], "en=Hello");
  EXPECT_EQ(r.md.title_extra[1], "de=Gr\xC3\xBC\xC3\x9F" "e");
}

TEST_F(GenericTest, RiffTextsInAnUnsupportedCharacterSetAreNotRead)
{
  // Code page 1200 is UTF-16, not an 8-bit set; 1251 is one the converter
  // does not decode.
  for (uint16_t codepage : {1200, 1251}) {
    SCOPED_TRACE(codepage);
    // The CSET chunk is put before the INFO list, so the title falls under it.
    const TRun r = Identify(WaveFile({{"INAM", "Title"}}, {CsetChunk(codepage, 9)}));
    ASSERT_EQ(r.status, FILE_STATUS_OK);
    // The file is marked and the title is dropped, not passed on in bytes that are not UTF-8.
    EXPECT_TRUE(r.malformed());
    EXPECT_EQ(r.field(FILE_METADATA_TITLE_INDEX), "");
  }
  // A CSET chunk of the wrong size is reported.
  EXPECT_TRUE(Identify(WaveFile({{"INAM", "Title"}}, {Chunk("CSET", "ab", false)})).malformed());
}

TEST_F(GenericTest, RifxIsReadInItsByteOrder)
{
  // The fixture's RIFX variant of the WAVE file must give the same description and the values its
  // chunks hold.
  const TRun r = Identify(Str(chunkfixtures::WaveFile(true)));
  ASSERT_EQ(r.status, FILE_STATUS_OK);
  EXPECT_EQ(r.description(), "Microsoft Waveform Audio File (WAVE)");
  EXPECT_EQ(r.block<taudioclass>().frequency, 8000);
  EXPECT_EQ(r.block<taudioclass>().channels, 1);
  EXPECT_EQ(r.field(FILE_METADATA_TITLE_INDEX), "Title");
  EXPECT_EQ(r.field(FILE_METADATA_CREATOR_INDEX), "Me");
}

TEST_F(GenericTest, AviGivesPictureAndSound)
{
  // An AVI gives one video block that holds both the picture and the sound of its streams.
  const TRun r = Identify(AviFile());
  ASSERT_EQ(r.status, FILE_STATUS_OK);
  EXPECT_FALSE(r.malformed());
  EXPECT_EQ(r.description(), "Microsoft Audio/Video Interleaved video file (AVI )");
  EXPECT_EQ(r.extensions(), "avi,rif");
  EXPECT_EQ(r.ffid(), "000001001-81-0000AVI");
  const tvideoclass v = r.block<tvideoclass>();
  EXPECT_EQ(v.image.xresolution, 640);
  EXPECT_EQ(v.image.yresolution, 480);
  EXPECT_EQ(v.image.bpp, 24);
  EXPECT_EQ(v.image.XDensity, 100.0);
  EXPECT_EQ(v.image.YDensity, 100.0);
  EXPECT_EQ(v.audio.frequency, 48000);
  EXPECT_EQ(v.audio.channels, 1);
}

TEST_F(GenericTest, AviMovieListIsWalkedOnlyWhenAskedToParseHarder)
{
  // A chunk with a bad identifier inside the movie list is only seen when
  // the list is walked.
  const std::string file = AviFile("\x01\x02\x03\x04");
  EXPECT_FALSE(Identify(file).malformed());
  // With FILE_PARSE_HARDER the movie list is walked, the bad identifier marks the file, and the
  // picture size read before it is kept.
  const TRun harder = Identify(file, FILE_OPEN_FLAGS_READ | FILE_PARSE_HARDER);
  EXPECT_TRUE(harder.malformed());
  EXPECT_EQ(harder.block<tvideoclass>().image.xresolution, 640);
}

// As with IFF: known RIFF form types come from the table, with a MIME type for NIFF, and ABCD
// falls back to the generic RIFF name.
TEST_F(GenericTest, RiffFormsAreNamedFromTheTable)
{
  struct Case {
    std::string_view form, description, extensions, mime, ffid;
  };
  const Case cases[] = {
      {"NIFF", "Notation interchange file format audio file (NIFF)", "nif,rif", "application/vnd.music-niff",
       "000000000-21-0000RMI"},
      {"RDIB", "RIFF DIB image file (RDIB)", "rif", "", GENERIC_FFID},
      {"RMID", "RIFF MIDI audio file (RMID)", "rmi,rif", "", "000001001-21-0000000"},
      {"RMMP", "RIFF Multimedia Movie video file (RMMP)", "rif", "", GENERIC_FFID},
      {"ACON", "Windows NT Animated Cursor RIFF image file (ACON)", "rif", "", "000001001-00-0000CON"},
      {"CMX1", "Corel Presentation Exchange image file (CMX1)", "cmx,rif", "", "000001008-33-0000CMX"},
      {"ABCD", "Resource Interchange File Format (ABCD)", "riff,rifx", "", GENERIC_FFID},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.form);
    const TRun r = Identify(Str(Group("RIFF", c.form, {Chunk("data", "xy", false)}, false)));
    EXPECT_EQ(r.status, FILE_STATUS_OK);
    EXPECT_EQ(r.description(), c.description);
    EXPECT_EQ(r.extensions(), c.extensions);
    EXPECT_EQ(r.mime(), c.mime);
    EXPECT_EQ(r.ffid(), c.ffid);
  }
}

TEST_F(GenericTest, RiffTextsAreBoundedAndCollectionsLimited)
{
  // One 100000-byte ICMT text, then 9000 INAM titles.
  std::vector<std::pair<std::string, std::string>> info = {{"ICMT", std::string(100000, 'c')}};
  for (int i = 0; i < 9000; ++i)
    info.emplace_back("INAM", "t" + std::to_string(i));
  const TRun r = Identify(WaveFile(info));
  ASSERT_EQ(r.status, FILE_STATUS_OK);
  // The long comment is cut to MAX_TEXT_BYTES while all those titles are read.
  EXPECT_EQ(r.field(FILE_METADATA_DESCRIPTION_INDEX).size(), genutils::MAX_TEXT_BYTES);
  // The seventh entry holds the seventh INAM title, tagged with the default "en".
  EXPECT_EQ(r.md.title_extra[6], "en=t6");
}

TEST_F(GenericTest, DamagedRiffIsMarkedOrRefused)
{
  // As in the IFF cases, each label tells what the declared sizes or nesting break.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"chunk past the end", Str(Group("RIFF", "WAVE", {RawChunk("fmt ", 5000, B("abc"), false)}, false))},
      {"riff past the end", Str(RawChunk("RIFF", 4000, B("WAVE"), false))},
      {"zero-size format", Str(Group("RIFF", "WAVE", {Chunk("fmt ", "", false)}, false))},
      {"short avi header", Str(Group("RIFF", "AVI ", {Group("LIST", "hdrl", {Chunk("avih", "ab", false)}, false)},
                                     false))},
      {"size of 2 GiB", Str(RawChunk("RIFF", 0x80000000u, B("WAVE"), false))},
      {"deep nesting", Str(chunkfixtures::Nested("RIFF", "LIST", 200, false))},
      {"list past its group", Str(Group("RIFF", "WAVE", {RawChunk("LIST", 900, B("INFO"), false)}, false))},
  };
  for (const auto &[name, bytes] : cases) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(Identify(bytes).refusedOrMarked());
  }
}

// ---- OLE2 ----

TEST_F(GenericTest, OleSummaryInformationGivesTextsAndDates)
{
  const TRun r = Identify(OleFile(DefaultSummary()));
  ASSERT_EQ(r.status, FILE_STATUS_OK);
  EXPECT_EQ(r.member, OLE2);
  // A compound file with no more specific stream is only named after its container and gets no
  // data block.
  EXPECT_EQ(r.description(), "Microsoft OLE Compound document");
  EXPECT_EQ(r.extensions(), "ole");
  EXPECT_EQ(r.ffid(), GENERIC_FFID);
  EXPECT_EQ(r.mime(), "");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(r.info.data));
  EXPECT_EQ(r.field(FILE_METADATA_TITLE_INDEX), "Report");
  EXPECT_EQ(r.field(FILE_METADATA_CREATOR_INDEX), "J\xC3\xBCrgen");
  EXPECT_EQ(r.field(FILE_METADATA_SUBJECT_INDEX), "alpha, beta");
  EXPECT_EQ(r.field(FILE_METADATA_DESCRIPTION_INDEX), "About things");
  EXPECT_EQ(r.field(FILE_METADATA_VERSION_INDEX), "7");
  // The last save time is the date.
  EXPECT_EQ(r.field(FILE_METADATA_DATE_INDEX), "2006-01-02T12:00:00Z");
  // The last save time also becomes the modification time, and the creation time fills the
  // creation string.
  EXPECT_EQ(r.str(FILE_FILEINFO_STRING_MTIME_INDEX), "2006-01-02T12:00:00Z");
  EXPECT_EQ(r.str(FILE_FILEINFO_STRING_CTIME_INDEX), "2005-03-15T00:00:00Z");
}

TEST_F(GenericTest, OleCreationTimeStandsInForAMissingSaveTime)
{
  // A save time whose low half is 0 is not taken.
  const TRun r = Identify(OleFile(SummaryStream({FileTime(12, kFileTime2005), FileTime(13, 0x01C5000000000000ull)})));
  // The creation time takes over the date, while the modification time stays empty.
  EXPECT_EQ(r.field(FILE_METADATA_DATE_INDEX), "2005-03-15T00:00:00Z");
  EXPECT_EQ(r.str(FILE_FILEINFO_STRING_MTIME_INDEX), "");
}

TEST_F(GenericTest, OleWideTexts)
{
  // Code page 1200 makes the texts UTF-16; a character outside the basic plane must come through
  // as a four-byte UTF-8 sequence.
  const TRun r = Identify(OleFile(SummaryStream({CodePage(1200), WideText(2, u"\u00C9t\u00E9 \U0001F600")})));
  EXPECT_EQ(r.field(FILE_METADATA_TITLE_INDEX), "\xC3\x89t\xC3\xA9 \xF0\x9F\x98\x80");
  EXPECT_FALSE(r.malformed());
}

TEST_F(GenericTest, OleVisioDrawing)
{
  // A top-level stream named VisioDocument turns the generic compound document into a Visio
  // drawing.
  const TRun r = Identify(OleFile("", {{u"VisioDocument", 2, std::string(100, 'v'), {}}}));
  EXPECT_EQ(r.description(), "Visio document image file");
  EXPECT_EQ(r.extensions(), "vsd,ole");
  EXPECT_EQ(r.ffid(), "000000000-32-0000000");
  // Below the top level the name means nothing.
  const TRun nested = Identify(OleFile("", {{u"Sub", 1, "", {{u"VisioDocument", 2, "v", {}}}}}));
  EXPECT_EQ(nested.description(), "Microsoft OLE Compound document");
}

TEST_F(GenericTest, OleTextsInAnUnknownCodePageAreDropped)
{
  // Under code page 12345, which the converter does not know, the narrow title is dropped and the
  // file marked, but the wide creator text, which needs no code page, is still read.
  const TRun r = Identify(OleFile(SummaryStream({CodePage(12345), NarrowText(2, "Title"), WideText(4, u"Wide")})));
  ASSERT_EQ(r.status, FILE_STATUS_OK);
  EXPECT_TRUE(r.malformed());
  EXPECT_EQ(r.field(FILE_METADATA_TITLE_INDEX), "");
  EXPECT_EQ(r.field(FILE_METADATA_CREATOR_INDEX), "Wide");
}

TEST_F(GenericTest, OleTextsAreBounded)
{
  const std::u16string longTitle(40000, u'\u4E2D');
  // 40000 characters of three UTF-8 bytes each make 120000 bytes; the cut falls on a character
  // boundary, so it lands at most two bytes below MAX_TEXT_BYTES, as the next two expectations
  // check.
  const TRun r = Identify(OleFile(SummaryStream({CodePage(1200), WideText(2, longTitle)})));
  ASSERT_EQ(r.status, FILE_STATUS_OK);
  const std::string &title = r.field(FILE_METADATA_TITLE_INDEX);
  EXPECT_LE(title.size(), genutils::MAX_TEXT_BYTES);
  EXPECT_GT(title.size(), genutils::MAX_TEXT_BYTES - 3);
  EXPECT_TRUE(utf8_islegal(title));
}

TEST_F(GenericTest, DamagedOleIsMarkedOrRefused)
{
  // A property whose length runs past the stream.
  std::string badLength = SummaryStream({NarrowText(2, "Title")});
  // The field is patched in place after the stream is built, so everything else about the stream
  // stays as the builder made it.
  containerfixtures::Put32(badLength, 48 + 16 + 4, 0x7FFFFFFF);
  // A property offset outside the section.
  std::string badOffset = SummaryStream({NarrowText(2, "Title")});
  containerfixtures::Put32(badOffset, 48 + 12, 0x10000);
  // A summary stream that says it is larger than the file.
  containerfixtures::OleFile huge =
      containerfixtures::BuildOle({{u"\x05SummaryInformation", 2, DefaultSummary(), {}}});
  containerfixtures::Put32(huge.bytes, huge.EntryOffset(1) + 120, 0xFFFFFF00u);
  const std::string whole = OleFile(DefaultSummary());
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"bad length", OleFile(badLength)},
      {"bad offset", OleFile(badOffset)},
      {"huge stream", huge.bytes},
      {"cut in half", whole.substr(0, whole.size() / 2)},
  };
  for (const auto &[name, bytes] : cases) {
    SCOPED_TRACE(name);
    const TRun r = Identify(bytes);
    EXPECT_TRUE(r.refusedOrMarked()) << r.status << " " << r.description();
    // Whatever the outcome, no title may come out of a damaged summary stream.
    EXPECT_EQ(r.field(FILE_METADATA_TITLE_INDEX), "");
  }
}

// ---- ASF ----

TEST_F(GenericTest, AsfAudioWithDescriptions)
{
  // The file time 129203717500000000 comes out as the creation string "2010-06-07T08:09:10"; the
  // five content texts fill title, creator, rights and description, and the extended descriptors
  // fill the rest.
  const TRun r = Identify(AsfFile(
      {FileProperties(129203717500000000ull), AudioStream(2, 44100),
       ContentDescription({u"Song", u"Singer", u"(c) Label", u"Liner notes", u""}),
       ExtendedContent({{u"WM/AlbumTitle", 0, TextValue(u"Album")},
                        {u"WM/Writer", 0, TextValue(u"A")},
                        {u"WM/Producer", 0, TextValue(u"B")},
                        {u"WM/TrackNumber", 3, LE32(5)},
                        {u"WM/ContentDistributor", 0, TextValue(u"Distributor")},
                        {u"WM/Period", 0, TextValue(u"1960s")},
                        {u"WM/MediaStationName", 0, TextValue(u"Station")},
                        {u"WM/OriginalAlbumTitle", 0, TextValue(u"Original")},
                        {u"WM/Picture", 1, std::string(10, 'p')},
                        {u"WM/Year", 0, TextValue(u"2004")}})}));
  ASSERT_EQ(r.status, FILE_STATUS_OK);
  EXPECT_EQ(r.member, ASF);
  EXPECT_EQ(r.description(), "Microsoft Advanced Streaming format multimedia file, audio");
  EXPECT_EQ(r.extensions(), "asf,wma");
  EXPECT_EQ(r.ffid(), "000001001-22-0000ASF");
  EXPECT_EQ(r.mime(), "");
  EXPECT_EQ(r.block<taudioclass>().frequency, 44100);
  EXPECT_EQ(r.block<taudioclass>().channels, 2);
  EXPECT_EQ(r.field(FILE_METADATA_TITLE_INDEX), "Song");
  EXPECT_EQ(r.field(FILE_METADATA_CREATOR_INDEX), "Singer");
  EXPECT_EQ(r.field(FILE_METADATA_RIGHTS_INDEX), "(c) Label");
  EXPECT_EQ(r.field(FILE_METADATA_DESCRIPTION_INDEX), "Liner notes");
  EXPECT_EQ(r.field(FILE_METADATA_SOURCE_INDEX), "Album");
  // WM/Writer and WM/Producer are joined with ", " into one contributor field.
  EXPECT_EQ(r.field(FILE_METADATA_CONTRIBUTOR_INDEX), "A, B");
  EXPECT_EQ(r.field(FILE_METADATA_PUBLISHER_INDEX), "Distributor");
  EXPECT_EQ(r.field(FILE_METADATA_COVERAGE_INDEX), "1960s");
  EXPECT_EQ(r.field(FILE_METADATA_RELATION_INDEX), "Station");
  // WM/Year, being a year, is taken as the date over the creation date.
  EXPECT_EQ(r.field(FILE_METADATA_DATE_INDEX), "2004");
  // Unlike the RIFF and OLE2 dates above, this creation string carries no trailing Z.
  EXPECT_EQ(r.str(FILE_FILEINFO_STRING_CTIME_INDEX), "2010-06-07T08:09:10");
}

TEST_F(GenericTest, AsfDateFallsBackToTheCreationDate)
{
  const TRun dated = Identify(AsfFile({FileProperties(129203717500000000ull), AudioStream(),
                                       ExtendedContent({{u"WM/Year", 0, TextValue(u"soon")}})}));
  // "soon" is no year, so the date falls back to the file's creation date; a file with neither
  // leaves both empty.
  EXPECT_EQ(dated.field(FILE_METADATA_DATE_INDEX), "2010-06-07T08:09:10");
  const TRun undated = Identify(AsfFile({AudioStream()}));
  EXPECT_EQ(undated.field(FILE_METADATA_DATE_INDEX), "");
  EXPECT_EQ(undated.str(FILE_FILEINFO_STRING_CTIME_INDEX), "");
}

TEST_F(GenericTest, AsfStreamKinds)
{
  // A video stream changes the FFID and extensions; its picture gets 24 bits per pixel while the
  // absent sound stays at -1.
  const TRun video = Identify(AsfFile({VideoStream(320, 240)}));
  EXPECT_EQ(video.ffid(), "000001001-81-0000ASF");
  EXPECT_EQ(video.description(), "Microsoft Advanced Streaming format multimedia file, video");
  EXPECT_EQ(video.extensions(), "asf,wmv");
  EXPECT_EQ(video.block<tvideoclass>().image.xresolution, 320);
  EXPECT_EQ(video.block<tvideoclass>().image.yresolution, 240);
  EXPECT_EQ(video.block<tvideoclass>().image.bpp, 24);
  EXPECT_EQ(video.block<tvideoclass>().audio.frequency, -1);

  // With both streams the file is video, and the audio stream's rate and channels go into the same
  // block.
  const TRun both = Identify(AsfFile({AudioStream(1, 22050), VideoStream(176, 144)}));
  EXPECT_EQ(both.ffid(), "000001001-81-0000ASF");
  EXPECT_EQ(both.block<tvideoclass>().image.xresolution, 176);
  EXPECT_EQ(both.block<tvideoclass>().audio.frequency, 22050);
  EXPECT_EQ(both.block<tvideoclass>().audio.channels, 1);

  // A file with no stream is still accepted, but it gets no FFID, no data block and only the plain
  // description.
  const TRun none = Identify(AsfFile({ContentDescription({u"T", u"", u"", u"", u""})}));
  EXPECT_EQ(none.status, FILE_STATUS_OK);
  EXPECT_EQ(none.ffid(), "");
  EXPECT_EQ(none.description(), "Microsoft Advanced Streaming format multimedia file");
  EXPECT_EQ(none.extensions(), "asf");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(none.info.data));
}

TEST_F(GenericTest, AsfContentTextsOfDifferentLengths)
{
  // Five texts of different lengths must each be read at its own length, so none borrows bytes
  // from the next.
  const TRun r = Identify(
      AsfFile({ContentDescription({u"T", u"Author name", u"C", u"A much longer description \U0001F600", u"R"})}));
  EXPECT_EQ(r.field(FILE_METADATA_RIGHTS_INDEX), "C");
  EXPECT_EQ(r.field(FILE_METADATA_DESCRIPTION_INDEX), "A much longer description \xF0\x9F\x98\x80");
}

TEST_F(GenericTest, AsfWrongValueLengthDoesNotShiftTheDescriptors)
{
  // A track number of type 3 holding only two bytes and a descriptor of unknown type 9 come before
  // WM/Writer, which must still be read.
  const TRun r = Identify(AsfFile({ExtendedContent({{u"WM/TrackNumber", 3, LE16(5)},
                                                    {u"WM/Unknown", 9, "xyz"},
                                                    {u"WM/Writer", 0, TextValue(u"After")}})}));
  ASSERT_EQ(r.status, FILE_STATUS_OK);
  EXPECT_TRUE(r.malformed());
  EXPECT_EQ(r.field(FILE_METADATA_CONTRIBUTOR_INDEX), "After");
}

TEST_F(GenericTest, AsfMissingFileGivesAccessDenied)
{
  tdhandle h = asf_open(Write(AsfFile({AudioStream()})), FILE_OPEN_FLAGS_READ);
  ASSERT_NE(h, nullptr);
  // The file is removed after the handle was opened, so the read has nothing to open.
  std::filesystem::remove(h->fname);
  EXPECT_EQ(asf_readinfo(h, false), FILE_STATUS_ACCESS_DENIED);
  // A RIFF read of the ASF driver's handle is expected to give a resource error rather than an
  // access error.
  EXPECT_EQ(riff_readinfo(h, false), FILE_STATUS_NORESOURCE);
  asf_close(h);
}

TEST_F(GenericTest, DamagedAsfIsMarkedOrRefused)
{
  std::string shortText = ContentDescription({u"Title", u"", u"", u"", u""});
  // Sets the first text length of the content description to 5000, beyond the object that holds
  // it.
  containerfixtures::Put16(shortText, 24, 5000);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"text past its object", AsfFile({shortText})},
      {"huge descriptor count", AsfFile({ExtendedContent({{u"WM/Writer", 0, TextValue(u"A")}}, 65535)})},
      {"object past the end", AsfFile({AsfObject(kFileProperties, "abc", 100000)})},
      {"zero-size object", AsfFile({AsfObject(kFileProperties, "", 0)})},
      {"short stream properties", AsfFile({AsfObject(kStreamProperties, GuidBytes(kAudioMedia))})},
      {"deep nesting", [] {
         std::string inner = AudioStream();
         // Twenty header extension objects wrapped one inside the other around an audio stream.
         for (int i = 0; i < 20; ++i)
           inner = containerfixtures::AsfHeaderExtension({inner});
         return AsfFile({inner});
       }()},
  };
  for (const auto &[name, bytes] : cases) {
    SCOPED_TRACE(name);
    const TRun r = Identify(bytes);
    EXPECT_TRUE(r.refusedOrMarked()) << r.status << " " << r.description();
  }
}

// ---- EBML ----

TEST_F(GenericTest, MatroskaGivesTitleDateAndTracks)
{
  // A date of 0 nanoseconds is the Matroska origin itself, 2001-01-01 at midnight UTC.
  const TRun r = Identify(MatroskaFile("Movie", 0));
  ASSERT_EQ(r.status, FILE_STATUS_OK);
  EXPECT_EQ(r.member, EBML);
  EXPECT_EQ(r.description(), "Extensible Binary Meta Language file, matroska audio/video document type, version 4");
  EXPECT_EQ(r.extensions(), "mkv, mka");
  EXPECT_EQ(r.ffid(), "000100139-81-0000MKV");
  EXPECT_EQ(r.mime(), "");
  EXPECT_EQ(r.info.compression, FILE_COMPRESSION_UNKNOWN);
  EXPECT_EQ(r.field(FILE_METADATA_TITLE_INDEX), "Movie");
  EXPECT_EQ(r.field(FILE_METADATA_DATE_INDEX), "2001-01-01T00:00:00Z");
  EXPECT_EQ(r.str(FILE_FILEINFO_STRING_CTIME_INDEX), "2001-01-01T00:00:00Z");
  const tvideoclass v = r.block<tvideoclass>();
  EXPECT_EQ(v.image.xresolution, 640);
  EXPECT_EQ(v.image.yresolution, 360);
  // The tracks give no depth, so bpp stays -1.
  EXPECT_EQ(v.image.bpp, -1);
  EXPECT_EQ(v.audio.frequency, 48000);
  EXPECT_EQ(v.audio.channels, 2);
}

TEST_F(GenericTest, MatroskaDatesAreSigned)
{
  // Minus 86400 seconds is one day before the origin, so 2000-12-31; plus 21600 seconds is six
  // hours after it, 06:00.
  EXPECT_EQ(Identify(MatroskaFile("M", -86400LL * 1000000000LL)).field(FILE_METADATA_DATE_INDEX),
            "2000-12-31T00:00:00Z");
  EXPECT_EQ(Identify(MatroskaFile("M", 21600LL * 1000000000LL)).field(FILE_METADATA_DATE_INDEX),
            "2001-01-01T06:00:00Z");
}

TEST_F(GenericTest, EbmlQuickPassFillsTheIdentification)
{
  // generic_open alone already fills the FFID through the quick pass, but the segment's title is
  // only read by readinfo.
  tdhandle h = generic_open(Write(MatroskaFile()), FILE_OPEN_FLAGS_READ);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->fileinfo.data_string[FILE_FILEINFO_STRING_FFID_INDEX], "000100139-81-0000MKV");
  EXPECT_EQ(h->metadata.data[FILE_METADATA_TITLE_INDEX], "");
  generic_close(h);
}

TEST_F(GenericTest, OtherEbmlDocumentTypes)
{
  // With the webm document type the segment is not read as Matroska: the Info title is not taken
  // and no picture size is set, while the header still names the type and version 2.
  const TRun r = Identify(EbmlHeader("webm", 2) + Element(0x18538067, InfoElement("Web", 0)));
  ASSERT_EQ(r.status, FILE_STATUS_OK);
  EXPECT_EQ(r.description(), "Extensible Binary Meta Language file, webm document type, version 2");
  EXPECT_EQ(r.extensions(), "ebml, ebm");
  EXPECT_EQ(r.ffid(), "000100139-F9-000EBML");
  EXPECT_EQ(r.block<tvideoclass>().image.xresolution, -1);
  EXPECT_EQ(r.field(FILE_METADATA_TITLE_INDEX), "");
}

// Writers leave out the header elements whose values are the defaults and
// may begin the header with a CRC-32; the document type alone decides.
TEST_F(GenericTest, EbmlHeadersOfEveryLayoutAreRead)
{
  // Element wraps a body in an identifier and size; 0x4282 is the document type element of
  // genebml.h.
  const std::string doctype = Element(0x4282, "matroska");
  const std::string crc = Element(0xBF, "\x12\x34\x56\x78");
  struct Case {
    const char *name;
    std::string header;
    const char *description;
  };
  const Case cases[] = {
      {"five elements, no version", EbmlHeader("matroska", 4, 5),
       "Extensible Binary Meta Language file, matroska audio/video document type, version 1"},
      {"document type alone", Element(0x1A45DFA3, doctype),
       "Extensible Binary Meta Language file, matroska audio/video document type, version 1"},
      {"CRC-32 first", Element(0x1A45DFA3, crc + doctype + UInt(0x4287, 4) + UInt(0x4285, 2)),
       "Extensible Binary Meta Language file, matroska audio/video document type, version 4"},
      {"Void and another order", Element(0x1A45DFA3, UInt(0x4287, 2) + Element(0xEC, "  ") + Element(0x4282, "webm")),
       "Extensible Binary Meta Language file, webm document type, version 2"},
      {"document type ending in zeros", Element(0x1A45DFA3, Element(0x4282, "matroska\0\0"s) + UInt(0x4287, 3)),
       "Extensible Binary Meta Language file, matroska audio/video document type, version 3"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each header is followed by an empty segment (0x18538067), so only the header decides the
    // description.
    const TRun r = Identify(c.header + Element(0x18538067, ""));
    ASSERT_EQ(r.status, FILE_STATUS_OK);
    EXPECT_EQ(r.description(), c.description);
  }
  // The real header is replaced by a CRC-32 and the document type alone, then followed by the rest
  // of the usual Matroska file; identification and the title must survive that.
  const TRun full = Identify(Element(0x1A45DFA3, crc + doctype) + MatroskaFile().substr(EbmlHeader("matroska", 4).size()));
  EXPECT_EQ(full.ffid(), "000100139-81-0000MKV");
  EXPECT_EQ(full.field(FILE_METADATA_TITLE_INDEX), "Movie");
}

TEST_F(GenericTest, EbmlHeadersThatAreRefused)
{
  EXPECT_EQ(Identify(EbmlHeader("matroska", 4, 4) + Element(0x18538067, "")).status, FILE_STATUS_NOTTYPE);
  // An empty document type and one with a control byte are refused.
  EXPECT_EQ(Identify(EbmlHeader("", 1)).status, FILE_STATUS_NOTTYPE);
  EXPECT_EQ(Identify(EbmlHeader("mat\x01roska", 1)).status, FILE_STATUS_NOTTYPE);
  // The document type element is cut to six bytes, so its size runs past the header that holds it.
  EXPECT_EQ(Identify(Element(0x1A45DFA3, Element(0x4282, "matroska").substr(0, 6))).status, FILE_STATUS_NOTTYPE);
  // 300 bytes is over EBML_MAX_DOCTYPE, 255.
  EXPECT_EQ(Identify(EbmlHeader(std::string(300, 'd'), 1)).status, FILE_STATUS_NOTTYPE);
  // A size byte of 0x80 carries the one-byte marker with a value of 0, which ReadHeader refuses; a
  // first byte of 0 gives no size at all.
  EXPECT_EQ(Identify(Id(0x1A45DFA3) + std::string(1, '\x80')).status, FILE_STATUS_NOTTYPE);
  EXPECT_EQ(Identify(Id(0x1A45DFA3) + std::string(1, '\0')).status, FILE_STATUS_NOTTYPE);
}

TEST_F(GenericTest, MatroskaInfoWalkEndsWithTheInfoElement)
{
  // The Info element covers only its date; a title after it in the segment
  // is not the file's.
  const std::string info = Element(0x1549A966, UInt(0x4461, 0, 8));
  const std::string segment = info + Element(0x7BA9, "Outside");
  const TRun r = Identify(EbmlHeader("matroska", 4) + Element(0x18538067, segment));
  EXPECT_EQ(r.field(FILE_METADATA_DATE_INDEX), "2001-01-01T00:00:00Z");
  EXPECT_EQ(r.field(FILE_METADATA_TITLE_INDEX), "");
  EXPECT_FALSE(r.malformed());

  // A child that crosses the Info element's end stops the walk.
  const std::string crossing = Id(0x1549A966) + Size(4) + Id(0x7BA9) + Size(7) + "Outside";
  const TRun c = Identify(EbmlHeader("matroska", 4) + Element(0x18538067, crossing));
  EXPECT_EQ(c.field(FILE_METADATA_TITLE_INDEX), "");
  EXPECT_TRUE(c.malformed());
}

TEST_F(GenericTest, MatroskaOfUnknownSegmentSize)
{
  const std::string segment = InfoElement("Live", 0) + TracksElement();
  // After the 0x01 marker, all seven bytes of value bits are set: an unknown size, so the segment
  // runs to the end of the file and its Info and Tracks are still read.
  const TRun r = Identify(EbmlHeader("matroska", 4) + Id(0x18538067) + "\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF" + segment);
  EXPECT_EQ(r.field(FILE_METADATA_TITLE_INDEX), "Live");
  EXPECT_FALSE(r.malformed());
}

TEST_F(GenericTest, DamagedMatroskaIsMarked)
{
  const std::string header = EbmlHeader("matroska", 4);
  const auto segment = [&](const std::string &body) { return header + Element(0x18538067, body); };
  std::string manyVoids;
  for (int i = 0; i < 100000; ++i)
    manyVoids += Element(0xEC, "");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"unknown title size", segment(Id(0x1549A966) + Size(9) + Id(0x7BA9) + "\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF")},
      {"title past the end", segment(Id(0x1549A966) + Size(20) + Id(0x7BA9) + Size8(1ull << 40) + "abc")},
      {"info past the end", segment(Id(0x1549A966) + Size8(1ull << 50) + Element(0x7BA9, "T"))},
      {"segment past the end", header + Id(0x18538067) + Size8(1ull << 55) + InfoElement("T", 0)},
      {"bad identifier", segment(std::string(1, '\x01') + Size(1) + "x")},
      {"zero sizes then damage", segment(manyVoids + Element(0x1549A966, "") + Id(0x1654AE6B) + Size(200))},
  };
  for (const auto &[name, bytes] : cases) {
    SCOPED_TRACE(name);
    const TRun r = Identify(bytes);
    ASSERT_EQ(r.status, FILE_STATUS_OK);
    EXPECT_TRUE(r.malformed()) << r.description();
  }
  // The intact title before the damage is kept.
  const TRun kept = Identify(segment(InfoElement("Kept", 0) + Id(0x1654AE6B) + Size8(1ull << 40)));
  EXPECT_EQ(kept.field(FILE_METADATA_TITLE_INDEX), "Kept");
  EXPECT_TRUE(kept.malformed());
}

TEST_F(GenericTest, MatroskaTitleIsBounded)
{
  // A 100000-byte title is cut to MAX_TEXT_BYTES.
  const TRun r = Identify(MatroskaFile(std::string(100000, 't') + "\xFF"));
  EXPECT_EQ(r.field(FILE_METADATA_TITLE_INDEX).size(), genutils::MAX_TEXT_BYTES);
  // Bytes that are not UTF-8 do not reach the record as they are.
  EXPECT_TRUE(utf8_islegal(Identify(MatroskaFile("a\xFF" "b")).field(FILE_METADATA_TITLE_INDEX)));
}

// ---- The family ----

TEST_F(GenericTest, FamilyTriesTheMembersInOrderAndRefusesForeignFiles)
{
  // Each fixture is taken by its own member, which also checks the Member enumeration against the
  // table's order.
  EXPECT_EQ(Identify(WaveFile({})).member, RIFF);
  EXPECT_EQ(Identify(IlbmFile()).member, IFF);
  EXPECT_EQ(Identify(OleFile("")).member, OLE2);
  EXPECT_EQ(Identify(AsfFile({})).member, ASF);
  EXPECT_EQ(Identify(MatroskaFile()).member, EBML);
  // Bytes that no member accepts, and an empty file, give no handle at all.
  EXPECT_EQ(generic_open(Write("plain text, no container"), FILE_OPEN_FLAGS_READ), nullptr);
  EXPECT_EQ(generic_open(Write(""), FILE_OPEN_FLAGS_READ), nullptr);
}

// ---- Files made by other programs ----

class GenericRealFileTest : public GenericTest {
protected:
  // Runs a shell command line of the test's own making; false when it fails.
  static bool Make(const std::string &command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }
  // command -v succeeds only when the tool is found on the search path; a test whose tool is
  // missing is skipped, not failed.
  static bool Have(const std::string &tool) { return Make("command -v " + tool); }
};

TEST_F(GenericRealFileTest, SoxWaveAndAiff)
{
  if (!Have("sox"))
    GTEST_SKIP() << "sox is not installed";
  const std::string wav = dir_ + "/tone.wav", aiff = dir_ + "/tone.aiff";
  // A tenth of a second of a 440 Hz tone: mono at 8000 Hz and 16 bits for the WAVE, stereo at
  // 44100 Hz for the AIFF.
  ASSERT_TRUE(Make("sox -n -r 8000 -c 1 -b 16 " + wav + " synth 0.1 sine 440"));
  ASSERT_TRUE(Make("sox -n -r 44100 -c 2 " + aiff + " synth 0.1 sine 440"));
  const TRun w = IdentifyPath(wav);
  EXPECT_EQ(w.description(), "Microsoft Waveform Audio File (WAVE)");
  EXPECT_EQ(w.block<taudioclass>().frequency, 8000);
  EXPECT_EQ(w.block<taudioclass>().channels, 1);
  const TRun a = IdentifyPath(aiff);
  EXPECT_EQ(a.description(), "IFF Audio interchange file format file (AIFF)");
  EXPECT_EQ(a.block<taudioclass>().frequency, 44100);
  EXPECT_EQ(a.block<taudioclass>().channels, 2);
}

TEST_F(GenericRealFileTest, FfmpegAviWmaAndMatroska)
{
  if (!Have("ffmpeg"))
    GTEST_SKIP() << "ffmpeg is not installed";
  const std::string ff = "ffmpeg -nostdin -y -loglevel error ";
  // ffmpeg's lavfi inputs make a 160x120 test picture and a 22050 Hz tone without any input file.
  const std::string video = "-f lavfi -i testsrc=size=160x120:rate=5:duration=0.4 ";
  const std::string audio = "-f lavfi -i sine=frequency=440:sample_rate=22050:duration=0.4 ";
  const std::string avi = dir_ + "/clip.avi", wma = dir_ + "/tone.wma", mkv = dir_ + "/clip.mkv";
  ASSERT_TRUE(Make(ff + video + audio + "-c:v mpeg4 -c:a pcm_s16le -metadata title=Clip " + avi));
  ASSERT_TRUE(Make(ff + audio + "-c:a wmav2 -metadata title=Hello -metadata artist=Singer " + wma));
  ASSERT_TRUE(Make(ff + video + audio + "-c:v mpeg4 -c:a pcm_s16le -metadata title=Movie " + mkv));

  const TRun a = IdentifyPath(avi);
  EXPECT_EQ(a.description(), "Microsoft Audio/Video Interleaved video file (AVI )");
  EXPECT_EQ(a.block<tvideoclass>().image.xresolution, 160);
  EXPECT_EQ(a.block<tvideoclass>().image.yresolution, 120);
  EXPECT_EQ(a.block<tvideoclass>().audio.frequency, 22050);
  EXPECT_EQ(a.field(FILE_METADATA_TITLE_INDEX), "Clip");

  const TRun w = IdentifyPath(wma);
  EXPECT_EQ(w.description(), "Microsoft Advanced Streaming format multimedia file, audio");
  EXPECT_EQ(w.block<taudioclass>().frequency, 22050);
  EXPECT_EQ(w.field(FILE_METADATA_TITLE_INDEX), "Hello");
  EXPECT_EQ(w.field(FILE_METADATA_CREATOR_INDEX), "Singer");

  const TRun m = IdentifyPath(mkv);
  EXPECT_EQ(m.ffid(), "000100139-81-0000MKV");
  EXPECT_FALSE(m.malformed());
  EXPECT_EQ(m.field(FILE_METADATA_TITLE_INDEX), "Movie");
  EXPECT_EQ(m.block<tvideoclass>().image.xresolution, 160);
  EXPECT_EQ(m.block<tvideoclass>().audio.frequency, 22050);

  const std::string webm = dir_ + "/tone.webm";
  // The WebM file is checked only when ffmpeg could write it, since that needs the libopus
  // encoder.
  if (Make(ff + audio + "-c:a libopus -metadata title=Web " + webm)) {
    const TRun web = IdentifyPath(webm);
    EXPECT_EQ(web.ffid(), "000100139-F9-000EBML");
    EXPECT_TRUE(web.description().starts_with("Extensible Binary Meta Language file, webm document type"));
  }
}

}  // namespace
}  // namespace qiv
