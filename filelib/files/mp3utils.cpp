#include "filelib/files/mp3utils.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace qiv {

// ISO/IEC 11172-3 table 2.4.2.3 (MPEG 1) and ISO/IEC 13818-3 table 2.4.2.3
// (MPEG 2, which MPEG 2.5 shares).
constexpr std::array<std::array<std::array<uint16_t, 15>, 3>, 2> Bitrates{{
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

constexpr std::array<std::array<uint32_t, 3>, 4> SamplingRates{{
    {11025, 12000, 8000},   // MPEG 2.5
    {0, 0, 0},              // reserved
    {22050, 24000, 16000},  // MPEG 2
    {44100, 48000, 32000},  // MPEG 1
}};

constexpr std::array<std::array<uint16_t, 3>, 2> SamplesPerFrames{{{384, 1152, 1152}, {384, 1152, 576}}};
constexpr std::array<std::array<uint16_t, 3>, 2> Coefficients{{{12, 144, 144}, {12, 144, 72}}};
constexpr std::array<uint8_t, 3> SlotSizes{4, 1, 1};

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
constexpr uint8_t AllocationTable(uint32_t rate, uint32_t perChannel)
{
  if ((rate == 48000 && perChannel >= 56) || (perChannel >= 56 && perChannel <= 80))
    return 0;
  if (rate != 48000 && perChannel >= 96)
    return 1;
  if (rate != 32000 && perChannel <= 48)
    return 2;
  return 3;
}

// The MPEG 1 choice for every header, by [layer][sampling index][bitrate
// index][single channel], so that decoding a header takes no branch on its
// bitrate.
using TAllocationTables = std::array<std::array<std::array<std::array<uint8_t, 2>, 15>, 3>, 3>;

constexpr TAllocationTables MakeAllocationTables()
{
  TAllocationTables t{};
  for (int layer = 0; layer < 3; ++layer)
    for (int sampling = 0; sampling < 3; ++sampling)
      for (int bitrate = 0; bitrate < 15; ++bitrate) {
        const uint32_t kbps = Bitrates[0][layer][bitrate];
        const uint32_t rate = SamplingRates[MPEG1][sampling];
        t[layer][sampling][bitrate][0] = AllocationTable(rate, kbps / 2);
        t[layer][sampling][bitrate][1] = AllocationTable(rate, kbps);
      }
  return t;
}

constexpr TAllocationTables AllocationTables = MakeAllocationTables();

// GetFrameSize without its padding slot for every header, by [version]
// [layer][bitrate index][sampling index]: the walk meets a frame at every few
// hundred bytes, and a table spares it a division each time.
using TFrameLengths = std::array<std::array<std::array<std::array<uint16_t, 3>, 15>, 3>, 4>;

constexpr TFrameLengths MakeFrameLengths()
{
  TFrameLengths t{};
  for (int version = 0; version < 4; ++version)
    for (int layer = 0; layer < 3; ++layer)
      for (int bitrate = 1; bitrate < 15; ++bitrate)
        for (int sampling = 0; sampling < 3; ++sampling) {
          const bool lsf = version != MPEG1;
          const uint32_t rate = SamplingRates[version][sampling];
          if (rate != 0)
            t[version][layer][bitrate][sampling] = static_cast<uint16_t>(
                Coefficients[lsf][layer] * (Bitrates[lsf][layer][bitrate] * 1000u) / rate * SlotSizes[layer]);
        }
  return t;
}

constexpr TFrameLengths FrameLengths = MakeFrameLengths();

// The length of the frame whose valid header is b.
uint32_t FrameLength(const std::array<uint8_t, 4> &b)
{
  const unsigned layer = 3 - ((b[1] >> 1) & 3);
  const uint32_t padding = (b[2] >> 1) & 1;
  return FrameLengths[(b[1] >> 3) & 3][layer][b[2] >> 4][(b[2] >> 2) & 3] + padding * SlotSizes[layer];
}

bool IsSyncPattern(const std::array<uint8_t, 4> &b)
{
  return b[0] == MPEG_AUDIO_FRAME_SYNC_HIGH && b[1] >= MPEG_AUDIO_FRAME_SYNC_LOW && (b[2] & 0xF0) != 0xF0;
}

}  // namespace

bool InterpretFrame(const std::array<uint8_t, 4> &bytes, TMP3Header &FrameHeader)
{
  // The walk decodes every frame of a file, so the reserved values are
  // refused from the raw bits before anything is filled in.
  const auto version = static_cast<uint8_t>((bytes[1] >> 3) & 3);
  const auto layer = static_cast<uint8_t>(3 - ((bytes[1] >> 1) & 3));
  const unsigned bitrateIndex = bytes[2] >> 4;
  const unsigned samplingIndex = (bytes[2] >> 2) & 3;
  const auto channelmode = static_cast<uint8_t>(bytes[3] >> 6);
  const auto emphasis = static_cast<uint8_t>(bytes[3] & 3);
  if (version == MPEGReserved || layer == LayerReserved || bitrateIndex == 0 || bitrateIndex == 15 ||
      samplingIndex == 3 || emphasis == EmphReserved)
    return false;
  if (version == MPEG1 && layer == Layer2 && !AllowedModes[bitrateIndex][channelmode == SingleChannel ? 1 : 0])
    return false;

  TMP3Header &h = FrameHeader;
  h.version = version;
  h.layer = layer;
  h.channelmode = channelmode;
  h.emphasis = emphasis;
  h.crc = (bytes[1] & 1) == 0;
  h.PaddingSize = (bytes[2] >> 1) & 1;
  h.Private = (bytes[2] & 1) != 0;
  h.ModeExt = static_cast<uint8_t>((bytes[3] >> 4) & 3);
  h.Copyright = (bytes[3] & 8) != 0;
  h.Original = (bytes[3] & 4) != 0;
  h.bLSF = version != MPEG1;
  h.SamplesPerSec = SamplingRates[version][samplingIndex];
  const uint32_t kbps = Bitrates[h.bLSF][layer][bitrateIndex];
  h.Bitrate = kbps * 1000;
  h.SamplesPerFrame = SamplesPerFrames[h.bLSF][layer];
  h.Bound = channelmode != Stereo ? static_cast<uint16_t>(4 * h.ModeExt + 4) : 0;
  h.AllocationTableIndex =
      h.bLSF ? 4 : AllocationTables[layer][samplingIndex][bitrateIndex][channelmode == SingleChannel];
  return true;
}

// The private, copyright and original bits say nothing about whether frames
// belong to one stream: encoders set them differently on the first (Xing or
// Info) frame than on the audio frames, so they are left out.
bool CompareFrameHeader(const TMP3Header &FrameHeader, const TMP3Header &PreviousFrameHeader)
{
  if (FrameHeader.version != PreviousFrameHeader.version || FrameHeader.layer != PreviousFrameHeader.layer ||
      FrameHeader.SamplesPerSec != PreviousFrameHeader.SamplesPerSec ||
      FrameHeader.emphasis != PreviousFrameHeader.emphasis)
    return false;
  return FrameHeader.channelmode != SingleChannel || PreviousFrameHeader.channelmode == SingleChannel;
}

uint32_t GetFrameSize(const TMP3Header &FrameHeader)
{
  const uint32_t coefficient = Coefficients[FrameHeader.bLSF][FrameHeader.layer];
  return (coefficient * FrameHeader.Bitrate / FrameHeader.SamplesPerSec + FrameHeader.PaddingSize) *
         SlotSizes[FrameHeader.layer];
}

TFrameWindow::TFrameWindow(TStream &InStream) : TPositionedReader(WINDOW_SIZE, LOOKBEHIND), stream_(InStream)
{
  Reset(InStream.GetSize());
}

bool TFrameWindow::Fetch(int64_t pos, void *buf, std::size_t count)
{
  if (stream_.Status != stOk)
    return false;
  stream_.Seek(pos);
  stream_.Read(buf, count);
  return stream_.Status == stOk;
}

int64_t TFrameWindow::NextSyncByte(int64_t pos, int64_t limit)
{
  limit = std::min(limit, Size());
  while (pos < limit) {
    const std::span<const uint8_t> bytes = WindowFrom(pos);
    if (bytes.empty())
      return limit;
    const int64_t end = std::min(limit, pos + static_cast<int64_t>(bytes.size()));
    if (const void *hit = std::memchr(bytes.data(), 0xFF, static_cast<std::size_t>(end - pos)))
      return pos + (static_cast<const uint8_t *>(hit) - bytes.data());
    pos = end;
  }
  return limit;
}

int64_t ReadFrameHeader(TFrameWindow &InStream, TMP3Header &FrameHeader, int64_t Offset, bool exactoffset)
{
  const int64_t first = Offset;
  for (int i = 1;; ++i) {
    if (!exactoffset) {
      // Probes at bytes other than 0xFF find nothing: go to the next one.
      const int64_t limit = first + MaxRange + 1;
      Offset = InStream.NextSyncByte(Offset, limit);
      if (Offset >= limit)
        return FRAME_NOT_FOUND;
      i = static_cast<int>(Offset - first) + 1;
    }
    std::array<uint8_t, 4> bytes{};
    if (!InStream.Read(Offset, bytes))
      return FRAME_NOT_FOUND;
    if (IsSyncPattern(bytes)) {
      if (InterpretFrame(bytes, FrameHeader)) {
        FrameHeader.offset = Offset;
        return Offset + FrameLength(bytes);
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
