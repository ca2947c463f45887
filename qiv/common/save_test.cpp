#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "testsupport/audiofixtures.h"
#include "testsupport/exiftool.h"
#include "filelib/files/id3.h"
#include "testsupport/imgfixtures.h"
#include "filelib/files/jpg.h"
#include "filelib/metadata/propsntfs.h"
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

// The whole frame (header and data) id of the version 2.3 tag at the start
// of file; empty when the tag holds none.
std::string Frame23(const std::string &file, const std::string &id)
{
  if (file.size() < 10 || file.compare(0, 3, "ID3") != 0 || file[3] != 3)
    return {};
  auto byte = [&](std::size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(file[i])); };
  const std::size_t end = std::min<std::size_t>(
      file.size(), 10 + (byte(6) << 21 | byte(7) << 14 | byte(8) << 7 | byte(9)));
  for (std::size_t pos = 10; pos + 10 <= end && file[pos] != 0;) {
    const std::size_t size = byte(pos + 4) << 24 | byte(pos + 5) << 16 | byte(pos + 6) << 8 | byte(pos + 7);
    if (file.compare(pos, 4, id) == 0)
      return file.substr(pos, 10 + size);
    pos += 10 + size;
  }
  return {};
}

// A file made by lame, saved as the explorer and the editor save it: every
// field as shown, one of them changed. A field that did not change keeps its
// frames (the day and time of a version 2.3 tag's date among them), and no
// file but the one saved changes, a file of the user's named like a
// temporary file included.
TEST(Save, UnchangedFieldsOfARealMp3KeepTheirFrames)
{
  if (!audiofixtures::OnPath("lame"))
    GTEST_SKIP() << "lame is not installed";
  struct Case {
    const char *name;
    const char *date;
    bool dateFramesKept;
  };
  const Case cases[] = {
      {"date unchanged", "2004", true},
      {"date changed", "2005", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    audiofixtures::TempFolder folder;
    const std::string wav = folder.Write("tone.wav", audiofixtures::Wave(44100));
    const std::string path = folder.dir + "/tone.mp3";
    ASSERT_TRUE(audiofixtures::RunTool("lame", {"--quiet", "--id3v2-only", "--tt", "Old", "--ta", "Maker", "--ty",
                                                "2004", "--tv", "TDAT=1505", "--tv", "TIME=1230", wav, path}));
    folder.Write("tone.mp3.bak", "the user's own copy");
    const std::string before = audiofixtures::TempFolder::Read(path);
    ASSERT_NE(Frame23(before, "TDAT"), "");
    ASSERT_NE(Frame23(before, "TIME"), "");

    // The record as identification shows it, the title edited.
    tdhandle h = id3_open(path, FILE_OPEN_FLAGS_READ);
    ASSERT_EQ(id3_readinfo(h), FILE_STATUS_OK);
    tmetadata md = h->metadata;
    id3_close(h);
    ASSERT_EQ(md.data[FILE_METADATA_DATE_INDEX], "2004");
    md.data[FILE_METADATA_TITLE_INDEX] = "New";
    md.data[FILE_METADATA_DATE_INDEX] = c.date;
    ASSERT_EQ(save_info(path, MP3_FFID, md, allmetadata, false), FILE_STATUS_OK);

    const std::string after = audiofixtures::TempFolder::Read(path);
    EXPECT_EQ(Frame23(after, "TIT2"), std::string("TIT2\0\0\0\x04\0\0\0New", 14));
    EXPECT_EQ(Frame23(after, "TPE1"), Frame23(before, "TPE1"));  // unchanged: as lame wrote it
    for (const char *id : {"TYER", "TDAT", "TIME"}) {
      const std::string changed =
          std::string(id) == "TYER" ? std::string("TYER\0\0\0\x05\0\0\0" "2005", 15) : std::string();
      EXPECT_EQ(Frame23(after, id), c.dateFramesKept ? Frame23(before, id) : changed) << id;
    }
    EXPECT_EQ(audiofixtures::TempFolder::Read(path + ".bak"), "the user's own copy");
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"tone.mp3", "tone.mp3.bak", "tone.wav"}));
  }
}

