/*
 * Tests the image family end to end. Each case writes bytes built by fixture helpers into a fresh
 * temporary directory and runs them through image_open, image_readinfo, image_getinfo,
 * image_getmetadata and image_close, as IdentifyFile does. It then checks which member took the
 * file and the identification strings, image values and metadata it left. A few tests call one
 * driver's routines directly to reach a pass that the family hides. The last two build real files
 * with ImageMagick and Ghostscript and skip when the tool is absent.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "filelib/files/bmp.h"
#include "filelib/files/image.h"
#include "testsupport/imgfixtures.h"
#include "filelib/files/imgutils.h"
#include "filelib/files/jpg.h"
#include "filelib/files/pcx.h"
#include "filelib/files/png.h"
#include "filelib/files/ps.h"
#include "filelib/files/tiff.h"

namespace qiv {
namespace {

using namespace imgfixtures;
using namespace std::string_literals;
using chunkfixtures::TiffBuilder;

// Same order as the family's member table, so a value compares directly with a handle's
// handleridx.
enum Member { PCX, BMP, PNG, PS, JPG, TIFF };

// What one identification through the family left.
struct TRun {
  // The defaults mean that no member took the file: image_open returned null and nothing was read.
  int status = FILE_STATUS_NOTTYPE;
  int member = -1;
  tfileinfo info;
  tmetadata metadata;

  // The casts let the int index constants address the string arrays without sign-conversion
  // warnings.
  const std::string &str(int idx) const { return info.data_string[static_cast<std::size_t>(idx)]; }
  const std::string &md(int idx) const { return metadata.data[static_cast<std::size_t>(idx)]; }
  std::string description() const { return str(FILE_FILEINFO_STRING_COMMENT_INDEX); }
  // Returns a default timageclass when the variant holds another alternative, so a test on a file
  // without image values fails on a field instead of throwing.
  timageclass image() const
  {
    const timageclass *c = std::get_if<timageclass>(&info.data);
    return c ? *c : timageclass{};
  }
};

class ImageTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    // mkdtemp replaces the trailing XXXXXX in place, giving each test its own directory that
    // TearDown can remove whole.
    char templ[] = "/tmp/qivimageXXXXXX";
    dir_ = ::mkdtemp(templ);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The name defaults to "image", so successive calls in one test overwrite the same file; pass a
  // name to keep two files.
  std::string Write(const std::string &bytes, const std::string &name = "image")
  {
    const std::string path = dir_ + "/" + name;
    // Binary mode keeps the NUL and line-end bytes of the fixtures unchanged; the temporary stream
    // closes at the end of the statement, before any reader opens the path.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
  }

  // Through the images' family, as the identification chain does.
  TRun IdentifyFile(const std::string &path)
  {
    TRun run;
    tdhandle h = image_open(path, FILE_OPEN_FLAGS_READ);
    if (h == nullptr)
      return run;
    // handleridx is the table index of the member whose signature test accepted the file.
    run.member = h->handleridx;
    // The readinfo status is kept as the result, while the later calls must each return
    // FILE_STATUS_OK.
    run.status = image_readinfo(h);
    EXPECT_EQ(image_getinfo(h, run.info), FILE_STATUS_OK);
    EXPECT_EQ(image_getmetadata(h, run.metadata), FILE_STATUS_OK);
    EXPECT_EQ(image_close(h), FILE_STATUS_OK);
    return run;
  }
  TRun Identify(const std::string &bytes) { return IdentifyFile(Write(bytes)); }

  std::string dir_;
};

// ---- The family ------------------------------------------------------------

TEST_F(ImageTest, EachFormatIsTakenByItsMemberWithItsIdentification)
{
  // A minimal little-endian TIFF holding a single tag 256 with the value 2.
  TiffBuilder tiff(false);
  tiff.Short(256, {2});
  struct Case {
    const char *name;
    std::string bytes;
    Member member;
    const char *ffid, *mime, *description, *extensions;
    int compression;
    const char *codec;
  };
  const Case cases[] = {
      {"pcx", PcxFile({}), PCX, "000001257-31-0000PCX", "", "PC Paintbrush Bitmap file", "pcx",
       FILE_COMPRESSION_LOSSLESS, "PCX RLE"},
      {"bmp", BmpFile({}), BMP, "000001001-31-0000BMP", "", "Microsoft Windows Bitmap file", "bmp",
       FILE_COMPRESSION_UNKNOWN, ""},
      {"png", imagefixtures::PngFile(imagefixtures::SamplePngChunks()), PNG, "000000001-31-0015948", "image/png",
       "Portable network graphics file", "png", FILE_COMPRESSION_LOSSLESS, ""},
      {"ps", PsLines({"%!PS-Adobe-2.0"}), PS, "000001003-33-00000PS", "", "Adobe postscript file, level 2.0",
       "ps,eps,epsf,ai", FILE_COMPRESSION_NONE, ""},
      {"jpeg", imagefixtures::JpegFile(imagefixtures::SampleJpegParts()), JPG, "000001305-31-000JPEG",
       "image/jpeg", "Joint Photographic Experts Group (JPEG) image file, JFIF stream version 1.01, EXIF stream",
       "jpeg,jpe,jpg", FILE_COMPRESSION_LOSSY, ""},
      {"tiff", FromBytes(tiff.Build()), TIFF, "000001003-31-0000TIF", "image/tiff",
       "Tagged Image File Format (TIFF) image file", "tif,tiff,dng", FILE_COMPRESSION_UNKNOWN, ""},
  };
  // SCOPED_TRACE labels each failure with the case name, since all six formats run inside one
  // test.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const TRun run = Identify(c.bytes);
    EXPECT_EQ(run.status, FILE_STATUS_OK);
    EXPECT_EQ(run.member, c.member);
    EXPECT_EQ(run.str(FILE_FILEINFO_STRING_FFID_INDEX), c.ffid);
    EXPECT_EQ(run.str(FILE_FILEINFO_STRING_MIME_INDEX), c.mime);
    EXPECT_EQ(run.description(), c.description);
    EXPECT_EQ(run.str(FILE_FILEINFO_STRING_FILEEXT_INDEX), c.extensions);
    EXPECT_EQ(run.info.compression, c.compression);
    // Only the PCX case expects a codec name; the others expect an empty one.
    EXPECT_EQ(run.image().codec.str(), c.codec);
  }
}

TEST_F(ImageTest, ForeignAndMissingFilesAreRefused)
{
  // A path that does not exist gives null, not a handle carrying an error status.
  EXPECT_EQ(image_open(dir_ + "/missing", FILE_OPEN_FLAGS_READ), nullptr);
  // Empty input, plain text and two- to four-byte inputs each get null from image_open, so no
  // member's signature test takes them.
  for (const std::string &bytes : {""s, "plain text\n"s, "BM"s, "\x0A\x05"s, "\xFF\xD8"s, "II*\0"s}) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(image_open(Write(bytes), FILE_OPEN_FLAGS_READ), nullptr);
  }
}

TEST_F(ImageTest, QuickPassOnlyTestsTheSignature)
{
  const std::string path = Write(BmpFile({}));
  // bmp_open is called directly so that readinfo can be run with its quick flag, which the family
  // routines do not expose.
  tdhandle h = bmp_open(path, FILE_OPEN_FLAGS_READ);
  ASSERT_NE(h, nullptr);
  // The quick pass succeeds yet leaves the FFID empty and the image data as std::monostate, so it
  // identifies without filling values.
  EXPECT_EQ(bmp_readinfo(h, true), FILE_STATUS_OK);
  EXPECT_TRUE(h->fileinfo.data_string[FILE_FILEINFO_STRING_FFID_INDEX].empty());
  EXPECT_TRUE(std::holds_alternative<std::monostate>(h->fileinfo.data));
  // Removing the file while the handle is open shows that the full pass reads the file again: it
  // now fails with FILE_STATUS_NORESOURCE, while bmp_close still succeeds.
  std::filesystem::remove(path);
  EXPECT_EQ(bmp_readinfo(h, false), FILE_STATUS_NORESOURCE);
  EXPECT_EQ(bmp_close(h), FILE_STATUS_OK);
}

// ---- BMP ----------------------------------------------------------------------

TEST_F(ImageTest, BmpValuesAndCompressionKinds)
{
  // Uncompressed RGB, bit fields and the undefined code 99 all give UNKNOWN; the two RLE codes and
  // PNG give LOSSLESS, and JPEG gives LOSSY.
  const std::pair<std::uint32_t, int> kinds[] = {
      {BMP_CMP_RGB, FILE_COMPRESSION_UNKNOWN},   {BMP_CMP_RLE8, FILE_COMPRESSION_LOSSLESS},
      {BMP_CMP_RLE4, FILE_COMPRESSION_LOSSLESS}, {BMP_CMP_BIT, FILE_COMPRESSION_UNKNOWN},
      {BMP_CMP_JPG, FILE_COMPRESSION_LOSSY},     {BMP_CMP_PNG, FILE_COMPRESSION_LOSSLESS},
      {99, FILE_COMPRESSION_UNKNOWN}};
  for (const auto &[code, kind] : kinds) {
    SCOPED_TRACE(code);
    TBmpLayout l;
    l.compression = code;
    EXPECT_EQ(Identify(BmpFile(l)).info.compression, kind);
  }
  TBmpLayout topdown;
  topdown.width = 640;
  // A negative height marks a top-down bitmap; the expected yresolution is its magnitude, 100.
  topdown.height = -100;
  topdown.bitCount = 8;
  // 11811 pixels per metre × 0.0254 ≈ 299.9994, and the test expects exactly 300.0, so the density
  // is rounded to whole dots per inch; yppm 0 gives -1.0 for unknown.
  topdown.xppm = 11811;
  topdown.yppm = 0;
  const timageclass image = Identify(BmpFile(topdown)).image();
  EXPECT_EQ(image.xresolution, 640);
  EXPECT_EQ(image.yresolution, 100);
  EXPECT_EQ(image.bpp, 8);
  EXPECT_EQ(image.XDensity, 300.0);
  EXPECT_EQ(image.YDensity, -1.0);
  // The default layout's density gives 72.0.
  EXPECT_EQ(Identify(BmpFile({})).image().XDensity, 72.0);
}

TEST_F(ImageTest, BmpHeaderTests)
{
  TBmpLayout core;
  core.structureSize = 12;  // an OS/2 core header
  TBmpLayout reserved;
  reserved.reserved1 = 1;
  TBmpLayout magic;
  magic.magic = "BA";
  // The last input is the default file cut to 53 bytes.
  for (const std::string &bytes : {BmpFile(core), BmpFile(reserved), BmpFile(magic), BmpFile({}).substr(0, 53)}) {
    const std::string path = Write(bytes);
    tdhandle h = bmp_open(path, FILE_OPEN_FLAGS_READ);
    ASSERT_NE(h, nullptr);
    // bmp_open accepts each of these files, so the FILE_STATUS_NOTTYPE refusal comes from the full
    // readinfo pass.
    EXPECT_EQ(bmp_readinfo(h, false), FILE_STATUS_NOTTYPE);
    bmp_close(h);
  }
}

// ---- PCX ----------------------------------------------------------------------

TEST_F(ImageTest, PcxValues)
{
  TPcxLayout l;
  l.xmin = 10;
  // The extents are inclusive: xmax 109 − xmin 10 + 1 = 100 columns, and ymax 49 − 0 + 1 = 50
  // rows.
  l.xmax = 109;
  l.ymin = 0;
  l.ymax = 49;
  const TRun run = Identify(PcxFile(l));
  ASSERT_EQ(run.member, PCX);
  const timageclass image = run.image();
  EXPECT_EQ(image.xresolution, 100);
  EXPECT_EQ(image.yresolution, 50);
  // The default layout gives 24 bits per pixel and densities of 300 and 150.
  EXPECT_EQ(image.bpp, 24);
  EXPECT_EQ(image.XDensity, 300.0);
  EXPECT_EQ(image.YDensity, 150.0);
}

TEST_F(ImageTest, PcxHeaderTests)
{
  // Builds a default PCX header with one field changed by the given lambda.
  auto with = [](auto change) {
    TPcxLayout l;
    change(l);
    return PcxFile(l);
  };
  // The "short" case is the default file cut to 127 bytes.
  const std::pair<const char *, std::string> refused[] = {
      {"version 1", with([](TPcxLayout &l) { l.version = 1; })},
      {"version 6", with([](TPcxLayout &l) { l.version = 6; })},
      {"encoding", with([](TPcxLayout &l) { l.encoding = 0; })},
      {"reserved", with([](TPcxLayout &l) { l.reserved = 1; })},
      {"no width", with([](TPcxLayout &l) { l.xmax = 0; })},
      {"depth 3", with([](TPcxLayout &l) { l.bitsPixel = 3; })},
      {"short", PcxFile({}).substr(0, 127)},
  };
  for (const auto &[name, bytes] : refused) {
    SCOPED_TRACE(name);
    // EXPECT_NE is used because a refused file may be taken by no member at all and give member
    // -1.
    EXPECT_NE(Identify(bytes).member, PCX);
  }
  // Versions 0 and 2 to 5 are all accepted, while 1 and 6 above are refused.
  for (std::uint8_t version : {0, 2, 3, 4, 5})
    EXPECT_EQ(Identify(with([&](TPcxLayout &l) { l.version = version; })).member, PCX);
}

// ---- PNG ----------------------------------------------------------------------

std::string Png(const std::vector<TPngChunk> &extra, std::uint8_t colortype = 2, std::uint8_t depth = 8)
{
  // IHDR holds width 640 and height 480 as big-endian 32-bit values, then the bit depth, the
  // colour type and three zero bytes.
  std::vector<TPngChunk> chunks{
      {"IHDR", BigEndian32(640) + BigEndian32(480) + static_cast<char>(depth) + static_cast<char>(colortype) + "\0\0\0"s}};
  chunks.insert(chunks.end(), extra.begin(), extra.end());
  // IEND goes last, so the extra chunks sit between the header and the end.
  chunks.push_back({"IEND", ""});
  return imagefixtures::PngFile(chunks);
}

std::string ITxt(const std::string &keyword, const std::string &lang, const std::string &text)
{
  // The iTXt body is the keyword, a NUL, compression flag 0, compression method 0, the language
  // tag and a NUL, an empty translated keyword with its NUL, then the text.
  return keyword + "\0\0\0"s + lang + "\0"s + "\0"s + text;
}

TEST_F(ImageTest, PngImageValues)
{
  // At depth 16, colour types 2 and 6 expect 3 × 16 = 48 and types 0, 3 and 4 expect 16; type 5,
  // which PNG does not define, gives -1.
  const std::pair<std::uint8_t, int> depths[] = {{0, 16}, {2, 48}, {3, 16}, {4, 16}, {6, 48}, {5, -1}};
  for (const auto &[colortype, bpp] : depths) {
    SCOPED_TRACE(int{colortype});
    EXPECT_EQ(Identify(Png({}, colortype, 16)).image().bpp, bpp);
  }
  // A pHYs unit of 1 is per metre: 11811 gives 300 dpi as for BMP, and a y value of zero gives
  // -1.0.
  const timageclass image = Identify(Png({{"pHYs", BigEndian32(11811) + BigEndian32(0) + "\x01"s}})).image();
  EXPECT_EQ(image.xresolution, 640);
  EXPECT_EQ(image.yresolution, 480);
  EXPECT_EQ(image.XDensity, 300.0);
  EXPECT_EQ(image.YDensity, -1.0);
  // Dimensions of 2^31 or more are outside the format.
  const std::string huge = imagefixtures::PngFile(
      {{"IHDR", BigEndian32(0x80000000) + BigEndian32(1) + "\x08\x00\x00\x00\x00"s}, {"IEND", ""}});
  // A width of 0x80000000 = 2^31 gives -1 instead of a negative or wrapped value.
  EXPECT_EQ(Identify(huge).image().xresolution, -1);
}

TEST_F(ImageTest, PngTextsGiveTheMetadata)
{
  const TRun run = Identify(Png({
      {"tEXt", "Title\0Caf\xE9\x07 au lait\x0A"s},
      {"tEXt", "Author\0Ann"s},
      {"tEXt", "Copyright\0(c) Ann"s},
      {"tEXt", "Source\0Camera"s},
      {"tEXt", "Disclaimer\0None"s},
      {"tEXt", "Creation Time\0" "2004-05-06T07:08:09Z"s},
      {"tEXt", "Software\0ignored"s},
      {"tIME", BigEndian16(2010) + "\x02\x03\x04\x05\x06"s},
      {"zTXt", "Description\0\0"s + imagefixtures::ZlibStored("compressed")},
  }));
  // The Latin-1 é becomes its UTF-8 pair, and the \x07 and trailing \x0A bytes are gone, leaving a
  // single space.
  EXPECT_EQ(run.md(FILE_METADATA_TITLE_INDEX), "Caf\xC3\xA9 au lait");
  EXPECT_EQ(run.md(FILE_METADATA_CREATOR_INDEX), "Ann");
  EXPECT_EQ(run.md(FILE_METADATA_RIGHTS_INDEX), "(c) Ann");
  EXPECT_EQ(run.md(FILE_METADATA_SOURCE_INDEX), "Camera");
  EXPECT_EQ(run.md(FILE_METADATA_EULA_INDEX), "None");
  // The compressed zTXt Description is not read, so the description stays empty.
  EXPECT_EQ(run.md(FILE_METADATA_DESCRIPTION_INDEX), "");
  // The Creation Time text fills both the date and CTIME; tIME fills MTIME.
  EXPECT_EQ(run.md(FILE_METADATA_DATE_INDEX), "2004-05-06T07:08:09Z");
  EXPECT_EQ(run.str(FILE_FILEINFO_STRING_CTIME_INDEX), "2004-05-06T07:08:09Z");
  // The tIME bytes are a 16-bit year, then month, day, hour, minute and second: here
  // 2010-02-03T04:05:06Z.
  EXPECT_EQ(run.str(FILE_FILEINFO_STRING_MTIME_INDEX), "2010-02-03T04:05:06Z");
}

TEST_F(ImageTest, PngInternationalTitlesFillTheLanguageSlots)
{
  const TRun two = Identify(Png({{"iTXt", ITxt("Title", "x-default", "Stra\xC3\x9F" "e")},
                                 {"iTXt", ITxt("Title", "de-CH", "Gasse")},
                                 {"iTXt", ITxt("Title", "it", "Via")},  // not a supported language
                                 {"iTXt", ITxt("Title", "bad tag!", "dropped")},
                                 {"iTXt", ITxt("Description", "", "plain")}}));
  EXPECT_EQ(two.md(FILE_METADATA_TITLE_INDEX), "Stra\xC3\x9F" "e");
  // x-default gives the main title; de-CH keeps only its primary subtag and lands in the first
  // extra slot as "de=Gasse".
  EXPECT_EQ(two.metadata.title_extra[0], "de=Gasse");
  // The unsupported "it" and the malformed tag "bad tag!" fill no slot, so the second one stays
  // empty.
  EXPECT_EQ(two.metadata.title_extra[1], "");
  EXPECT_EQ(two.md(FILE_METADATA_DESCRIPTION_INDEX), "plain");

  // A single alternative is the title whatever its language.
  const TRun one = Identify(Png({{"iTXt", ITxt("Title", "fr", "Rue")}}));
  EXPECT_EQ(one.md(FILE_METADATA_TITLE_INDEX), "Rue");
  EXPECT_EQ(one.metadata.title_extra[0], "");

  // A compressed entry is not read.
  const TRun compressed = Identify(Png({{"iTXt", "Title\0\x01\0en\0\0"s + imagefixtures::ZlibStored("x")}}));
  EXPECT_EQ(compressed.md(FILE_METADATA_TITLE_INDEX), "");
}

TEST_F(ImageTest, PngCommentIsTheTitleOfLastResortAndModificationTheDate)
{
  const TRun run = Identify(Png({{"tEXt", "Comment\0first"s},
                                 {"tEXt", "Comment\0second"s},
                                 {"tIME", BigEndian16(2010) + "\x02\x03\x04\x05\x06"s}}));
  // Of two Comment texts the later one becomes the title, and with no Creation Time the tIME value
  // becomes the date.
  EXPECT_EQ(run.md(FILE_METADATA_TITLE_INDEX), "second");
  EXPECT_EQ(run.md(FILE_METADATA_DATE_INDEX), "2010-02-03T04:05:06Z");
  // An impossible time gives none.
  EXPECT_EQ(Identify(Png({{"tIME", BigEndian16(2010) + "\x0D\x03\x04\x05\x06"s}}))
                .str(FILE_FILEINFO_STRING_MTIME_INDEX),
            "");
}

TEST_F(ImageTest, PngLongTextsAreCutAndDamageIsMarked)
{
  const std::string big(100000, 'a');
  const TRun run = Identify(Png({{"tEXt", "Title\0"s + big}, {"iTXt", ITxt("Author", "", big)}}));
  // A tEXt text is cut to IMAGE_MAX_TEXT_LENGTH, and an iTXt text of the same 100000 bytes is cut
  // to 65534; neither cut marks the file.
  EXPECT_EQ(run.md(FILE_METADATA_TITLE_INDEX).size(), IMAGE_MAX_TEXT_LENGTH);
  EXPECT_EQ(run.md(FILE_METADATA_CREATOR_INDEX).size(), 65534u);
  EXPECT_EQ(run.description(), "Portable network graphics file");

  std::string damaged = Png({{"tEXt", "Title\0T"s}});
  // IEND takes the last 12 bytes (length, type and CRC), so size − 13 is the last byte of the tEXt
  // chunk's CRC, and flipping one bit spoils it.
  damaged[damaged.size() - 13] ^= 1;  // the CRC of the text chunk
  const TRun marked = Identify(damaged);
  // A bad CRC keeps the status OK and only appends " (MALFORMED)" to the description.
  EXPECT_EQ(marked.status, FILE_STATUS_OK);
  EXPECT_EQ(marked.description(), "Portable network graphics file (MALFORMED)");
}

// ---- PostScript -------------------------------------------------------------------

TEST_F(ImageTest, PostScriptDescriptions)
{
  // "EPSF-" makes the file encapsulated, with its version; a missing or non-numeric level leaves
  // the level out, and "EPSF-" with no number leaves the version out.
  const std::pair<std::string, const char *> cases[] = {
      {"%!PS-Adobe-3.0 EPSF-3.0", "Adobe Encapsulated Postscript file, level 3.0, version 3.0"},
      {"%!PS-Adobe-", "Adobe postscript file"},
      {"%!PS-Adobe-2.1", "Adobe postscript file, level 2.1"},
      {"%!PS-Adobe-3.0 EPSF-2", "Adobe Encapsulated Postscript file, level 3.0, version 2"},
      {"%!PS-Adobe-x.0 EPSF-", "Adobe Encapsulated Postscript file"},
  };
  for (const auto &[magic, description] : cases) {
    SCOPED_TRACE(magic);
    const TRun run = Identify(PsLines({magic, "%%EndComments"}));
    EXPECT_EQ(run.member, PS);
    EXPECT_EQ(run.description(), description);
  }
  // Bare "%!PS", or the magic on the second line instead of the first, is not taken by the PS
  // member.
  EXPECT_NE(Identify(PsLines({"%!PS"})).member, PS);
  EXPECT_NE(Identify(PsLines({"", "%!PS-Adobe-3.0"})).member, PS);
}

TEST_F(ImageTest, PostScriptHeaderComments)
{
  // The lines are separated by a lone \r. The later Title replaces the earlier one and its Latin-1
  // é is converted, while the Title after %%EndComments is ignored.
  const TRun run = Identify(PsLines({"%!PS-Adobe-3.0", "%%Title: First", "%%Creator: x",
                                     "%%Title: Caf\xE9", "%%CreationDate: 2004-05-06T07:08:09Z",
                                     "%%EndComments", "%%Title: after the end"},
                                    "\r"));
  EXPECT_EQ(run.md(FILE_METADATA_TITLE_INDEX), "Caf\xC3\xA9");
  EXPECT_EQ(run.md(FILE_METADATA_DATE_INDEX), "2004-05-06T07:08:09Z");
  EXPECT_EQ(run.str(FILE_FILEINFO_STRING_CTIME_INDEX), "2004-05-06T07:08:09Z");
  // PostScript gives no pixel dimensions, so xresolution is -1.
  EXPECT_EQ(run.image().xresolution, -1);

  // The comments end at the first line that is not one.
  const TRun stop = Identify(PsLines({"%!PS-Adobe-3.0", "% a plain comment", "%%Title: late"}, "\r\n"));
  EXPECT_EQ(stop.md(FILE_METADATA_TITLE_INDEX), "");
  // A title that is already UTF-8 is kept unchanged, and a CreationDate in parentheses is not
  // converted, so the date stays empty.
  const TRun utf8 = Identify(PsLines({"%!PS-Adobe-3.0", "%%Title: Stra\xC3\x9F" "e", "%%CreationDate: (yesterday)"}));
  EXPECT_EQ(utf8.md(FILE_METADATA_TITLE_INDEX), "Stra\xC3\x9F" "e");
  EXPECT_EQ(utf8.md(FILE_METADATA_DATE_INDEX), "");
}

TEST_F(ImageTest, PostScriptLinesAreCutAt254Bytes)
{
  // ReadLine is tested on an in-memory stream, apart from any file.
  TMemoryStream s(0, 0);
  const std::string text = std::string(300, 'x') + "\rA\r\nB\n\r";
  s.Write(text.data(), text.size());
  s.Seek(0);
  // The 300 x's come back as 254 and then the remaining 46; \r, \r\n and \n each end a line.
  EXPECT_EQ(ps::ReadLine(s), std::string(254, 'x'));
  EXPECT_EQ(ps::ReadLine(s), std::string(46, 'x'));
  EXPECT_EQ(ps::ReadLine(s), "A");
  EXPECT_EQ(ps::ReadLine(s), "B");
  // The fifth call returns an empty line with the stream still stOk, and a further call also
  // returns an empty string.
  EXPECT_EQ(ps::ReadLine(s), "");
  EXPECT_EQ(s.Status, stOk);
  EXPECT_EQ(ps::ReadLine(s), "");
}

TEST_F(ImageTest, DosEpsHeader)
{
  const std::string postscript = PsLines({"%!PS-Adobe-3.0 EPSF-3.0", "%%Title: Boxed"});
  // The PostScript is wrapped in a DOS EPS binary header: the description gains "binary", and the
  // comments inside are still read.
  const TRun run = Identify(DosEps(postscript));
  EXPECT_EQ(run.member, PS);
  EXPECT_EQ(run.description(), "Adobe Encapsulated Postscript file, binary, level 3.0, version 3.0");
  EXPECT_EQ(run.md(FILE_METADATA_TITLE_INDEX), "Boxed");
  // An offset whose bytes hold a line end is still read whole.
  const TRun newline = Identify(DosEps(postscript, 0x0A0D, 0x0A0D - 30));
  EXPECT_EQ(newline.member, PS);
  EXPECT_EQ(newline.md(FILE_METADATA_TITLE_INDEX), "Boxed");
  // A section beyond the end makes the file foreign.
  EXPECT_NE(Identify(DosEps(postscript, 100000)).member, PS);
}

// A packet giving a title and rights.
std::string Packet(const std::string &title, const std::string &rights)
{
  // Both properties are x-default rdf:Alt items under one rdf:Description.
  return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
         "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
         "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" + title + "</rdf:li></rdf:Alt></dc:title>"
         "<dc:rights><rdf:Alt><rdf:li xml:lang=\"x-default\">" + rights + "</rdf:li></rdf:Alt></dc:rights>"
         "</rdf:Description></rdf:RDF></x:xmpmeta>";
}

// ---- TIFF ---------------------------------------------------------------------

TEST_F(ImageTest, TiffInBothByteOrders)
{
  // The same tags are written in both byte orders, and the expected values are identical.
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "MM" : "II");
    TiffBuilder b(big);
    // Width written as LONG and height as SHORT are both accepted.
    b.Long(256, {3000});
    b.Short(257, {2000});
    // Three 8-bit samples add up to 24 bits per pixel.
    b.Short(258, {8, 8, 8});
    b.Ascii(269, "Document");
    b.Ascii(270, "Described");
    b.Rational(282, 300, 1);
    b.Rational(283, 300, 1);
    b.Short(296, {2});
    // "2004:05:06 07:08:09" becomes 2004-05-06T07:08:09 with no zone suffix, and it fills both the
    // date and MTIME.
    b.Ascii(306, "2004:05:06 07:08:09");
    b.Ascii(315, "Artist");
    // The Latin-1 host name comes back as UTF-8 in the origin slot.
    b.Ascii(316, "Host\xE9");
    b.Ascii(33432, "(c) Me");
    const TRun run = Identify(FromBytes(b.Build()));
    ASSERT_EQ(run.member, TIFF);
    const timageclass image = run.image();
    EXPECT_EQ(image.xresolution, 3000);
    EXPECT_EQ(image.yresolution, 2000);
    EXPECT_EQ(image.bpp, 24);
    EXPECT_EQ(image.XDensity, 300.0);
    EXPECT_EQ(image.YDensity, 300.0);
    EXPECT_EQ(run.md(FILE_METADATA_TITLE_INDEX), "Document");
    EXPECT_EQ(run.md(FILE_METADATA_DESCRIPTION_INDEX), "Described");
    EXPECT_EQ(run.md(FILE_METADATA_CREATOR_INDEX), "Artist");
    EXPECT_EQ(run.md(FILE_METADATA_ORIGIN_INDEX), "Host\xC3\xA9");
    EXPECT_EQ(run.md(FILE_METADATA_RIGHTS_INDEX), "(c) Me");
    EXPECT_EQ(run.md(FILE_METADATA_SOURCE_INDEX), "");
    EXPECT_EQ(run.md(FILE_METADATA_DATE_INDEX), "2004-05-06T07:08:09");
    EXPECT_EQ(run.str(FILE_FILEINFO_STRING_MTIME_INDEX), "2004-05-06T07:08:09");
    EXPECT_EQ(run.description(), "Tagged Image File Format (TIFF) image file");
  }
}

TEST_F(ImageTest, TiffDensityUnits)
{
  struct Case {
    std::uint16_t unit;
    std::uint32_t num, den;
    double dpi;
  };
  // Unit 2 (inch) gives 300 for 300/1, and unit 3 (centimetre) gives 118 × 2.54 = 299.72. Unit 1
  // and a zero denominator each give -1.0.
  const Case cases[] = {{2, 300, 1, 300.0}, {3, 118, 1, 299.72}, {1, 300, 1, -1.0}, {2, 300, 0, -1.0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.unit);
    TiffBuilder b(false);
    b.Rational(282, c.num, c.den);
    b.Rational(283, 300, 1);
    b.Short(296, {c.unit});
    const timageclass image = Identify(FromBytes(b.Build())).image();
    EXPECT_DOUBLE_EQ(image.XDensity, c.dpi);
  }
  TiffBuilder none(true);
  none.Short(256, {1});
  const timageclass image = Identify(FromBytes(none.Build())).image();
  EXPECT_EQ(image.bpp, 1);  // the default of a file without BitsPerSample
  // With no resolution tags the density is -1.0.
  EXPECT_EQ(image.XDensity, -1.0);
}

TEST_F(ImageTest, TiffUnexpectedTypesAreWarnings)
{
  TiffBuilder b(false);
  b.Short(305, {1});  // Software as SHORT
  b.Ascii(33432, "kept");
  // A tag of an unexpected type marks the file MALFORMED while the file is still identified as
  // TIFF.
  EXPECT_EQ(Identify(FromBytes(b.Build())).description(), "Tagged Image File Format (TIFF) image file (MALFORMED)");

  TiffBuilder wrongdate(false);
  wrongdate.Ascii(306, "2004:05:06");  // too short for its tag
  wrongdate.Long(315, {7});            // Artist as LONG
  const TRun run = Identify(FromBytes(wrongdate.Build()));
  // Both wrong-shaped tags are dropped, leaving the date and creator empty, and the file is
  // marked.
  EXPECT_EQ(run.md(FILE_METADATA_DATE_INDEX), "");
  EXPECT_EQ(run.md(FILE_METADATA_CREATOR_INDEX), "");
  EXPECT_NE(run.description().find("(MALFORMED)"), std::string::npos);
}

TEST_F(ImageTest, DngIsTiffWithoutMime)
{
  TiffBuilder b(true);
  b.Short(256, {10});
  // Tag 50706 with one 4-byte value makes the TIFF member report DNG, empty the MIME type and keep
  // the TIFF FFID.
  b.Raw(50706, 1, 4, 0x01040000);
  const TRun run = Identify(FromBytes(b.Build()));
  EXPECT_EQ(run.member, TIFF);
  EXPECT_EQ(run.description(), "Digital Negative (DNG) image file");
  EXPECT_EQ(run.str(FILE_FILEINFO_STRING_MIME_INDEX), "");
  EXPECT_EQ(run.str(FILE_FILEINFO_STRING_FFID_INDEX), "000001003-31-0000TIF");
}

TEST_F(ImageTest, TiffPacketFillsWhatTheTagsLeave)
{
  TiffBuilder b(true);
  b.Ascii(269, "Document");
  const std::string packet = Packet("Packet title", "Packet rights");
  // Tag 700 of type 1 points at the packet bytes stored with AddData.
  b.Raw(700, 1, static_cast<uint32_t>(packet.size()), b.AddData(chunkfixtures::ToBytes(packet)));
  const TRun run = Identify(FromBytes(b.Build()));
  // The title from tag 269 beats the packet's title, while the rights, which no tag gives, come
  // from the packet.
  EXPECT_EQ(run.md(FILE_METADATA_TITLE_INDEX), "Document");
  EXPECT_EQ(run.md(FILE_METADATA_RIGHTS_INDEX), "Packet rights");
}

TEST_F(ImageTest, TiffTextsAreCut)
{
  TiffBuilder b(false);
  b.Ascii(269, std::string(70000, 't'));
  // The 70000-byte title is cut to IMAGE_MAX_TEXT_LENGTH.
  EXPECT_EQ(Identify(FromBytes(b.Build())).md(FILE_METADATA_TITLE_INDEX).size(), IMAGE_MAX_TEXT_LENGTH);
}

// ---- JPEG ---------------------------------------------------------------------

// An Exif block with the title, creator, unique id and the two dates.
chunkfixtures::Bytes ExifTiff(const std::string &title)
{
  TiffBuilder b(false);
  // The sub-IFD is built first and holds DateTimeOriginal and the unique id; a new IFD then
  // becomes the first one, and tag 34665 points at the sub-IFD.
  const int exif = b.Ifd();
  b.Ascii(36867, "2009:01:02 03:04:05");
  b.Ascii(42016, "0123456789abcdef0123456789abcdef");
  b.First(b.Ifd());
  // An empty title leaves out tag 269, so a test can see what fills the title instead.
  if (!title.empty())
    b.Ascii(269, title);
  b.Ascii(315, "Photographer");
  b.Ascii(306, "2010:02:03 04:05:06");
  b.PointTo(34665, exif);
  return b.Build();
}

TEST_F(ImageTest, JpegPhotoWithJfifExifAndComment)
{
  // JFIF 1.01 at 300 dots per inch, an Exif block without a title, and two comments.
  const TRun run = Identify(imagefixtures::JpegFile(Photo({{JPEG_ID_APP0, Jfif(1, 1, 1, 300, 300)},
                                                          {JPEG_ID_APP1, Exif(ExifTiff(""))},
                                                          {JPEG_ID_COM, "Comment \xE9\0\0"s},
                                                          {JPEG_ID_COM, "second comment"}})));
  ASSERT_EQ(run.member, JPG);
  EXPECT_EQ(run.description(), "Joint Photographic Experts Group (JPEG) image file, JFIF stream version 1.01, EXIF stream");
  EXPECT_EQ(run.str(FILE_FILEINFO_STRING_MIME_INDEX), "image/jpeg");
  EXPECT_EQ(run.info.compression, FILE_COMPRESSION_LOSSY);
  const timageclass image = run.image();
  EXPECT_EQ(image.xresolution, 640);
  EXPECT_EQ(image.yresolution, 480);
  EXPECT_EQ(image.bpp, 24);
  EXPECT_EQ(image.XDensity, 300.0);
  EXPECT_EQ(image.YDensity, 300.0);
  // The first comment gives the title, with its Latin-1 é converted and its trailing NULs dropped.
  EXPECT_EQ(run.md(FILE_METADATA_TITLE_INDEX), "Comment \xC3\xA9");
  EXPECT_EQ(run.md(FILE_METADATA_CREATOR_INDEX), "Photographer");
  EXPECT_EQ(run.md(FILE_METADATA_IDENTIFIER_INDEX), "0123456789abcdef0123456789abcdef");
  // Tag 306 fills the date and MTIME, and 36867 from the Exif sub-IFD fills CTIME.
  EXPECT_EQ(run.md(FILE_METADATA_DATE_INDEX), "2010-02-03T04:05:06");
  EXPECT_EQ(run.str(FILE_FILEINFO_STRING_MTIME_INDEX), "2010-02-03T04:05:06");
  EXPECT_EQ(run.str(FILE_FILEINFO_STRING_CTIME_INDEX), "2009-01-02T03:04:05");
}

TEST_F(ImageTest, JpegPrecedenceOfPacketExifAndComment)
{
  // An Exif block whose own packet comes after its tags.
  const std::string inner = Packet("From Exif packet", "Inner rights");
  TiffBuilder exif(false);
  exif.Ascii(269, "From Exif");
  // This packet is stored as type 7, unlike the type 1 used in the TIFF test.
  exif.Raw(700, 7, static_cast<uint32_t>(inner.size()), exif.AddData(chunkfixtures::ToBytes(inner)));
  const std::string app1 = Exif(exif.Build());
  const TRun all = Identify(imagefixtures::JpegFile(Photo({{JPEG_ID_APP0, Jfif(1, 1, 1, 72, 72)},
                                                          {JPEG_ID_APP1, app1},
                                                          {JPEG_ID_APP1, XmpSegment(Packet("From packet", "Rights"))},
                                                          {JPEG_ID_COM, "From comment"}})));
  // The standalone packet's title and rights beat both the Exif block and the comment.
  EXPECT_EQ(all.md(FILE_METADATA_TITLE_INDEX), "From packet");
  EXPECT_EQ(all.md(FILE_METADATA_RIGHTS_INDEX), "Rights");

  const TRun exifOnly = Identify(imagefixtures::JpegFile(Photo({{JPEG_ID_APP1, app1}, {JPEG_ID_COM, "From comment"}})));
  // Without a standalone packet, the Exif tag gives the title and the Exif block's own packet
  // gives the rights.
  EXPECT_EQ(exifOnly.md(FILE_METADATA_TITLE_INDEX), "From Exif");
  EXPECT_EQ(exifOnly.md(FILE_METADATA_RIGHTS_INDEX), "Inner rights");

  // A packet the XML reader refuses gives nothing.
  const TRun broken = Identify(imagefixtures::JpegFile(
      Photo({{JPEG_ID_APP1, XmpSegment("<x:xmpmeta><rdf:RDF>")}, {JPEG_ID_COM, "From comment"}})));
  // An unclosed packet is refused, so the title falls back to the comment.
  EXPECT_EQ(broken.md(FILE_METADATA_TITLE_INDEX), "From comment");
}

TEST_F(ImageTest, JpegExifTitleBeatsTheComment)
{
  const TRun run = Identify(imagefixtures::JpegFile(
      Photo({{JPEG_ID_APP1, Exif(ExifTiff("From Exif"))}, {JPEG_ID_COM, "From comment"}})));
  EXPECT_EQ(run.md(FILE_METADATA_TITLE_INDEX), "From Exif");
  // Without JFIF there is no MIME type and no compression kind.
  EXPECT_EQ(run.str(FILE_FILEINFO_STRING_MIME_INDEX), "");
  EXPECT_EQ(run.info.compression, FILE_COMPRESSION_UNKNOWN);
  EXPECT_EQ(run.description(), "Joint Photographic Experts Group (JPEG) image file, EXIF stream");
}

TEST_F(ImageTest, JpegFrameKindsAndJfifVariants)
{
  const timageclass progressive =
      Identify(imagefixtures::JpegFile(Photo({{JPEG_ID_APP0, Jfif(1, 2, 0, 1, 1)}}, 640, 480, JPEG_ID_SOF2))).image();
  // A SOF2 frame gives no dimensions and no bpp, and with JFIF units 0 no density either.
  EXPECT_EQ(progressive.xresolution, -1);
  EXPECT_EQ(progressive.bpp, -1);
  EXPECT_EQ(progressive.XDensity, -1.0);

  const TRun version = Identify(imagefixtures::JpegFile(Photo({{JPEG_ID_APP0, Jfif(1, 2, 2, 100, 50)}})));
  EXPECT_EQ(version.description(), "Joint Photographic Experts Group (JPEG) image file, JFIF stream version 1.02");
  // Units 2 are per centimetre: 100 × 2.54 = 254 and 50 × 2.54 = 127.
  EXPECT_DOUBLE_EQ(version.image().XDensity, 254.0);
  EXPECT_DOUBLE_EQ(version.image().YDensity, 127.0);

  const TRun ls = Identify(imagefixtures::JpegFile(Photo({{JPEG_ID_APP0, Jfif(1, 1, 0, 1, 1)}}, 64, 32, JPEG_ID_SOF55)));
  // The frame header comes after the JFIF header and names the kind anew.
  EXPECT_EQ(ls.description(), "Joint Photographic Experts Group lossless (JPEG-LS) image file");
  // SOF55 replaces the description and extension and empties the MIME type, while the FFID stays
  // that of JPEG.
  EXPECT_EQ(ls.str(FILE_FILEINFO_STRING_FILEEXT_INDEX), "jls");
  EXPECT_EQ(ls.str(FILE_FILEINFO_STRING_MIME_INDEX), "");
  EXPECT_EQ(ls.str(FILE_FILEINFO_STRING_FFID_INDEX), "000001305-31-000JPEG");
  EXPECT_EQ(ls.image().xresolution, 64);
}

TEST_F(ImageTest, JpegDamageIsMarked)
{
  std::string cut = imagefixtures::JpegFile(Photo({{JPEG_ID_APP0, Jfif(1, 1, 0, 1, 1)}, {JPEG_ID_COM, "title"}}));
  cut.resize(cut.size() - 2);  // no EOI: the scan runs into the end
  const TRun run = Identify(cut);
  EXPECT_EQ(run.status, FILE_STATUS_OK);
  EXPECT_EQ(run.md(FILE_METADATA_TITLE_INDEX), "title");
  // The cut file keeps status OK and its title, and only its description is marked.
  EXPECT_NE(run.description().find(" (MALFORMED)"), std::string::npos);
  // A broken Exif block is given up without marking the file.
  const TRun exif = Identify(imagefixtures::JpegFile(Photo({{JPEG_ID_APP1, "Exif\0\0MM\0\x2A\xFF\xFF\xFF\xFF"s}})));
  // The description still names the EXIF stream and carries no mark.
  EXPECT_EQ(exif.description(), "Joint Photographic Experts Group (JPEG) image file, EXIF stream");
}

// ---- Files made by ImageMagick and Ghostscript ------------------------------------

// Runs a tool from the test; false when it is missing or fails.
bool RunTool(const std::string &command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

TEST_F(ImageTest, ImageMagickFiles)
{
  // The test is skipped when the convert tool cannot run.
  if (!RunTool("convert -version"))
    GTEST_SKIP() << "ImageMagick is not installed";
  struct Case {
    const char *extension;
    const char *coder;  // the writer, where the extension alone would not force true colour
    Member member;
    const char *description;
    int bpp;
    double density;
    const char *title;
  };
  const Case cases[] = {
      {"pcx", "", PCX, "PC Paintbrush Bitmap file", 24, 300.0, ""},
      {"bmp", "", BMP, "Microsoft Windows Bitmap file", 24, 300.0, ""},
      {"png", "PNG24:", PNG, "Portable network graphics file", 24, 300.0, "Made here"},
      {"jpg", "", JPG, "Joint Photographic Experts Group (JPEG) image file, JFIF stream version 1.01", 24, 300.0,
       "A comment"},
      {"tif", "", TIFF, "Tagged Image File Format (TIFF) image file", 24, 300.0, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.extension);
    const std::string path = dir_ + "/made." + c.extension;
    // A gradient, so that no writer makes a palette image of it.
    ASSERT_TRUE(RunTool("convert -size 64x48 gradient:red-blue -depth 8 -density 300 -units PixelsPerInch "
                        "-set comment 'A comment' -set Title 'Made here' '" + std::string(c.coder) + path + "'"));
    // IdentifyFile reads the tool's output by path, since the extension of that path chose the
    // writer.
    const TRun run = IdentifyFile(path);
    EXPECT_EQ(run.member, c.member);
    EXPECT_EQ(run.description(), c.description);
    const timageclass image = run.image();
    EXPECT_EQ(image.xresolution, 64);
    EXPECT_EQ(image.yresolution, 48);
    EXPECT_EQ(image.bpp, c.bpp);
    EXPECT_EQ(image.XDensity, c.density);
    // Only PNG keeps the Title property and only JPEG gives the comment as title; the other cases
    // expect an empty title.
    EXPECT_EQ(run.md(FILE_METADATA_TITLE_INDEX), c.title);
  }
}

TEST_F(ImageTest, GhostscriptFiles)
{
  if (!RunTool("gs --version"))
    GTEST_SKIP() << "Ghostscript is not installed";
  // The source is plain "%!PS", which the PS member itself does not take; only the tool's output
  // is identified.
  const std::string source = Write("%!PS\n/Helvetica findfont 12 scalefont setfont 10 10 moveto (hi) show showpage\n", "in.ps");
  struct Case {
    const char *device, *name, *description;
  };
  const Case cases[] = {{"eps2write", "made.eps", "Adobe Encapsulated Postscript file, level 3.0, version 3.0"},
                        {"ps2write", "made.ps", "Adobe postscript file, level 3.0"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.device);
    const std::string path = dir_ + "/" + c.name;
    // -dNOPAUSE and -dBATCH run Ghostscript without prompting, and the paths are single-quoted for
    // the shell.
    ASSERT_TRUE(RunTool(std::string("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=") + c.device + " -sOutputFile='" +
                        path + "' '" + source + "'"));
    const TRun run = IdentifyFile(path);
    EXPECT_EQ(run.member, PS);
    // Both devices write level 3.0 headers, and eps2write adds EPSF version 3.0.
    EXPECT_EQ(run.description(), c.description);
  }
}

}  // namespace
}  // namespace qiv
