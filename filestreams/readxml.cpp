#include "filestreams/readxml.h"

#include <array>
#include <cstring>

#include "common/charsets.h"
#include "common/utils.h"
#include "filestreams/xmlutils.h"

namespace qiv {

namespace {

// Input read by the signature test: a byte-order mark and 2048 characters of
// the widest encoding.
constexpr std::size_t DECLARATION_BYTES = 2048 * 6 + 4;

// The first bytes of "<?xml" in an encoding without byte-order mark: a
// first group that tells the encoding and the groups that must follow it.
struct TXMLStart {
  int32_t encoding;
  std::size_t groups;
  std::array<std::array<uint8_t, 4>, 3> bytes;
};
constexpr std::array<TXMLStart, 4> XMLStarts = {{
    {CHAR_ENCODING_UTF32BE, 3, {{{0, 0, 0, 0x3C}, {0, 0, 0, 0x3F}, {0, 0, 0, 0x78}}}},
    {CHAR_ENCODING_UTF32LE, 3, {{{0x3C, 0, 0, 0}, {0x3F, 0, 0, 0}, {0x78, 0, 0, 0}}}},
    {CHAR_ENCODING_UTF16LE, 2, {{{0x3C, 0, 0x3F, 0}, {0x78, 0, 0x6D, 0}}}},
    {CHAR_ENCODING_UTF16BE, 2, {{{0, 0x3C, 0, 0x3F}, {0, 0x78, 0, 0x6D}}}},
}};

// The 8-bit table for a character-set name, nullptr when there is none.
const charsettable *TableOf(std::string_view name)
{
  std::string upper = UpString(name);
  for (const TCharsetAlias &alias : aliaslist)
    if (alias.aliasname == upper)
      return alias.table;
  return nullptr;
}

}  // namespace

TXMLReader::TXMLReader(TStream *aStream, int32_t decodeto, bool checksig)
    : TSGMLReader(aStream, decodeto, checksig, true)
{
  RevisionStr = "$Revision: 1.28 $";
  if (!checksig)
    encoding = CHAR_ENCODING_UTF8;
}

TXMLReader::~TXMLReader() = default;

bool TXMLReader::DetectWithoutMark(const std::vector<uint8_t> &prefix)
{
  if (prefix.size() >= 5 && std::memcmp(prefix.data(), "<?xml", 5) == 0) {
    encoding = CHAR_ENCODING_BYTE;
    return true;
  }
  for (const TXMLStart &start : XMLStarts) {
    if (prefix.size() < 4 || std::memcmp(prefix.data(), start.bytes[0].data(), 4) != 0)
      continue;
    for (std::size_t k = 1; k < start.groups; ++k)
      if (prefix.size() < 4 * (k + 1) ||
          std::memcmp(prefix.data() + 4 * k, start.bytes[k].data(), 4) != 0)
        return false;
    encoding = start.encoding;
    return true;
  }
  return false;
}

void TXMLReader::ReadDeclaredEncoding(const std::vector<uint8_t> &prefix, std::size_t offset)
{
  std::u32string decl;
  bool closed = false;
  ucs4char c;
  while (!closed && decl.size() < MAX_STRING_LENGTH && NextPrefixChar(prefix, offset, c)) {
    closed = c == '>' && !decl.empty() && decl.back() == '?';
    decl += c;
  }
  if (!closed)
    return;
  std::size_t at = decl.find(U"encoding");
  if (at == std::u32string::npos) {
    // Nothing declared: a document whose declaration reads as bytes is
    // UTF-8; one read as UTF-16 or UCS-4 stays so.
    if (encoding == CHAR_ENCODING_UTF8 || encoding == CHAR_ENCODING_BYTE)
      encoding = CHAR_ENCODING_UTF8;
    return;
  }
  std::u32string_view rest = std::u32string_view(decl).substr(at);
  std::size_t eq = rest.find('=');
  if (eq != std::u32string_view::npos)
    rest = rest.substr(eq);
  ucs4_converttoiso8859_1(ucs4string(GetQuotedValueUTF32(rest)), encodingstr);
  std::string declared = encodingstr;
  int code = GetCharEncoding(declared, encodingstr);
  switch (code) {
  case CHAR_ENCODING_UTF16:
    if (encoding != CHAR_ENCODING_UTF16LE && encoding != CHAR_ENCODING_UTF16BE)
      Error(SEVERITY_ERROR, BlockInvalidId, encodingstr);
    break;
  case CHAR_ENCODING_UTF32:
    if (encoding != CHAR_ENCODING_UTF32BE && encoding != CHAR_ENCODING_UTF32LE)
      Error(SEVERITY_ERROR, BlockInvalidId, encodingstr);
    break;
  case CHAR_ENCODING_UTF8:
  case CHAR_ENCODING_BYTE:
    encoding = code;
    break;
  default:  // not recognised, or a name that fixes the byte order
    break;
  }
  // A one-byte set that the library has a table for is decoded with it.
  if (encoding == CHAR_ENCODING_BYTE && (code == CHAR_ENCODING_BYTE || code == CHAR_ENCODING_UNKNOWN)) {
    bytetable_ = TableOf(encodingstr);
    if (!bytetable_)
      bytetable_ = TableOf(declared);
  }
}

bool TXMLReader::IdentifyStream()
{
  bool result = TBlockReader::IdentifyStream();
  if (!Stream || StreamGetSize() - InitialPos < 5)
    return result;
  SavePosition();
  bytetable_ = nullptr;
  std::vector<uint8_t> prefix = ReadPrefix(DECLARATION_BYTES);
  int mark = DetectByteOrderMark(prefix, 0);
  if (mark == 0) {
    result = prefix.size() >= 8 && std::memcmp(prefix.data() + 3, "<?xml", 5) == 0;
  } else if (mark < 0) {
    mark = 0;
    result = DetectWithoutMark(prefix);
  }
  ReadDeclaredEncoding(prefix, static_cast<std::size_t>(mark));
  StreamSeek(oldposition_);
  return result;
}

bool TXMLReader::ReadBlockData(std::u32string &buffer, std::size_t maxlen)
{
  if (!ReadBlockText(buffer, maxlen))
    return false;
  buffer = getdataucs4(buffer.c_str()).get();
  return true;
}

bool TXMLReader::ReadBlockText(std::u32string &buffer, std::size_t maxlen)
{
  buffer.clear();
  if (Stream != &OutStream)
    return false;
  StreamSeek(0);
  if (StreamGetPos() != 0)  // the block has no data to start from
    return false;
  int64_t pos = OutStream.Position;
  while (pos < OutStream.StreamSize) {
    ucs4char c = OutStream.CharAt(pos);
    if (c == '<') {
      OutStream.Position = pos;
      return true;
    }
    if (buffer.size() >= maxlen)
      break;
    buffer += c;
    pos += OutStream.CharSize;
  }
  OutStream.Position = pos;
  return false;
}

}  // namespace qiv