// The audio of an MP3 file: the bytes after a version 2 tag and before a
// version 1 tag.
std::string AudioBytes(const std::string &file)
{
  auto byte = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<uint8_t>(file[i])); };
  std::size_t start = 0;
  if (file.size() >= 10 && file.compare(0, 3, "ID3") == 0)
    start = 10 + (byte(6) << 21 | byte(7) << 14 | byte(8) << 7 | byte(9));
  std::size_t end = file.size();
  if (end >= start + 128 && file.compare(end - 128, 3, "TAG") == 0)
    end -= 128;
  return start <= end ? file.substr(start, end - start) : std::string();
}

// The ID3 values ExifTool reads, by tag name whatever the tag's version: those
// of a version 2 tag, and the non-empty ones of a version 1 tag that the
// version 2 tag does not give (a rewrite carries them over so). The time of
// tagging and the size of the tag, which a rewrite sets anew, are left out.
std::map<std::string, std::string> ID3Values(const std::map<std::string, std::string> &tags)
{
  std::map<std::string, std::string> values, version1;
  for (const auto &[name, value] : tags) {
    const std::size_t colon = name.find(':');
    const std::string group = name.substr(0, colon), tag = name.substr(colon + 1);
    if (tag == "TaggingTime")
      continue;
    if (group.starts_with("ID3v2"))
      values[tag] = value;
    else if (group == "ID3v1" && value != "\"\"" && tag != "Genre")
      version1[tag] = value;
  }
  values.insert(version1.begin(), version1.end());
  return values;
}

// The values of the audio ExifTool reads: all but the ID3 tags, the sizes and
// durations it estimates from the file's size, and the tagging time that
// every rewritten tag carries (in a frame ExifTool knows only from version
// 2.4 tags, and names a minor fault of a version 2.3 tag).
std::map<std::string, std::string> AudioValues(const std::map<std::string, std::string> &tags)
{
  std::map<std::string, std::string> values =
      fixture::ContentTags(tags, {"ID3v", "File:ID3Size", "Composite:", "Unknown:TaggingTime"});
  if (values["ExifTool:Warning"] == "\"[minor] Frame 'TDTG' is not valid for this ID3 version\"" ||
      values["ExifTool:Warning"].empty())
    values.erase("ExifTool:Warning");
  return values;
}

