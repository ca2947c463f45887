/*
 * Tests the MP3 metadata writer from end to end. Each test builds a file from audiofixtures
 * pieces, opens it with mp3_open for writing, calls setters and checks what mp3_close left on
 * disk. The new version 2 tag is read back frame by frame through TFrameList, and the bytes after
 * it are compared with the audio that went in. A refused rewrite or a failed write must leave the
 * file byte-identical, with no temporary file left beside it. The tests that run lame, ffmpeg or
 * ffprobe skip themselves when the tool is not on the path.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <sys/resource.h>

#include "testsupport/audiofixtures.h"
#include "filelib/files/audmp3.h"
#include "filelib/files/id3.h"
#include "filestreams/readid3.h"

namespace qiv {
namespace {

using namespace audiofixtures;

// The frames of a tag as (identifier, data after the flag bytes), in order.
struct TFrameList : TID3V2Reader {
  using TID3V2Reader::TID3V2Reader;
  // Called once for each block the reader meets. The tag header block records the major version,
  // and each frame block records its identifier and data. Returning FILTER_ACCEPT lets the parse
  // go on to the next block.
  uint16_t ProcessStartBlock(TBlockHeader &h) override
  {
    // The whole block of datasize bytes is read first, then sorted by kind. For frames of version
    // 3 and later, the first two bytes are the flag bytes and are cut off below; version 2.2
    // frames have none.
    std::string data(static_cast<std::size_t>(h.datasize), '\0');
    StreamRead(data.data(), data.size());
    // Blocks that are neither frames nor the header are read but not kept.
    if (h.idint == ID3V2_ID_FRAME)
      frames.emplace_back(h.idstr.str(), data.substr(Version >= 3 ? 2 : 0));
    else if (h.idint == ID3V2_ID_HEADER)
      major = static_cast<uint8_t>(data[0]);
    return FILTER_ACCEPT;
  }
  std::vector<std::pair<std::string, std::string>> frames;
  uint8_t major = 0;
};

// A flat copy of what TFrameList collected, kept so a test can still query it after the reader and
// its stream are gone.
struct TTag {
  uint8_t major = 0;
  std::vector<std::pair<std::string, std::string>> frames;
  // The parser's error code, so a test can check that the whole tag parsed and not just its first
  // frames.
  int ErrorCode = ok;

  // The data of the only frame named id; "<none>" or "<several>" otherwise.
  std::string Frame(const std::string &id) const
  {
    std::string found = "<none>";
    for (const auto &[name, data] : frames)
      if (name == id)
        found = found == "<none>" ? data : "<several>";
    return found;
  }
  // True for one matching frame or for several.
  bool Has(const std::string &id) const { return Frame(id) != "<none>"; }
};

TTag ReadTag(const Bytes &file)
{
  // The bytes go into a memory stream, and the stream is rewound to 0 so the reader starts at the
  // tag header and not at the end of what was written.
  TMemoryStream s(0, 0);
  s.Write(file.data(), file.size());
  s.Seek(0);
  TFrameList reader(&s, true);
  reader.Parse();
  return TTag{reader.major, reader.frames, reader.ErrorCode};
}

// The whole length of the version 2 tag at the start of a file.
std::size_t TagLength(const Bytes &file)
{
  TMemoryStream s(0, 0);
  s.Write(file.data(), file.size());
  s.Seek(0);
  int64_t offset = 0, size = 0;
  // Answers 0 when no tag is found, so that file.substr(TagLength(file)) is then the whole file.
  return ExtractID3V2(s, offset, size) ? static_cast<std::size_t>(size) : 0;
}

// The rewrite itself happens in mp3_close, so its status is the one that tells whether the file
// was changed.
class MP3Write : public ::testing::Test {
protected:
  // Writes bytes to the file, opens it for writing, applies set and closes.
  template <class Set>
  int Rewrite(const Bytes &bytes, Set set, int mode = FILE_OPEN_FLAGS_WRITE)
  {
    // Every call writes song.mp3 again, so a loop over cases starts each case from its own bytes.
    path = folder.Write("song.mp3", bytes);
    tdhandle h = mp3_open(path, mode);
    // EXPECT and not ASSERT, because the function must still return an int.
    EXPECT_NE(h, nullptr);
    set(h);
    return mp3_close(h);
  }
  Bytes File() const { return TempFolder::Read(path); }

  TempFolder folder;
  std::string path;
};

// Shared audio that every rewrite must carry over unchanged. It is long enough to pass as an MP3
// stream, unlike the CbrRun(10) runs that are refused below when they do not fill the space
// between the tags.
const Bytes AUDIO = CbrRun(300);

TEST_F(MP3Write, NewTagInFrontOfTheUntouchedAudio)
{
  // Six setters on a file without a tag: each becomes a version 2.3 text frame, and TDTG is added
  // although no setter asked for it.
  ASSERT_EQ(Rewrite(AUDIO, [](tdhandle h) {
              EXPECT_EQ(mp3_settitle(h, std::nullopt, "Title"), FILE_STATUS_OK);
              EXPECT_EQ(mp3_setcreator(h, "Artist"), FILE_STATUS_OK);
              EXPECT_EQ(mp3_setsource(h, "Album"), FILE_STATUS_OK);
              EXPECT_EQ(mp3_setidentifier(h, "ISRC"), FILE_STATUS_OK);
              EXPECT_EQ(mp3_settype(h, "Jazz"), FILE_STATUS_OK);
              EXPECT_EQ(mp3_setdate(h, "2004"), FILE_STATUS_OK);
            }),
            FILE_STATUS_OK);
  const Bytes file = File();
  const TTag tag = ReadTag(file);
  EXPECT_EQ(tag.major, 3);
  EXPECT_EQ(tag.ErrorCode, ok);
  // The length is given so that the leading zero byte, the ISO-8859-1 encoding byte, stays part of
  // the string.
  EXPECT_EQ(tag.Frame("TIT2"), Bytes("\0Title", 6));
  EXPECT_EQ(tag.Frame("TPE1"), Bytes("\0Artist", 7));
  EXPECT_EQ(tag.Frame("TALB"), Bytes("\0Album", 6));
  EXPECT_EQ(tag.Frame("TSRC"), Bytes("\0ISRC", 5));
  EXPECT_EQ(tag.Frame("TCON"), Bytes("\0Jazz", 5));
  // The literal is split so that the zero byte is not read as an octal escape together with the
  // digits after it.
  EXPECT_EQ(tag.Frame("TYER"), Bytes("\0" "2004", 5));
  EXPECT_TRUE(tag.Has("TDTG"));
  EXPECT_EQ(file.substr(TagLength(file)), AUDIO);
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"song.mp3"});  // no temporary file left
  // Without FILE_OPEN_FLAGS_WRITE_BACKUP no .ba1 copy is made.
  EXPECT_FALSE(std::filesystem::exists(path + ".ba1"));
}

TEST_F(MP3Write, OldTagKeepsWhatIsNotReplaced)
{
  // The picture frame's data: encoding 0, MIME type "image/png", picture type 3 and an empty
  // description, then 500 bytes that must come through untouched.
  const Bytes picture = Cat({Bytes(1, '\0'), "image/png", Bytes(1, '\0'), "\x03", Bytes(1, '\0'), Bytes(500, '\xAB')});
  const Bytes old = ID3Tag(3, Cat({ID3Text(3, "TIT2", "Old title"), ID3Text(3, "TPE1", "Kept artist"),
                                    ID3Text(3, "TCON", "(17)"), ID3Frame(3, "APIC", picture),
                                    ID3Frame(3, "PRIV", Cat({"com.example", Bytes(1, '\0'), "data"})),
                                    ID3Frame(3, "PRIV", Cat({"XMP", Bytes(1, '\0'), "<x:xmpmeta/>"})),
                                    ID3Text(3, "TDTG", "2001-01-01"), ID3Text(3, "TDRC", "1999")}),
                             300);
  const Bytes v1 = ID3V1("V1 title", "V1 artist", "V1 album", "1998", "", 8);
  // Only the title is set; the other values must come from the old version 2 tag or from the
  // version 1 tag.
  ASSERT_EQ(Rewrite(Cat({old, AUDIO, v1}), [](tdhandle h) { EXPECT_EQ(mp3_settitle(h, std::nullopt, "New"), 1); }),
            FILE_STATUS_OK);
  const Bytes file = File();
  const TTag tag = ReadTag(file);
  EXPECT_EQ(tag.Frame("TIT2"), Bytes("\0New", 4));
  EXPECT_EQ(tag.Frame("TPE1"), Bytes("\0Kept artist", 12));
  // The genre stays as the old tag has it, though the version 1 tag had another.
  EXPECT_EQ(tag.Frame("TCON"), Bytes("\0(17)", 5));
  EXPECT_EQ(tag.Frame("APIC"), picture);
  // Of the two PRIV frames, only the com.example one is kept: Frame would answer "<several>" if
  // the XMP one had been written too.
  EXPECT_EQ(tag.Frame("PRIV"), Cat({"com.example", Bytes(1, '\0'), "data"}));
  EXPECT_EQ(tag.Frame("TDRC"), Bytes("\0" "1999", 5));
  // The old tag's TDRC stands for the date, so no TYER is added beside it.
  EXPECT_FALSE(tag.Has("TYER"));
  // The tagging time is written anew and does not keep the old value.
  EXPECT_NE(tag.Frame("TDTG"), Bytes("\0" "2001-01-01", 11));
  // The version 1 album fills the field the old tag lacks; the version 1 tag
  // itself is gone and the audio follows the new tag unchanged.
  EXPECT_EQ(tag.Frame("TALB"), Bytes("\0V1 album", 9));
  EXPECT_EQ(file.substr(TagLength(file)), AUDIO);
}

TEST_F(MP3Write, TextThatISO88591CannotHoldIsWrittenAsUTF16)
{
  ASSERT_EQ(Rewrite(AUDIO, [](tdhandle h) { EXPECT_EQ(mp3_settitle(h, std::nullopt, "\xE6\x97\xA5\xE6\x9C\xAC \xC3\xA9"), 1); }),
            FILE_STATUS_OK);
  const TTag tag = ReadTag(File());
  // Encoding byte 1 with the byte order mark FF FE, so the UTF-16 text is little-endian.
  EXPECT_EQ(tag.Frame("TIT2"), Cat({"\x01\xFF\xFE", UTF16(u"\u65E5\u672C \u00E9", false, false)}));
  // Reading through id3_open turns the UTF-16 frame back into the UTF-8 string that was set.
  const TRead r = ReadWith(id3_open, id3_readinfo, id3_close, path);
  EXPECT_EQ(r.field(FILE_METADATA_TITLE_INDEX), "\xE6\x97\xA5\xE6\x9C\xAC \xC3\xA9");
}

TEST_F(MP3Write, NewFramesAreCutCleanedAndTrimmed)
{
  tmetadata md;
  // 200 characters, which the writer cuts to 125.
  md.data[FILE_METADATA_TITLE_INDEX] = Bytes(200, 'x');
  // The newline is removed, and the leading space and the trailing space and tab are trimmed,
  // which gives "Lineone".
  md.data[FILE_METADATA_CREATOR_INDEX] = " Line\none \t";
  // 124 ASCII letters, then one four-byte UTF-8 character, then "z": the cut at 125 characters
  // drops the z.
  md.data[FILE_METADATA_SOURCE_INDEX] = Cat({Bytes(124, 'y'), "\xF0\x9F\x98\x80", "z"});
  // A deleted genre means that no TCON frame is written.
  md.data_deleted[FILE_METADATA_GENRE_INDEX] = true;
  TMemoryStream out(0, 0);
  // The writer is called directly, with nullptr for the source and an empty tfileinfo, so the
  // stream receives the new tag alone.
  ASSERT_TRUE(WriteID3Metadata(nullptr, out, md, tfileinfo{}));
  Bytes bytes(static_cast<std::size_t>(out.GetSize()), '\0');
  // Writing left the stream at its end, so it is rewound before the tag is read back.
  out.Seek(0);
  out.Read(bytes.data(), bytes.size());
  const TTag tag = ReadTag(bytes);
  EXPECT_EQ(tag.Frame("TIT2"), Cat({Bytes(1, '\0'), Bytes(125, 'x')}));
  EXPECT_EQ(tag.Frame("TPE1"), Bytes("\0Lineone", 8));
  // 125 characters, the last of them beyond the Basic Multilingual Plane.
  EXPECT_EQ(tag.Frame("TALB"), Cat({"\x01\xFF\xFE", UTF16(std::u16string(124, u'y'), false, false), Bytes("\x3D\xD8\x00\xDE", 4)}));
  EXPECT_FALSE(tag.Has("TCON"));
  EXPECT_FALSE(tag.Has("TYER"));
}

TEST_F(MP3Write, SettingTheDateReplacesEveryDateFrame)
{
  const Bytes old = ID3Tag(3, Cat({ID3Text(3, "TYER", "1999"), ID3Text(3, "TDAT", "0101"), ID3Text(3, "TIME", "1200"),
                                    ID3Text(3, "TDRC", "1999-01-01")}));
  // TYER, TDAT, TIME and TDRC all describe the date, and a single setdate leaves only TYER in a
  // version 2.3 tag.
  ASSERT_EQ(Rewrite(Cat({old, AUDIO}), [](tdhandle h) { EXPECT_EQ(mp3_setdate(h, "2004"), 1); }), FILE_STATUS_OK);
  const TTag tag = ReadTag(File());
  EXPECT_EQ(tag.Frame("TYER"), Bytes("\0" "2004", 5));
  for (const char *id : {"TDAT", "TIME", "TDRC"})
    EXPECT_FALSE(tag.Has(id)) << id;
}

TEST_F(MP3Write, AVersion24TagStaysVersion24)
{
  // The title is stored with encoding 3 (UTF-8), which version 2.4 allows, so the frame must
  // survive byte for byte.
  const Bytes old = ID3Tag(4, Cat({ID3Text(4, "TIT2", "Titel \xC3\xA4", 3), ID3Text(4, "TDRC", "1999-01-01"),
                                    ID3Frame(4, "APIC", Bytes(200, '\x7F'))}));
  ASSERT_EQ(Rewrite(Cat({old, AUDIO}), [](tdhandle h) {
              EXPECT_EQ(mp3_setcreator(h, "Artist"), 1);
              EXPECT_EQ(mp3_setdate(h, "2004"), 1);
            }),
            FILE_STATUS_OK);
  const Bytes file = File();
  const TTag tag = ReadTag(file);
  EXPECT_EQ(tag.major, 4);
  EXPECT_EQ(tag.ErrorCode, ok);
  EXPECT_EQ(tag.Frame("TIT2"), "\x03Titel \xC3\xA4");
  EXPECT_EQ(tag.Frame("APIC"), Bytes(200, '\x7F'));
  EXPECT_EQ(tag.Frame("TPE1"), Bytes("\0Artist", 7));
  // In a version 2.4 tag the date goes to TDRC, not TYER.
  EXPECT_EQ(tag.Frame("TDRC"), Bytes("\0" "2004", 5));
  EXPECT_FALSE(tag.Has("TYER"));
  EXPECT_EQ(file.substr(TagLength(file)), AUDIO);
  const TRead r = ReadWith(id3_open, id3_readinfo, id3_close, path);
  EXPECT_EQ(r.field(FILE_METADATA_TITLE_INDEX), "Titel \xC3\xA4");
  EXPECT_EQ(r.field(FILE_METADATA_DATE_INDEX), "2004");
}

// A rewrite that could not carry the old tag over unchanged, or that finds
// no MP3 stream between the tags, is not done: it answers -14 and leaves the
// file as it was.
TEST_F(MP3Write, RefusedRewritesLeaveTheFileByteIdentical)
{
  const Bytes title = ID3Text(3, "TIT2", "t");
  Bytes unsynchronised = ID3Tag(3, title);
  // Byte 5 is the tag header's flag byte, and 0x80 there sets the unsynchronisation flag.
  unsynchronised[5] = static_cast<char>(0x80);
  // Header flag 0x40 announces an extended header. Its size field of 6 is followed by six zero
  // bytes, and the tag size grows by those 4 plus 6 bytes.
  const Bytes extended = Cat({"ID3\x03", Bytes(1, '\0'), "\x40", Synchsafe(10 + static_cast<uint32_t>(title.size())),
                              Big(6, 4), Bytes(6, '\0'), title});
  const Bytes tag = ID3Tag(3, title);
  const Bytes v1 = ID3V1("t", "", "", "", "", 255);
  struct Case {
    const char *name;
    Bytes bytes;
  };
  // Each case is either a tag the writer will not rewrite or bytes it does not accept as audio.
  // The case of ten frames that fill the file exactly is accepted in
  // ShortAudioThatFramesFillIsWritten, so these cases add junk, a cut frame or a single-channel
  // frame.
  const Case cases[] = {
      {"an unsynchronised tag", Cat({unsynchronised, AUDIO})},
      {"an extended header", Cat({extended, AUDIO})},
      {"a compressed v2.3 frame", Cat({ID3Tag(3, ID3Frame(3, "TIT2", Cat({Big(2, 4), "xx"}), 0x80)), AUDIO})},
      {"a grouped v2.3 frame", Cat({ID3Tag(3, ID3Frame(3, "TIT2", Cat({"\x01", Bytes(1, '\0'), "t"}), 0x20)), AUDIO})},
      {"a v2.4 frame with a data length",
       Cat({ID3Tag(4, ID3Frame(4, "TIT2", Cat({Synchsafe(2), Bytes(1, '\0'), "t"}), 0x01)), AUDIO})},
      {"a v2.4 encrypted frame", Cat({ID3Tag(4, ID3Frame(4, "TIT2", "\x80xx", 0x04)), AUDIO})},
      {"an invalid frame identifier", Cat({ID3Tag(3, Cat({title, ID3Text(3, "ti t", "x")})), AUDIO})},
      {"a frame longer than the tag", Cat({ID3Tag(3, Cat({title, "TPE1", Big(1000, 4), Bytes(2, '\0')}), 0), AUDIO})},
      {"a version 2.2 tag", Cat({ID3Tag(2, ID3Text(2, "TT2", "t")), AUDIO})},
      {"a tag without audio", tag},
      {"both tags without audio between them", Cat({tag, v1})},
      {"too few frames, then other bytes", Cat({tag, CbrRun(10), Bytes(100, 'x')})},
      {"too few frames, the last cut short", Cat({tag, CbrRun(10), CBR128.substr(0, 200)})},
      {"too few frames after other bytes", Cat({tag, "xx", CbrRun(10)})},
      {"too few frames, a single-channel one among them", Cat({tag, CbrRun(5), MONO128, CbrRun(4)})},
      {"no MP3 stream", Bytes(5000, 'x')},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Rewrite(c.bytes, [](tdhandle h) { EXPECT_EQ(mp3_settitle(h, std::nullopt, "New"), 1); }),
              FILE_STATUS_UPDATE_DENIED);
    // A refusal must leave every byte of the file unchanged, not just the tag.
    EXPECT_EQ(File(), c.bytes);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"song.mp3"});  // its temporary file removed
  }
}

// Every value of a version 1 tag reaches the new tag: its comment as a
// comment frame without language, unless the old version 2 tag has a
// comment of its own (one with a content description is data of another
// program, not a comment).
TEST_F(MP3Write, TheVersion1CommentBecomesACommentFrame)
{
  // A version 1.1 tag: a comment of 28 bytes, a zero byte, the track.
  const Bytes text = "Tape \xE9 side A ";
  // The version 1 genre 17 is read back below as TCON "Rock".
  const Bytes v1 =
      ID3V1("V1 title", "V1 artist", "V1 album", "1999", Cat({text, Bytes(29 - text.size(), '\0'), "\x07"}), 17);
  // (after the flag bytes) ISO-8859-1, language "XXX", no content description
  const Bytes comm = Cat({Bytes("\0XXX\0", 5), text});
  struct Case {
    const char *name;
    Bytes tag;      // the old version 2 tag
    Bytes comment;  // the data of the one comment frame written, "<several>" for two
  };
  const Bytes own = ID3Frame(3, "COMM", Bytes("\0eng\0Own comment", 16));
  const Bytes itunes = ID3Frame(3, "COMM", Bytes("\0engiTunNORM\0 0000", 18));
  const Case cases[] = {
      {"no version 2 tag", "", comm},
      {"a tag without a comment", ID3Tag(3, ID3Text(3, "TIT2", "V2 title")), comm},
      {"a tag with a comment", ID3Tag(3, own), own.substr(10)},
      {"a tag with another program's comment", ID3Tag(3, itunes), "<several>"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Rewrite(Cat({c.tag, AUDIO, v1}), [](tdhandle h) { EXPECT_EQ(mp3_setcreator(h, "New artist"), 1); }),
              FILE_STATUS_OK);
    const Bytes file = File();
    // The version 1 tag is not rewritten at the end of the file.
    EXPECT_EQ(file.substr(TagLength(file)), AUDIO);  // the version 1 tag is gone
    const TTag tag = ReadTag(file);
    EXPECT_EQ(tag.Frame("COMM"), c.comment);
    EXPECT_EQ(tag.Frame("TPE1"), Bytes("\0New artist", 11));
    EXPECT_EQ(tag.Frame("TALB"), Bytes("\0V1 album", 9));
    EXPECT_EQ(tag.Frame("TYER"), Bytes("\0" "1999", 5));
    EXPECT_EQ(tag.Frame("TRCK"), Bytes("\0" "7", 2));
    EXPECT_EQ(tag.Frame("TCON"), Bytes("\0Rock", 5));
    const TRead r = ReadWith(id3_open, id3_readinfo, id3_close, path);
    // The description read back is the version 1 text, with é now in UTF-8. With the old tag's own
    // comment, the reader answers an empty description.
    EXPECT_EQ(r.field(FILE_METADATA_DESCRIPTION_INDEX),
              c.tag.find("Own") == Bytes::npos ? "Tape \xC3\xA9 side A " : "");
  }
}

// Fewer frames than identification asks for are the audio of a short file
// when they fill the bytes between the tags exactly: the file takes its new
// tag and keeps its audio.
TEST_F(MP3Write, ShortAudioThatFramesFillIsWritten)
{
  const Bytes tag = ID3Tag(3, ID3Text(3, "TPE1", "Artist"));
  const Bytes v1 = ID3V1("Old", "V1 artist", "", "", "", 255);
  struct Case {
    const char *name;
    Bytes before, audio, after;  // the tags around the audio
    Bytes artist;                // the TPE1 frame written
  };
  // In "both tags" the version 2 artist wins over the version 1 artist. With no tag anywhere, no
  // TPE1 is written.
  const Case cases[] = {
      {"a tag and ten frames", tag, CbrRun(10), "", Bytes("\0Artist", 7)},
      {"a tag and one frame", tag, CBR128, "", Bytes("\0Artist", 7)},
      {"ten frames and a version 1 tag", "", CbrRun(10), v1, Bytes("\0V1 artist", 10)},
      {"both tags", tag, CbrRun(10), v1, Bytes("\0Artist", 7)},
      {"no tag", "", CbrRun(10), "", "<none>"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Rewrite(Cat({c.before, c.audio, c.after}),
                      [](tdhandle h) { EXPECT_EQ(mp3_settitle(h, std::nullopt, "New"), 1); }),
              FILE_STATUS_OK);
    const Bytes file = File();
    // Any version 1 tag is gone, and exactly the frames remain after the new tag.
    EXPECT_EQ(file.substr(TagLength(file)), c.audio);
    const TTag written = ReadTag(file);
    EXPECT_EQ(written.Frame("TIT2"), Bytes("\0New", 4));
    EXPECT_EQ(written.Frame("TPE1"), c.artist);
  }
}

TEST_F(MP3Write, BackupKeepsTheOldFile)
{
  const Bytes before = Cat({ID3Tag(3, ID3Text(3, "TIT2", "Old")), AUDIO});
  ASSERT_EQ(Rewrite(before, [](tdhandle h) { EXPECT_EQ(mp3_settitle(h, std::nullopt, "New"), 1); },
                    FILE_OPEN_FLAGS_WRITE_BACKUP),
            FILE_STATUS_OK);
  // The backup holds the file as it was before the rewrite.
  EXPECT_EQ(TempFolder::Read(path + ".ba1"), before);
  EXPECT_EQ(ReadTag(File()).Frame("TIT2"), Bytes("\0New", 4));
}

TEST_F(MP3Write, NothingToWriteLeavesTheFileAlone)
{
  const Bytes before = Cat({ID3Tag(3, ID3Text(3, "TIT2", "Old")), AUDIO});
  // With no setter called, close answers OK without writing anything.
  EXPECT_EQ(Rewrite(before, [](tdhandle) {}), FILE_STATUS_OK);
  EXPECT_EQ(File(), before);
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"song.mp3"});  // no temporary file left
}

TEST_F(MP3Write, AClearedFieldAloneIsWritten)
{
  const Bytes before = Cat({ID3Tag(3, Cat({ID3Text(3, "TIT2", "Old"), ID3Text(3, "TPE1", "Kept artist")})), AUDIO});
  // An empty title counts as a change, and it removes TIT2 while the other frames stay.
  EXPECT_EQ(Rewrite(before, [](tdhandle h) { EXPECT_EQ(mp3_settitle(h, std::nullopt, ""), FILE_STATUS_OK); }),
            FILE_STATUS_OK);
  const Bytes file = File();
  const TTag tag = ReadTag(file);
  EXPECT_FALSE(tag.Has("TIT2"));
  EXPECT_EQ(tag.Frame("TPE1"), Bytes("\0Kept artist", 12));
  EXPECT_EQ(file.substr(TagLength(file)), AUDIO);
}

TEST_F(MP3Write, Setters)
{
  path = folder.Write("song.mp3", AUDIO);
  tdhandle h = mp3_open(path, FILE_OPEN_FLAGS_WRITE);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(mp3_setorigin(h, "http://example.org"), FILE_STATUS_UNSUPPORTED);
  EXPECT_EQ(mp3_setdate(h, "2004-05"), FILE_STATUS_TOOLONG);
  // 127 bytes are too long for a title and 126 are accepted, matching the limit of 126 reported
  // for the genre below.
  EXPECT_EQ(mp3_settitle(h, std::nullopt, Bytes(127, 't')), FILE_STATUS_TOOLONG);
  EXPECT_EQ(mp3_settitle(h, std::nullopt, Bytes(126, 't')), FILE_STATUS_OK);
  // A handle opened for writing does not read.
  EXPECT_EQ(mp3_readinfo(h, false), FILE_STATUS_UNSUPPORTED_OP);
  EXPECT_EQ(mp3_close(h), FILE_STATUS_OK);
  tdhandle r = mp3_open(path, FILE_OPEN_FLAGS_READ);
  EXPECT_EQ(mp3_setcreator(r, "x"), FILE_STATUS_UNSUPPORTED_OP);
  EXPECT_EQ(mp3_close(r), FILE_STATUS_OK);
  // A null handle is reported as an invalid handle.
  EXPECT_EQ(mp3_setcreator(nullptr, "x"), FILE_STATUS_INVALIDFD);

  tcapabilities caps;
  EXPECT_EQ(mp3_getcapabilities(path, caps), FILE_STATUS_OK);
  EXPECT_EQ(caps.fileinfo_ffid, "000000001-22-0011172");
  // A date of four characters, which is why "2004-05" was too long above.
  EXPECT_EQ(caps.write_metadata[FILE_METADATA_DATE_INDEX], 4);
  EXPECT_EQ(caps.write_metadata[FILE_METADATA_GENRE_INDEX], 126);
  EXPECT_EQ(caps.write_metadata[FILE_METADATA_ORIGIN_INDEX], FILE_CAPABILITIES_UNSUPPORTED);
  EXPECT_EQ(caps.read_metadata[FILE_METADATA_DESCRIPTION_INDEX], FILE_CAPABILITIES_SUPPORTED);
  EXPECT_EQ(caps.read_metadata[FILE_METADATA_GENRE_INDEX], FILE_CAPABILITIES_UNSUPPORTED);
}

// A file size limit makes the temporary file's writes fail: the rewrite
// answers -14 and the file stays as it was.
TEST_F(MP3Write, AWriteErrorLeavesTheOriginal)
{
  const Bytes before = Cat({ID3Tag(3, ID3Text(3, "TIT2", "Old")), AUDIO});
  path = folder.Write("song.mp3", before);
  tdhandle h = mp3_open(path, FILE_OPEN_FLAGS_WRITE);
  ASSERT_EQ(mp3_settitle(h, std::nullopt, "New"), FILE_STATUS_OK);
  // The current limit is saved so it can be put back right after close.
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the test
  // process.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = saved;
  // 50000 bytes, so the temporary copy's writes fail once it grows past that size.
  limit.rlim_cur = 50000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  const int status = mp3_close(h);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(status, FILE_STATUS_UPDATE_DENIED);
  EXPECT_EQ(File(), before);
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"song.mp3"});  // its temporary file removed
}

TEST_F(MP3Write, ReadByAnotherProgram)
{
  if (!OnPath("lame") || !OnPath("ffprobe"))
    GTEST_SKIP() << "lame or ffprobe is not installed";
  // Ten seconds of samples, as the duration checked below shows.
  const std::string wav = folder.Write("tone.wav", Wave(441000));
  path = folder.dir + "/tone.mp3";
  ASSERT_TRUE(RunTool("lame", {"--quiet", "--add-id3v2", "--tt", "Old", "--ta", "Maker", wav, path}));
  const Bytes before = File();
  tdhandle h = mp3_open(path, FILE_OPEN_FLAGS_WRITE);
  ASSERT_EQ(mp3_settitle(h, std::nullopt, "Neu \xC3\xBC \xE2\x82\xAC"), FILE_STATUS_OK);
  ASSERT_EQ(mp3_close(h), FILE_STATUS_OK);
  const Bytes after = File();
  // The audio after the tags is what lame wrote, less its version 1 tag.
  Bytes audio = before.substr(TagLength(before));
  // lame may add a 128-byte version 1 tag starting with "TAG", which the rewrite drops.
  if (audio.size() >= 128 && audio.compare(audio.size() - 128, 3, "TAG") == 0)
    audio.resize(audio.size() - 128);
  EXPECT_EQ(after.substr(TagLength(after)), audio);
  const std::string out = folder.dir + "/probe.txt";
  // ffprobe's output goes through a shell redirection into a file that the test can read.
  ASSERT_TRUE(RunTool("sh", {"-c", "ffprobe -v error -show_entries format_tags=title,artist -of default=nw=1 '" + path +
                                       "' > '" + out + "'"}));
  const Bytes probe = TempFolder::Read(out);
  EXPECT_NE(probe.find("title=Neu \xC3\xBC \xE2\x82\xAC"), std::string::npos) << probe;
  // The artist lame wrote must survive a rewrite that set only the title.
  EXPECT_NE(probe.find("artist=Maker"), std::string::npos) << probe;
  const TRead r = ReadWith(mp3_open, [](tdhandle x) { return mp3_readinfo(x, false); }, mp3_close, path);
  EXPECT_EQ(r.status, FILE_STATUS_OK);
  EXPECT_EQ(r.audio().duration, 10);
}

// Files lame tagged: one with only a version 1 tag, whose every value
// reaches the new tag, its comment as a comment frame; one with both tags,
// whose version 2 tag has the comment already, which stays the only one.
TEST_F(MP3Write, FilesLameTaggedKeepEveryVersion1Value)
{
  if (!OnPath("lame"))
    GTEST_SKIP() << "lame is not installed";
  const std::string wav = folder.Write("tone.wav", Wave(44100));
  struct Case {
    const char *name;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {"version 1 only",
       {"--id3v1-only", "--tt", "V1 title", "--ta", "V1 artist", "--tl", "V1 album", "--ty", "1999", "--tc",
        "V1 comment", "--tn", "7", "--tg", "Rock"}},
      {"both tags", {"--tc", "V1 comment", "--tt", "V1 title"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    path = folder.dir + "/tagged.mp3";
    std::vector<std::string> arguments{"--quiet"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.insert(arguments.end(), {wav, path});
    ASSERT_TRUE(RunTool("lame", arguments));
    const Bytes before = File();
    // Both cases must end in a version 1 tag, or the comparison of the audio below would cut off
    // real audio.
    ASSERT_EQ(before.compare(before.size() - 128, 3, "TAG"), 0);
    const TTag old = ReadTag(before);
    tdhandle h = mp3_open(path, FILE_OPEN_FLAGS_WRITE);
    ASSERT_EQ(mp3_settitle(h, std::nullopt, "New"), FILE_STATUS_OK);
    ASSERT_EQ(mp3_close(h), FILE_STATUS_OK);
    const Bytes after = File();
    EXPECT_EQ(after.substr(TagLength(after)),
              before.substr(TagLength(before), before.size() - TagLength(before) - 128));
    const TTag tag = ReadTag(after);
    EXPECT_EQ(tag.Frame("TIT2"), Bytes("\0New", 4));
    if (old.Has("COMM")) {
      // A comment that the old version 2 tag already holds stays as it is and stays the only
      // comment frame.
      EXPECT_EQ(tag.Frame("COMM"), old.Frame("COMM"));
      continue;
    }
    EXPECT_EQ(tag.Frame("COMM"), Bytes("\0XXX\0V1 comment", 15));
    EXPECT_EQ(tag.Frame("TPE1"), Bytes("\0V1 artist", 10));
    EXPECT_EQ(tag.Frame("TALB"), Bytes("\0V1 album", 9));
    EXPECT_EQ(tag.Frame("TYER"), Bytes("\0" "1999", 5));
    EXPECT_EQ(tag.Frame("TRCK"), Bytes("\0" "7", 2));
    EXPECT_EQ(tag.Frame("TCON"), Bytes("\0Rock", 5));
  }
}

// A file ffmpeg made with LAME takes a new title and keeps its audio.
TEST_F(MP3Write, FileMadeByFfmpeg)
{
  if (!OnPath("ffmpeg"))
    GTEST_SKIP() << "ffmpeg is not installed";
  path = folder.dir + "/tone.mp3";
  ASSERT_TRUE(RunTool("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                 "sine=frequency=440:duration=5", "-c:a", "libmp3lame", path}));
  const Bytes before = File();
  tdhandle h = mp3_open(path, FILE_OPEN_FLAGS_WRITE);
  ASSERT_EQ(mp3_settitle(h, std::nullopt, "New"), FILE_STATUS_OK);
  ASSERT_EQ(mp3_close(h), FILE_STATUS_OK);
  const Bytes after = File();
  // Everything after the version 2 tag must come through unchanged, with no version 1 tag to
  // strip.
  EXPECT_EQ(after.substr(TagLength(after)), before.substr(TagLength(before)));
  EXPECT_EQ(ReadTag(after).Frame("TIT2"), Bytes("\0New", 4));
}

}  // namespace
}  // namespace qiv
