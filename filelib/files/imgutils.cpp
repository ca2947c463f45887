/*
 * Helpers used by the image drivers: they parse an XMP packet held in memory into the metadata
 * records, read the first bytes of a file, and convert densities to dots per inch. They also
 * convert text from a named character set to UTF-8 and read NUL-ended or counted text from inside
 * a block reader's current block. The Dublin Core helpers add value and language pairs to a
 * bounded collection, then copy them into a single value, or into a default value plus language
 * slots.
 */
#include "filelib/files/imgutils.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "common/fileio.h"
#include "common/unicode.h"
#include "filelib/filevalidation.h"
#include "filelib/metadata/xmp.h"

namespace qiv {

namespace {

// Read access that lets other programs go on reading and writing the file.
constexpr std::uint8_t READ_SHARED = 32;

}  // namespace

bool ReadXMPPacket(std::string_view packet, tmetadata &metadata, tfileinfo &fileinfo)
{
  // A packet in UTF-16 or UTF-32 reads as well as one in UTF-8.
  std::size_t mark = 0;
  // XMPPacketEncoding sets mark to the length of any leading mark; the mark is stripped so the
  // reader sees only packet text, and the detected encoding then replaces the one given to the
  // constructor.
  const int32_t encoding = XMPPacketEncoding(packet, mark);
  packet.remove_prefix(mark);
  // The reader parses from a stream, so the packet is copied into memory and rewound first.
  TMemoryStream stream(0, 0);
  stream.Write(packet.data(), packet.size());
  stream.Seek(0);
  TXMPReader reader(&stream, ENCODING_UTF32, false);
  reader.encoding = encoding;
  reader.Parse();
  // Both the copy and the parse must succeed before the records are touched, so a failed packet
  // leaves them as they were.
  if (stream.Status != stOk || reader.ErrorCode != ok)
    return false;
  SetXMPMetadata(reader, metadata, fileinfo);
  return true;
}

bool ReadFileHead(const std::string &fname, void *buf, std::size_t count)
{
  FileRec file;
  FileAssign(file, fname);
  // Errors surface only through FileIOResult, so each file call is followed by a check of it.
  FileReset(file, READ_SHARED);
  if (FileIOResult() != 0)
    return false;
  const std::size_t got = FileBlockRead(file, buf, count);
  // A short read counts as failure even without an I/O error, so a true result means every byte of
  // buf was filled.
  const bool read = FileIOResult() == 0 && got == count;
  FileClose(file);
  FileIOResult();  // nothing was written: a failed close loses nothing
  return read;
}

double DensityPerMetreToDPI(double perMetre)
{
  // The default rounding mode rounds halves to even.
  return std::nearbyint(perMetre * 10000.0 / FILE_UNITS_INCHES_PER_METER);
}

double DensityPerCentimetreToDPI(double perCentimetre)
{
  return perCentimetre * FILE_UNITS_CM_PER_INCH / 10000.0;
}

std::string ImageTextToUTF8(std::string_view text, std::string_view charset)
{
  std::string utf8;
  const pucs4char wide = ucs4strnewstr(text, charset);
  if (wide)
    ucs4strpastoUTF8(wide.get(), utf8);
  return utf8;
}

std::string ReadBlockText(TBlockReader &reader, std::size_t keep, bool &terminated)
{
  std::string text;
  terminated = false;
  std::array<char, 4096> piece{};
  for (;;) {
    // Each piece is at most the buffer size and never runs past the block end, so a text with no
    // NUL stops at the block boundary.
    const auto count = static_cast<std::size_t>(std::min<std::int64_t>(reader.BlockRemaining(), piece.size()));
    const std::int64_t start = reader.StreamGetPos();
    if (count == 0 || start < 0)
      break;
    reader.StreamRead(piece.data(), count);
    if (reader.StreamGetPos() != start + static_cast<std::int64_t>(count))
      break;  // the read failed and did not move on
    const auto *nul = static_cast<const char *>(std::memchr(piece.data(), 0, count));
    const std::size_t length = nul ? static_cast<std::size_t>(nul - piece.data()) : count;
    // Only the room left under keep is appended, but the text is still read through to its NUL.
    // Example: with keep 64 and a 5000-byte text, the first piece appends 64 bytes and the second
    // appends none.
    text.append(piece.data(), std::min(length, keep - std::min(keep, text.size())));
    if (nul) {
      // The piece may run past the NUL, so the position is set back to just after it; the fields
      // that follow stay for the caller.
      reader.StreamSeek(start + static_cast<std::int64_t>(length) + 1);
      terminated = true;
      break;
    }
  }
  return text;
}

std::string ReadBlockBytes(TBlockReader &reader, std::size_t count)
{
  // Sized to the smaller of count and what the block has left, so a large count yields only the
  // rest of the block.
  std::string bytes(static_cast<std::size_t>(std::min<std::int64_t>(reader.BlockRemaining(), count)), '\0');
  reader.StreamRead(bytes.data(), bytes.size());
  return bytes;
}

void AddDCInfo(TDCInfoCollection &collection, std::string_view value, std::string_view lang)
{
  if (collection.Full())
    return;
  auto item = std::make_unique<TDCInfo>();
  item->value = value;
  item->lang = lang;
  collection.Insert(std::move(item));
}

void CollectionToValue(const TDCInfoCollection &collection, std::string &value, bool replace)
{
  if (replace)
    value.clear();
  // Only the first item is used; later items never reach value.
  if (collection.Count() > 0)
    value = collection.At(0)->value;
}

void CollectionToLangValue(const TDCInfoCollection &collection, std::string &defvalue,
                           tlanguagearray &langarray, bool replace)
{
  if (replace) {
    defvalue.clear();
    for (std::string &slot : langarray)
      slot.clear();
  }
  std::size_t slot = 0;
  // slot counts the language entries filled so far. Once langarray is full, later language items
  // are dropped, while an item with no language still updates defvalue.
  for (int32_t i = 0; i < collection.Count(); ++i) {
    const TDCInfo &item = *collection.At(i);
    const std::string lang = item.lang.str();
    if (lang.empty())
      defvalue = item.value;
    else if (slot < langarray.size() && FileIsSupportedLangCode(lang))
      langarray[slot++] = createlangstring(lang, item.value);
  }
}

}  // namespace qiv
