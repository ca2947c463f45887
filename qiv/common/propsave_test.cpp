#include "qiv/common/propsave.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "filelib/metadata/qiv.h"
#include "qiv/common/extract.h"
#include "testsupport/audiofixtures.h"
#include "testsupport/exiftool.h"
#include "testsupport/filesizelimit.h"
#include "testsupport/imgfixtures.h"

namespace qiv {
namespace {

using Fields = std::map<int, std::string>;
using Tags = std::map<std::string, std::string>;

const char *const JPEG_FFID = "000001305-31-000JPEG";
const char *const MP3_FFID = "000000001-22-0011172";

std::string MagicDb()
{
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "magic.db").string();
}

tmetadata Record(const Fields &fields)
{
  tmetadata md;
  for (const auto &[index, value] : fields)
    md.data[static_cast<std::size_t>(index)] = value;
  return md;
}

// The seven fields the dialog shows of a record.
tmetadata Shown(const tmetadata &md)
{
  tmetadata shown;
  for (const TDialogField &f : DialogFields)
    shown.data[static_cast<std::size_t>(f.index)] = md.data[static_cast<std::size_t>(f.index)];
  return shown;
}

// The texts of the boxes a save shows, in order.
std::vector<std::string> Said(const TSaveOutcome &outcome)
{
  std::vector<std::string> said;
  for (const TSaveMessage &m : outcome.messages)
    said.push_back(m.text);
  return said;
}

// Stores an entry as the editor would: the fields, and the format identifier
// and MIME type the listing stores beside them.
void StoreEntry(const std::string &path, const Fields &fields, const std::string &ffid = "",
                const std::string &mime = "")
{
  tdhandle fdh = qiv_open(path, FILE_OPEN_FLAGS_WRITE);
  ASSERT_NE(fdh, nullptr);
  for (const auto &[index, value] : fields) {
    switch (index) {
    case FILE_METADATA_TITLE_INDEX:
      ASSERT_EQ(qiv_settitle(fdh, std::nullopt, value), FILE_STATUS_OK);
      break;
    case FILE_METADATA_DESCRIPTION_INDEX:
      ASSERT_EQ(qiv_setdescription(fdh, std::nullopt, value), FILE_STATUS_OK);
      break;
    case FILE_METADATA_CREATOR_INDEX:
      ASSERT_EQ(qiv_setcreator(fdh, value), FILE_STATUS_OK);
      break;
    case FILE_METADATA_SUBJECT_INDEX:
      ASSERT_EQ(qiv_setsubject(fdh, value), FILE_STATUS_OK);
      break;
    case FILE_METADATA_DATE_INDEX:
      ASSERT_EQ(qiv_setdate(fdh, value), FILE_STATUS_OK);
      break;
    case FILE_METADATA_RIGHTS_INDEX:
      ASSERT_EQ(qiv_setrights(fdh, value), FILE_STATUS_OK);
      break;
    case FILE_METADATA_PUBLISHER_INDEX:
      ASSERT_EQ(qiv_setpublisher(fdh, value), FILE_STATUS_OK);
      break;
    default:
      FAIL() << index;
    }
  }
  if (!ffid.empty()) {
    ASSERT_EQ(qiv_setffid(fdh, ffid), FILE_STATUS_OK);
  }
  if (!mime.empty()) {
    ASSERT_EQ(qiv_setformat(fdh, mime), FILE_STATUS_OK);
  }
  ASSERT_EQ(qiv_close(fdh), FILE_STATUS_OK);
}

// The entry of path; nullopt when there is none.
std::optional<tmetadata> Entry(const std::string &path)
{
  tdhandle fdh = qiv_open(path, FILE_OPEN_FLAGS_READ);
  if (fdh == nullptr)
    return std::nullopt;
  std::optional<tmetadata> entry;
  if (qiv_readinfo(fdh) == FILE_STATUS_OK)
    entry = fdh->metadata;
  (void)qiv_close(fdh);
  return entry;
}

// The fields of record that expected names, as the record holds them.
Fields Picked(const tmetadata &record, const Fields &expected)
{
  Fields picked;
  for (const auto &field : expected)
    picked[field.first] = record.data[static_cast<std::size_t>(field.first)];
  return picked;
}

// A photograph by ImageMagick with the values ExifTool writes (its
// arguments), or an MP3 file by lame with its own tag arguments.
bool MakeJpeg(const std::string &path, const std::vector<std::string> &tags)
{
  std::vector<std::string> args = {"-q", "-overwrite_original"};
  args.insert(args.end(), tags.begin(), tags.end());
  args.push_back(path);
  return audiofixtures::RunTool("convert", {"-size", "32x24", "plasma:", "jpg:" + path}) &&
         fixture::RunUtf8Tool("exiftool", args);
}

bool MakeMp3(const audiofixtures::TempFolder &folder, const std::string &path, const std::vector<std::string> &tags)
{
  const std::string wav = folder.Write("tone.wav", audiofixtures::Wave(44100));
  std::vector<std::string> args = {"--quiet", "--id3v2-only"};
  args.insert(args.end(), tags.begin(), tags.end());
  args.insert(args.end(), {wav, path});
  const bool made = fixture::RunUtf8Tool("lame", args);
  std::filesystem::remove(wav);
  return made;
}

// What a save itself writes beside the fields, as ExifTool reads it: a JPEG
// file's XMP packet; an MP3 file's tag size and the tagging time frame that
// the tag writer adds (TDTG, which ExifTool calls unknown, with a warning, in
// a version 2.3 tag).
bool WrittenBySave(bool mp3, const std::string &name, const std::string &value)
{
  if (!mp3)
    return name.starts_with("XMP-");
  return name == "File:ID3Size" || name == "Unknown:TaggingTime" ||
         (name == "ExifTool:Warning" && value.find("TDTG") != std::string::npos);
}

// Every value ExifTool read before is read after, but that of tag, which
// now holds value, and those the save itself writes.
void ExpectOnlyChanged(bool mp3, const Tags &before, const Tags &after, const std::string &tag,
                       const std::string &value)
{
  const Tags was = fixture::ContentTags(before, {});
  const Tags now = fixture::ContentTags(after, {});
  for (const auto &[name, old] : was) {
    if (name != tag && !WrittenBySave(mp3, name, old)) {
      EXPECT_EQ(now.count(name) ? now.at(name) : "(gone)", old) << name;
    }
  }
  for (const auto &[name, added] : now) {
    if (!was.count(name)) {
      EXPECT_TRUE(WrittenBySave(mp3, name, added)) << name << " " << added;
    }
  }
  ASSERT_TRUE(now.count(tag)) << tag;
  EXPECT_NE(now.at(tag).find(value), std::string::npos) << now.at(tag);
}

// The bytes that no save owns: an MP3 file's audio after its ID3v2 tag, or a
// JPEG file's scan data after its start-of-scan segment.
std::string NotOwnedBytes(bool mp3, const std::string &file)
{
  if (mp3) {
    if (file.size() < 10 || file.compare(0, 3, "ID3") != 0)
      return file;
    std::size_t size = 0;
    for (int i = 6; i < 10; ++i)
      size = size << 7 | (static_cast<uint8_t>(file[static_cast<std::size_t>(i)]) & 0x7F);
    return file.substr(std::min(file.size(), 10 + size));
  }
  const std::size_t sos = file.find("\xFF\xDA");
  return sos == std::string::npos ? file : file.substr(sos);
}

bool HaveTools()
{
  return audiofixtures::OnPath("convert") && audiofixtures::OnPath("exiftool") && audiofixtures::OnPath("lame");
}

struct TFileCase {
  const char *name;
  bool mp3;
  std::vector<std::string> tags;  // the file's own values, as the tool takes them
  Fields entry;                   // the description-file entry
  int field;                      // the field the user changes
  const char *value;
  const char *tag;  // where ExifTool reads that field
};

// A file of the case in a new folder: its path.
std::string MakeCaseFile(const audiofixtures::TempFolder &folder, const TFileCase &c)
{
  const std::string path = folder.dir + (c.mp3 ? "/song.mp3" : "/photo.jpg");
  const bool made = c.mp3 ? MakeMp3(folder, path, c.tags) : MakeJpeg(path, c.tags);
  EXPECT_TRUE(made);
  return path;
}

// "Use and update database" on, "Also modify file" ticked: the user edits
// one field of the entry. The file takes that field alone; every value of
// its own that the entry does not show stays.
TEST(PropertiesSave, TheFileTakesOnlyTheFieldTheUserChanged)
{
  if (!HaveTools())
    GTEST_SKIP() << "ImageMagick, ExifTool or lame is not installed";
  const TFileCase cases[] = {
      {"a photo whose entry holds a title",
       false,
       {"-XMP-dc:Creator=Ann Example", "-XMP-dc:Subject=harbour", "-XMP-dc:Description=Boats at dawn",
        "-XMP-dc:Title=Harbour", "-IPTC:Caption-Abstract=Boats at dawn", "-IPTC:By-line=Ann Example"},
       {{FILE_METADATA_TITLE_INDEX, "Harbour"}},
       FILE_METADATA_TITLE_INDEX,
       "Harbour at dawn",
       "XMP-dc:Title"},
      {"a song whose entry holds a title",
       true,
       {"--tt", "Tone", "--ta", "Ann Example", "--ty", "2004", "--tl", "Tones"},
       {{FILE_METADATA_TITLE_INDEX, "Tone"}},
       FILE_METADATA_TITLE_INDEX,
       "Rising tone",
       "ID3v2_3:Title"},
      {"a photo whose entry holds a creator the file lacks",
       false,
       {"-XMP-dc:Title=Harbour", "-XMP-dc:Subject=harbour"},
       {{FILE_METADATA_CREATOR_INDEX, "Ann"}},
       FILE_METADATA_CREATOR_INDEX,
       "Ann Example",
       "XMP-dc:Creator"},
  };
  for (const TFileCase &c : cases) {
    SCOPED_TRACE(c.name);
    audiofixtures::TempFolder folder;
    const std::string path = MakeCaseFile(folder, c);
    StoreEntry(path, c.entry);
    const Tags before = fixture::ExifToolTags(path);
    const std::string bytes = audiofixtures::TempFolder::Read(path);
    ASSERT_FALSE(before.empty());

    const tmetadata shown = Shown(Record(c.entry));
    tmetadata edited = shown;
    edited.data[static_cast<std::size_t>(c.field)] = c.value;
    const TSaveOutcome outcome =
        SaveEntryEdits(path, c.mp3 ? MP3_FFID : JPEG_FFID, c.mp3 ? "audio/mpeg" : "", shown, true, edited, true, false);
    EXPECT_TRUE(outcome.messages.empty()) << outcome.messages.front().text;

    ExpectOnlyChanged(c.mp3, before, fixture::ExifToolTags(path), c.tag, c.value);
    EXPECT_EQ(NotOwnedBytes(c.mp3, audiofixtures::TempFolder::Read(path)), NotOwnedBytes(c.mp3, bytes));
    Fields expected = c.entry;
    expected[c.field] = c.value;
    const std::optional<tmetadata> entry = Entry(path);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(Picked(*entry, expected), expected);
    EXPECT_EQ(Picked(outcome.item, expected), expected);
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"DESCRIPT.ION", c.mp3 ? "song.mp3" : "photo.jpg"}));
  }
}

