#include <gtest/gtest.h>

#include <string>

#include "filelib/files/audiofixtures_test.h"
#include "filelib/files/id3.h"
#include "filelib/files/imgfixtures_test.h"
#include "filelib/files/jpg.h"
#include "qiv/common/save.h"

namespace qiv {
namespace {

const char *const JPEG_FFID = "000001305-31-000JPEG";
const char *const MP3_FFID = "000000001-22-0011172";

tmetadata Record()
{
  tmetadata md;
  md.data[FILE_METADATA_TITLE_INDEX] = "Title";
  md.data[FILE_METADATA_CREATOR_INDEX] = "Creator";
  md.data[FILE_METADATA_DATE_INDEX] = "2004";
  md.data[FILE_METADATA_IDENTIFIER_INDEX] = "ID-1";
  md.data[FILE_METADATA_ORIGIN_INDEX] = "http://example.org/photos";
  md.data[FILE_METADATA_SUBJECT_INDEX] = "Subject";
  md.data[FILE_METADATA_GENRE_INDEX] = "Genre";
  md.data[FILE_METADATA_SOURCE_INDEX] = "Source";
  md.data[FILE_METADATA_DESCRIPTION_INDEX] = "Description";
  md.data[FILE_METADATA_RIGHTS_INDEX] = "not a term";
  return md;
}

std::string JpegBytes()
{
  using namespace imgfixtures;
  return imagefixtures::JpegFile(Photo({{JPEG_ID_APP0, Jfif(1, 1, 0, 1, 1)}, {JPEG_ID_COM, "old"}}));
}

std::string Mp3Bytes()
{
  using namespace audiofixtures;
  return ID3Tag(3, ID3Text(3, "TIT2", "Old title")) + CbrRun(40);
}

tmetadata ReadJpeg(const std::string &path)
{
  tdhandle h = jpg_open(path, FILE_OPEN_FLAGS_READ);
  EXPECT_EQ(jpg_readinfo(h, false), FILE_STATUS_OK);
  tmetadata md = h->metadata;
  jpg_close(h);
  return md;
}

TEST(Save, TableOfWritableFormats)
{
  EXPECT_EQ(ResourceFFID[0], JPEG_FFID);
  EXPECT_EQ(ResourceFFID[1], MP3_FFID);
  EXPECT_EQ(ResourceHooks[1]._setsubject, nullptr);
  EXPECT_EQ(ResourceHooks[1]._setdescription, nullptr);
  EXPECT_EQ(allmetadata.to_ulong(), 0x17Fu);
  EXPECT_FALSE(allmetadata[term_source]);
}

TEST(Save, SupportedFormatsGiveTheirLimits)
{
  tcapabilities caps;
  EXPECT_TRUE(save_supported(MP3_FFID, caps));
  EXPECT_EQ(caps.write_metadata[FILE_METADATA_TITLE_INDEX], 126);
  EXPECT_EQ(caps.write_metadata[FILE_METADATA_DATE_INDEX], 4);
  EXPECT_EQ(caps.write_metadata[FILE_METADATA_SUBJECT_INDEX], FILE_CAPABILITIES_UNSUPPORTED);

  EXPECT_TRUE(save_supported(JPEG_FFID, caps));
  EXPECT_EQ(caps.write_metadata[FILE_METADATA_TITLE_INDEX], 255);
  EXPECT_EQ(caps.write_metadata[FILE_METADATA_DESCRIPTION_INDEX], 4095);
  EXPECT_EQ(caps.fileinfo_ffid, JPEG_FFID);

  for (const char *other : {"000001305-31-000jpeg", "000001003-31-0000TIF", "", "000001305-31-000JPEG "}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(save_supported(other, caps));
    for (int idx = 1; idx <= FILE_MAX_METADATA_ELEMENTS; ++idx) {
      EXPECT_EQ(caps.write_metadata[static_cast<std::size_t>(idx)], FILE_CAPABILITIES_UNSUPPORTED);
      EXPECT_EQ(caps.read_metadata[static_cast<std::size_t>(idx)], FILE_CAPABILITIES_UNSUPPORTED);
    }
    EXPECT_EQ(caps.fileinfo_ffid, "");
  }
}

TEST(Save, JpegTakesTheChosenFields)
{
  audiofixtures::TempFolder folder;
  const std::string original = JpegBytes();
  const std::string path = folder.Write("photo.jpg", original);
  ASSERT_EQ(save_info(path, JPEG_FFID, Record(), allmetadata, true), FILE_STATUS_OK);
  EXPECT_EQ(audiofixtures::TempFolder::Read(path + ".ba1"), original);
  const tmetadata md = ReadJpeg(path);
  for (int idx : {FILE_METADATA_TITLE_INDEX, FILE_METADATA_CREATOR_INDEX, FILE_METADATA_DATE_INDEX,
                  FILE_METADATA_IDENTIFIER_INDEX, FILE_METADATA_ORIGIN_INDEX, FILE_METADATA_SUBJECT_INDEX,
                  FILE_METADATA_GENRE_INDEX, FILE_METADATA_DESCRIPTION_INDEX})
    EXPECT_EQ(md.data[static_cast<std::size_t>(idx)], Record().data[static_cast<std::size_t>(idx)]) << idx;
  EXPECT_EQ(md.data[FILE_METADATA_SOURCE_INDEX], "");  // not among the terms passed
  EXPECT_EQ(md.data[FILE_METADATA_RIGHTS_INDEX], "");  // no term writes it

  // The editor's set leaves the type (and the source); the source alone is
  // a term of its own.
  tmetadata second = Record();
  second.data[FILE_METADATA_TITLE_INDEX] = "Second";
  second.data[FILE_METADATA_GENRE_INDEX] = "Other";
  ASSERT_EQ(save_info(path, JPEG_FFID, second, tupdateterms{0x13F}, false), FILE_STATUS_OK);
  EXPECT_EQ(ReadJpeg(path).data[FILE_METADATA_TITLE_INDEX], "Second");
  EXPECT_EQ(ReadJpeg(path).data[FILE_METADATA_GENRE_INDEX], "Genre");
  ASSERT_EQ(save_info(path, JPEG_FFID, Record(), tupdateterms{}.set(term_source), false), FILE_STATUS_OK);
  EXPECT_EQ(ReadJpeg(path).data[FILE_METADATA_SOURCE_INDEX], "Source");
}

TEST(Save, Mp3TakesWhatItsDriverWrites)
{
  audiofixtures::TempFolder folder;
  const std::string path = folder.Write("song.mp3", Mp3Bytes());
  tupdateterms terms;
  terms.set(term_title).set(term_subject).set(term_description).set(term_origin);
  ASSERT_EQ(save_info(path, MP3_FFID, Record(), terms, false), FILE_STATUS_OK);
  const audiofixtures::TRead read = audiofixtures::ReadWith(id3_open, id3_readinfo, id3_close, path);
  EXPECT_EQ(read.field(FILE_METADATA_TITLE_INDEX), "Title");
  EXPECT_EQ(read.field(FILE_METADATA_SUBJECT_INDEX), "");
  EXPECT_EQ(read.field(FILE_METADATA_DESCRIPTION_INDEX), "");
  EXPECT_EQ(read.field(FILE_METADATA_ORIGIN_INDEX), "");

  // Fields the format refuses alone leave an empty record: nothing is written.
  const std::string before = audiofixtures::TempFolder::Read(path);
  terms.reset();
  terms.set(term_subject).set(term_origin);
  EXPECT_EQ(save_info(path, MP3_FFID, Record(), terms, false), FILE_STATUS_OK);
  EXPECT_EQ(audiofixtures::TempFolder::Read(path), before);
}

TEST(Save, FailuresAreReportedAndLeaveTheFile)
{
  audiofixtures::TempFolder folder;
  const std::string jpeg = JpegBytes();
  const std::string path = folder.Write("photo.jpg", jpeg);
  EXPECT_EQ(save_info(path, "000001003-31-0000TIF", Record(), allmetadata, false), FILE_STATUS_UNSUPPORTED);
  EXPECT_EQ(save_info(path, "000001305-31-000jpeg", Record(), allmetadata, false), FILE_STATUS_UNSUPPORTED);
  // The close's answer: a file that is no JPEG file cannot be rewritten.
  const std::string other = folder.Write("fake.jpg", "GIF89a");
  EXPECT_EQ(save_info(other, JPEG_FFID, Record(), allmetadata, false), FILE_STATUS_UPDATE_DENIED);
  EXPECT_EQ(audiofixtures::TempFolder::Read(other), "GIF89a");
  EXPECT_EQ(save_info(folder.dir + "/missing.jpg", JPEG_FFID, Record(), allmetadata, false),
            FILE_STATUS_UPDATE_DENIED);
  EXPECT_EQ(audiofixtures::TempFolder::Read(path), jpeg);
}

}  // namespace
}  // namespace qiv