// Real MP3 files of every length down to none of audio, saved with a new
// title: the save succeeds, every other ID3 value and every byte of the audio
// stay. The first is a user's half-second tone that failed to save, as a run
// of 21 frames was taken for too little to be MP3.
TEST(Save, ShortRealMp3sTakeANewTitle)
{
  for (const char *tool : {"sox", "lame", "ffmpeg", "exiftool"})
    if (!audiofixtures::OnPath(tool))
      GTEST_SKIP() << tool << " is not installed";
  using Command = std::vector<std::string>;
  const Command sineHalf = {"-n", "-r", "44100", "-c", "1", "tone.wav", "synth", "0.5", "sine", "440"};
  const Command stereoHalf = {"-n", "-r", "44100", "-c", "2", "tone.wav", "synth", "0.5", "sine", "440"};
  const Command tenMs = {"-n", "-r", "44100", "-c", "1", "tone.wav", "synth", "0.01", "sine", "440"};
  const Command lowRate = {"-n", "-r", "16000", "-c", "2", "tone.wav", "synth", "0.3", "sine", "440"};
  struct Case {
    const char *name;
    Command sox;  // empty: a WAV file without samples
    std::string program;
    Command options;
  };
  const Command tags = {"--tt", "Old", "--ta", "Maker"};
  auto with = [&tags](Command options) {
    options.insert(options.end(), tags.begin(), tags.end());
    return options;
  };
  auto ffmpeg = [](const char *seconds, Command options) {
    Command all = {"-hide_banner", "-loglevel", "error",     "-y",
                   "-f",           "lavfi",     "-i",        std::string("sine=frequency=440:duration=") + seconds,
                   "-metadata",    "title=Old", "-metadata", "artist=Maker",
                   "-c:a",         "libmp3lame"};
    all.insert(all.end(), options.begin(), options.end());
    return all;
  };
  const Case cases[] = {
      {"lame CBR mono, version 2 tag only", sineHalf, "lame", with({"--quiet", "--id3v2-only"})},
      {"lame VBR stereo, both tags", stereoHalf, "lame", with({"--quiet", "-V", "2", "--add-id3v2"})},
      {"lame ABR stereo, version 1 tag only", stereoHalf, "lame", with({"--quiet", "--abr", "96", "--id3v1-only"})},
      {"lame, padded version 2 tag", sineHalf, "lame", with({"--quiet", "--pad-id3v2-size", "512"})},
      {"lame without its Info frame", sineHalf, "lame", with({"--quiet", "-t", "--id3v2-only"})},
      {"lame MPEG 2 stereo", lowRate, "lame", with({"--quiet", "-b", "32", "--id3v2-only"})},
      {"lame, ten milliseconds", tenMs, "lame", with({"--quiet", "--id3v2-only"})},
      {"lame, no samples", {}, "lame", with({"--quiet", "--id3v2-only"})},
      {"ffmpeg, version 2.4 tag", {}, "ffmpeg", ffmpeg("0.3", {})},
      {"ffmpeg mono, version 2.3 and version 1 tags",
       {},
       "ffmpeg",
       ffmpeg("0.3", {"-ac", "1", "-id3v2_version", "3", "-write_id3v1", "1"})},
      {"ffmpeg, a fiftieth of a second", {}, "ffmpeg", ffmpeg("0.02", {})},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    audiofixtures::TempFolder folder;
    const std::string path = folder.dir + "/tone.mp3";
    Command args = c.options;
    if (c.program == "lame") {
      const std::string wav = folder.dir + "/tone.wav";
      if (c.sox.empty()) {
        folder.Write("tone.wav", audiofixtures::Wave(0));
      } else {
        Command sox = c.sox;
        std::replace(sox.begin(), sox.end(), std::string("tone.wav"), wav);
        ASSERT_TRUE(fixture::RunUtf8Tool("sox", sox));
      }
      args.insert(args.end(), {wav, path});
    } else {
      args.push_back(path);
    }
    ASSERT_TRUE(fixture::RunUtf8Tool(c.program, args));
    const std::string before = audiofixtures::TempFolder::Read(path);
    const std::map<std::string, std::string> tagsBefore = fixture::ExifToolTags(path);
    ASSERT_FALSE(tagsBefore.empty());

    tmetadata md;
    md.data[FILE_METADATA_TITLE_INDEX] = "New";
    tupdateterms terms;
    terms.set(term_title);
    ASSERT_EQ(save_info(path, MP3_FFID, md, terms, false), FILE_STATUS_OK);

    const std::string after = audiofixtures::TempFolder::Read(path);
    EXPECT_EQ(AudioBytes(after), AudioBytes(before));
    const std::map<std::string, std::string> tagsAfter = fixture::ExifToolTags(path);
    std::map<std::string, std::string> expected = ID3Values(tagsBefore);
    expected["Title"] = "\"New\"";
    EXPECT_EQ(ID3Values(tagsAfter), expected);
    EXPECT_EQ(AudioValues(tagsAfter), AudioValues(tagsBefore));
    const std::vector<std::string> names =
        c.program == "lame" ? std::vector<std::string>{"tone.mp3", "tone.wav"} : std::vector<std::string>{"tone.mp3"};
    EXPECT_EQ(folder.Names(), names);
  }
}