// "Use and update database" off: the user edits the file's own title. The
// file takes it; the entry goes only when it holds nothing the file cannot
// take, else it stays and takes the new title too.
TEST(PropertiesSave, TheEntryStaysWhileItHoldsWhatTheFileCannotTake)
{
  if (!HaveTools())
    GTEST_SKIP() << "ImageMagick, ExifTool or lame is not installed";
  struct Case {
    TFileCase file;
    bool entryStays;
  };
  const Case cases[] = {
      {{"a photo whose entry holds rights and a publisher",
        false,
        {"-XMP-dc:Title=Harbour", "-XMP-dc:Creator=Ann Example", "-IPTC:CopyrightNotice=(c) Ann"},
        {{FILE_METADATA_TITLE_INDEX, "Harbour"},
         {FILE_METADATA_RIGHTS_INDEX, "(c) Ann"},
         {FILE_METADATA_PUBLISHER_INDEX, "Agency"}},
        FILE_METADATA_TITLE_INDEX,
        "Harbour at dawn",
        "XMP-dc:Title"},
       true},
      {{"a song whose entry holds a description and a subject",
        true,
        {"--tt", "Tone", "--ta", "Ann Example", "--ty", "2004"},
        {{FILE_METADATA_DESCRIPTION_INDEX, "A rising tone"}, {FILE_METADATA_SUBJECT_INDEX, "tests"}},
        FILE_METADATA_TITLE_INDEX,
        "Rising tone",
        "ID3v2_3:Title"},
       true},
      {{"a song whose entry holds what the file takes",
        true,
        {"--tt", "Tone", "--ta", "Ann Example", "--ty", "2004"},
        {{FILE_METADATA_TITLE_INDEX, "Tone"}, {FILE_METADATA_CREATOR_INDEX, "Ann Example"}},
        FILE_METADATA_TITLE_INDEX,
        "Rising tone",
        "ID3v2_3:Title"},
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file.name);
    audiofixtures::TempFolder folder;
    const std::string path = MakeCaseFile(folder, c.file);
    StoreEntry(path, c.file.entry, c.file.mp3 ? MP3_FFID : JPEG_FFID, c.file.mp3 ? "audio/mpeg" : "image/jpeg");
    const Tags before = fixture::ExifToolTags(path);
    const std::string bytes = audiofixtures::TempFolder::Read(path);
    ASSERT_FALSE(before.empty());

    tmetadata own;
    tfileinfo info;
    ASSERT_TRUE(extract_init(MagicDb()));
    ASSERT_EQ(extract_getinfo(path, 10, true, own, info), FILE_STATUS_OK);
    extract_done();
    const tmetadata shown = Shown(own);
    tmetadata edited = shown;
    edited.data[static_cast<std::size_t>(c.file.field)] = c.file.value;
    ASSERT_TRUE(extract_init(MagicDb()));
    const TSaveOutcome outcome =
        SaveFileEdits(path, c.file.mp3 ? MP3_FFID : JPEG_FFID, shown, edited, false, 10, true);
    extract_done();
    EXPECT_TRUE(outcome.messages.empty()) << outcome.messages.front().text;

    ExpectOnlyChanged(c.file.mp3, before, fixture::ExifToolTags(path), c.file.tag, c.file.value);
    EXPECT_EQ(NotOwnedBytes(c.file.mp3, audiofixtures::TempFolder::Read(path)), NotOwnedBytes(c.file.mp3, bytes));
    const std::optional<tmetadata> entry = Entry(path);
    ASSERT_EQ(entry.has_value(), c.entryStays);
    if (c.entryStays) {
      Fields expected = c.file.entry;
      expected[c.file.field] = c.file.value;
      EXPECT_EQ(Picked(*entry, expected), expected);
      EXPECT_EQ(Picked(outcome.item, expected), expected);
    }
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"DESCRIPT.ION", c.file.mp3 ? "song.mp3" : "photo.jpg"}));
  }
}

