#include "filelib/files/mp3utils.h"

#include <algorithm>
#include <new>

namespace qiv {

// ISO/IEC 11172-3 table 2.4.2.3 (MPEG 1) and ISO/IEC 13818-3 table 2.4.2.3
// (MPEG 2, which MPEG 2.5 shares).
const std::array<std::array<std::array<uint16_t, 15>, 3>, 2> Bitrates{{
    {{
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    }},
    {{
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
    }},
}};

const std::array<std::array<uint32_t, 3>, 4> SamplingRates{{
    {11025, 12000, 8000},   // MPEG 2.5
    {0, 0, 0},              // reserved
    {22050, 24000, 16000},  // MPEG 2
    {44100, 48000, 32000},  // MPEG 1
}};

const std::array<std::array<uint16_t, 3>, 2> SamplesPerFrames{{{384, 1152, 1152}, {384, 1152, 576}}};
const std::array<std::array<uint16_t, 3>, 2> Coefficients{{{12, 144, 144}, {12, 144, 72}}};
const std::array<uint8_t, 3> SlotSizes{4, 1, 1};

// ISO/IEC 11172-3 2.4.2.3: 32, 48, 56 and 80 kbit/s only in single channel;
// 224 kbit/s and more never in single channel.
const std::array<std::array<bool, 2>, 15> AllowedModes{{
    {true, true},    // free format
    {false, true},   // 32
    {false, true},   // 48
    {false, true},   // 56
    {true, true},    // 64
    {false, true},   // 80
    {true, true},    // 96
    {true, true},    // 112
    {true, true},    // 128
    {true, true},    // 160
    {true, true},    // 192
    {true, false},   // 224
    {true, false},   // 256
    {true, false},   // 320
    {true, false},   // 384
}};

const std::array<std::string_view, 4> ChannelMode{"Stereo", "Joint Stereo", "Dual Channel", "Single Channel"};
const std::array<std::string_view, 4> Versions{"MPEG 2.5", "", "MPEG 2", "MPEG 1"};
const std::array<std::string_view, 3> Layers{"Layer I", "Layer II", "Layer III"};

namespace {

// The Layer II bit-allocation table of ISO/IEC 11172-3 annex B.2 (tables a
// to d), chosen by the sampling frequency and the bitrate per channel; MPEG 2
// and 2.5 have a table of their own.
uint16_t AllocationTable(const TMP3Header &h)
{
  if (h.bLSF)
    return 4;
  const uint32_t channels = h.channelmode == SingleChannel ? 1 : 2;
  const uint32_t perChannel = h.Bitrate / 1000 / channels;
  if ((h.SamplesPerSec == 48000 && perChannel >= 56) || (perChannel >= 56 && perChannel <= 80))
    return 0;
  if (h.SamplesPerSec != 48000 && perChannel >= 96)
    return 1;
  if (h.SamplesPerSec != 32000 && perChannel <= 48)
    return 2;
  return 3;
}

bool IsSyncPattern(const std::array<uint8_t, 4> &b)
{
  return b[0] == MPEG_AUDIO_FRAME_SYNC_HIGH && b[1] >= MPEG_AUDIO_FRAME_SYNC_LOW && (b[2] & 0xF0) != 0xF0;
}

}  // namespace

bool InterpretFrame(const std::array<uint8_t, 4> &bytes, TMP3Header &FrameHeader)
{
  TMP3Header h;
  h.version = static_cast<uint8_t>((bytes[1] >> 3) & 3);
  h.layer = static_cast<uint8_t>(3 - ((bytes[1] >> 1) & 3));
  h.crc = (bytes[1] & 1) == 0;
  const unsigned bitrateIndex = bytes[2] >> 4;
  const unsigned samplingIndex = (bytes[2] >> 2) & 3;
  h.PaddingSize = (bytes[2] >> 1) & 1;
  h.Private = (bytes[2] & 1) != 0;
  h.channelmode = static_cast<uint8_t>(bytes[3] >> 6);
  h.ModeExt = static_cast<uint8_t>((bytes[3] >> 4) & 3);
  h.Copyright = (bytes[3] & 8) != 0;
  h.Original = (bytes[3] & 4) != 0;
  h.emphasis = static_cast<uint8_t>(bytes[3] & 3);

  if (h.version == MPEGReserved || h.layer == LayerReserved || bitrateIndex == 0 || bitrateIndex == 15 ||
      samplingIndex == 3 || h.emphasis == EmphReserved)
    return false;
  h.bLSF = h.version != MPEG1;
  h.SamplesPerSec = SamplingRates[h.version][samplingIndex];
  if (h.SamplesPerSec == 0)
    return false;
  if (h.version == MPEG1 && h.layer == Layer2 &&
      !AllowedModes[bitrateIndex][h.channelmode == SingleChannel ? 1 : 0])
    return false;
  h.Bitrate = uint32_t{Bitrates[h.bLSF][h.layer][bitrateIndex]} * 1000;
  h.SamplesPerFrame = SamplesPerFrames[h.bLSF][h.layer];
  h.Bound = h.channelmode != Stereo ? static_cast<uint16_t>(4 * h.ModeExt + 4) : 0;
  h.AllocationTableIndex = AllocationTable(h);
  h.offset = FrameHeader.offset;
  FrameHeader = h;
  return true;
}

bool CompareFrameHeader(const TMP3Header &FrameHeader, const TMP3Header &PreviousFrameHeader)
{
  if (FrameHeader.version != PreviousFrameHeader.version || FrameHeader.layer != PreviousFrameHeader.layer ||
      FrameHeader.SamplesPerSec != PreviousFrameHeader.SamplesPerSec ||
      FrameHeader.emphasis != PreviousFrameHeader.emphasis ||
      FrameHeader.Copyright != PreviousFrameHeader.Copyright ||
      FrameHeader.Original != PreviousFrameHeader.Original)
    return false;
  return FrameHeader.channelmode != SingleChannel || PreviousFrameHeader.channelmode == SingleChannel;
}

uint32_t GetFrameSize(const TMP3Header &FrameHeader)
{
  const uint32_t coefficient = Coefficients[FrameHeader.bLSF][FrameHeader.layer];
  return (coefficient * FrameHeader.Bitrate / FrameHeader.SamplesPerSec + FrameHeader.PaddingSize) *
         SlotSizes[FrameHeader.layer];
}

TFrameWindow::TFrameWindow(TStream &InStream)
    : stream_(InStream), size_(std::max<int64_t>(InStream.GetSize(), 0)),
      window_(new (std::nothrow) uint8_t[WINDOW_SIZE])
{
}

bool TFrameWindow::Fill(int64_t pos)
{
  if (!window_ || stream_.Status != stOk)
    return false;
  start_ = std::max<int64_t>(pos - LOOKBEHIND, 0);
  length_ = static_cast<std::size_t>(std::min<int64_t>(WINDOW_SIZE, size_ - start_));
  stream_.Seek(start_);
  stream_.Read(window_.get(), length_);
  if (stream_.Status != stOk) {
    length_ = 0;
    return false;
  }
  return true;
}

bool TFrameWindow::Read(int64_t pos, uint8_t *buf, std::size_t count)
{
  if (pos < 0 || pos > size_ || static_cast<int64_t>(count) > size_ - pos)
    return false;
  const bool inside = pos >= start_ && pos - start_ + static_cast<int64_t>(count) <= static_cast<int64_t>(length_);
  if (!inside && !Fill(pos))
    return false;
  std::copy_n(window_.get() + (pos - start_), count, buf);
  return true;
}

int64_t ReadFrameHeader(TFrameWindow &InStream, TMP3Header &FrameHeader, int64_t Offset, bool exactoffset)
{
  for (int i = 1;; ++i) {
    std::array<uint8_t, 4> bytes{};
    if (!InStream.Read(Offset, bytes.data(), bytes.size()))
      return FRAME_NOT_FOUND;
    if (IsSyncPattern(bytes)) {
      if (InterpretFrame(bytes, FrameHeader)) {
        FrameHeader.offset = Offset;
        return Offset + GetFrameSize(FrameHeader);
      }
      if (exactoffset)
        return FRAME_INVALID;
    }
    if (exactoffset) {
      if (i > Tolerance)
        return FRAME_NOT_FOUND;
      Offset += i % 2 == 1 ? i : -i;
    } else {
      if (i > MaxRange)
        return FRAME_NOT_FOUND;
      ++Offset;
    }
  }
}

}  // namespace qiv
