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
  if (bytes.size() > cap_ - text_.size()) {
    full_ = true;
    return false;
  }
  text_ += bytes;
  return true;
}

const charsettable *FindCharsetTable(std::string_view name)
{
  const std::string upper = UpString(name);
  for (const TCharsetAlias &alias : aliaslist)
    if (alias.aliasname == upper)
      return alias.table;
  return nullptr;
}

void AppendCharsetByte(TTextValue &value, const charsettable &table, unsigned char b)
{
  const std::uint16_t c = table[b];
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
  const std::size_t units = bytes.size() / 2;
  auto unit = [&](std::size_t i) -> ucs4char {
    return static_cast<ucs4char>(static_cast<unsigned char>(bytes[2 * i]) << 8 |
                                 static_cast<unsigned char>(bytes[2 * i + 1]));
  };
  for (std::size_t i = 0; i < units && !value.Full(); ++i) {
    ucs4char c = unit(i);
    if (c >= UNI_SUR_HIGH_START && c <= UNI_SUR_HIGH_END && i + 1 < units) {
      const ucs4char low = unit(i + 1);
      if (low >= UNI_SUR_LOW_START && low <= UNI_SUR_LOW_END) {
        c = (c - UNI_SUR_HIGH_START) * 1024 + (low - UNI_SUR_LOW_START) + 0x10000;
        ++i;
      }
    }
    value.Append(c);
  }
  return value.Text();
}

}  // namespace qiv