enum class TKind { jpeg, mp3, text };

// A file of kind in folder with a title, a creator and a subject (JPEG) or
// a date (MP3) of its own; a page of text with a title, which no writer
// takes.
std::string MakeOwnFile(const audiofixtures::TempFolder &folder, TKind kind)
{
  switch (kind) {
  case TKind::jpeg: {
    const std::string path = folder.dir + "/photo.jpg";
    EXPECT_TRUE(MakeJpeg(path, {"-XMP-dc:Title=Harbour", "-XMP-dc:Creator=Bob", "-XMP-dc:Subject=harbour"}));
    return path;
  }
  case TKind::mp3: {
    const std::string path = folder.dir + "/song.mp3";
    EXPECT_TRUE(MakeMp3(folder, path, {"--tt", "Tone", "--ta", "Bob", "--ty", "2004"}));
    return path;
  }
  default:
    return folder.Write("page.html", "<html><head><title>Page</title></head><body></body></html>\n");
  }
}

// What the file says of itself, as the list reads it.
tmetadata OwnMetadata(const std::string &path, tfileinfo &info)
{
  tmetadata own;
  EXPECT_EQ(extract_getinfo(path, 10, true, own, info), FILE_STATUS_OK);
  return own;
}

constexpr int T = FILE_METADATA_TITLE_INDEX, C = FILE_METADATA_CREATOR_INDEX, D = FILE_METADATA_DATE_INDEX,
              S = FILE_METADATA_SUBJECT_INDEX, DS = FILE_METADATA_DESCRIPTION_INDEX;

