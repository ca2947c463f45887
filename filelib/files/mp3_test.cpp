/*
 * Checks the MPEG audio frame code at two levels. The first is header decoding, stream comparison
 * and header search, through InterpretFrame, CompareFrameHeader, GetFrameSize and ReadFrameHeader
 * over an in-memory TFrameWindow. The second is the mp3 driver end to end, through mp3_open,
 * mp3_readinfo and mp3_close on files written to a temporary folder. Table-driven cases run under
 * SCOPED_TRACE so that a failure names its case. The offsets expected below treat the fixture
 * CBR128 as one 417-byte frame. The LAME and ffmpeg tests run the installed tools and skip when
 * they are absent.
 */
#include <gtest/gtest.h>

#include <string>

#include "testsupport/audiofixtures.h"
#include "filelib/files/audmp3.h"
#include "filelib/files/mp3utils.h"

namespace qiv {
namespace {

using namespace audiofixtures;

TEST(MP3Frame, InterpretsHeadersByTheStandardsTables)
{
  struct Case {
    const char *name;
    std::array<uint8_t, 4> bytes;
    bool valid;
    uint8_t version, layer, channelmode;
    uint32_t bitrate, rate, samples, size;
  };
  const Case cases[] = {
      {"MPEG 1 Layer III 128k", {0xFF, 0xFB, 0x90, 0x40}, true, MPEG1, Layer3, JointStereo, 128000, 44100, 1152, 417},
      {"with padding", {0xFF, 0xFB, 0x92, 0x40}, true, MPEG1, Layer3, JointStereo, 128000, 44100, 1152, 418},
      {"with CRC", {0xFF, 0xFA, 0x90, 0x00}, true, MPEG1, Layer3, Stereo, 128000, 44100, 1152, 417},
      {"MPEG 1 Layer III 320k 48 kHz", {0xFF, 0xFB, 0xE4, 0xC0}, true, MPEG1, Layer3, SingleChannel, 320000, 48000, 1152, 960},
      {"MPEG 1 Layer II 160k", {0xFF, 0xFD, 0x90, 0x80}, true, MPEG1, Layer2, DualChannel, 160000, 44100, 1152, 522},
      {"MPEG 1 Layer I 288k", {0xFF, 0xFF, 0x90, 0x00}, true, MPEG1, Layer1, Stereo, 288000, 44100, 384, 312},
      {"MPEG 1 Layer I padded", {0xFF, 0xFF, 0x92, 0x00}, true, MPEG1, Layer1, Stereo, 288000, 44100, 384, 316},
      {"MPEG 2 Layer III 64k", {0xFF, 0xF3, 0x80, 0x00}, true, MPEG2, Layer3, Stereo, 64000, 22050, 576, 208},
      {"MPEG 2 Layer I 144k", {0xFF, 0xF7, 0x94, 0x00}, true, MPEG2, Layer1, Stereo, 144000, 24000, 384, 288},
      {"MPEG 2.5 Layer III 8k", {0xFF, 0xE3, 0x18, 0xC0}, true, MPEG25, Layer3, SingleChannel, 8000, 8000, 576, 72},
      {"MPEG 2.5 Layer II 32k", {0xFF, 0xE5, 0x40, 0x00}, true, MPEG25, Layer2, Stereo, 32000, 11025, 1152, 417},
      {"reserved version", {0xFF, 0xEB, 0x90, 0x40}, false, 0, 0, 0, 0, 0, 0, 0},
      {"reserved layer", {0xFF, 0xF9, 0x90, 0x40}, false, 0, 0, 0, 0, 0, 0, 0},
      {"free format", {0xFF, 0xFB, 0x00, 0x40}, false, 0, 0, 0, 0, 0, 0, 0},
      {"bitrate index 15", {0xFF, 0xFB, 0xF0, 0x40}, false, 0, 0, 0, 0, 0, 0, 0},
      {"sampling index 3", {0xFF, 0xFB, 0x9C, 0x40}, false, 0, 0, 0, 0, 0, 0, 0},
      {"reserved emphasis", {0xFF, 0xFB, 0x90, 0x42}, false, 0, 0, 0, 0, 0, 0, 0},
      {"Layer II 32k in stereo", {0xFF, 0xFD, 0x10, 0x00}, false, 0, 0, 0, 0, 0, 0, 0},
      {"Layer II 32k in single channel", {0xFF, 0xFD, 0x10, 0xC0}, true, MPEG1, Layer2, SingleChannel, 32000, 44100, 1152, 104},
      {"Layer II 384k in single channel", {0xFF, 0xFD, 0xE0, 0xC0}, false, 0, 0, 0, 0, 0, 0, 0},
      {"Layer II 384k in stereo", {0xFF, 0xFD, 0xE0, 0x00}, true, MPEG1, Layer2, Stereo, 384000, 44100, 1152, 1253},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TMP3Header h;
    // ASSERT rather than EXPECT, so a wrong verdict ends the test before fields of an undecoded
    // header are compared.
    ASSERT_EQ(InterpretFrame(c.bytes, h), c.valid);
    if (!c.valid)
      continue;
    EXPECT_EQ(h.version, c.version);
    EXPECT_EQ(h.layer, c.layer);
    EXPECT_EQ(h.channelmode, c.channelmode);
    EXPECT_EQ(h.Bitrate, c.bitrate);
    EXPECT_EQ(h.SamplesPerSec, c.rate);
    EXPECT_EQ(h.SamplesPerFrame, c.samples);
    EXPECT_EQ(GetFrameSize(h), c.size);
    // bLSF marks MPEG 2 and 2.5, which take the second row of the bitrate, samples-per-frame and
    // coefficient tables.
    EXPECT_EQ(h.bLSF, c.version != MPEG1);
  }
}

TEST(MP3Frame, ComparesWhatAStreamKeeps)
{
  TMP3Header first, h;
  ASSERT_TRUE(InterpretFrame({0xFF, 0xFB, 0x90, 0x40}, first));
  struct Case {
    const char *name;
    std::array<uint8_t, 4> bytes;
    bool continues;
  };
  const Case cases[] = {
      {"another bitrate, padding and mode extension", {0xFF, 0xFA, 0xA2, 0x70}, true},
      {"stereo after joint stereo", {0xFF, 0xFB, 0x90, 0x00}, true},
      {"single channel after joint stereo", {0xFF, 0xFB, 0x90, 0xC0}, false},
      {"another sampling frequency", {0xFF, 0xFB, 0x94, 0x40}, false},
      {"another version", {0xFF, 0xF3, 0x90, 0x40}, false},
      {"another layer", {0xFF, 0xFD, 0x90, 0x40}, false},
      {"copyright flag", {0xFF, 0xFB, 0x90, 0x48}, true},
      {"original flag", {0xFF, 0xFB, 0x90, 0x44}, true},
      {"private bit", {0xFF, 0xFB, 0x91, 0x40}, true},
      {"emphasis", {0xFF, 0xFB, 0x90, 0x41}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(InterpretFrame(c.bytes, h));
    // The new frame is the first argument and the earlier frame the second; the single-channel
    // rule depends on this order.
    EXPECT_EQ(CompareFrameHeader(h, first), c.continues);
  }
  // Two channels may follow a single-channel first frame.
  TMP3Header mono;
  ASSERT_TRUE(InterpretFrame({0xFF, 0xFB, 0x90, 0xC0}, mono));
  // Reversed roles: a joint stereo frame after a single-channel previous frame, which the channel
  // rule accepts.
  EXPECT_TRUE(CompareFrameHeader(first, mono));
}

// TFrameWindow takes its size from the stream when it is constructed, so the stream is filled here
// before any window is built on it.
class MemoryWindow {
public:
  explicit MemoryWindow(const Bytes &bytes) : stream_(0, 0)
  {
    stream_.Write(bytes.data(), bytes.size());
    stream_.Seek(0);
  }
  TMemoryStream stream_;
};

TEST(MP3Frame, ReadFrameHeaderSearchesAndProbes)
{
  const Bytes twoFrames = Cat({CBR128, CBR128});
  struct Case {
    const char *name;
    Bytes bytes;
    int64_t offset;
    bool exact;
    int64_t result;
    int64_t found;  // the header position, when found
  };
  // In exact mode ReadFrameHeader probes Offset and then steps ±i alternately: 417, 418, 416, 419,
  // 415, 420, 414. Headers three bytes either side are therefore reached by the seventh probe. The
  // four-byte case expects Tolerance to end probing before 421. The result is the header's offset
  // plus its frame length, e.g. 420 + 417 = 837.
  const Case cases[] = {
      {"at the position", twoFrames, 417, true, 834, 417},
      {"three bytes late", Cat({Bytes(3, '\0'), twoFrames}), 417, true, 837, 420},
      {"three bytes early", twoFrames.substr(3), 417, true, 831, 414},
      {"four bytes away", Cat({Bytes(4, '\0'), twoFrames}), 417, true, FRAME_NOT_FOUND, 0},
      {"an invalid header in exact mode", Cat({CBR128, Frame(0xEB, 0x90, 0x40, 417)}), 417, true, FRAME_INVALID, 0},
      {"an invalid header skipped in search mode", Cat({Frame(0xEB, 0x90, 0x40, 10), CBR128}), 0, false, 427, 10},
      {"search over other bytes", Cat({Bytes(16384, 'x'), CBR128}), 0, false, 16384 + 417, 16384},
      {"beyond the search range", Cat({Bytes(16385, 'x'), CBR128}), 0, false, FRAME_NOT_FOUND, 0},
      {"bytes run out", CBR128.substr(0, 3), 0, false, FRAME_NOT_FOUND, 0},
      {"0xFF bytes that start no header", Cat({Bytes("\xFF\x00\xFF\x0F\xFF\xE0\x00\x00", 8), CBR128}), 0, false,
       8 + 417, 8},
      {"a header across the window's end", Cat({Bytes(65534, 'x'), CBR128}), 60000, false, 65534 + 417, 65534},
      {"a 0xFF just past the search range", Cat({Bytes(16385, 'x'), CBR128}), 1, false, 16385 + 417, 16385},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    MemoryWindow m(c.bytes);
    TFrameWindow window(m.stream_);
    TMP3Header h;
    // In search mode the limit is first + MaxRange + 1, and the 16384 and 16385 cases from offset
    // 0 together expect MaxRange to be 16384. Starting at offset 1 moves the limit to 16386, so
    // 16385 is found. The window-end case puts the four header bytes across offset 65536.
    EXPECT_EQ(ReadFrameHeader(window, h, c.offset, c.exact), c.result);
    // Only non-negative results carry a header position; FRAME_NOT_FOUND and FRAME_INVALID leave
    // h.offset unchecked.
    if (c.result >= 0) {
      EXPECT_EQ(h.offset, c.found);
    }
  }
}

// The walk's lengths agree with GetFrameSize for every valid header.
TEST(MP3Frame, WalkLengthsAreTheFrameSizes)
{
  Bytes headers;
  for (int b1 = 0xE0; b1 <= 0xFF; ++b1)
    for (int b2 = 0; b2 <= 0xFF; ++b2)
      for (int b3 : {0x00, 0x40, 0x80, 0xC0, 0x7F})
        headers += Bytes{static_cast<char>(0xFF), static_cast<char>(b1), static_cast<char>(b2), static_cast<char>(b3)};
  MemoryWindow m(headers);
  TFrameWindow window(m.stream_);
  int valid = 0;
  for (std::size_t pos = 0; pos < headers.size(); pos += 4) {
    TMP3Header h;
    // InterpretFrame decodes a local copy and GetFrameSize divides. ReadFrameHeader, in exact
    // mode, reads the same header from the window at pos and returns pos plus the table-based
    // FrameLength, so the assert compares the two computations.
    const std::array<uint8_t, 4> bytes{0xFF, static_cast<uint8_t>(headers[pos + 1]), static_cast<uint8_t>(headers[pos + 2]),
                                       static_cast<uint8_t>(headers[pos + 3])};
    // Invalid headers are skipped, since exact mode would return FRAME_INVALID for them.
    if (!InterpretFrame(bytes, h))
      continue;
    ++valid;
    ASSERT_EQ(ReadFrameHeader(window, h, static_cast<int64_t>(pos), true), static_cast<int64_t>(pos + GetFrameSize(h)))
        << "header at " << pos;
  }
  // Guards against the loop passing only because nearly every header was skipped.
  EXPECT_GT(valid, 10000);
}

// ---- The driver ----

TRead ReadMP3(const std::string &path, bool idonly = false)
{
  // ReadWith is handed the open, read-info and close functions; idonly selects the quick pass that
  // the driver tests compare with the full read.
  return ReadWith(mp3_open, [idonly](tdhandle h) { return mp3_readinfo(h, idonly); }, mp3_close, path);
}

class MP3Driver : public ::testing::Test {
protected:
  // Each call writes the bytes to t.mp3 in the fixture's temporary folder and reads that path.
  TRead Read(const Bytes &bytes, bool idonly = false) { return ReadMP3(folder.Write("t.mp3", bytes), idonly); }
  TempFolder folder;
};

TEST_F(MP3Driver, ConstantBitrateRun)
{
  const TRead r = Read(CbrRun(300));
  ASSERT_EQ(r.status, FILE_STATUS_OK);
  EXPECT_EQ(r.description(), "Constant bitrate Joint Stereo MPEG 1 Layer III audio file");
  EXPECT_EQ(r.ffid(), "000000001-22-0011172");
  EXPECT_EQ(r.mime(), "audio/mpeg");
  EXPECT_EQ(r.extensions(), "mp1,mp2,mp3");
  EXPECT_EQ(r.info.compression, FILE_COMPRESSION_LOSSY);
  const taudioclass a = r.audio();
  EXPECT_EQ(a.frequency, 44100);
  EXPECT_EQ(a.channels, 2);
  EXPECT_EQ(a.bitrate, 128000);
  EXPECT_EQ(a.duration, 7);  // 300 x 1152 samples at 44100 Hz: 7.8 s
  EXPECT_TRUE(a.codec.empty());
  EXPECT_TRUE(isemptymetadata(r.metadata));
}

TEST_F(MP3Driver, QuickPassFillsTheRecordsButBitrateAndDuration)
{
  const TRead r = Read(CbrRun(300), true);
  ASSERT_EQ(r.status, FILE_STATUS_OK);
  EXPECT_EQ(r.description(), "Constant bitrate Joint Stereo MPEG 1 Layer III audio file");
  EXPECT_EQ(r.audio().frequency, 44100);
  EXPECT_EQ(r.audio().channels, 2);
  // The quick pass reports -1 for bitrate and duration; only the full read gives values for them.
  EXPECT_EQ(r.audio().bitrate, -1);
  EXPECT_EQ(r.audio().duration, -1);
}

TEST_F(MP3Driver, VariableBitrateMovesTheAverage)
{
  // 299 frames of 128 kbit/s and one of 160: the mean of all 300 frames.
  const TRead r = Read(Cat({CbrRun(299), VBR160}));
  ASSERT_EQ(r.status, FILE_STATUS_OK);
  EXPECT_EQ(r.description(), "Variable bitrate Joint Stereo MPEG 1 Layer III audio file");
  // Integer mean: (299 × 128000 + 160000) / 300 = 38432000 / 300, truncated to 128106.
  EXPECT_EQ(r.audio().bitrate, (299 * 128000 + 160000) / 300);

  Bytes mixed;
  for (int i = 0; i < 300; ++i)
    mixed += i % 2 == 0 ? CBR128 : VBR160;
  const TRead m = Read(mixed);
  ASSERT_EQ(m.status, FILE_STATUS_OK);
  // 150 frames of each: (150 × 128000 + 150 × 160000) / 300 = 144000 exactly.
  EXPECT_EQ(m.audio().bitrate, 144000);
}

TEST_F(MP3Driver, RunsOfFramesThatMakeAStreamMP3)
{
  const Bytes tag = ID3Tag(3, ID3Text(3, "TIT2", "Title"));
  const Bytes v1 = ID3V1("Title", "", "", "", "", 255);
  struct Case {
    const char *name;
    Bytes bytes;
    int status;
  };
  // The expectations set how many frames make a stream MP3: 257 but not 256 without a tag, 100
  // with a version 1 tag after them, and 25 but not 24 after a version 2 tag. 5000 leading bytes
  // lie within the 16384-byte search and 20000 beyond it. Stereo switching to single channel fails
  // because CompareFrameHeader refuses that order, while the reverse is accepted.
  const Case cases[] = {
      {"257 frames without a tag", CbrRun(257), FILE_STATUS_OK},
      {"256 frames without a tag", CbrRun(256), FILE_STATUS_NOTTYPE},
      {"100 frames", CbrRun(100), FILE_STATUS_NOTTYPE},
      {"100 frames and a version 1 tag", Cat({CbrRun(100), v1}), FILE_STATUS_OK},
      {"25 frames after a version 2 tag", Cat({tag, CbrRun(25)}), FILE_STATUS_OK},
      {"24 frames after a version 2 tag", Cat({tag, CbrRun(24)}), FILE_STATUS_NOTTYPE},
      {"other bytes before the frames", Cat({Bytes(5000, '\0'), CbrRun(300)}), FILE_STATUS_OK},
      {"more other bytes than the search covers", Cat({Bytes(20000, '\0'), CbrRun(300)}), FILE_STATUS_NOTTYPE},
      {"a tag longer than the file", Cat({ID3Tag(3, "", 1 << 20).substr(0, 10), CbrRun(300)}), FILE_STATUS_NOTTYPE},
      {"stereo switching to single channel", Cat({CbrRun(150), Repeat(MONO128, 150)}), FILE_STATUS_NOTTYPE},
      {"single channel switching to stereo", Cat({Repeat(MONO128, 150), CbrRun(150)}), FILE_STATUS_OK},
      {"MPEG 2 frames", Repeat(Frame(0xF3, 0x80, 0x00, 208), 300), FILE_STATUS_OK},
      {"no frames", Bytes(70000, 'x'), FILE_STATUS_NOTTYPE},
      {"empty file", "", FILE_STATUS_NOTTYPE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Full and quick reads must agree on the status for every case.
    EXPECT_EQ(Read(c.bytes).status, c.status);
    EXPECT_EQ(Read(c.bytes, true).status, c.status);
  }
}

TEST_F(MP3Driver, TheWalkEndsSoundlyAtATag)
{
  // The last frame ends in bytes that look like the start of a frame of a
  // reserved version, found as the tag begins: the tag ends the audio.
  Bytes last = CBR128;
  // Bytes 415 and 416 are the frame's last two, so four bytes read from 415 run two bytes into the
  // tag.
  last[415] = static_cast<char>(0xFF);
  last[416] = static_cast<char>(0xE9);
  const Bytes v1 = ID3V1("Title", "", "", "", "", 255);
  EXPECT_EQ(Read(Cat({CbrRun(299), last, v1})).status, FILE_STATUS_OK);
  // A tag whose text holds a frame header of another stream: the header
  // found near the tag's start does not continue the stream, and the tag
  // where the next frame was due ends the audio.
  const Bytes tagLike = ID3V1("\xFF\xF3\x90\x40", "", "", "", "", 255);
  EXPECT_EQ(Read(Cat({CbrRun(300), tagLike})).status, FILE_STATUS_OK);
  // An APE tag after the frames.
  EXPECT_EQ(Read(Cat({CbrRun(300), "APETAGEX", Bytes(24, '\0')})).status, FILE_STATUS_OK);
  // Bytes that are neither a frame nor a tag after a header that does not
  // continue the stream end it as no MP3 on the full read.
  EXPECT_EQ(Read(Cat({CbrRun(300), Frame(0xFB, 0x94, 0x40, 400)})).status, FILE_STATUS_NOTTYPE);
}

TEST_F(MP3Driver, DescribesVersionsLayersAndModes)
{
  struct Case {
    Bytes frame;
    const char *description;
    int frequency, channels;
  };
  // 0xF3 selects MPEG 2 at 22050 Hz and 0xE3 MPEG 2.5 at 11025 Hz. The frame lengths match
  // GetFrameSize: 144 × 160000 / 44100 = 522, 72 × 64000 / 22050 = 208 and 72 × 32000 / 11025 =
  // 208.
  const Case cases[] = {
      {Frame(0xFF, 0x90, 0x00, 312), "Constant bitrate Stereo MPEG 1 Layer I audio file", 44100, 2},
      {Frame(0xFD, 0x90, 0x80, 522), "Constant bitrate Dual Channel MPEG 1 Layer II audio file", 44100, 2},
      {Frame(0xF3, 0x80, 0xC0, 208), "Constant bitrate Single Channel MPEG 2 Layer III audio file", 22050, 1},
      {Frame(0xE3, 0x40, 0x40, 208), "Constant bitrate Joint Stereo MPEG 2.5 Layer III audio file", 11025, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    const TRead r = Read(Repeat(c.frame, 300));
    ASSERT_EQ(r.status, FILE_STATUS_OK);
    EXPECT_EQ(r.description(), c.description);
    EXPECT_EQ(r.audio().frequency, c.frequency);
    // Only single channel counts as one channel; dual channel counts as two.
    EXPECT_EQ(r.audio().channels, c.channels);
  }
}

TEST_F(MP3Driver, HandleErrors)
{
  // A null handle is refused before any read.
  EXPECT_EQ(mp3_readinfo(nullptr, false), FILE_STATUS_INVALIDFD);
  const std::string path = folder.Write("gone.mp3", CbrRun(300));
  tdhandle h = mp3_open(path, FILE_OPEN_FLAGS_READ);
  ASSERT_NE(h, nullptr);
  // Removing the file while the handle is open makes the read fail with NORESOURCE, yet close
  // still succeeds and the path no longer opens.
  std::filesystem::remove(path);
  EXPECT_EQ(mp3_readinfo(h, false), FILE_STATUS_NORESOURCE);
  EXPECT_EQ(mp3_close(h), FILE_STATUS_OK);
  EXPECT_EQ(mp3_open(path, FILE_OPEN_FLAGS_READ), nullptr);
}

// Files made by LAME from a tone: constant and variable bitrate.
TEST_F(MP3Driver, FilesMadeByLame)
{
  if (!OnPath("lame"))
    GTEST_SKIP() << "lame is not installed";
  const std::string wav = folder.Write("tone.wav", Wave(441000));
  struct Case {
    std::vector<std::string> options;
    const char *description;
  };
  // --resample 16 gives a 16000 Hz stream, which sits in MPEG 2's row of SamplingRates, hence the
  // MPEG 2 description.
  const Case cases[] = {
      {{"-b", "128"}, "Constant bitrate Single Channel MPEG 1 Layer III audio file"},
      {{"-V", "2"}, "Variable bitrate Single Channel MPEG 1 Layer III audio file"},
      {{"-b", "32", "--resample", "16"}, "Constant bitrate Single Channel MPEG 2 Layer III audio file"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    // Every case writes to the same output path in the folder.
    const std::string mp3 = folder.dir + "/tone.mp3";
    std::vector<std::string> args{"--quiet"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {wav, mp3});
    ASSERT_TRUE(RunTool("lame", args));
    const TRead r = ReadMP3(mp3);
    ASSERT_EQ(r.status, FILE_STATUS_OK);
    EXPECT_EQ(r.description(), c.description);
    // Expects the tone written by Wave to last 10 s in every encoding.
    EXPECT_EQ(r.audio().duration, 10);
  }
}

// Files made by ffmpeg with LAME: their first (Info or Xing) frame carries
// other header bits than the audio frames after it.
TEST_F(MP3Driver, FilesMadeByFfmpeg)
{
  if (!OnPath("ffmpeg"))
    GTEST_SKIP() << "ffmpeg is not installed";
  struct Case {
    std::vector<std::string> options;
    const char *description;
    int channels;
  };
  // 22050 Hz also lies in MPEG 2's sampling row, so the third case is described as MPEG 2.
  const Case cases[] = {
      {{"-ac", "1", "-b:a", "128k"}, "Constant bitrate Single Channel MPEG 1 Layer III audio file", 1},
      {{"-ac", "2", "-q:a", "2"}, "Variable bitrate Stereo MPEG 1 Layer III audio file", 2},
      {{"-ac", "2", "-ar", "22050", "-b:a", "64k"}, "Constant bitrate Stereo MPEG 2 Layer III audio file", 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    const std::string mp3 = folder.dir + "/tone.mp3";
    // The lavfi sine source generates a 10 s, 440 Hz tone, so no input file is written; -y lets
    // each case overwrite tone.mp3.
    std::vector<std::string> args{"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi",
                                  "-i",           "sine=frequency=440:duration=10"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"-c:a", "libmp3lame", mp3});
    ASSERT_TRUE(RunTool("ffmpeg", args));
    const TRead r = ReadMP3(mp3);
    ASSERT_EQ(r.status, FILE_STATUS_OK);
    EXPECT_EQ(r.description(), c.description);
    EXPECT_EQ(r.audio().channels, c.channels);
    // Only a positive bitrate is required, since the variable bitrate case's average depends on
    // the encoder.
    EXPECT_GT(r.audio().bitrate, 0);
    EXPECT_EQ(r.audio().duration, 10);
  }
}

}  // namespace
}  // namespace qiv
