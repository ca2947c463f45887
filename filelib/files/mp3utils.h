// MPEG audio frame headers (MPEG-1, MPEG-2 and MPEG-2.5, layers I to III):
// their decoding, the tables of ISO/IEC 11172-3 and 13818-3 they are read
// with, and the search for the next header in a stream.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "common/objects.h"
#include "common/posread.h"

namespace qiv {

// Versions (the header's two version bits).
constexpr uint8_t MPEG25 = 0;
constexpr uint8_t MPEGReserved = 1;
constexpr uint8_t MPEG2 = 2;
constexpr uint8_t MPEG1 = 3;

// Layer indexes of the tables: 3 minus the header's layer bits.
constexpr uint8_t Layer1 = 0;
constexpr uint8_t Layer2 = 1;
constexpr uint8_t Layer3 = 2;
constexpr uint8_t LayerReserved = 3;

// Channel modes.
constexpr uint8_t Stereo = 0;
constexpr uint8_t JointStereo = 1;
constexpr uint8_t DualChannel = 2;
constexpr uint8_t SingleChannel = 3;

// Emphasis.
constexpr uint8_t EmphNone = 0;
constexpr uint8_t Emph5015 = 1;
constexpr uint8_t EmphReserved = 2;
constexpr uint8_t EmphCCITJ17 = 3;

// The sync pattern: a first byte of 255 and a second of at least 224.
constexpr uint8_t MPEG_AUDIO_FRAME_SYNC_HIGH = 255;
constexpr uint8_t MPEG_AUDIO_FRAME_SYNC_LOW = 224;

// Probes around the expected position of a following frame.
constexpr int Tolerance = 6;
// Bytes searched for the first frame.
constexpr int MaxRange = 16384;

// One decoded frame header.
struct TMP3Header {
  int64_t offset = 0;             // file position of the header
  uint32_t SamplesPerSec = 0;
  uint32_t SamplesPerFrame = 0;
  uint32_t Bitrate = 0;           // bits per second
  uint32_t PaddingSize = 0;       // the padding bit
  uint16_t Bound = 0;             // joint-stereo bound
  uint16_t AllocationTableIndex = 0;  // Layer II allocation table; 4 for MPEG 2 and 2.5
  uint8_t version = 0;
  uint8_t layer = 0;              // table index, Layer1 to Layer3
  uint8_t emphasis = 0;
  uint8_t channelmode = 0;
  bool Copyright = false;
  bool Private = false;
  bool Original = false;
  bool crc = false;               // a 16-bit CRC follows the header
  uint8_t ModeExt = 0;
  bool bLSF = false;              // MPEG 2 and 2.5: the low sampling frequencies
};

// Bitrates in kbit/s by [bLSF][layer][bitrate index 0..14].
extern const std::array<std::array<std::array<uint16_t, 15>, 3>, 2> Bitrates;
// Sampling frequencies in Hz by [version][sampling index 0..2].
extern const std::array<std::array<uint32_t, 3>, 4> SamplingRates;
// Samples in a frame, and the frame-length coefficient, by [bLSF][layer].
extern const std::array<std::array<uint16_t, 3>, 2> SamplesPerFrames;
extern const std::array<std::array<uint16_t, 3>, 2> Coefficients;
// Bytes in a slot by layer.
extern const std::array<uint8_t, 3> SlotSizes;
// Whether an MPEG 1 Layer II frame may carry bitrate index i in a channel
// mode other than single channel ([i][0]) and in single channel ([i][1]).
extern const std::array<std::array<bool, 2>, 15> AllowedModes;

// Names for the description: by channel mode, by version, by layer index.
extern const std::array<std::string_view, 4> ChannelMode;
extern const std::array<std::string_view, 4> Versions;
extern const std::array<std::string_view, 3> Layers;

// True when the four bytes form a valid header (free format, reserved
// values and, for MPEG 1 Layer II, bitrates the channel mode may not carry
// are invalid); fills FrameHeader except its offset.
[[nodiscard]] bool InterpretFrame(const std::array<uint8_t, 4> &bytes, TMP3Header &FrameHeader);

// True when the frame can continue a stream that began with
// PreviousFrameHeader: the same version, layer, sampling frequency and
// emphasis, and no single-channel frame after frames of two channels.
// Bitrate, padding, CRC, mode extension and the private, copyright and
// original bits may change.
[[nodiscard]] bool CompareFrameHeader(const TMP3Header &FrameHeader, const TMP3Header &PreviousFrameHeader);

// The frame's length in bytes, header included.
uint32_t GetFrameSize(const TMP3Header &FrameHeader);

// Reads a stream through a window of consecutive bytes, so that a walk that
// hops from frame to frame reads each byte of the file once instead of
// seeking and refilling a small buffer for every frame. The stream's own
// position is not kept.
class TFrameWindow : public TPositionedReader {
public:
  explicit TFrameWindow(TStream &InStream);

  // The N bytes at pos, or false when they do not all lie in the stream or
  // the stream fails.
  template <std::size_t N>
  [[nodiscard]] bool Read(int64_t pos, std::array<uint8_t, N> &buf)
  {
    return ReadAt(pos, buf.data(), N);
  }

  // The first position from pos on, below limit, whose byte is 0xFF (where a
  // frame header may start); limit when there is none or the stream fails.
  int64_t NextSyncByte(int64_t pos, int64_t limit);

protected:
  bool Fetch(int64_t pos, void *buf, std::size_t count) override;

private:
  static constexpr std::size_t WINDOW_SIZE = 65536;
  // Bytes kept before a requested position when the window moves, so that
  // the probes just before an expected frame need no refill.
  static constexpr int64_t LOOKBEHIND = 16;

  TStream &stream_;
};

// ReadFrameHeader's answers besides a position.
constexpr int64_t FRAME_NOT_FOUND = -1;
constexpr int64_t FRAME_INVALID = -2;

// Looks for a frame header at Offset. In exact mode the probes are Offset,
// Offset+1, Offset-1, ..., Offset+3, Offset-3; otherwise the positions Offset
// to Offset+MaxRange. Answers the position after the frame found (its header
// position, in FrameHeader.offset, plus its length), FRAME_NOT_FOUND when
// there is none or the bytes run out, or, in exact mode, FRAME_INVALID at the
// first sync pattern whose header is invalid.
int64_t ReadFrameHeader(TFrameWindow &InStream, TMP3Header &FrameHeader, int64_t Offset, bool exactoffset);

}  // namespace qiv