// The dialog as a user meets it: an entry and a file that disagree, the
// dialog opened, another program storing into the entry meanwhile, one
// field changed, OK. Nothing the user did not change is reverted in the
// entry; the file takes what the dialog showed and confirmed but keeps its
// own value where the dialog showed nothing; without the database the entry
// goes only when the file holds every value of it.
TEST(PropertiesSave, EachModeWritesWhatTheUserChangedOverTheStoresAsTheyAre)
{
  if (!HaveTools())
    GTEST_SKIP() << "ImageMagick, ExifTool or lame is not installed";
  struct Case {
    const char *name;
    TKind kind;
    bool database, modifyfile;
    Fields entry;      // before the dialog opens; empty: none
    Fields meanwhile;  // what another program stores in the entry while the dialog is open
    int field;         // the field the user changes
    const char *value;
    std::optional<Fields> entryAfter;  // nullopt: no entry
    Fields fileAfter;                  // what the file says of itself
    const char *message = nullptr;     // the one box shown, or none
  };
  const Fields entry = {{T, "Entry title"}, {C, "Ann"}, {DS, "Entry summary"}};
  const Case cases[] = {
      {"database, photo", TKind::jpeg, true, false, entry, {{C, "Carl"}}, T, "New title",
       Fields{{T, "New title"}, {C, "Carl"}, {DS, "Entry summary"}}, {{T, "Harbour"}, {C, "Bob"}, {S, "harbour"}}},
      {"database, song", TKind::mp3, true, false, entry, {{C, "Carl"}}, T, "New title",
       Fields{{T, "New title"}, {C, "Carl"}, {DS, "Entry summary"}}, {{T, "Tone"}, {C, "Bob"}, {D, "2004"}}},
      {"database, text", TKind::text, true, false, entry, {{C, "Carl"}}, T, "New title",
       Fields{{T, "New title"}, {C, "Carl"}, {DS, "Entry summary"}}, {{T, "Page"}}},
      {"database, photo without entry", TKind::jpeg, true, false, {}, {{DS, "Other summary"}}, T, "New title",
       Fields{{T, "New title"}, {C, "Bob"}, {S, "harbour"}, {DS, "Other summary"}},
       {{T, "Harbour"}, {C, "Bob"}, {S, "harbour"}}},
      {"database and file, photo", TKind::jpeg, true, true, entry, {{C, "Carl"}}, T, "New title",
       Fields{{T, "New title"}, {C, "Carl"}, {DS, "Entry summary"}},
       {{T, "New title"}, {C, "Ann"}, {DS, "Entry summary"}, {S, "harbour"}}},
      {"database and file, song", TKind::mp3, true, true, entry, {{C, "Carl"}}, T, "New title",
       Fields{{T, "New title"}, {C, "Carl"}, {DS, "Entry summary"}},
       {{T, "New title"}, {C, "Ann"}, {D, "2004"}}},
      {"database and file, photo, creator cleared", TKind::jpeg, true, true, {{T, "Entry title"}, {C, "Ann"}},
       {{DS, "Other summary"}}, C, "", Fields{{T, "Entry title"}, {C, ""}, {DS, "Other summary"}},
       {{T, "Entry title"}, {C, ""}, {S, "harbour"}}},
      {"file, photo, entry with a summary", TKind::jpeg, false, false, {{T, "Entry title"}, {DS, "Entry summary"}},
       {{S, "sea"}}, C, "Dan", Fields{{T, "Entry title"}, {C, "Dan"}, {DS, "Entry summary"}, {S, "sea"}},
       {{T, "Harbour"}, {C, "Dan"}, {S, "harbour"}}},
      {"file, song, entry with another creator and a full date", TKind::mp3, false, false,
       {{C, "Alice"}, {D, "2004-05-06"}}, {}, T, "Rising tone",
       Fields{{T, "Rising tone"}, {C, "Alice"}, {D, "2004-05-06"}}, {{T, "Rising tone"}, {C, "Bob"}, {D, "2004"}}},
      {"file, song, entry the file holds", TKind::mp3, false, false, {{T, "Tone"}, {C, "Bob"}}, {}, T,
       "Rising tone", std::nullopt, {{T, "Rising tone"}, {C, "Bob"}}},
      {"file, song, entry the file holds but for a subject stored meanwhile", TKind::mp3, false, false,
       {{T, "Tone"}, {C, "Bob"}}, {{S, "tests"}}, T, "Rising tone",
       Fields{{T, "Rising tone"}, {C, "Bob"}, {S, "tests"}}, {{T, "Rising tone"}, {C, "Bob"}}},
      {"file, text", TKind::text, false, false, {{T, "Entry title"}}, {{C, "Carl"}}, T, "New title",
       Fields{{T, "Entry title"}, {C, "Carl"}}, {{T, "Page"}}, "resource metadata"},
  };
  ASSERT_TRUE(extract_init(MagicDb()));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    audiofixtures::TempFolder folder;
    const std::string path = MakeOwnFile(folder, c.kind);
    if (!c.entry.empty())
      StoreEntry(path, c.entry);
    const std::string bytes = audiofixtures::TempFolder::Read(path);

    // The dialog opens: the file identified, and the entry or the file's own
    // values shown.
    tfileinfo info;
    const tmetadata own = OwnMetadata(path, info);
    const bool hadEntry = HasEntry(path);
    EXPECT_EQ(hadEntry, !c.entry.empty());
    const tmetadata shown = Shown(c.database && hadEntry ? *Entry(path) : own);
    if (!c.meanwhile.empty())
      StoreEntry(path, c.meanwhile);
    tmetadata edited = shown;
    edited.data[static_cast<std::size_t>(c.field)] = c.value;

    const std::string ffid = info.data_string[FILE_FILEINFO_STRING_FFID_INDEX];
    const TSaveOutcome outcome =
        c.database ? SaveEntryEdits(path, ffid, info.data_string[FILE_FILEINFO_STRING_MIME_INDEX], shown, hadEntry,
                                    edited, c.modifyfile, false)
                   : SaveFileEdits(path, ffid, shown, edited, false, 10, true);

    std::vector<std::string> said;
    for (const TSaveMessage &m : outcome.messages)
      said.push_back(m.text);
    EXPECT_EQ(said, c.message ? std::vector<std::string>{"Error modifying " + path + " " + c.message}
                              : std::vector<std::string>{});
    const std::optional<tmetadata> after = Entry(path);
    EXPECT_EQ(after.has_value(), c.entryAfter.has_value());
    if (after && c.entryAfter) {
      EXPECT_EQ(Picked(*after, *c.entryAfter), *c.entryAfter);
      if (!c.database && c.message == nullptr) {
        EXPECT_EQ(Picked(outcome.item, *c.entryAfter), *c.entryAfter);  // the list shows the entry
      }
    }
    tfileinfo again;
    EXPECT_EQ(Picked(OwnMetadata(path, again), c.fileAfter), c.fileAfter);
    if (c.kind == TKind::text || (c.database && !c.modifyfile)) {
      EXPECT_EQ(audiofixtures::TempFolder::Read(path), bytes);
    }
  }
  extract_done();
}

