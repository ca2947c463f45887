/*
 * Tests of the driver skeleton against real files in a temporary folder. Each handle-based test
 * opens a handle on one sample file, then calls one skeleton routine and checks the handle's
 * records or the caller's copy. The tests cover emptying and the existence check in
 * driver_readinfo_begin, and copying gated by the precheck. Further tests cover the marked format
 * description, reader fault detection, whole class-block copies, and tfilehead's "may be" answers.
 */
#include "filelib/files/driverskel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace qiv {
namespace {

class DriverSkelTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    char templ[] = "/tmp/qivdriverskelXXXXXX";
    // mkdtemp replaces the XXXXXX in templ and creates the folder, which TearDown removes with
    // everything in it.
    dir_ = ::mkdtemp(templ);
    file_ = dir_ + "/sample.bin";
    // The file must exist because driver_open refuses a read-mode open of a missing file.
    std::ofstream(file_) << "some bytes";
  }

  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string dir_, file_;
};

// Gives every part of the handle's records a value.
void FillRecords(tdhandle fdh)
{
  fdh->fileinfo.data_string[FILE_FILEINFO_STRING_FFID_INDEX] = "000000001-31-0015948";
  fdh->fileinfo.data_string[FILE_FILEINFO_STRING_COMMENT_INDEX] = "Some file";
  fdh->fileinfo.data_string_deleted[FILE_FILEINFO_STRING_MIME_INDEX] = true;
  fdh->fileinfo.compression = FILE_COMPRESSION_LOSSY;
  taudioclass audio;
  initaudioinfo(audio);
  audio.frequency = 44100;
  fdh->fileinfo.data = audio;
  fdh->metadata.data[FILE_METADATA_TITLE_INDEX] = "Title";
  fdh->metadata.title_extra[0] = "en=Title";
  fdh->metadata.rating = 3;
}

bool RecordsEmpty(const tfilehandle &h)
{
  // Empty means equal to a freshly initialised record, not merely blank strings.
  tfileinfo emptyinfo;
  initfileinfo(emptyinfo);
  return h.fileinfo.data_string == emptyinfo.data_string &&
         h.fileinfo.data_string_deleted == emptyinfo.data_string_deleted &&
         h.fileinfo.compression == FILE_COMPRESSION_UNKNOWN &&
         std::holds_alternative<std::monostate>(h.fileinfo.data) && isemptymetadata(h.metadata);
}

