/*
 * Reads a version resource by searching its raw bytes for known keys rather than walking its
 * nested entries. ExtractVersionInfo finds the version key, then the fixed part by its signature,
 * then the string file info and one string table, and for each of eleven names reads the value
 * that follows that name inside the table. TLayout carries the only differences between the 16-bit
 * and 32-bit layouts, so both public extractors share one routine. GetString and GetStringUCS2
 * pair FindKey with ValueAt for a single entry.
 */
#include "filelib/files/msres.h"

#include <algorithm>
#include <array>
#include <string>

#include "common/unicode.h"
#include "filelib/files/codebase.h"

namespace qiv {

namespace {

using codebase::GetLong;
using codebase::GetWord;

const std::uint8_t *Bytes(std::string_view p, std::int64_t pos)
{
  // Nothing is checked here; WordAt and ExtractVersionInfo check that the bytes to be read lie in
  // p before calling.
  return reinterpret_cast<const std::uint8_t *>(p.data()) + pos;
}

// The 16-bit word at pos, or 0 when it does not lie in p.
std::uint16_t WordAt(std::string_view p, std::int64_t pos)
{
  // Example: in a 4-byte p, pos 3 needs bytes 3 and 4, so 3 + 2 > 4 and the result is 0, which
  // callers then read as a zero length or a terminator.
  return pos >= 0 && pos + 2 <= static_cast<std::int64_t>(p.size()) ? GetWord(Bytes(p, pos)) : 0;
}

std::string LittleEndianBytes(std::u16string_view key)
{
  // Each UCS-2 unit becomes two bytes, low byte first, so u"A" gives 0x41 0x00; this lets FindKey
  // search wide keys with a plain byte search.
  std::string bytes;
  for (char16_t c : key) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

// UTF-8 of UCS-2 text (surrogate pairs joined).
std::string UCS2ToUTF8(std::u16string_view text)
{
  ucs4string wide;
  std::string utf8;
  ConvertUTF16ToUCS4(text, wide);
  ucs4_converttoutf8(wide, utf8);
  return utf8;
}

// The first max bytes of UTF-8 text, cut before a character that would not
// fit whole.
std::string CutUTF8(std::string text, std::size_t max)
{
  if (text.size() <= max)
    return text;
  std::size_t cut = max;
  // Steps back over continuation bytes so the cut lands on the lead byte of the split character.
  // Example: "aé" is 61 C3 A9; with max 2, text[2] is the continuation byte A9, so cut moves to 1,
  // where C3 is a lead byte, and the result is "a".
  while (cut > 0 && (static_cast<std::uint8_t>(text[cut]) & 0xC0) == 0x80)
    --cut;
  text.resize(cut);
  return text;
}

// The two layouts differ in the header before each key (three words or two),
// the width of the characters and where a string table's entries start.
struct TLayout {
  bool wide;
  std::int64_t keyoffset;     // from an entry's start to its key
  std::int64_t tableentries;  // from a string table's key to its first entry
};

constexpr TLayout LAYOUT16{false, 4, 8};
constexpr TLayout LAYOUT32{true, 6, 16};

std::int64_t FindText(const TLayout &layout, std::string_view text, std::string_view buf,
                      std::int64_t startoffset, std::int64_t endoffset)
{
  // Wide search text is widened char by char and laid out little-endian, so "0409" becomes eight
  // bytes with a zero after each letter.
  if (!layout.wide)
    return FindKey(text, buf, startoffset, endoffset);
  return FindKey(LittleEndianBytes(std::u16string(text.begin(), text.end())), buf, startoffset,
                 endoffset);
}

std::int64_t TextSize(const TLayout &layout, std::string_view text)
{
  // Example: the 16-byte version key spans 16 bytes in the 16-bit layout and 32 in the 32-bit one.
  return static_cast<std::int64_t>(text.size()) * (layout.wide ? 2 : 1);
}

// The value of the entry whose key was found at keypos: it follows the key
// after the zeros that end it and stops at its own terminating zero or at the
// end of the entry. Wide texts move in whole characters so that a character
// whose low byte is zero is never split.
std::string ValueAt(const TLayout &layout, std::string_view p, std::int64_t keypos, std::int64_t keysize)
{
  // The entry's first word is its total length; a key closer than keyoffset to the start of p
  // leaves no room for that word and gives an empty value.
  const std::int64_t entry = keypos - layout.keyoffset;
  if (entry < 0)
    return {};
  // The value may run past neither the entry's own length nor p. Example: 16-bit layout, key at
  // 10, entry at 6, length word 20, so reading stops before offset 26.
  const std::int64_t end = std::min<std::int64_t>(entry + WordAt(p, entry), p.size());
  const std::int64_t step = layout.wide ? 2 : 1;
  auto charAt = [&](std::int64_t pos) -> char16_t {
    return layout.wide ? WordAt(p, pos) : static_cast<std::uint8_t>(p[pos]);
  };
  std::int64_t pos = keypos + keysize;
  // keysize covers only the name's characters, so this skips the key's terminator and any padding
  // zeros; an empty value leaves pos at end and yields an empty string.
  while (pos + step <= end && charAt(pos) == 0)
    pos += step;
  std::u16string wide;
  std::string narrow;
  for (; pos + step <= end && charAt(pos) != 0; pos += step) {
    if (layout.wide)
      wide += charAt(pos);
    else
      narrow += p[pos];
  }
  return layout.wide ? UCS2ToUTF8(wide) : narrow;
}

void ReadFixedPart(std::string_view p, std::int64_t pos, VS_FIXEDFILEINFO &info)
{
  // The caller guarantees FIXED_PART_SIZE bytes from pos; the thirteen fields are read in struct
  // order at 4 * i, so the last one ends at byte 52.
  const std::uint8_t *b = Bytes(p, pos);
  std::array<std::uint32_t *, 13> fields{
      &info.dwSignature,        &info.dwStrucVersion,     &info.dwFileVersionMS,
      &info.dwFileVersionLS,    &info.dwProductVersionMS, &info.dwProductVersionLS,
      &info.dwFileFlagsMask,    &info.dwFileFlags,        &info.dwFileOS,
      &info.dwFileType,         &info.dwFileSubType,      &info.dwFileDateMS,
      &info.dwFileDateLS};
  for (std::size_t i = 0; i < fields.size(); ++i)
    *fields[i] = GetLong(b + 4 * i);
}

constexpr std::int64_t FIXED_PART_SIZE = 52;

void ExtractVersionInfo(const TLayout &layout, std::string_view p, TVersionInfoStructure &Info,
                        bool &foundfixedfileinfo)
{
  // Reset first so every early return reports no fixed part; on those returns the text fields of
  // Info keep whatever they held.
  foundfixedfileinfo = false;
  const auto size = static_cast<std::int64_t>(p.size());
  if (size < 4)
    return;
  // A zero value length means no fixed part is looked for.
  const std::uint16_t totallength = WordAt(p, 0);
  const std::uint16_t valuelength = WordAt(p, 2);
  const std::int64_t last = size - 1;

  std::string_view versionkey("VS_VERSION_INFO\0", 16);
  // The key is matched with its terminating zero, so the match must end where the key ends.
  const std::int64_t key = FindText(layout, versionkey, p, 0, last);
  if (key < 0)
    return;
  // The texts follow the fixed part or, in a resource without one, the key.
  std::int64_t start = key + TextSize(layout, versionkey);
  if (valuelength != 0) {
    // The signature is searched from the key's end rather than read at a fixed offset, so padding
    // before the fixed part does not matter.
    const std::int64_t fixed = FindKey(std::string_view("\xBD\x04\xEF\xFE", 4), p, start, last);
    // A signature too close to the end of p to hold all 52 bytes is ignored, and the texts are
    // then searched from the key's end.
    if (fixed >= 0 && fixed + FIXED_PART_SIZE <= size) {
      ReadFixedPart(p, fixed, Info.fixedfileinfo);
      foundfixedfileinfo = true;
      start = fixed + FIXED_PART_SIZE;
    }
  }

  if (start >= totallength)
    return;
  const std::int64_t stringinfo = FindText(layout, "StringFileInfo", p, start, last);
  if (stringinfo < 0)
    return;
  // One table key is preferred and the other used only when it is absent; any other table leaves
  // every text untouched.
  std::int64_t table = FindText(layout, "0409", p, stringinfo, last);
  if (table < 0)
    table = FindText(layout, "0000", p, stringinfo, last);
  // Also catches -1 from a failed search, and keeps the table's length word, keyoffset bytes
  // before its key, inside p.
  if (table < layout.keyoffset)
    return;
  // A length word below 12 makes this negative; FindKey then finds nothing in the empty span, so
  // every text becomes empty.
  const std::int64_t tablelength = std::int64_t{WordAt(p, table - layout.keyoffset)} - 12;
  std::int64_t entries = table + layout.tableentries;
  while (entries + 2 <= size && WordAt(p, entries) == 0)
    entries += 2;
  const std::int64_t tableend = entries + tablelength;

  struct TName {
    std::string_view key;
    shortstring<255> TVersionInfoStructure::*field;
  };
  static constexpr std::array<TName, 11> names{{
      {"CompanyName", &TVersionInfoStructure::CompanyName},
      {"FileDescription", &TVersionInfoStructure::FileDescription},
      {"FileVersion", &TVersionInfoStructure::FileVersion},
      {"InternalName", &TVersionInfoStructure::InternalName},
      {"LegalCopyright", &TVersionInfoStructure::LegalCopyright},
      {"LegalTrademarks", &TVersionInfoStructure::LegalTrademarks},
      {"OriginalFilename", &TVersionInfoStructure::OriginalFilename},
      {"PrivateBuild", &TVersionInfoStructure::PrivateBuild},
      {"ProductName", &TVersionInfoStructure::ProductName},
      {"ProductVersion", &TVersionInfoStructure::ProductVersion},
      {"SpecialBuild", &TVersionInfoStructure::SpecialBuild},
  }};
  // Every field is assigned, so a name absent from the table clears any earlier value.
  for (const TName &name : names) {
    std::string value;
    if (layout.wide)
      value = CutUTF8(GetStringUCS2(p, std::u16string(name.key.begin(), name.key.end()), entries, tableend),
                      255);
    else
      value = GetString(p, name.key, entries, tableend);
    Info.*name.field = value;
  }
}

}  // namespace

std::int64_t FindKey(std::string_view key, std::string_view buf, std::int64_t startoffset,
                     std::int64_t endoffset)
{
  const auto keysize = static_cast<std::int64_t>(key.size());
  // The range is inclusive and clipped: with a 10-byte buf, startoffset -5 and endoffset 100
  // become 0 and 9, a 10-byte region.
  startoffset = std::max<std::int64_t>(startoffset, 0);
  endoffset = std::min<std::int64_t>(endoffset, static_cast<std::int64_t>(buf.size()) - 1);
  // An empty key, or a region shorter than the key (including endoffset before startoffset), gives
  // -1.
  if (keysize == 0 || endoffset - startoffset + 1 < keysize)
    return -1;
  std::string_view region = buf.substr(static_cast<std::size_t>(startoffset),
                                       static_cast<std::size_t>(endoffset - startoffset + 1));
  const std::size_t found = region.find(key);
  return found == std::string_view::npos ? -1 : startoffset + static_cast<std::int64_t>(found);
}

std::int64_t FindKeyUCS2(std::u16string_view key, std::string_view buf, std::int64_t startoffset,
                         std::int64_t endoffset)
{
  // The match may start at an odd offset, since the search is bytewise.
  return FindKey(LittleEndianBytes(key), buf, startoffset, endoffset);
}

std::string GetString(std::string_view p, std::string_view key, std::int64_t startoffset,
                      std::int64_t endoffset)
{
  const std::int64_t pos = FindKey(key, p, startoffset, endoffset);
  return pos < 0 ? std::string() : ValueAt(LAYOUT16, p, pos, static_cast<std::int64_t>(key.size()));
}

std::string GetStringUCS2(std::string_view p, std::u16string_view key, std::int64_t startoffset,
                          std::int64_t endoffset)
{
  const std::int64_t pos = FindKeyUCS2(key, p, startoffset, endoffset);
  // keysize in bytes is twice the number of UCS-2 units.
  return pos < 0 ? std::string() : ValueAt(LAYOUT32, p, pos, 2 * static_cast<std::int64_t>(key.size()));
}

void ExtractVersionInfo16(std::string_view p, TVersionInfoStructure &Info, bool &foundfixedfileinfo)
{
  ExtractVersionInfo(LAYOUT16, p, Info, foundfixedfileinfo);
}

void ExtractVersionInfo32(std::string_view p, TVersionInfoStructure &Info, bool &foundfixedfileinfo)
{
  ExtractVersionInfo(LAYOUT32, p, Info, foundfixedfileinfo);
}

}  // namespace qiv