// Files whose names differ only by quotes: each save and each import
// reaches the file's own entry, or says it could not store it.
TEST(PropertiesSave, EachFileHasItsOwnEntry)
{
  audiofixtures::TempFolder folder;
  for (const char *name : {"r", "\"r\"", "q q", "\"q q\""})
    folder.Write(name, "plain text\n");
  StoreEntry(folder.dir + "/r", {{FILE_METADATA_TITLE_INDEX, "R"}});
  StoreEntry(folder.dir + "/q q", {{FILE_METADATA_TITLE_INDEX, "Q"}});
  const tmetadata none;
  for (const char *name : {"\"r\"", "\"q q\""}) {
    SCOPED_TRACE(name);
    const std::string path = folder.dir + "/" + name;
    const TSaveOutcome outcome =
        SaveEntryEdits(path, "", "", none, false, Record({{FILE_METADATA_TITLE_INDEX, "Quoted"}}), false, false);
    const bool storable = std::string(name) == "\"r\"";
    if (storable) {
      EXPECT_TRUE(outcome.messages.empty());
      ASSERT_TRUE(Entry(path).has_value());
      EXPECT_EQ(Entry(path)->data[FILE_METADATA_TITLE_INDEX], "Quoted");
    } else {
      ASSERT_EQ(outcome.messages.size(), 1u);
      EXPECT_EQ(outcome.messages[0].text, "Error modifying " + path + " metadata database");
      EXPECT_FALSE(Entry(path).has_value());
    }
  }
  EXPECT_EQ(Entry(folder.dir + "/r")->data[FILE_METADATA_TITLE_INDEX], "R");
  EXPECT_EQ(Entry(folder.dir + "/q q")->data[FILE_METADATA_TITLE_INDEX], "Q");
}

