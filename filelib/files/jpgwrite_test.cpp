/*
 * Exercises the metadata rewrite of JPEG files end to end: each test writes a fixture file into a
 * fresh temporary folder, opens it for writing, calls setters and closes the handle, which is
 * where the rewrite happens. The result is checked three ways: the segment list a recording reader
 * delivers, the metadata read back through a read handle, and the folder's entries, so that no
 * temporary file or unwanted backup is left. Refused or failed rewrites must leave the original
 * bytes untouched. SetFileRewriteStepHook and SetFileRewriteReadHook inject changes by another
 * program at fixed points of the replacement, and every test resets them afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>

#include "testsupport/imgfixtures.h"
#include "testsupport/tools.h"
#include "testsupport/xmptest.h"
#include "filelib/files/jpg.h"

namespace qiv {
namespace {

using namespace imgfixtures;
using namespace std::string_literals;
using imagefixtures::TDelivered;

// An XMP packet with a title, rights and a property of a foreign namespace.
const std::string OLD_PACKET =
    "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
    "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Old title</rdf:li></rdf:Alt></dc:title>"
    "<dc:rights><rdf:Alt><rdf:li xml:lang=\"x-default\">Old rights</rdf:li></rdf:Alt></dc:rights>"
    "</rdf:Description>"
    "<rdf:Description rdf:about=\"\" xmlns:foo=\"http://example.com/foo/\"><foo:Lens>50mm</foo:Lens>"
    "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";

// The s suffix keeps the trailing NUL, which a plain literal would drop. The embedded start- and
// end-of-image bytes make sure the trailing data is copied as raw bytes, not walked as more
// segments.
const std::string AFTER_EOI = "\xFF\xD8 a camera's preview \xFF\xD9 and maker data\0"s;

// A minimal Exif payload: a TIFF block with a single ASCII entry, enough for an Exif APP1 to be
// present and copied.
chunkfixtures::Bytes SmallExif()
{
  chunkfixtures::TiffBuilder b(true);
  b.Ascii(271, "Camera maker");
  return b.Build();
}

// The segments of a photograph with every kind the rewrite treats apart.
std::vector<TJpegPart> PhotoParts()
{
  // One segment of each kind the rewrite treats apart. JFIF, Exif, ICC and both APP13 segments
  // must be copied; the XMP packet is merged; the META APP3 is dropped; the comment takes the new
  // title. The second APP13 is not a Photoshop block and must stay as well.
  return Photo({{JPEG_ID_APP0, Jfif(1, 1, 1, 72, 72)},
                {JPEG_ID_APP1, Exif(SmallExif())},
                {JPEG_ID_APP1, XmpSegment(OLD_PACKET)},
                {JPEG_ID_APP2, "ICC_PROFILE\0\x01\x01profile bytes"s},
                {JPEG_ID_APP13, "Photoshop 3.0\0" "8BIM\x04\x04"s},
                {JPEG_ID_APP13, "Other\0kept"s},
                {JPEG_ID_APP3, "META\0dropped"s},
                {JPEG_ID_COM, "old comment"}});
}

// The image followed by the trailing bytes, so every round trip also covers data after the end of
// the image.
std::string PhotoFile() { return imagefixtures::JpegFile(PhotoParts()) + AFTER_EOI; }

std::vector<TDelivered> Segments(const std::string &bytes)
{
  // The recording reader keeps each delivered block with its marker, data and size, in file order,
  // so two files can be compared segment by segment.
  auto stream = imagefixtures::MakeStream(bytes);
  imagefixtures::TRecorder<readjpg::TJPEGReader> reader(stream.get(), true);
  reader.Parse();
  return reader.blocks;
}

bool IsXMPSegment(const TDelivered &d)
{
  // The signature must be followed by its NUL. This tells the packet apart from the Exif APP1 and
  // from any APP1 whose identifier only begins with the same text.
  return d.idint == JPEG_ID_APP1 && d.data.starts_with(std::string(JPEG_XMP_SIGNATURE) + '\0');
}

class JpegWriteTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    // mkdtemp replaces the XXXXXX in place, so the template must be a writable array; the result
    // is copied into dir_.
    char templ[] = "/tmp/qivjpgwriteXXXXXX";
    dir_ = ::mkdtemp(templ);
  }
  // remove_all also clears backups and anything a failed test leaves behind.
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Write(const std::string &bytes, const std::string &name = "photo.jpg")
  {
    const std::string path = dir_ + "/" + name;
    // The temporary stream is flushed and closed at the end of this statement, before the path is
    // returned. trunc lets a later Write with the same name replace the content.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
  }

  static std::string Read(const std::string &path)
  {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as raw bytes; a missing file yields an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Opens path for writing, sets the fields and closes: the close's answer.
  static int Rewrite(const std::string &path, const std::function<void(tdhandle)> &set,
                     int mode = FILE_OPEN_FLAGS_WRITE)
  {
    // EXPECT rather than ASSERT, since ASSERT cannot return a value from a non-void function.
    tdhandle h = jpg_open(path, mode);
    EXPECT_NE(h, nullptr);
    set(h);
    // jpg_close performs the rewrite, so its status is the test's result.
    return jpg_close(h);
  }

  static void SetTitleAndCreator(tdhandle h)
  {
    // The title holds a character outside ASCII that Latin-1 can carry, so the comment gets it in
    // Latin-1 (see the expected comment in the first test).
    EXPECT_EQ(jpg_settitle(h, std::nullopt, "New title \xC3\xA9"), FILE_STATUS_OK);
    EXPECT_EQ(jpg_setcreator(h, "Me"), FILE_STATUS_OK);
  }

  static tmetadata ReadBack(const std::string &path)
  {
    tdhandle h = jpg_open(path, FILE_OPEN_FLAGS_READ);
    EXPECT_NE(h, nullptr);
    EXPECT_EQ(jpg_readinfo(h, false), FILE_STATUS_OK);
    // The record is copied out before jpg_close releases the handle.
    tmetadata md = h->metadata;
    jpg_close(h);
    return md;
  }

  // Nothing but the file itself (and a backup asked for) is left in the folder.
  std::vector<std::string> Entries() const
  {
    std::vector<std::string> names;
    // Recursive, and counting only regular files, so a stray file in a subfolder is reported too.
    for (const auto &e : std::filesystem::recursive_directory_iterator(dir_))
      if (e.is_regular_file())
        names.push_back(e.path().filename().string());
    return names;
  }

  std::string dir_;
};

TEST_F(JpegWriteTest, RoundTripKeepsEverySegmentItDoesNotOwn)
{
  const std::string original = PhotoFile();
  const std::string path = Write(original);
  ASSERT_EQ(Rewrite(path, SetTitleAndCreator), FILE_STATUS_OK);
  const std::string rewritten = Read(path);

  // The expected segments: the old ones without the XMP packet and the META
  // block (the Photoshop block and its IPTC values stay), the comment holding
  // the title in Latin-1.
  std::vector<TDelivered> expected;
  // d is a copy, so editing it to build the expectation leaves the parsed list alone.
  for (TDelivered d : Segments(original)) {
    const bool dropped = IsXMPSegment(d) || (d.idint == JPEG_ID_APP3 && d.data.starts_with("META\0"s));
    if (dropped)
      continue;
    if (d.idint == JPEG_ID_COM) {
      // "New title " is 10 bytes; the two-byte UTF-8 character becomes one Latin-1 byte, plus the
      // NUL, giving 12 bytes. datasize is recomputed to match.
      d.data = "New title \xE9\0"s;
      d.datasize = static_cast<int64_t>(d.data.size());
    }
    expected.push_back(d);
  }
  std::vector<TDelivered> got = Segments(rewritten);
  // got.size() stands for "no packet"; the loop keeps the last match.
  std::size_t xmp = got.size();
  for (std::size_t i = 0; i < got.size(); ++i)
    if (IsXMPSegment(got[i]))
      xmp = i;
  ASSERT_LT(xmp, got.size());
  // A segment must follow the packet for its neighbour to be checked.
  ASSERT_LT(xmp + 1, got.size());
  EXPECT_EQ(got[xmp + 1].idint, JPEG_ID_DQT);  // the packet stands where the old one was merged
  const std::string packet = got[xmp].data;
  // With the new packet taken out, the rest must equal the old segments, with only the drops and
  // the new comment applied.
  got.erase(got.begin() + static_cast<std::ptrdiff_t>(xmp));
  EXPECT_EQ(got, expected);
  // The trailing bytes come right after the final end-of-image marker, unchanged.
  EXPECT_TRUE(rewritten.ends_with("\xFF\xD9"s + AFTER_EOI));

  // A property of a namespace the setters do not know survives the merge.
  EXPECT_NE(packet.find("<foo:Lens>50mm</foo:Lens>"), std::string::npos);
  const tmetadata md = ReadBack(path);
  EXPECT_EQ(md.data[FILE_METADATA_TITLE_INDEX], "New title \xC3\xA9");
  EXPECT_EQ(md.data[FILE_METADATA_CREATOR_INDEX], "Me");
  // Rights were never set, so they must come from the old packet.
  EXPECT_EQ(md.data[FILE_METADATA_RIGHTS_INDEX], "Old rights");
  EXPECT_EQ(Entries(), std::vector<std::string>{"photo.jpg"});
}

TEST_F(JpegWriteTest, FileWithoutPacketOrTablesGetsOneBeforeItsFrame)
{
  // No DQT: the packet goes before the first segment that is not an
  // application segment or a comment.
  std::vector<TJpegPart> parts = Photo({{JPEG_ID_APP0, Jfif(1, 1, 0, 1, 1)}, {JPEG_ID_COM, "c"}});
  // Without DQT, the frame header is the first segment that is neither an application segment nor
  // a comment.
  std::erase_if(parts, [](const TJpegPart &p) { return p.marker == JPEG_ID_DQT; });
  const std::string path = Write(imagefixtures::JpegFile(parts));
  ASSERT_EQ(Rewrite(path, [](tdhandle h) { EXPECT_EQ(jpg_setsubject(h, "Sea"), FILE_STATUS_OK); }),
            FILE_STATUS_OK);
  const std::vector<TDelivered> got = Segments(Read(path));
  // With this layout, indexes 2, 3 and 4 are the comment, the new packet and the frame header.
  ASSERT_GE(got.size(), 5u);
  EXPECT_EQ(got[2].data, "c");  // no new title: the comment is copied
  EXPECT_TRUE(IsXMPSegment(got[3]));
  EXPECT_EQ(got[4].idint, JPEG_ID_SOF0);
  EXPECT_EQ(ReadBack(path).data[FILE_METADATA_SUBJECT_INDEX], "Sea");
}

// A title takes ISO-8859-1 where that holds every character, else UTF-8
// behind its byte-order mark; the reader takes the comment back either way.
TEST_F(JpegWriteTest, TitleCommentKeepsEveryCharacter)
{
  struct Case {
    const char *title;
    std::string comment;
  };
  // Each case pairs a UTF-8 title with the comment bytes expected, always ending in a NUL. The
  // third and fourth cases hold a three-byte character, which lies outside Latin-1. In the fourth,
  // that single character sends the whole title to UTF-8, even the one Latin-1 could hold. The
  // last case is a four-byte character.
  const Case cases[] = {
      {"Plain", "Plain\0"s},
      {"Caf\xC3\xA9", "Caf\xE9\0"s},
      {"\xE6\x97\xA5\xE6\x9C\xAC", "\xEF\xBB\xBF\xE6\x97\xA5\xE6\x9C\xAC\0"s},
      {"\xC3\xA9 \xE2\x82\xAC 5", "\xEF\xBB\xBF\xC3\xA9 \xE2\x82\xAC 5\0"s},
      {"\xF0\x9F\x8E\xB5", "\xEF\xBB\xBF\xF0\x9F\x8E\xB5\0"s},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.title);
    std::vector<TJpegPart> parts = Photo({{JPEG_ID_COM, "old"}});
    const std::string path = Write(imagefixtures::JpegFile(parts));
    ASSERT_EQ(Rewrite(path, [&](tdhandle h) { EXPECT_EQ(jpg_settitle(h, std::nullopt, c.title), FILE_STATUS_OK); }),
              FILE_STATUS_OK);
    // The sentinel makes a missing comment fail the comparison instead of matching an empty one.
    std::string comment = "<none>";
    for (const TDelivered &d : Segments(Read(path)))
      if (d.idint == JPEG_ID_COM)
        comment = d.data;
    EXPECT_EQ(comment, c.comment);
    // The comment alone, without the packet that also holds the title.
    const std::string bare = Write(imagefixtures::JpegFile(Photo({{JPEG_ID_COM, c.comment}})), "bare.jpg");
    EXPECT_EQ(ReadBack(bare).data[FILE_METADATA_TITLE_INDEX], c.title);
  }
}

TEST_F(JpegWriteTest, DeletedTitleRemovesTheComments)
{
  const std::string path = Write(PhotoFile());
  // An empty title must remove every comment, not only the first; the source value still gives the
  // packet something to carry.
  ASSERT_EQ(Rewrite(path,
                    [](tdhandle h) {
                      EXPECT_EQ(jpg_settitle(h, std::nullopt, ""), FILE_STATUS_OK);
                      EXPECT_EQ(jpg_setsource(h, "Scan"), FILE_STATUS_OK);
                    }),
            FILE_STATUS_OK);
  for (const TDelivered &d : Segments(Read(path)))
    EXPECT_NE(d.idint, JPEG_ID_COM);
}

TEST_F(JpegWriteTest, EmptyRecordLeavesTheFileAlone)
{
  const std::string original = PhotoFile();
  const std::string path = Write(original);
  // No setter is called, so the record is empty and jpg_close leaves the file, trailing bytes
  // included, exactly as it was.
  EXPECT_EQ(Rewrite(path, [](tdhandle) {}), FILE_STATUS_OK);
  EXPECT_EQ(Read(path), original);
}

TEST_F(JpegWriteTest, AClearedTitleAloneIsWritten)
{
  const std::string path = Write(PhotoFile());
  ASSERT_EQ(Rewrite(path, SetTitleAndCreator), FILE_STATUS_OK);
  ASSERT_FALSE(ReadBack(path).data[FILE_METADATA_TITLE_INDEX].empty());
  // An empty string is a value, not an absence, so this close rewrites the file although nothing
  // else is set. The creator must survive through the file's packet.
  EXPECT_EQ(Rewrite(path, [](tdhandle h) { EXPECT_EQ(jpg_settitle(h, std::nullopt, ""), FILE_STATUS_OK); }),
            FILE_STATUS_OK);
  const tmetadata md = ReadBack(path);
  EXPECT_EQ(md.data[FILE_METADATA_TITLE_INDEX], "");
  EXPECT_EQ(md.data[FILE_METADATA_CREATOR_INDEX], "Me");
}

TEST_F(JpegWriteTest, BackupKeepsTheOldFile)
{
  const std::string original = PhotoFile();
  const std::string path = Write(original);
  ASSERT_EQ(Rewrite(path, SetTitleAndCreator, FILE_OPEN_FLAGS_WRITE_BACKUP), FILE_STATUS_OK);
  // The backup holds the original bytes exactly, and the file itself is the rewritten one.
  EXPECT_EQ(Read(path + ".ba1"), original);
  EXPECT_NE(Read(path), original);
}

// Another program that takes no lock moves or copies a photo onto the one
// whose title is being saved, at the last moment before the saved file
// would take its place: the photo put there stays, byte for byte, and the
// save fails.
TEST_F(JpegWriteTest, APhotoMovedOrCopiedOntoTheSavedOneStays)
{
  // A distinct valid JPEG, so the test can tell it from both the old photo and the saved one.
  const std::string other = imagefixtures::JpegFile(Photo({{JPEG_ID_COM, "another photo"}}));
  struct Case {
    const char *what;
    std::function<void(const std::string &from, const std::string &to)> put;
  };
  // rename and mv -f replace the directory entry; cp writes the new content into the existing
  // file.
  const Case cases[] = {
      {"rename", [](const std::string &f, const std::string &t) { std::filesystem::rename(f, t); }},
      {"mv -f",
       [](const std::string &f, const std::string &t) {
         ASSERT_TRUE(fixture::RunTool("mv", {"-f", f, t}));
       }},
      {"cp",
       [](const std::string &f, const std::string &t) {
         ASSERT_TRUE(fixture::RunTool("cp", {f, t}));
       }},
  };
  for (const Case &c : cases) {
    for (const int mode : {FILE_OPEN_FLAGS_WRITE, FILE_OPEN_FLAGS_WRITE_BACKUP}) {
      SCOPED_TRACE(std::string(c.what) + (mode == FILE_OPEN_FLAGS_WRITE ? "" : ", with a backup"));
      const std::string path = Write(PhotoFile());
      const std::string from = Write(other, "other.jpg");
      // The string the hook receives is ignored; put runs at the rewrite step the hook marks.
      SetFileRewriteStepHook([&](const std::string &) { c.put(from, path); });
      EXPECT_EQ(Rewrite(path, SetTitleAndCreator, mode), FILE_STATUS_UPDATE_DENIED);
      // Reset at once, so later cases and tests do not run this hook.
      SetFileRewriteStepHook(nullptr);
      EXPECT_EQ(Read(path), other);
      // After rename or mv the source is already gone; remove then just returns false.
      std::filesystem::remove(from);
      std::vector<std::string> names;
      // Non-recursive, and listing every entry, so even in backup mode a failed save may leave
      // neither a backup nor a temporary file.
      for (const auto &entry : std::filesystem::directory_iterator(dir_))
        names.push_back(entry.path().filename().string());
      EXPECT_EQ(names, std::vector<std::string>{"photo.jpg"});
    }
  }
}

// Another program writes into the photo right after the save read it (cp
// onto it, or a write in place that keeps its size): the save compares the
// photo with the one it read, so it fails, and what that program wrote
// stays byte for byte, with nothing else left in the folder.
TEST_F(JpegWriteTest, APhotoWrittenIntoAfterTheSaveReadItStays)
{
  const std::string other = imagefixtures::JpegFile(Photo({{JPEG_ID_COM, "another photo"}}));
  struct Case {
    const char *what;
    std::function<void(const std::string &path)> write;
  };
  const Case cases[] = {
      {"cp onto it",
       [&](const std::string &p) {
         // A separate source file, so cp writes the new content over the photo in place.
         const std::string from = p + ".other";
         std::ofstream(from, std::ios::binary) << other;
         ASSERT_TRUE(fixture::RunTool("cp", {from, p}));
         std::filesystem::remove(from);
       }},
      {"written in place, as long as it was",
       [](const std::string &p) {
         // Opened for input and output without trunc, the size stays the same. Only the last 3
         // bytes change, so a check of the size alone would not notice.
         std::fstream f(p, std::ios::binary | std::ios::in | std::ios::out);
         f.seekp(-3, std::ios::end);
         f << "XYZ";
       }},
  };
  for (const Case &c : cases) {
    for (const int mode : {FILE_OPEN_FLAGS_WRITE, FILE_OPEN_FLAGS_WRITE_BACKUP}) {
      SCOPED_TRACE(std::string(c.what) + (mode == FILE_OPEN_FLAGS_WRITE ? "" : ", with a backup"));
      const std::string path = Write(PhotoFile());
      // Long unchanged, as a photo is: the clock's grain never hides the write.
      std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) - std::chrono::hours(24 * 400));
      std::string written;
      // Runs once the save has read the photo, and records what that other program left there.
      SetFileRewriteReadHook([&] {
        c.write(path);
        written = Read(path);
      });
      EXPECT_EQ(Rewrite(path, SetTitleAndCreator, mode), FILE_STATUS_UPDATE_DENIED);
      SetFileRewriteReadHook(nullptr);
      // Confirms the hook really changed the file, so the equality below is not trivial.
      EXPECT_NE(written, PhotoFile());
      EXPECT_EQ(Read(path), written);
      std::vector<std::string> names;
      for (const auto &entry : std::filesystem::directory_iterator(dir_))
        names.push_back(entry.path().filename().string());
      EXPECT_EQ(names, std::vector<std::string>{"photo.jpg"});
    }
  }
}

TEST_F(JpegWriteTest, SettersAndTheirLimits)
{
  tcapabilities caps;
  ASSERT_EQ(jpg_getcapabilities("", caps), FILE_STATUS_OK);
  // Write limits are 255 bytes for most fields and 4095 for the description; EULA can be read but
  // not written.
  EXPECT_EQ(caps.write_metadata[FILE_METADATA_TITLE_INDEX], 255);
  EXPECT_EQ(caps.write_metadata[FILE_METADATA_DESCRIPTION_INDEX], 4095);
  EXPECT_EQ(caps.write_metadata[FILE_METADATA_EULA_INDEX], FILE_CAPABILITIES_UNSUPPORTED);
  EXPECT_EQ(caps.read_metadata[FILE_METADATA_EULA_INDEX], 65535);
  EXPECT_EQ(caps.read_fileinfo_length_comment, 65535);
  EXPECT_EQ(caps.fileinfo_ffid, "000001305-31-000JPEG");

  const std::string path = Write(PhotoFile());
  tdhandle h = jpg_open(path, FILE_OPEN_FLAGS_WRITE);
  // 256 bytes is one past the title limit.
  EXPECT_EQ(jpg_settitle(h, std::nullopt, std::string(256, 't')), FILE_STATUS_TOOLONG);
  // 4095 is accepted and 4096 refused: the limit is inclusive.
  EXPECT_EQ(jpg_setdescription(h, std::nullopt, std::string(4095, 'd')), FILE_STATUS_OK);
  EXPECT_EQ(jpg_setdescription(h, std::nullopt, std::string(4096, 'd')), FILE_STATUS_TOOLONG);
  EXPECT_EQ(jpg_setdate(h, "not a date"), FILE_STATUS_INVALIDPARAM);
  // A type cannot be cleared: std::nullopt is refused as a parameter.
  EXPECT_EQ(jpg_settype(h, std::nullopt), FILE_STATUS_INVALIDPARAM);
  // The description accepted above is still in the record, so this close rewrites the file.
  EXPECT_EQ(jpg_close(h), FILE_STATUS_OK);
  EXPECT_EQ(ReadBack(path).data[FILE_METADATA_DESCRIPTION_INDEX], std::string(4095, 'd'));

  tdhandle reading = jpg_open(path, FILE_OPEN_FLAGS_READ);
  // A read handle rejects setters with their own status, distinct from the null handle below.
  EXPECT_EQ(jpg_settitle(reading, std::nullopt, "t"), FILE_STATUS_UNSUPPORTED_OP);
  EXPECT_EQ(jpg_close(reading), FILE_STATUS_OK);
  EXPECT_EQ(jpg_setcreator(nullptr, "x"), FILE_STATUS_INVALIDFD);
}

// Files the rewrite refuses: the file stays byte for byte as it was and no
// temporary file is left.
TEST_F(JpegWriteTest, RefusedRewritesLeaveTheFileAsItWas)
{
  // Builds a photo from extra segments. It can also insert one more XMP APP1 at index 2 of the
  // part list, past the place where the new packet would go.
  auto with = [](std::vector<TJpegPart> extra, bool xmpAfterTables = false) {
    std::vector<TJpegPart> parts = Photo(extra);
    if (xmpAfterTables)
      parts.insert(parts.begin() + 2, TJpegPart{JPEG_ID_APP1, XmpSegment(OLD_PACKET)});
    return imagefixtures::JpegFile(parts);
  };
  std::string lengthOne = imagefixtures::JpegFile(PhotoParts());
  // Skips the two marker bytes and sets the comment's length field to 1. The length counts its own
  // two bytes, so a value below 2 cannot describe a segment.
  lengthOne.replace(lengthOne.find("\xFF\xFE"s) + 2, 2, "\x00\x01"s);  // the comment's length
  std::string truncated = imagefixtures::JpegFile(PhotoParts());
  // Cuts the file 20 bytes after the start of the table segment, so that segment ends early.
  truncated.resize(truncated.find("\xFF\xDB"s) + 20);  // inside the tables
  std::string garbage = imagefixtures::JpegFile(PhotoParts());
  // Two zero bytes sit before the table marker, where a marker is expected.
  garbage.insert(garbage.find("\xFF\xDB"s), "\x00\x00"s);  // bytes between two segments

  const std::pair<const char *, std::string> cases[] = {
      {"unreadable packet", with({{JPEG_ID_APP1, XmpSegment("<x:xmpmeta><rdf:RDF></x:xmpmeta>")}})},
      {"two packets", with({{JPEG_ID_APP1, XmpSegment(OLD_PACKET)}, {JPEG_ID_APP1, XmpSegment(OLD_PACKET)}})},
      {"packet after the tables", with({}, true)},
      {"segment length 1", lengthOne},
      {"truncated segment", truncated},
      {"bytes between segments", garbage},
      {"not a JPEG file", "GIF89a"s},
  };
  for (const auto &[name, bytes] : cases) {
    SCOPED_TRACE(name);
    const std::string path = Write(bytes);
    EXPECT_EQ(Rewrite(path, SetTitleAndCreator), FILE_STATUS_UPDATE_DENIED);
    EXPECT_EQ(Read(path), bytes);
    EXPECT_EQ(Entries(), std::vector<std::string>{"photo.jpg"});
  }
}

TEST_F(JpegWriteTest, FullDiskFailsTheRewrite)
{
  // A 60000-byte comment makes the copy far larger than the 20000-byte limit set below.
  const std::string original = imagefixtures::JpegFile(Photo({{JPEG_ID_COM, std::string(60000, 'c')}}));
  const std::string path = Write(original);
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Exceeding RLIMIT_FSIZE raises SIGXFSZ, which kills the process by default. Ignored, the write
  // fails with an error instead, which is the failure under test.
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 20000;  // the temporary file reaches it while the comment is written
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const int status = Rewrite(path, [](tdhandle h) { EXPECT_EQ(jpg_setcreator(h, "Me"), FILE_STATUS_OK); });
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(status, FILE_STATUS_UPDATE_DENIED);
  EXPECT_EQ(Read(path), original);
  EXPECT_EQ(Entries(), std::vector<std::string>{"photo.jpg"});
}

TEST_F(JpegWriteTest, PermissionsAreKeptOrRespected)
{
  const std::string original = PhotoFile();
  const std::string path = Write(original);
  // The replacement takes the place of the file, so keeping 0600 means the mode is carried over to
  // it.
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  ASSERT_EQ(Rewrite(path, SetTitleAndCreator), FILE_STATUS_OK);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // 07777 keeps the permission and special bits and drops the file-type bits of st_mode.
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  // A file that nobody may write is refused by the replacement.
  const std::string locked = Write(original, "locked.jpg");
  ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
  // A read-only file is refused by the replacement, with its own status rather than UPDATE_DENIED.
  EXPECT_EQ(Rewrite(locked, SetTitleAndCreator), FILE_STATUS_ACCESS_DENIED);
  EXPECT_EQ(Read(locked), original);
  std::vector<std::string> names = Entries();
  // Directory order is unspecified, so the names are sorted before comparing.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"locked.jpg", "photo.jpg"}));
}

TEST_F(JpegWriteTest, LongPathsAreKeptWhole)
{
  std::string folder = dir_;
  // Each component is 40 bytes, well under a single name's limit, while the whole path grows past
  // 280 and, with the 24-byte name, past 300.
  while (folder.size() < 280)
    folder += "/" + std::string(40, 'f');
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/" + std::string(20, 'p') + ".jpg";
  ASSERT_GT(path.size(), 300u);
  std::ofstream(path, std::ios::binary) << PhotoFile();
  ASSERT_EQ(Rewrite(path, SetTitleAndCreator, FILE_OPEN_FLAGS_WRITE_BACKUP), FILE_STATUS_OK);
  EXPECT_EQ(ReadBack(path).data[FILE_METADATA_CREATOR_INDEX], "Me");
  // The backup is made next to the long path too, holding the original bytes.
  EXPECT_EQ(Read(path + ".ba1"), PhotoFile());
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{std::string(20, 'p') + ".jpg", std::string(20, 'p') + ".jpg.ba1"}));
}

// The packet of a photograph keeps the title and rights of other languages
// when a new title is written into it; a second save changes nothing more.
TEST_F(JpegWriteTest, OtherLanguagesOfThePacketStay)
{
  // The title has an Italian item beside the default, and the rights a French one beside theirs.
  // Only the default title is set below.
  const std::string packet =
      "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
      "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Old</rdf:li><rdf:li xml:lang=\"it\">Vecchio</rdf:li>"
      "</rdf:Alt></dc:title>"
      "<dc:rights><rdf:Alt><rdf:li xml:lang=\"x-default\">Rights</rdf:li>"
      "<rdf:li xml:lang=\"fr\">Rights-fr</rdf:li></rdf:Alt></dc:rights>"
      "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
  const std::string path = Write(imagefixtures::JpegFile(
      Photo({{JPEG_ID_APP0, Jfif(1, 1, 1, 72, 72)}, {JPEG_ID_APP1, XmpSegment(packet)}})));
  auto title = [](tdhandle h) { EXPECT_EQ(jpg_settitle(h, std::nullopt, "New"), FILE_STATUS_OK); };
  ASSERT_EQ(Rewrite(path, title), FILE_STATUS_OK);
  const std::string first = Read(path);
  for (const char *kept : {"<rdf:li xml:lang=\"it\">Vecchio</rdf:li>", "<rdf:li xml:lang=\"fr\">Rights-fr</rdf:li>",
                           "<rdf:li xml:lang=\"x-default\">Rights</rdf:li>"})
    EXPECT_NE(first.find(kept), std::string::npos) << kept;
  const tmetadata md = ReadBack(path);
  EXPECT_EQ(md.data[FILE_METADATA_TITLE_INDEX], "New");
  EXPECT_EQ(md.data[FILE_METADATA_RIGHTS_INDEX], "Rights");
  // Saving the same title again must produce identical bytes, so the merge adds nothing on a
  // second pass.
  ASSERT_EQ(Rewrite(path, title), FILE_STATUS_OK);
  EXPECT_EQ(Read(path), first);
}

// A photograph whose packet holds a title and a description with two
// regional items of one language, as photo tools write them: a new default
// leaves every item of another language, and a value of one regional tag
// replaces that item alone and keeps its tag.
TEST_F(JpegWriteTest, RegionalItemsOfTheEmbeddedPacketKeepTheirTags)
{
  using xmptest::TaggedItems;
  // A default item and two regional items of one language, used for both title and description.
  const std::string alt = "<rdf:Alt><rdf:li xml:lang=\"x-default\">Sunset</rdf:li>"
                          "<rdf:li xml:lang=\"en-US\">Sunset (US)</rdf:li>"
                          "<rdf:li xml:lang=\"en-GB\">Sunset (UK)</rdf:li></rdf:Alt>";
  const std::string packet = xmptest::Packet(xmptest::Description(
      "<dc:title>" + alt + "</dc:title><dc:description>" + alt + "</dc:description>", xmptest::NS_ALL));
  struct Case {
    const char *name;
    std::optional<std::string> lang;
    TaggedItems items;
  };
  // std::nullopt replaces only the x-default item; "en-GB" replaces only that item and keeps its
  // tag.
  const Case cases[] = {
      {"the default", std::nullopt, {{"x-default", "Dusk"}, {"en-US", "Sunset (US)"}, {"en-GB", "Sunset (UK)"}}},
      {"the en-GB item", "en-GB", {{"x-default", "Sunset"}, {"en-US", "Sunset (US)"}, {"en-GB", "Dusk"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write(
        imagefixtures::JpegFile(Photo({{JPEG_ID_APP0, Jfif(1, 1, 1, 72, 72)}, {JPEG_ID_APP1, XmpSegment(packet)}})));
    ASSERT_EQ(Rewrite(path,
                      [&](tdhandle h) {
                        EXPECT_EQ(jpg_settitle(h, c.lang, "Dusk"), FILE_STATUS_OK);
                        EXPECT_EQ(jpg_setdescription(h, c.lang, "Dusk"), FILE_STATUS_OK);
                      }),
              FILE_STATUS_OK);
    std::string written;
    for (const TDelivered &d : Segments(Read(path)))
      if (IsXMPSegment(d))
        written = d.data.substr(JPEG_XMP_SIGNATURE.size() + 1);
    // Items parses the packet and lists the (tag, text) pairs of the collection named by the
    // member pointer, in order.
    EXPECT_EQ(xmptest::Items(written, &TXMPReader::DCTitleCollection), c.items) << written;
    EXPECT_EQ(xmptest::Items(written, &TXMPReader::DCDescriptionCollection), c.items) << written;
  }
}

// ASCII text as UTF-16 or UTF-32 code units of either byte order.
std::string Wide(const std::string &ascii, std::size_t unit, bool bigendian)
{
  // Places each ASCII byte in a unit of unit bytes: at the end for big-endian, at the start for
  // little-endian. For example 'A' gives "\0A" with unit 2 big-endian, and "A\0\0\0" with unit 4
  // little-endian.
  std::string out;
  for (char c : ascii) {
    std::string code(unit, '\0');
    code[bigendian ? unit - 1 : 0] = c;
    out += code;
  }
  return out;
}

// Some photo programs store the XMP packet in UTF-16 (or UTF-32): its
// fields read as those of a UTF-8 packet; the rewrite, which writes UTF-8
// only, refuses it with its own status and leaves the file byte for byte as
// it was.
TEST_F(JpegWriteTest, APacketInAnotherEncodingIsReadButNotRewritten)
{
  const std::string packet =
      "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
      "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Test IPTC picture</rdf:li></rdf:Alt></dc:title>"
      "<dc:creator><rdf:Seq><rdf:li>Peer</rdf:li></rdf:Seq></dc:creator>"
      "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
  // UTF-16 with and without its byte-order mark in both byte orders, and UTF-32 without one.
  const struct {
    const char *name;
    std::string bytes;
  } cases[] = {
      {"UTF-16BE", Wide(packet, 2, true)},
      {"UTF-16LE", Wide(packet, 2, false)},
      {"UTF-16BE after its mark", "\xFE\xFF" + Wide(packet, 2, true)},
      {"UTF-16LE after its mark", "\xFF\xFE" + Wide(packet, 2, false)},
      {"UTF-32BE", Wide(packet, 4, true)},
      {"UTF-32LE", Wide(packet, 4, false)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string original = imagefixtures::JpegFile(
        Photo({{JPEG_ID_APP0, Jfif(1, 1, 1, 72, 72)}, {JPEG_ID_APP1, XmpSegment(c.bytes)}, {JPEG_ID_COM, "c"}}));
    const std::string path = Write(original);
    // Reading must decode the wide packet into the same fields a UTF-8 packet gives.
    const tmetadata md = ReadBack(path);
    EXPECT_EQ(md.data[FILE_METADATA_TITLE_INDEX], "Test IPTC picture");
    EXPECT_EQ(md.data[FILE_METADATA_CREATOR_INDEX], "Peer");
    // The refusal has its own status, distinct from UPDATE_DENIED for damaged files.
    EXPECT_EQ(Rewrite(path, SetTitleAndCreator), FILE_STATUS_UNSUPPORTED_FORM);
    EXPECT_EQ(Read(path), original);
    // Exactly one entry, the photo: no temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()), 1);
  }
}

}  // namespace
}  // namespace qiv
