/*
 * Tests the gzip driver, both directly and through the archive family. Members are built in memory
 * with a chosen set of optional fields, and one case uses a file made by the gzip tool. The cases
 * cover a title taken from the comment, optional fields that are cut short or missing, refused
 * headers, the ID-only read, the length cap on the title, and a file that vanishes after it was
 * opened.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "filelib/files/arcgzip.h"
#include "filelib/files/archive.h"
#include "filelib/files/drvfixtures_test.h"
#include "filelib/files/drvtext.h"

namespace qiv {
namespace {

using namespace drvfixtures;
using namespace arcgzip;
using namespace std::string_literals;

// The handler table in the order init, done, open, close, getinfo, getmetadata, readinfo. Run
// drives the driver through this table, while Identify goes through the ARCHIVE family.
const tfilehandlers GZIP_DRIVER{gzip_init,    gzip_done,        gzip_open,    gzip_close,
                                gzip_getinfo, gzip_getmetadata, gzip_readinfo};
const TFamily ARCHIVE{archive_open, archive_readinfo, archive_getinfo, archive_getmetadata, archive_close};

// A member header with the optional fields the flags announce, then a few
// bytes standing for the compressed data.
std::string Gzip(std::uint8_t flags, const std::string &extra = "", const std::string &name = "",
                 const std::string &comment = "", std::uint8_t method = CM_DEFLATE)
{
  // Magic, method, flags, mtime bytes 10 20 30 40, extra flags 0, and OS byte 3.
  std::string s = {'\x1F', '\x8B', static_cast<char>(method), static_cast<char>(flags),
                   '\x10', '\x20', '\x30', '\x40', '\0', '\x03'};
  if (flags & FLG_EXTRA_FIELD)
    s += std::string{static_cast<char>(extra.size() & 0xFF), static_cast<char>(extra.size() >> 8)} + extra;
  if (flags & FLG_ORIG_NAME)
    s += name + std::string(1, '\0');
  if (flags & FLG_COMMENT)
    s += comment + std::string(1, '\0');
  // These trailing bytes are never read by the driver.
  return s + "\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00"s;
}

class GzipTest : public DriverTest {};

TEST_F(GzipTest, IdentifiesAnArchiveAndTakesItsCommentAsTitle)
{
  const TRun run = Identify(ARCHIVE, Gzip(FLG_ORIG_NAME | FLG_COMMENT, "", "notes.txt", "Caf\xE9 list"));
  EXPECT_EQ(run.status, FILE_STATUS_OK);
  EXPECT_EQ(run.member, 0);
  EXPECT_EQ(run.fileinfo(FILE_FILEINFO_STRING_FFID_INDEX), "000000002-50-0001952");
  EXPECT_EQ(run.fileinfo(FILE_FILEINFO_STRING_FILEEXT_INDEX), "gz");
  EXPECT_EQ(run.description(), "Gzip archive file");
  EXPECT_EQ(run.fileinfo(FILE_FILEINFO_STRING_MIME_INDEX), "");
  EXPECT_EQ(run.info.compression, FILE_COMPRESSION_LOSSLESS);
  // No format-specific data is filled in for gzip.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(run.info.data));
  EXPECT_EQ(run.field(FILE_METADATA_TITLE_INDEX), "Caf\u00E9 list");
}

TEST_F(GzipTest, OptionalFieldsDecideTheTitle)
{
  struct Case {
    const char *what;
    std::string bytes;
    const char *title;
  };
  const std::string comment = "the comment";
  // Every case stays FILE_STATUS_OK. Only the title changes. The extra field in the third case
  // holds a zero byte that must not end anything, because it is skipped by its length.
  const Case cases[] = {
      {"no optional field", Gzip(0), ""},
      {"comment after an extra field that looks like text",
       Gzip(FLG_EXTRA_FIELD | FLG_COMMENT, "not the comment", "", comment), "the comment"},
      {"all three fields", Gzip(FLG_EXTRA_FIELD | FLG_ORIG_NAME | FLG_COMMENT, "AB\x02\x00xy", "n", comment),
       "the comment"},
      {"empty comment", Gzip(FLG_COMMENT, "", "", ""), ""},
      {"name only", Gzip(FLG_ORIG_NAME, "", "name.txt"), ""},
      {"comment cut by the end of the file",
       std::string("\x1F\x8B\x08\x10\0\0\0\0\0\x03", 10) + "no terminator", ""},
      {"name cut by the end of the file",
       std::string("\x1F\x8B\x08\x18\0\0\0\0\0\x03", 10) + "name", ""},
      {"extra field longer than the file",
       std::string("\x1F\x8B\x08\x14\0\0\0\0\0\x03\xFF\xFF", 12) + "abc\0comment\0"s, ""},
      {"extra length cut short", std::string("\x1F\x8B\x08\x14\0\0\0\0\0\x03\x05", 11), ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const TRun run = Run(GZIP_DRIVER, c.bytes);
    EXPECT_EQ(run.status, FILE_STATUS_OK);
    EXPECT_EQ(run.description(), "Gzip archive file");
    EXPECT_EQ(run.field(FILE_METADATA_TITLE_INDEX), c.title);
  }
}

TEST_F(GzipTest, ForeignFilesAreRefused)
{
  struct Case {
    const char *what;
    std::string bytes;
  };
  const Case cases[] = {
      {"empty", ""},
      {"nine bytes", std::string("\x1F\x8B\x08\0\0\0\0\0\0", 9)},
      {"other magic", std::string("\x1F\x9D\x08\0\0\0\0\0\0\x03", 10)},
      {"compression method 5", Gzip(0, "", "", "", 5)},
      {"compression method 9", Gzip(0, "", "", "", 9)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Run(GZIP_DRIVER, c.bytes).status, FILE_STATUS_NOTTYPE);
    // The family reaches the same verdict as the driver alone.
    EXPECT_EQ(Identify(ARCHIVE, c.bytes).status, FILE_STATUS_NOTTYPE);  // the family refuses it
  }
}

TEST_F(GzipTest, EveryKnownMethodIsGzip)
{
  for (std::uint8_t method : {CM_STORED, CM_COMPRESSED, CM_PACKED, CM_LZHED, CM_DEFLATE}) {
    SCOPED_TRACE(method);
    EXPECT_EQ(Run(GZIP_DRIVER, Gzip(0, "", "", "", method)).status, FILE_STATUS_OK);
  }
}

TEST_F(GzipTest, QuickReadOnlyTestsTheSignature)
{
  // The last argument asks for an ID-only read. The format records stay empty, even though the
  // comment is present.
  const TRun run = Run(GZIP_DRIVER, Gzip(FLG_COMMENT, "", "", "title"), true);
  EXPECT_EQ(run.status, FILE_STATUS_OK);
  EXPECT_EQ(run.description(), "");
  EXPECT_EQ(run.field(FILE_METADATA_TITLE_INDEX), "");
}

TEST_F(GzipTest, ALongCommentIsCutAtACharacterBoundary)
{
  // One ASCII letter, then two-byte characters: the cap falls inside one.
  std::string comment = "a";
  // Each E9 byte becomes two bytes in UTF-8, so the title is capped well inside the comment.
  comment.append(40000, '\xE9');
  const std::string title = Run(GZIP_DRIVER, Gzip(FLG_COMMENT, "", "", comment)).field(FILE_METADATA_TITLE_INDEX);
  EXPECT_EQ(title.size(), DRIVER_MAX_TEXT - 1);
  // The last two bytes must form a whole é, so no half character survives the cut.
  EXPECT_EQ(title.substr(title.size() - 2), "\u00E9");
}

TEST_F(GzipTest, ReadsAnArchiveMadeByGzip)
{
  if (!HaveTool("gzip"))
    GTEST_SKIP() << "gzip not installed";
  const std::string path = Write("some text to pack\n", "packed.txt");
  // -N stores the original file name. -f lets gzip overwrite an existing .gz file.
  ASSERT_EQ(std::system(("gzip -N -f '" + path + "'").c_str()), 0);
  const TRun run = IdentifyFile(ARCHIVE, path + ".gz");
  EXPECT_EQ(run.status, FILE_STATUS_OK);
  EXPECT_EQ(run.fileinfo(FILE_FILEINFO_STRING_FFID_INDEX), "000000002-50-0001952");
  EXPECT_EQ(run.description(), "Gzip archive file");
  EXPECT_EQ(run.field(FILE_METADATA_TITLE_INDEX), "");  // gzip stores the name, never a comment
}

TEST_F(GzipTest, AMissingFileIsNoResource)
{
  const std::string path = Write(Gzip(0));
  tdhandle h = gzip_open(path, FILE_OPEN_FLAGS_READ);
  ASSERT_NE(h, nullptr);
  // The file is removed after the handle is opened. Reading then reports FILE_STATUS_NORESOURCE,
  // and closing the handle still succeeds.
  std::filesystem::remove(path);
  EXPECT_EQ(gzip_readinfo(h, false), FILE_STATUS_NORESOURCE);
  EXPECT_EQ(gzip_close(h), FILE_STATUS_OK);
}

}  // namespace
}  // namespace qiv
