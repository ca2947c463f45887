/*
 * Text routines bound the bytes they take to MAX_TEXT_BYTES, pass them through UCS-4 code points
 * and finish with CutUTF8, so no returned text ends inside a UTF-8 sequence. The class-block
 * builders start from reset blocks and copy in only the values a driver found.
 */
#include "filelib/files/genutils.h"

#include <algorithm>

#include "common/bytereader.h"
#include "common/ffid.h"
#include "common/unicode.h"
#include "filelib/files/driverskel.h"

namespace qiv::genutils {

namespace {

// A code point that cannot be encoded becomes U+FFFD, so every appended piece is valid UTF-8.
void AppendUTF8(ucs4char c, std::string &out)
{
  std::string one;
  if (convertUCS4toUTF8(c, one) != UNICODE_ERR_OK)
    convertUCS4toUTF8(UNI_REPLACEMENT_CHAR, one);
  out += one;
}

bool IsHigh(ucs4char c) { return c >= UNI_SUR_HIGH_START && c <= UNI_SUR_HIGH_END; }
bool IsLow(ucs4char c) { return c >= UNI_SUR_LOW_START && c <= UNI_SUR_LOW_END; }

}  // namespace

// With max 3, "abé" (61 62 C3 A9) has a continuation byte at index 3, so end moves back to 2 and
// the result is "ab". The lead byte goes with its sequence.
std::string CutUTF8(std::string text, std::size_t max)
{
  if (text.size() <= max)
    return text;
  std::size_t end = max;
  // Back over continuation bytes to the start of the sequence that the cut splits.
  while (end > 0 && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80)
    --end;
  text.resize(end);
  return text;
}

std::string ReadBlockBytes(TBlockReader &reader, int64_t count)
{
  // A count or remainder of 0 or less gives an empty string without reading.
  const int64_t n = std::min({count, reader.BlockRemaining(), static_cast<int64_t>(MAX_TEXT_BYTES)});
  if (n <= 0)
    return {};
  std::string bytes(static_cast<std::size_t>(n), '\0');
  reader.StreamRead(bytes.data(), bytes.size());
  return bytes;
}

std::string_view StripTrailingZeros(std::string_view bytes)
{
  // Empty or all-zero input gives an empty view.
  const std::size_t end = bytes.find_last_not_of('\0');
  return end == std::string_view::npos ? std::string_view() : bytes.substr(0, end + 1);
}

bool CanConvertCharset(std::string_view charset)
{
  // A plain ASCII letter, which every set the converter knows decodes.
  ucs4string probe;
  // Only the not-found status counts as an unknown set; any other conversion result means the set
  // is known.
  return ConvertToUCS4("A", probe, charset) != UNICODE_ERR_NOTFOUND;
}

std::string CharsetToUTF8(std::string_view bytes, std::string_view charset)
{
  pucs4char chars = ucs4strnewstr(bytes.substr(0, MAX_TEXT_BYTES), charset);
  std::string out;
  // Stops at the first zero character, or once the output passes the limit, which CutUTF8 then
  // trims back. A null conversion result gives empty text.
  for (std::size_t i = 0; chars && chars[i] != 0 && out.size() <= MAX_TEXT_BYTES; ++i)
    AppendUTF8(chars[i], out);
  return CutUTF8(std::move(out));
}

std::string UTF16LEToUTF8(std::string_view bytes)
{
  const TByteReader r(bytes.substr(0, MAX_TEXT_BYTES));
  std::string out;
  // Holds(i, 2) stops the loop before an odd last byte.
  for (std::size_t i = 0; r.Holds(i, 2) && out.size() <= MAX_TEXT_BYTES; i += 2) {
    ucs4char c = r.U16LE(i).value_or(0);
    if (c == 0)
      break;
    if (IsHigh(c)) {
      const ucs4char low = r.U16LE(i + 2).value_or(0);
      if (IsLow(low)) {
        // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        c = 0x10000 + ((c - UNI_SUR_HIGH_START) << 10) + (low - UNI_SUR_LOW_START);
        i += 2;
      } else {
        c = UNI_REPLACEMENT_CHAR;
      }
    } else if (IsLow(c)) {
      c = UNI_REPLACEMENT_CHAR;
    }
    AppendUTF8(c, out);
  }
  return CutUTF8(std::move(out));
}

namespace {

timageclass ImageBlock(const TCollectedValues &v)
{
  timageclass image;
  initimginfo(image);
  if (v.x != 0)
    image.xresolution = v.x;
  if (v.y != 0)
    image.yresolution = v.y;
  if (v.bpp != 0)
    image.bpp = v.bpp;
  // The densities are set together or not at all.
  if (v.xdpi > 0 && v.ydpi > 0) {
    image.XDensity = v.xdpi;
    image.YDensity = v.ydpi;
  }
  return image;
}

taudioclass AudioBlock(const TCollectedValues &v)
{
  taudioclass audio;
  initaudioinfo(audio);
  if (v.freq != 0)
    audio.frequency = v.freq;
  if (v.channels != 0)
    audio.channels = v.channels;
  return audio;
}

}  // namespace

tvideoclass VideoBlock(const TCollectedValues &values)
{
  tvideoclass video;
  initvideoinfo(video);
  video.image = ImageBlock(values);
  video.audio = AudioBlock(values);
  return video;
}

void SetClassBlockByCategory(tdhandle fdh, std::string_view ffid, const TCollectedValues &values)
{
  // Categories other than audio, image and video get no class block.
  switch (FileGetMajorCategory(ffid)) {
  case FILE_CLASS_AUDIO:
    driver_setclassblock(fdh, AudioBlock(values));
    break;
  case FILE_CLASS_IMAGE:
    driver_setclassblock(fdh, ImageBlock(values));
    break;
  case FILE_CLASS_VIDEO:
    driver_setclassblock(fdh, VideoBlock(values));
    break;
  default:
    break;
  }
}

// The type starts zeroed and is read from 8 bytes past InitialPos, after the 4-byte identifier and
// the 4-byte size. The stream is left just after the type.
std::string FirstGroupType(TBlockReader &reader)
{
  char type[4] = {};
  reader.StreamSeek(reader.InitialPos + 8);
  reader.StreamRead(type, sizeof type);
  return std::string(type, sizeof type);
}

}  // namespace qiv::genutils