// A JPEG file made by ImageMagick: saving it, with or without keeping the
// old file, touches no other file of the folder.
TEST(Save, ARealJpegIsTheOnlyFileThatChanges)
{
  if (!audiofixtures::OnPath("convert"))
    GTEST_SKIP() << "ImageMagick is not installed";
  struct Case {
    bool keepbackup;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {false, {"photo.jpg", "photo.jpg.bak"}},
      {true, {"photo.jpg", "photo.jpg.ba1", "photo.jpg.bak"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.keepbackup);
    audiofixtures::TempFolder folder;
    const std::string path = folder.dir + "/photo.jpg";
    ASSERT_TRUE(audiofixtures::RunTool("convert", {"-size", "16x16", "xc:red", path}));
    folder.Write("photo.jpg.bak", "the user's own copy");
    const std::string before = audiofixtures::TempFolder::Read(path);
    ASSERT_EQ(save_info(path, JPEG_FFID, Record(), allmetadata, c.keepbackup), FILE_STATUS_OK);
    EXPECT_EQ(ReadJpeg(path).data[FILE_METADATA_TITLE_INDEX], "Title");
    EXPECT_EQ(audiofixtures::TempFolder::Read(path + ".bak"), "the user's own copy");
    if (c.keepbackup) {
      EXPECT_EQ(audiofixtures::TempFolder::Read(path + ".ba1"), before);
    }
    EXPECT_EQ(folder.Names(), c.names);
  }
}

// The segments of a JPEG file that a save does not own, each whole, and the
// scan data to the end of the file: everything but the XMP packet and the
// comments. Empty when the file is not laid out as the tools write it.
std::vector<std::string> SegmentsNotOwned(const std::string &file)
{
  std::vector<std::string> kept;
  const std::string xmp = std::string(JPEG_XMP_SIGNATURE) + '\0';
  std::size_t pos = 2;
  while (pos + 4 <= file.size() && static_cast<uint8_t>(file[pos]) == 0xFF) {
    const auto marker = static_cast<uint8_t>(file[pos + 1]);
    const std::size_t length =
        static_cast<std::size_t>(static_cast<uint8_t>(file[pos + 2])) << 8 | static_cast<uint8_t>(file[pos + 3]);
    const std::string segment = file.substr(pos, 2 + length);
    if (!(marker == JPEG_ID_COM || (marker == JPEG_ID_APP1 && segment.compare(4, xmp.size(), xmp) == 0)))
      kept.push_back(segment);
    pos += 2 + length;
    if (marker == JPEG_ID_SOS) {
      kept.push_back(file.substr(pos));
      return kept;
    }
  }
  return {};
}

// Real photographs, their IPTC, EXIF and XMP values written by ExifTool, saved
// as the explorer saves them (only the field the user changed) and as the
// editor does (every field as shown, one changed): every value ExifTool reads
// but the changed one stays, and so does every byte the save does not own.
TEST(Save, ARealPhotographKeepsEveryValueButTheOneChanged)
{
  if (!audiofixtures::OnPath("convert") || !audiofixtures::OnPath("exiftool"))
    GTEST_SKIP() << "ImageMagick or ExifTool is not installed";
  struct Case {
    const char *name;
    std::vector<std::string> tags;  // exiftool's arguments
    int field;
    tupdateterms terms;
    const char *tag;  // where ExifTool shows the field
    const char *value;
  };
  const tupdateterms title = tupdateterms{}.set(term_title);
  const Case cases[] = {
      {"a photo agency's file",
       {"-IPTC:ObjectName=Harbour", "-IPTC:Caption-Abstract=Boats leaving the harbour at dawn",
        "-IPTC:By-line=Ann Example", "-IPTC:Keywords=harbour", "-IPTC:Keywords=boats", "-IPTC:City=Brest",
        "-IPTC:CopyrightNotice=(c) 2004 Agency", "-IPTC:Credit=Agency", "-IPTC:Headline=Dawn", "-XMP-dc:Title=Harbour",
        "-EXIF:Make=Canon", "-EXIF:Model=EOS"},
       FILE_METADATA_TITLE_INDEX,
       title,
       "XMP-dc:Title",
       "Harbour at dawn"},
      {"a camera's file",
       {"-EXIF:Make=Nikon", "-EXIF:Model=D70", "-EXIF:DateTimeOriginal=2004:05:06 07:08:09", "-EXIF:Artist=Ann",
        "-IPTC:By-line=Ann", "-Comment=taken at dawn"},
       FILE_METADATA_CREATOR_INDEX,
       allmetadata,
       "XMP-dc:Creator",
       "Ann Example"},
      {"a photo program's file",
       {"-XMP-dc:Creator=Ann", "-XMP-dc:Subject=sea", "-XMP-dc:Description=Boats", "-XMP-dc:Rights=(c) Ann",
        "-IPTC:Keywords=sea", "-IPTC:Caption-Abstract=Boats", "-Photoshop:XResolution=300",
        "-Photoshop:YResolution=300", "-EXIF:Software=Editor 1.0"},
       FILE_METADATA_SUBJECT_INDEX,
       tupdateterms{}.set(term_subject),
       "XMP-dc:Subject",
       "harbour"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    audiofixtures::TempFolder folder;
    const std::string path = folder.dir + "/photo.jpg";
    ASSERT_TRUE(audiofixtures::RunTool("convert", {"-size", "64x48", "plasma:", path}));
    std::vector<std::string> args = {"-q", "-overwrite_original"};
    args.insert(args.end(), c.tags.begin(), c.tags.end());
    args.push_back(path);
    ASSERT_TRUE(fixture::RunUtf8Tool("exiftool", args));
    const std::string before = audiofixtures::TempFolder::Read(path);
    const std::map<std::string, std::string> tags = fixture::ExifToolTags(path);
    ASSERT_FALSE(tags.empty());

    tmetadata md = ReadJpeg(path);
    md.data[static_cast<std::size_t>(c.field)] = c.value;
    ASSERT_EQ(save_info(path, JPEG_FFID, md, c.terms, false), FILE_STATUS_OK);

    const std::string after = audiofixtures::TempFolder::Read(path);
    const std::map<std::string, std::string> now = fixture::ExifToolTags(path);
    EXPECT_EQ(fixture::ContentTags(now, {"XMP-"}), fixture::ContentTags(tags, {"XMP-"}));
    for (const auto &[tag, value] : tags) {
      if (tag.starts_with("XMP-dc:") && tag != c.tag) {
        EXPECT_EQ(now.count(tag) ? now.at(tag) : "(gone)", value) << tag;
      }
    }
    ASSERT_TRUE(now.count(c.tag)) << c.tag;
    EXPECT_NE(now.at(c.tag).find(c.value), std::string::npos) << now.at(c.tag);
    EXPECT_FALSE(SegmentsNotOwned(before).empty());
    EXPECT_EQ(SegmentsNotOwned(after), SegmentsNotOwned(before));
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"photo.jpg"});
  }
}