// A title pasted with a vertical tab, which no XML document may hold: the
// entry and the photograph's packet both refuse it, each box naming the
// character after its usual words, and nothing is written.
TEST(PropertiesSave, AValueXMLCannotCarryIsRefusedAndNamed)
{
  audiofixtures::TempFolder folder;
  using namespace imgfixtures;
  const std::string path =
      folder.Write("photo.jpg", imagefixtures::JpegFile(Photo({{JPEG_ID_APP0, Jfif(1, 1, 0, 1, 1)}})));
  const std::string photo = audiofixtures::TempFolder::Read(path);
  const tmetadata none;
  const tmetadata edited = Record({{FILE_METADATA_TITLE_INDEX, "a\vb"}});
  const std::string named = "\nThe title holds the character U+000B, which XML metadata cannot carry.";
  TSaveOutcome outcome = SaveEntryEdits(path, JPEG_FFID, "image/jpeg", none, false, edited, true, false);
  ASSERT_EQ(outcome.messages.size(), 2u);
  EXPECT_EQ(outcome.messages[0].text, "Error modifying " + path + " metadata database" + named);
  EXPECT_EQ(outcome.messages[1].text, "Error modifying " + path + " resource metadata" + named);
  outcome = SaveFileEdits(path, JPEG_FFID, none, edited, false, 10, true);
  ASSERT_EQ(outcome.messages.size(), 1u);
  EXPECT_EQ(outcome.messages[0].text, "Error modifying " + path + " resource metadata" + named);
  EXPECT_EQ(audiofixtures::TempFolder::Read(path), photo);
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"photo.jpg"});
}