TEST_F(DriverSkelTest, ReadinfoBeginEmptiesRecordsAndChecksTheFile)
{
  enum class Change { None, Removed, Folder };
  struct Case {
    const char *name;
    int fmode;
    Change change;  // done to the file after the handle was opened
    ExistenceTest test;
    int result;
    bool emptied;
  };
  // Handles opened with the write bit are refused by file_readinfo and keep their filled records.
  // Read handles are emptied whether or not the existence test then fails.
  const Case cases[] = {
      {"file of the handle", FILE_OPEN_FLAGS_READ, Change::None, ExistenceTest::Test,
       FILE_STATUS_NOTTYPE, true},
      {"parse harder", FILE_OPEN_FLAGS_READ | FILE_PARSE_HARDER, Change::None, ExistenceTest::Test,
       FILE_STATUS_NOTTYPE, true},
      {"vanished", FILE_OPEN_FLAGS_READ, Change::Removed, ExistenceTest::Test,
       FILE_STATUS_NORESOURCE, true},
      {"now a folder", FILE_OPEN_FLAGS_READ, Change::Folder, ExistenceTest::Test,
       FILE_STATUS_NORESOURCE, true},
      {"vanished, no test", FILE_OPEN_FLAGS_READ, Change::Removed, ExistenceTest::Skip,
       FILE_STATUS_NOTTYPE, true},
      {"write mode", FILE_OPEN_FLAGS_WRITE, Change::None, ExistenceTest::Test,
       FILE_STATUS_UNSUPPORTED_OP, false},
      {"read and write", FILE_OPEN_FLAGS_READ | FILE_OPEN_FLAGS_WRITE, Change::None,
       ExistenceTest::Test, FILE_STATUS_UNSUPPORTED_OP, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The file is rewritten for each case because an earlier case may have removed it or left
    // nothing behind.
    std::ofstream(file_) << "some bytes";
    tdhandle fdh = driver_open(file_, c.fmode);
    ASSERT_NE(fdh, nullptr);
    FillRecords(fdh);
    if (c.change != Change::None)
      std::filesystem::remove(file_);
    // A folder at the same path exists but is not a regular file, so the existence test still
    // reports FILE_STATUS_NORESOURCE.
    if (c.change == Change::Folder)
      std::filesystem::create_directory(file_);
    // The second call starts from records the first call already emptied, and it must give the
    // same result.
    for (bool idonly : {true, false}) {
      EXPECT_EQ(driver_readinfo_begin(fdh, idonly, c.test), c.result);
      EXPECT_EQ(RecordsEmpty(*fdh), c.emptied);
    }
    EXPECT_EQ(driver_close(fdh), FILE_STATUS_OK);
    // In the folder case this removes the empty folder, clearing the path for the next case.
    std::filesystem::remove(file_);
  }
  // A nil handle is refused before anything else.
  EXPECT_EQ(driver_readinfo_begin(nullptr, true), FILE_STATUS_INVALIDFD);
}

TEST_F(DriverSkelTest, GetinfoAndGetmetadataCopyTheRecordsOnlyWhenAllowed)
{
  struct Case {
    int fmode;
    int inforesult;
    int metaresult;
  };
  // The expected codes depend only on the combination of read, write and backup bits. Info and
  // metadata can differ for the same handle.
  const Case cases[] = {
      {FILE_OPEN_FLAGS_READ, 1, 1},
      {FILE_OPEN_FLAGS_READ | FILE_PARSE_HARDER, 1, 1},
      {FILE_OPEN_FLAGS_READ | FILE_OPEN_FLAGS_WRITE, -11, 1},
      {FILE_OPEN_FLAGS_WRITE, -11, -11},
      {FILE_OPEN_FLAGS_WRITE_BACKUP, -11, -11},
      {FILE_OPEN_FLAGS_WRITE | FILE_OPEN_FLAGS_WRITE_BACKUP, -11, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fmode);
    tdhandle fdh = driver_open(file_, c.fmode);
    ASSERT_NE(fdh, nullptr);
    FillRecords(fdh);

    tfileinfo info;
    // The caller's record is prefilled so a refused call can be told apart from a copied one.
    info.data_string[FILE_FILEINFO_STRING_MIME_INDEX] = "caller's";
    EXPECT_EQ(driver_getinfo(fdh, info), c.inforesult);
    if (c.inforesult == FILE_STATUS_OK) {
      EXPECT_EQ(info.data_string, fdh->fileinfo.data_string);
      EXPECT_EQ(info.data_string_deleted, fdh->fileinfo.data_string_deleted);
      EXPECT_EQ(info.compression, FILE_COMPRESSION_LOSSY);
      ASSERT_TRUE(std::holds_alternative<taudioclass>(info.data));
      EXPECT_EQ(std::get<taudioclass>(info.data).frequency, 44100);
    } else {
      EXPECT_EQ(info.data_string[FILE_FILEINFO_STRING_MIME_INDEX], "caller's");
      EXPECT_TRUE(info.data_string[FILE_FILEINFO_STRING_FFID_INDEX].empty());
    }

    tmetadata metadata;
    metadata.data[FILE_METADATA_CREATOR_INDEX] = "caller's";
    EXPECT_EQ(driver_getmetadata(fdh, metadata), c.metaresult);
    if (c.metaresult == FILE_STATUS_OK) {
      EXPECT_EQ(metadata.data, fdh->metadata.data);
      EXPECT_EQ(metadata.title_extra, fdh->metadata.title_extra);
      EXPECT_EQ(metadata.rating, 3);
    } else {
      EXPECT_EQ(metadata.data[FILE_METADATA_CREATOR_INDEX], "caller's");
      EXPECT_TRUE(metadata.data[FILE_METADATA_TITLE_INDEX].empty());
    }
    EXPECT_EQ(driver_close(fdh), FILE_STATUS_OK);
  }
  tfileinfo info;
  tmetadata metadata;
  EXPECT_EQ(driver_getinfo(nullptr, info), FILE_STATUS_INVALIDFD);
  EXPECT_EQ(driver_getmetadata(nullptr, metadata), FILE_STATUS_INVALIDFD);
}

TEST_F(DriverSkelTest, SetformatFillsTheIdentificationAndMarksMalformedFiles)
{
  struct Case {
    const char *mime;
    const char *description;
    bool malformed;
    const char *stored;
  };
  // The description is kept verbatim before the suffix: a trailing space yields two spaces. Empty
  // strings are stored as empty.
  const Case cases[] = {
      {"image/png", "Portable network graphics file", false, "Portable network graphics file"},
      {"image/png", "Portable network graphics file", true,
       "Portable network graphics file (MALFORMED)"},
      {"", "Macromedia Flash animation ", true, "Macromedia Flash animation  (MALFORMED)"},
      {"", "", false, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.stored);
    tdhandle fdh = driver_open(file_, FILE_OPEN_FLAGS_READ);
    ASSERT_NE(fdh, nullptr);
    // The identifier and extensions stay the same in every case, so only the MIME type and
    // description vary.
    driver_setformat(fdh, "000001259-81-0000SWF", c.mime, c.description, "swf,spl", c.malformed);
    const auto &strings = fdh->fileinfo.data_string;
    EXPECT_EQ(strings[FILE_FILEINFO_STRING_FFID_INDEX], "000001259-81-0000SWF");
    EXPECT_EQ(strings[FILE_FILEINFO_STRING_MIME_INDEX], c.mime);
    EXPECT_EQ(strings[FILE_FILEINFO_STRING_COMMENT_INDEX], c.stored);
    EXPECT_EQ(strings[FILE_FILEINFO_STRING_FILEEXT_INDEX], "swf,spl");
    EXPECT_EQ(driver_close(fdh), FILE_STATUS_OK);
  }
}

TEST(ReaderFoundFaults, AnyRecordedErrorOrWarningCounts)
{
  struct Case {
    const char *name;
    uint16_t severity;  // 0: nothing recorded
    int32_t code;
    bool faults;
  };
  const Case cases[] = {
      {"clean walk", 0, ok, false},
      {"warning", SEVERITY_WARNING, BlockExtraData, true},
      {"error", SEVERITY_ERROR, BlockCorrupt, true},
      {"fatal error", SEVERITY_FATAL_ERROR, BlockIOError, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The reader has no stream and is never walked. Only codes recorded through Error can make it
    // report faults.
    TBlockReader reader(nullptr, true);
    // Any severity counts, from a warning up to a fatal error.
    if (c.severity != 0)
      reader.Error(c.severity, c.code, "");
    EXPECT_EQ(ReaderFoundFaults(reader), c.faults);
  }
}

TEST_F(DriverSkelTest, ClassBlockIsCopiedWhole)
{
  tdhandle fdh = driver_open(file_, FILE_OPEN_FLAGS_READ);
  ASSERT_NE(fdh, nullptr);
  tvideoclass video;
  initvideoinfo(video);
  video.image.xresolution = 550;
  video.image.yresolution = 400;
  video.audio.codec = "MP3";
  driver_setclassblock(fdh, video);
  // Changing the local block after the call must not reach the handle.
  video.image.xresolution = 1;  // the handle holds its own copy
  ASSERT_TRUE(std::holds_alternative<tvideoclass>(fdh->fileinfo.data));
  const tvideoclass &stored = std::get<tvideoclass>(fdh->fileinfo.data);
  EXPECT_EQ(stored.image.xresolution, 550);
  EXPECT_EQ(stored.image.yresolution, 400);
  // Fields left alone keep the values initvideoinfo set, because the block is copied whole rather
  // than field by field.
  EXPECT_EQ(stored.image.bpp, -1);
  EXPECT_EQ(stored.image.XDensity, -1.0);
  EXPECT_EQ(stored.audio.frequency, -1);
  EXPECT_EQ(stored.audio.codec.view(), "MP3");

  tcodeclass code;
  initcodeinfo(code);
  code.os = (FILE_OS_DOS << FILE_SHIFT_OS) | FILE_CPU_80X86;
  // Storing a second block replaces the first one: the variant then holds only the code class.
  driver_setclassblock(fdh, code);
  ASSERT_TRUE(std::holds_alternative<tcodeclass>(fdh->fileinfo.data));
  EXPECT_EQ(std::get<tcodeclass>(fdh->fileinfo.data).os, 65537u);
  EXPECT_EQ(driver_close(fdh), FILE_STATUS_OK);
}

TEST(FileHead, AnswersMayBeWhereItsBytesEndTooSoon)
{
  const std::string bytes = "%PDF-1.4 <html>";
  // The head holds the first held bytes of the string and claims the file has size bytes. held
  // must not exceed the string's 15 bytes.
  auto head = [&](std::size_t held, std::int64_t size) {
    return tfilehead{{reinterpret_cast<const std::uint8_t *>(bytes.data()), held}, size};
  };
  // The whole file is held.
  EXPECT_TRUE(head(15, 15).StartsWith("%PDF-"));
  EXPECT_FALSE(head(15, 15).StartsWith("%PDF-2"));
  EXPECT_FALSE(head(3, 3).StartsWith("%PDF-"));  // a file shorter than the signature
  // An empty signature is covered even by an empty file and matches trivially.
  EXPECT_TRUE(head(0, 0).StartsWith(""));
  EXPECT_TRUE(head(15, 15).Contains("<html>", 100));
  EXPECT_FALSE(head(15, 15).Contains("<html>", 14));  // not whole within 14 bytes
  EXPECT_FALSE(head(15, 15).Contains("<body>", 100));
  // Only the start of a larger file is held.
  EXPECT_TRUE(head(3, 1000).StartsWith("%PDF-"));  // too few bytes to tell
  EXPECT_FALSE(head(3, 1000).StartsWith("%PS"));   // the held bytes already differ
  // Covers(100) is false because only 15 of the first 100 bytes are held, so the answer is "may
  // be".
  EXPECT_TRUE(head(15, 1000).Contains("<body>", 100));
  // Within 15 bytes everything is held, so a missing "<body>" is a definite no.
  EXPECT_FALSE(head(15, 1000).Contains("<body>", 15));
  EXPECT_TRUE(head(15, 1000).Covers(15));
  EXPECT_FALSE(head(15, 1000).Covers(16));
}

}  // namespace
}  // namespace qiv