TEST(Save, TheRewrittenFileKeepsItsPropertySetModeAndOwner)
{
  // The editor writes the NTFS property set before the embedded metadata:
  // the rewrite must carry the set (and the file's mode and owner) over.
  audiofixtures::TempFolder folder;
  for (const auto &[name, ffid, bytes] : {std::tuple<std::string, std::string, std::string>{"photo.jpg", JPEG_FFID, JpegBytes()},
                                          {"song.mp3", MP3_FFID, Mp3Bytes()}}) {
    SCOPED_TRACE(name);
    const std::string path = folder.Write(name, bytes);
    tdhandle props = props_open(path, FILE_OPEN_FLAGS_WRITE);
    ASSERT_EQ(props_settitle(props, std::nullopt, std::string("Kept")), FILE_STATUS_OK);
    if (props_close(props) != FILE_STATUS_OK) {
      GTEST_SKIP() << "the file system keeps no user extended attributes";
    }
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
      ASSERT_EQ(::chown(path.c_str(), 4321, 4321), 0);
    }

    ASSERT_EQ(save_info(path, ffid, Record(), allmetadata, false), FILE_STATUS_OK);
    tdhandle read = props_open(path, FILE_OPEN_FLAGS_READ);
    ASSERT_EQ(props_readinfo(read), FILE_STATUS_OK);
    EXPECT_EQ(read->metadata.data[FILE_METADATA_TITLE_INDEX], "Kept");
    EXPECT_EQ(props_close(read), FILE_STATUS_OK);
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (root) {
      EXPECT_EQ(st.st_uid, 4321u);
      EXPECT_EQ(st.st_gid, 4321u);
    }
    EXPECT_NE(audiofixtures::TempFolder::Read(path), bytes);  // it was rewritten
  }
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