// A photograph whose XMP title another program stored with a vertical tab,
// which no XML document may hold. A save of the creator alone, through each
// road that writes the file or an entry from it, is refused with a reason
// naming the character and the title: the title kept from the file's packet
// ("stored there"), or the title the dialog showed or identification found,
// written with the creator. The photograph keeps its bytes, and no entry is
// made.
TEST(PropertiesSave, AValueAnotherProgramStoredThatXMLCannotCarryIsNamed)
{
  const std::string stored = "The title stored there already holds the character U+000B, which XML cannot carry, "
                             "so it was left as it was.";
  const std::string held = "The title holds the character U+000B, which XML metadata cannot carry.";
  using TSave = std::function<std::vector<std::string>(const std::string &path, const tmetadata &shown)>;
  const auto creator = [](tmetadata md) {
    md.data[C] = "Carl";
    return md;
  };
  const struct {
    const char *name;
    TSave save;
    std::vector<std::string> said;  // with "P" for the path
  } cases[] = {
      {"the write-back of the creator",
       [&](const std::string &path, const tmetadata &) {
         int err = 0;
         std::string_view why = "(untold)";
         const int status = save_info(path, JPEG_FFID, Record({{C, "Carl"}}), tupdateterms{}.set(term_creator),
                                      false, err, why);
         return std::vector<std::string>{std::to_string(status) + " " + std::string(why)};
       },
       {std::to_string(FILE_STATUS_INVALIDPARAM) + " " + stored}},
      {"Properties without the database",
       [&](const std::string &path, const tmetadata &shown) {
         return Said(SaveFileEdits(path, JPEG_FFID, shown, creator(shown), false, 10, true));
       },
       {"Error modifying P resource metadata\n" + stored}},
      {"Properties with the database, into the file too",
       [&](const std::string &path, const tmetadata &shown) {
         return Said(SaveEntryEdits(path, JPEG_FFID, "image/jpeg", shown, false, creator(shown), true, false));
       },
       {"Error modifying P metadata database\n" + held, "Error modifying P resource metadata\n" + held}},
      {"Import to QIV",
       [&](const std::string &path, const tmetadata &) {
         const TImported found = ImportToEntry(path, 10, true);
         return std::vector<std::string>{found.stored ? "stored" : std::string(found.why)};
       },
       {held}},
  };
  ASSERT_TRUE(extract_init(MagicDb()));
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    audiofixtures::TempFolder folder;
    const std::string path = folder.Write("photo.jpg", imgfixtures::PhotoTitled("Old\vtitle"));
    const std::string bytes = audiofixtures::TempFolder::Read(path);
    tfileinfo info;
    const tmetadata shown = Shown(OwnMetadata(path, info));
    ASSERT_EQ(shown.data[T], "Old\vtitle");
    std::vector<std::string> expected;
    for (std::string text : c.said) {
      if (const std::size_t p = text.find(" P "); p != std::string::npos)
        text.replace(p + 1, 1, path);
      expected.push_back(text);
    }
    EXPECT_EQ(c.save(path, shown), expected);
    EXPECT_EQ(audiofixtures::TempFolder::Read(path), bytes);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"photo.jpg"});
  }
  extract_done();
}

