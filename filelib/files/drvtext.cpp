/*
 * Text decoders that turn bytes taken from files into capped UTF-8. Each decoder feeds code points
 * one at a time into a TTextValue and stops once the value reports Full. TTextValue drops zeros,
 * turns surrogates and out-of-range values into U+FFFD, and refuses a character that would pass
 * its cap. That refusal leaves the text ending on a character boundary.
 */
#include "filelib/files/drvtext.h"

#include "common/utils.h"

namespace qiv {

namespace {

bool IsSurrogateUnit(ucs4char c) { return c >= UNI_SUR_HIGH_START && c <= UNI_SUR_LOW_END; }

}  // namespace

bool TTextValue::Append(ucs4char c)
{
  if (full_)
    return false;
  if (c == 0)
    return true;
  if (c > UNI_MAX_UTF16 || IsSurrogateUnit(c))
    c = UNI_REPLACEMENT_CHAR;
  std::string bytes;
  convertUCS4toUTF8(c, bytes);
  // cap_ is never below text_.size(), so the subtraction cannot wrap. With a cap of 4 and 3 bytes
  // held, a 2-byte character is refused and the value becomes full. A later 1-byte character is
  // refused as well.
  if (bytes.size() > cap_ - text_.size()) {
    full_ = true;
    return false;
  }
  text_ += bytes;
  return true;
}

int HexDigitValue(int c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return -1;
}

const charsettable *FindCharsetTable(std::string_view name)
{
  // Only alias names stored in upper case can match.
  const std::string upper = UpString(name);
  for (const TCharsetAlias &alias : aliaslist)
    if (alias.aliasname == upper)
      return alias.table;
  return nullptr;
}

void AppendCharsetByte(TTextValue &value, const charsettable &table, unsigned char b)
{
  const std::uint16_t c = table[b];
  // The return of Append is ignored; callers check Full themselves.
  if (c != UNKNOWN_CODEPOINT)
    value.Append(c);
}

std::string CharsetToUTF8(std::string_view bytes, const charsettable &table)
{
  TTextValue value;
  for (char ch : bytes) {
    if (value.Full())
      break;
    AppendCharsetByte(value, table, static_cast<unsigned char>(ch));
  }
  return value.Text();
}

std::string UTF16BEToUTF8(std::string_view bytes)
{
  TTextValue value;
  // Integer division drops an odd last byte.
  const std::size_t units = bytes.size() / 2;
  auto unit = [&](std::size_t i) -> ucs4char {
    return static_cast<ucs4char>(static_cast<unsigned char>(bytes[2 * i]) << 8 |
                                 static_cast<unsigned char>(bytes[2 * i + 1]));
  };
  for (std::size_t i = 0; i < units && !value.Full(); ++i) {
    ucs4char c = unit(i);
    // A high surrogate not followed by a low one stays as it is, and Append turns it into U+FFFD.
    // The next unit is then decoded on its own.
    if (c >= UNI_SUR_HIGH_START && c <= UNI_SUR_HIGH_END && i + 1 < units) {
      const ucs4char low = unit(i + 1);
      if (low >= UNI_SUR_LOW_START && low <= UNI_SUR_LOW_END) {
        // D83D DE00 gives 0x3D*1024 + 0x200 + 0x10000 = 0x1F600.
        c = (c - UNI_SUR_HIGH_START) * 1024 + (low - UNI_SUR_LOW_START) + 0x10000;
        ++i;
      }
    }
    value.Append(c);
  }
  return value.Text();
}

std::string CheckedUTF8(std::string_view bytes)
{
  TTextValue value;
  for (std::size_t i = 0; i < bytes.size() && !value.Full();) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    // Continuation bytes, the overlong leads C0 and C1, and leads from F5 upward map to 4, meaning
    // invalid.
    const std::size_t extra = lead < 0x80 ? 0 : lead < 0xC2 ? 4 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : lead < 0xF5 ? 3 : 4;
    ucs4char c = lead & (0x7F >> extra);
    std::size_t taken = 1;
    while (extra < 4 && taken <= extra && i + taken < bytes.size() &&
           (static_cast<unsigned char>(bytes[i + taken]) & 0xC0) == 0x80) {
      c = c << 6 | (static_cast<unsigned char>(bytes[i + taken]) & 0x3F);
      ++taken;
    }
    static constexpr ucs4char smallest[4] = {0, 0x80, 0x800, 0x10000};
    // A truncated sequence or an overlong form becomes U+FFFD. Surrogates and values above
    // U+10FFFF pass here and are replaced in Append.
    if (extra == 4 || taken <= extra || c < smallest[extra]) {
      value.Append(UNI_REPLACEMENT_CHAR);
      // An invalid lead skips one byte. A truncated sequence skips the lead and the continuations
      // it had: E2 82 'A' gives one U+FFFD, then 'A'.
      i += extra == 4 ? 1 : taken;
    } else {
      value.Append(c);
      i += taken;
    }
  }
  return value.Text();
}

}  // namespace qiv
