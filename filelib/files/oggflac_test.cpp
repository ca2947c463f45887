/*
 * Tests the Vorbis comment parser and the Ogg and FLAC drivers. The parser is fed a comment block
 * in pieces of several sizes and must give the same fields whatever the split, and must fail or
 * stay incomplete on lengths the block cannot hold. The drivers are exercised through the audio
 * family: AudioFamily::Read writes bytes to a temporary file and runs open, readinfo, getinfo,
 * getmetadata and close in that order, recording which family member claimed the file. Fixtures
 * build sound, damaged and foreign inputs; damage must be marked by the description's suffix while
 * status stays OK, and installed encoders supply real files.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filelib/files/audflac.h"
#include "filelib/files/audio.h"
#include "testsupport/audiofixtures.h"
#include "filelib/files/audogg.h"
#include "filelib/files/vorbiscomment.h"

namespace qiv {
namespace {

using namespace audiofixtures;

constexpr std::string_view MALFORMED = " (MALFORMED)";

// A damaged stream is still identified; the driver only appends this suffix to its usual
// description.
bool Malformed(const TRead &r)
{
  return r.description().ends_with(MALFORMED);
}

// ---- Vorbis comments ----

TVorbisCommentParser Parse(const Bytes &block, uint64_t limit, std::size_t piece)
{
  TVorbisCommentParser p(limit);
  // The last piece may be shorter than piece; substr stops at the block's end.
  for (std::size_t pos = 0; pos < block.size(); pos += piece)
    p.Feed(std::string_view(block).substr(pos, piece));
  return p;
}

TEST(VorbisComments, NamesFillFields)
{
  const std::vector<Bytes> comments{
      "TITLE=t",        "album=s",        "Artist=c1",        "COPYRIGHT=r",   "LICENSE=l",
      "ORGANIZATION=p", "DESCRIPTION=d",  "GENRE=g",          "DATE=2004",     "CONTACT=o",
      "ISRC=i",         "VERSION=v",      "TRACKNUMBER=3",    "PERFORMER=x",   "LOCATION=y",
      "no equals sign", "=empty name",    "UNKNOWN=u",        "AUTHOR=c2"};
  const Bytes block = VorbisComments("vendor", comments);
  // Whole, byte-by-byte and 7-byte feeding, so lengths and texts are split across Feed calls at
  // many different points.
  for (std::size_t piece : {block.size(), std::size_t{1}, std::size_t{7}}) {
    SCOPED_TRACE(piece);
    const TVorbisCommentParser p = Parse(block, block.size(), piece);
    ASSERT_TRUE(p.Complete());
    EXPECT_EQ(p.vendor, "vendor");
    // Entries not set here must stay empty: names with no field, a comment without '=', an empty
    // name and unknown names store nothing, and lower- or mixed-case names still match.
    std::array<std::string, FILE_MAX_METADATA_ELEMENTS + 1> expected{};
    expected[FILE_METADATA_TITLE_INDEX] = "t";
    expected[FILE_METADATA_SOURCE_INDEX] = "s";
    expected[FILE_METADATA_CREATOR_INDEX] = "c2";  // AUTHOR came after ARTIST
    expected[FILE_METADATA_RIGHTS_INDEX] = "r";
    expected[FILE_METADATA_EULA_INDEX] = "l";
    expected[FILE_METADATA_PUBLISHER_INDEX] = "p";
    expected[FILE_METADATA_DESCRIPTION_INDEX] = "d";
    expected[FILE_METADATA_GENRE_INDEX] = "g";
    expected[FILE_METADATA_DATE_INDEX] = "2004";
    expected[FILE_METADATA_ORIGIN_INDEX] = "o";
    expected[FILE_METADATA_IDENTIFIER_INDEX] = "i";
    EXPECT_EQ(p.values, expected);
  }
}

TEST(VorbisComments, LaterValuesWinAndEmptyOnesAreNotStored)
{
  // The empty ARTIST value does not erase B, and only the first '=' splits a comment from its
  // value.
  const Bytes block = VorbisComments("", {"artist=A", "ARTIST=B", "ARTIST=", "TITLE=x=y"});
  const TVorbisCommentParser p = Parse(block, block.size(), block.size());
  ASSERT_TRUE(p.Complete());
  EXPECT_EQ(p.values[FILE_METADATA_CREATOR_INDEX], "B");
  EXPECT_EQ(p.values[FILE_METADATA_TITLE_INDEX], "x=y");
}

TEST(VorbisComments, LengthsBeyondTheBlockFail)
{
  struct Case {
    const char *name;
    Bytes block;
    uint64_t limit;
    bool failed, complete;
  };
  const Bytes sound = VorbisComments("v", {"TITLE=t"});
  // The parser's limit bounds the lengths it accepts: a block cut short leaves it neither failed
  // nor complete, waiting for bytes, while a length beyond the limit fails it. A count of comments
  // beyond the block does not fail it but never completes.
  const Case cases[] = {
      {"sound", sound, sound.size(), false, true},
      {"the block cut short", sound.substr(0, sound.size() - 1), sound.size(), false, false},
      {"a comment longer than the block", sound, sound.size() - 1, true, false},
      {"a vendor string of 4 GiB", Cat({Little(0xFFFFFFFF, 4), "vendor"}), 1000, true, false},
      {"a comment of 4 GiB", Cat({Little(0, 4), Little(1, 4), Little(0xFFFFFFFF, 4)}), 1000, true, false},
      {"more comments than the block holds", Cat({Little(0, 4), Little(1000000, 4), Little(0, 4)}), 12, false, false},
      {"no comments", Cat({Little(0, 4), Little(0, 4)}), 8, false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Pieces of 3 bytes split every 4-byte length word.
    const TVorbisCommentParser p = Parse(c.block, c.limit, 3);
    EXPECT_EQ(p.Failed(), c.failed);
    EXPECT_EQ(p.Complete(), c.complete);
  }
}

// ---- The Ogg and FLAC drivers through the family ----

struct TFamilyRead : TRead {
  // The family's handler index of the driver that opened the file; -1 when no driver opened it.
  int member = -1;
};

class AudioFamily : public ::testing::Test {
protected:
  TFamilyRead Read(const Bytes &bytes)
  {
    TFamilyRead r;
    tdhandle h = audio_open(folder.Write("t.audio", bytes), FILE_OPEN_FLAGS_READ);
    // A file no driver accepts returns r with only its defaults filled.
    if (h == nullptr)
      return r;
    r.member = h->handleridx;
    r.status = audio_readinfo(h);
    // These must succeed even for damaged inputs, since drivers keep what they read.
    EXPECT_EQ(audio_getinfo(h, r.info), FILE_STATUS_OK);
    EXPECT_EQ(audio_getmetadata(h, r.metadata), FILE_STATUS_OK);
    EXPECT_EQ(audio_close(h), FILE_STATUS_OK);
    return r;
  }
  TempFolder folder;
};

TEST_F(AudioFamily, OggVorbis)
{
  const TFamilyRead r = Read(VorbisFile({"TITLE=Tone", "ARTIST=Someone", "DATE=2004-05-06", "LICENSE=free"}));
  ASSERT_EQ(r.status, FILE_STATUS_OK);
  EXPECT_EQ(r.member, 0);
  EXPECT_EQ(r.description(), "OGG Multimedia container transport stream file (VORBIS), version 0");
  EXPECT_EQ(r.ffid(), "000000000-22-0VORBIS");
  EXPECT_EQ(r.mime(), "application/ogg");
  EXPECT_EQ(r.extensions(), "ogg,vorbis");
  EXPECT_EQ(r.info.compression, FILE_COMPRESSION_LOSSY);
  const taudioclass a = r.audio();
  EXPECT_EQ(a.frequency, 44100);
  EXPECT_EQ(a.channels, 2);
  EXPECT_EQ(a.bitrate, 128000);
  // No duration is expected from this stream; -1 marks it unknown.
  EXPECT_EQ(a.duration, -1);
  EXPECT_EQ(a.codec, "vorbis");
  EXPECT_EQ(r.field(FILE_METADATA_TITLE_INDEX), "Tone");
  EXPECT_EQ(r.field(FILE_METADATA_CREATOR_INDEX), "Someone");
  EXPECT_EQ(r.field(FILE_METADATA_DATE_INDEX), "2004-05-06");
  EXPECT_EQ(r.field(FILE_METADATA_EULA_INDEX), "free");
}

TEST_F(AudioFamily, OggCommentPacketOverSeveralPages)
{
  // Two lacing values a page: the comment packet runs over many pages.
  const Bytes longTitle = "TITLE=" + Bytes(1000, 't');
  // The third packet stands in as audio; the identification's bitrate of -1 must come through
  // unchanged.
  const Bytes ogg = OggStream({VorbisIdentification(22050, 1, -1), VorbisCommentPacket({"ARTIST=a", longTitle}),
                               Cat({"\x05vorbis", Bytes(600, '\x11')})},
                              2);
  const TFamilyRead r = Read(ogg);
  ASSERT_EQ(r.status, FILE_STATUS_OK);
  EXPECT_FALSE(Malformed(r)) << r.description();
  EXPECT_EQ(r.field(FILE_METADATA_TITLE_INDEX), Bytes(1000, 't'));
  EXPECT_EQ(r.field(FILE_METADATA_CREATOR_INDEX), "a");
  EXPECT_EQ(r.audio().channels, 1);
  // The identification was built with -1, and the driver must report it as given.
  EXPECT_EQ(r.audio().bitrate, -1);
}

TEST_F(AudioFamily, DamagedOggStreamsAreMarked)
{
  // The comment count announces 5 comments but the packet holds one.
  const Bytes announcesMore = OggStream({VorbisIdentification(44100, 2, 0),
                                         Cat({"\x03vorbis", Little(0, 4), Little(5, 4), Little(7, 4), "TITLE=t"}),
                                         Bytes(300, '\x22')});
  // One comment whose length is 1 << 30, far past the end of the file.
  const Bytes beyondTheFile = OggStream({VorbisIdentification(44100, 2, 0),
                                         Cat({"\x03vorbis", Little(0, 4), Little(1, 4), Little(1u << 30, 4), "TITLE=t"}),
                                         Bytes(300, '\x22')});
  Bytes shortFlacPage = FlacInOgg({});
  struct Case {
    const char *name;
    Bytes bytes;
  };
  // In every case the stream is still claimed by member 0 with its codec named, only the suffix
  // marking the damage.
  const Case cases[] = {
      {"a comment packet shorter than its count", announcesMore},
      {"a comment longer than the file", beyondTheFile},
      {"bytes after the last page", Cat({VorbisFile({}), "trailing"})},
      {"a page cut short", VorbisFile({}).substr(0, 200)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const TFamilyRead r = Read(c.bytes);
    ASSERT_EQ(r.status, FILE_STATUS_OK);
    EXPECT_EQ(r.member, 0);
    EXPECT_TRUE(Malformed(r)) << r.description();
    EXPECT_TRUE(r.description().starts_with("OGG Multimedia container transport stream file (VORBIS)"));
  }
  // Control case: an intact file from the same fixture is not marked.
  EXPECT_FALSE(Malformed(Read(VorbisFile({"TITLE=t"}))));
}

// Page checksums are not verified: only a fault of the page walk or of the
// packets marks a stream.
TEST_F(AudioFamily, OggPageChecksumIsNotVerified)
{
  Bytes badChecksum = VorbisFile({"TITLE=t"});
  // Flipping one bit changes the data without touching any length or page header, so only a
  // checksum could notice.
  badChecksum[badChecksum.size() - 10] ^= 1;  // audio data of the last page
  const TFamilyRead r = Read(badChecksum);
  ASSERT_EQ(r.status, FILE_STATUS_OK);
  EXPECT_FALSE(Malformed(r)) << r.description();
  EXPECT_EQ(r.field(FILE_METADATA_TITLE_INDEX), "t");
}

TEST_F(AudioFamily, OggSpeex)
{
  // Speex carries a bare comment block after its header, unlike the Vorbis comment packet.
  const Bytes ogg = OggStream({SpeexHeader(16000, 1, -1), VorbisComments("Encoded with Speex", {"TITLE=Talk"}),
                               Bytes(200, '\x55')});
  const TFamilyRead r = Read(ogg);
  ASSERT_EQ(r.status, FILE_STATUS_OK);
  EXPECT_EQ(r.description(), "OGG Multimedia container transport stream file (SPEEX), version 1");
  EXPECT_EQ(r.ffid(), "000000000-22-0000SPX");
  EXPECT_EQ(r.extensions(), "ogg,spx");
  EXPECT_EQ(r.info.compression, FILE_COMPRESSION_LOSSY);
  EXPECT_EQ(r.audio().frequency, 16000);
  EXPECT_EQ(r.audio().channels, 1);
  EXPECT_EQ(r.audio().bitrate, -1);
  // The codec name is expected with its trailing spaces, as the driver reports it.
  EXPECT_EQ(r.audio().codec, "Speex   ");
  EXPECT_EQ(r.field(FILE_METADATA_TITLE_INDEX), "Talk");
}

TEST_F(AudioFamily, FlacInOgg)
{
  const TFamilyRead r = Read(FlacInOgg({"ALBUM=Album", "GENRE=Jazz"}));
  ASSERT_EQ(r.status, FILE_STATUS_OK);
  EXPECT_EQ(r.member, 0);
  EXPECT_EQ(r.description(), "OGG Multimedia container transport stream file (FLAC), version 1");
  EXPECT_EQ(r.ffid(), "000000000-22-0000OGA");
  EXPECT_EQ(r.extensions(), "ogg,oga");
  EXPECT_EQ(r.info.compression, FILE_COMPRESSION_LOSSLESS);
  EXPECT_EQ(r.audio().frequency, 48000);
  EXPECT_EQ(r.audio().channels, 2);
  EXPECT_EQ(r.audio().bitrate, -1);
  EXPECT_EQ(r.audio().codec, "FLAC");
  EXPECT_EQ(r.field(FILE_METADATA_SOURCE_INDEX), "Album");
  EXPECT_EQ(r.field(FILE_METADATA_GENRE_INDEX), "Jazz");
}

TEST_F(AudioFamily, OggWithAnotherCodec)
{
  // An unknown codec is still claimed as Ogg, but with no audio class and unknown compression.
  const TFamilyRead r = Read(OggStream({Cat({"\x80theora", Bytes(50, '\x01')}), Bytes(300, '\x02')}));
  ASSERT_EQ(r.status, FILE_STATUS_OK);
  EXPECT_EQ(r.description(), "OGG Multimedia container transport stream file");
  EXPECT_EQ(r.ffid(), "000000000-81-0000OGG");
  EXPECT_EQ(r.extensions(), "ogg");
  EXPECT_EQ(r.mime(), "application/ogg");
  EXPECT_EQ(r.info.compression, FILE_COMPRESSION_UNKNOWN);
  EXPECT_FALSE(r.hasAudio());
}

TEST_F(AudioFamily, NativeFlac)
{
  const TFamilyRead r = Read(FlacFile({"TITLE=Piece", "ARTIST=Player", "ORGANIZATION=Label"}));
  ASSERT_EQ(r.status, FILE_STATUS_OK);
  // Native FLAC is claimed by member 1, Ogg files by member 0; no MIME type is set.
  EXPECT_EQ(r.member, 1);
  EXPECT_EQ(r.description(), "Free lossless audio codec (FLAC) audio data");
  EXPECT_EQ(r.ffid(), "000000000-22-000FLAC");
  EXPECT_EQ(r.extensions(), "flac");
  EXPECT_TRUE(r.mime().empty());
  EXPECT_EQ(r.info.compression, FILE_COMPRESSION_LOSSLESS);
  EXPECT_EQ(r.audio().frequency, 44100);
  EXPECT_EQ(r.audio().channels, 2);
  EXPECT_EQ(r.audio().bitrate, -1);
  EXPECT_EQ(r.audio().codec, "FLAC");
  EXPECT_EQ(r.field(FILE_METADATA_TITLE_INDEX), "Piece");
  EXPECT_EQ(r.field(FILE_METADATA_CREATOR_INDEX), "Player");
  EXPECT_EQ(r.field(FILE_METADATA_PUBLISHER_INDEX), "Label");
}

TEST_F(AudioFamily, DamagedFlacFilesKeepWhatWasRead)
{
  // Every damaged case below follows this stream info, so the audio values it sets must survive
  // the damage.
  const Bytes streaminfo = FlacBlock(0, false, StreamInfo(96000, 6, 0));
  struct Case {
    const char *name;
    Bytes bytes;
  };
  const Case cases[] = {
      {"last block cut short", Cat({"fLaC", streaminfo, FlacBlock(1, true, Bytes(100, '\0')).substr(0, 50)})},
      {"no last block", Cat({"fLaC", streaminfo})},
      {"a block of 16 MiB", Cat({"fLaC", streaminfo, "\x81\xFF\xFF\xFF", Bytes(64, '\0')})},
      {"a comment block announcing more than it holds",
       Cat({"fLaC", streaminfo, FlacBlock(4, true, Cat({Little(0, 4), Little(3, 4), Little(7, 4), "TITLE=x"}))})},
      {"a comment longer than its block",
       Cat({"fLaC", streaminfo, FlacBlock(4, true, Cat({Little(0, 4), Little(1, 4), Little(70, 4), "TITLE=x"}))})},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const TFamilyRead r = Read(c.bytes);
    ASSERT_EQ(r.status, FILE_STATUS_OK);
    EXPECT_EQ(r.member, 1);
    // Unlike the Ogg cases, the whole description is fixed, suffix included.
    EXPECT_EQ(r.description(), "Free lossless audio codec (FLAC) audio data (MALFORMED)");
    EXPECT_EQ(r.audio().frequency, 96000);
    EXPECT_EQ(r.audio().channels, 6);
  }
}

TEST_F(AudioFamily, ForeignFiles)
{
  // Empty, truncated or bare-signature inputs and other formats must not be claimed by either
  // driver.
  for (const Bytes &bytes : {Bytes(), Bytes("fLa"), Bytes("OggS"), CbrRun(300), Bytes(1000, 'x')}) {
    const TFamilyRead r = Read(bytes);
    EXPECT_EQ(r.member, -1);
  }
  // A file that cannot be opened gives no handle at all.
  EXPECT_EQ(audio_open(folder.dir + "/missing", FILE_OPEN_FLAGS_READ), nullptr);
}

// Files made by Debian's encoders from a tone.
TEST_F(AudioFamily, FilesMadeByEncoders)
{
  const std::string wav = folder.Write("tone.wav", Wave(88200));
  struct Case {
    const char *tool;
    std::vector<std::string> args;
    const char *file;
    const char *description;
    const char *codec;
  };
  const std::string ogg = folder.dir + "/tone.ogg", flac = folder.dir + "/tone.flac", spx = folder.dir + "/tone.spx";
  const Case cases[] = {
      {"oggenc", {"-Q", "-t", "Tone", "-a", "Maker", "-d", "2004", "-o", ogg, wav}, "tone.ogg",
       "OGG Multimedia container transport stream file (VORBIS), version 0", "vorbis"},
      {"flac", {"-s", "-f", "-T", "TITLE=Tone", "-T", "ARTIST=Maker", "-T", "DATE=2004", "-o", flac, wav}, "tone.flac",
       "Free lossless audio codec (FLAC) audio data", "FLAC"},
      {"flac", {"-s", "-f", "--ogg", "-T", "TITLE=Tone", "-T", "ARTIST=Maker", "-T", "DATE=2004", "-o", ogg, wav},
       "tone.ogg", "OGG Multimedia container transport stream file (FLAC), version 1", "FLAC"},
      {"speexenc", {"--quiet", "--title", "Tone", "--author", "Maker", "--comment", "DATE=2004", wav, spx},
       "tone.spx", "OGG Multimedia container transport stream file (SPEEX), version 1", "Speex   "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.tool);
    // Each missing tool is reported and skipped rather than failing the test.
    if (!OnPath(c.tool)) {
      std::cout << c.tool << " is not installed\n";
      continue;
    }
    ASSERT_TRUE(RunTool(c.tool, c.args));
    const TFamilyRead r = Read(TempFolder::Read(folder.dir + "/" + c.file));
    ASSERT_EQ(r.status, FILE_STATUS_OK);
    EXPECT_EQ(r.description(), c.description);
    EXPECT_EQ(r.audio().codec, c.codec);
    // The encoders are given one mono input, so every output must have one channel.
    EXPECT_EQ(r.audio().channels, 1);
    EXPECT_GT(r.audio().frequency, 0);
    EXPECT_EQ(r.field(FILE_METADATA_TITLE_INDEX), "Tone");
    EXPECT_EQ(r.field(FILE_METADATA_CREATOR_INDEX), "Maker");
    EXPECT_EQ(r.field(FILE_METADATA_DATE_INDEX), "2004");
  }
  // Runs after the loop so the test is marked skipped only when no case could run.
  if (!OnPath("oggenc") && !OnPath("flac") && !OnPath("speexenc"))
    GTEST_SKIP() << "no encoder is installed";
}

}  // namespace
}  // namespace qiv