// "Import to QIV" on a photograph whose entry holds what the user typed:
// what identification finds replaces the entry's field; a field it finds
// empty stays as the user typed it.
TEST(ImportSave, AnEmptyIdentifiedValueLeavesTheEntrysField)
{
  if (!audiofixtures::OnPath("convert") || !audiofixtures::OnPath("exiftool"))
    GTEST_SKIP() << "ImageMagick or ExifTool is not installed";
  struct Case {
    const char *name;
    std::vector<std::string> tags;
    Fields entry;
    Fields expected;
  };
  const Fields typed = {{FILE_METADATA_TITLE_INDEX, "Typed title"},
                        {FILE_METADATA_CREATOR_INDEX, "Typed creator"},
                        {FILE_METADATA_SUBJECT_INDEX, "typed"},
                        {FILE_METADATA_DESCRIPTION_INDEX, "Typed description"},
                        {FILE_METADATA_RIGHTS_INDEX, "(c) typed"}};
  Fields titled = typed;
  titled[FILE_METADATA_TITLE_INDEX] = "Harbour";
  const Case cases[] = {
      {"a photo with a title of its own", {"-XMP-dc:Title=Harbour"}, typed, titled},
      {"a photo without values", {"-EXIF:Make=Canon"}, typed, typed},
      {"a photo without entry", {"-XMP-dc:Title=Harbour"}, {}, {{FILE_METADATA_TITLE_INDEX, "Harbour"}}},
      {"\"r\", beside r", {"-XMP-dc:Title=Quoted"}, {}, {{FILE_METADATA_TITLE_INDEX, "Quoted"}}},
  };
  ASSERT_TRUE(extract_init(MagicDb()));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    audiofixtures::TempFolder folder;
    const std::string name = c.name[0] == '"' ? "\"r\"" : "photo.jpg";
    const std::string path = folder.dir + "/" + name;
    ASSERT_TRUE(MakeJpeg(path, c.tags));
    ASSERT_TRUE(MakeJpeg(folder.dir + "/r", {"-XMP-dc:Title=Plain"}));
    StoreEntry(folder.dir + "/r", {{FILE_METADATA_TITLE_INDEX, "R"}});
    if (!c.entry.empty())
      StoreEntry(path, c.entry);
    const std::string bytes = audiofixtures::TempFolder::Read(path);

    const TImported found = ImportToEntry(path, 10, true);
    ASSERT_TRUE(found.identified);
    EXPECT_EQ(found.fileinfo.data_string[FILE_FILEINFO_STRING_FFID_INDEX], JPEG_FFID);
    const std::optional<tmetadata> entry = Entry(path);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(Picked(*entry, c.expected), c.expected);
    EXPECT_EQ(Picked(found.metadata, c.expected), c.expected);
    EXPECT_EQ(Entry(folder.dir + "/r")->data[FILE_METADATA_TITLE_INDEX], "R");
    EXPECT_EQ(audiofixtures::TempFolder::Read(path), bytes);  // the file itself is only read
  }
  extract_done();
}

// An import whose entry cannot be written (a full disk) says so, and the
// description file stays as it was.
TEST(ImportSave, AnEntryThatCannotBeWrittenIsToldNotStored)
{
  audiofixtures::TempFolder folder;
  const std::string path = folder.Write("page.html", "<html><head><title>Page</title></head><body></body></html>\n");
  StoreEntry(folder.dir + "/other.txt", {{FILE_METADATA_TITLE_INDEX, "Other"}});
  const std::string before = audiofixtures::TempFolder::Read(folder.dir + "/DESCRIPT.ION");
  ASSERT_TRUE(extract_init(MagicDb()));
  TImported found;
  {
    const fixture::FileSizeLimit limit(8);
    found = ImportToEntry(path, 10, true);
  }
  extract_done();
  EXPECT_TRUE(found.identified);
  EXPECT_FALSE(found.stored);
  EXPECT_EQ(audiofixtures::TempFolder::Read(folder.dir + "/DESCRIPT.ION"), before);

  ASSERT_TRUE(extract_init(MagicDb()));
  EXPECT_TRUE(ImportToEntry(path, 10, true).stored);
  extract_done();
  ASSERT_TRUE(Entry(path).has_value());
  EXPECT_EQ(Entry(path)->data[FILE_METADATA_TITLE_INDEX], "Page");
}

}  // namespace
}  // namespace qiv
