/*
 * Builds a document tree from the blocks the XML reader reports. ProcessStartBlock appends a node
 * under CurrentNode for start tags, empty tags, comments and processing instructions, and hands a
 * DTD to the document. A start tag then stays current until ProcessEndBlock climbs back to its
 * parent. Block text is read as characters from OutStream into databuffer and turned into UTF-8
 * through member scratch buffers that each call overwrites. When ReadChars caps a read it sets
 * Truncated, which Parse reports once the reader is done.
 */
#include "pasdom/xmlnodereader.h"

#include <algorithm>
#include <string_view>
#include <variant>

#include "common/unicode.h"
#include "common/unicodedata.h"
#include "filestreams/xmlutils.h"

namespace qiv {

namespace {

// out := UTF-8 of s; a code point that UTF-8 cannot carry (a surrogate, a
// value past U+10FFFF) becomes U+FFFD, alone, and NULs are dropped.
const std::string &ToUTF8(std::u32string_view s, std::string &out)
{
  out.clear();
  for (ucs4char c : s) {
    if (c == 0)
      continue;
    if (c > UNI_MAX_UTF16 || (c >= UNI_SUR_HIGH_START && c <= UNI_SUR_LOW_END))
      c = UNI_REPLACEMENT_CHAR;
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    // The number of continuation bytes picks the lead marker: for U+00E9, extra is 1, the lead
    // byte is 0xC0 | (0xE9 >> 6) = 0xC3 and the next is 0x80 | (0xE9 & 0x3F) = 0xA9.
    const int extra = c < 0x800 ? 1 : c < 0x10000 ? 2 : 3;
    static constexpr uint8_t marker[4] = {0x00, 0xC0, 0xE0, 0xF0};
    out += static_cast<char>(marker[extra] | (c >> (6 * extra)));
    for (int k = extra - 1; k >= 0; --k)
      out += static_cast<char>(0x80 | ((c >> (6 * k)) & 0x3F));
  }
  return out;
}

// s without the white space that ucs4_iswhitespace (text) or the XML reader
// (attributes) sees at its ends.
std::u32string_view Trimmed(std::u32string_view s, bool (*space)(ucs4char))
{
  while (!s.empty() && space(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && space(s.back()))
    s.remove_suffix(1);
  return s;
}

std::u32string_view FromLatin1(std::string_view s, std::u32string &out)
{
  out.clear();
  // The unsigned cast keeps a byte such as 0xE9 at code point U+00E9 instead of sign-extending it.
  for (char c : s)
    out += static_cast<unsigned char>(c);
  return out;
}

}  // namespace

TXMLNodeReader::TXMLNodeReader(TStream *aStream, int32_t _encode, bool checksig)
    : TXMLReader(aStream, _encode, checksig), RootNode(std::make_unique<TXMLDocument>()), CurrentNode(RootNode.get())
{
}

TXMLNodeReader::~TXMLNodeReader() = default;

void TXMLNodeReader::Parse()
{
  TXMLReader::Parse();
  // This error is raised only when the reader has raised none of its own, so the reader's error
  // stays the one reported.
  if (Truncated && ErrorCode == ok)
    Error(SEVERITY_ERROR, Unsupported, "markup or text beyond the reader's limits");
}

bool TXMLNodeReader::handleError(const TErrorInfo &)
{
  return true;
}

int64_t TXMLNodeReader::BlockDataStart()
{
  StreamSeek(0);
  return StreamGetPos() == 0 ? OutStream.Position : -1;
}

void TXMLNodeReader::ReadChars(int64_t start, int64_t count)
{
  databuffer.clear();
  const int64_t size = OutStream.CharSize;
  // Reads only whole characters left in the stream: with CharSize 4, StreamSize 100 and start 20,
  // at most 20 characters are taken, and a negative count gives none.
  count = std::clamp<int64_t>(count, 0, (OutStream.StreamSize - start) / size);
  if (count > static_cast<int64_t>(XML_MAX_CHARS)) {
    count = XML_MAX_CHARS;
    Truncated = true;
  }
  databuffer.reserve(static_cast<std::size_t>(count));
  for (int64_t pos = start; count-- > 0; pos += size)
    databuffer += OutStream.CharAt(pos);
}

std::string TXMLNodeReader::BlockText(const TBlockHeader &Header)
{
  const int64_t start = BlockDataStart();
  if (start < 0)
    return std::string();
  // datasize counts bytes, so dividing by CharSize gives characters.
  ReadChars(start, Header.datasize / OutStream.CharSize);
  return ToUTF8(databuffer, utf8_);
}

void TXMLNodeReader::AddLeadingText(TDOMNode *element)
{
  const int64_t start = BlockDataStart();
  if (start < 0)
    return;
  // Takes the text from the tag's data up to the next '<', that is, before any child markup.
  ReadChars(start, (OutStream.Find('<', start) - start) / OutStream.CharSize);
  ResolveReferences(databuffer, resolved_);
  std::u32string_view text = Trimmed(resolved_, ucs4_iswhitespace);
  if (!text.empty())
    element->appendChild(RootNode->createTextNode(ToUTF8(text, utf8_)));
}

void TXMLNodeReader::AddAttributes(TDOMNode *element, const TBlockHeader &Header)
{
  const auto *info = std::get_if<const TAttributeinformation *>(&Header.extrainfo);
  // There are no attributes when extrainfo holds another kind of value or a null pointer.
  if (!info || !*info)
    return;
  const TAttributeinformation &entries = **info;
  for (std::size_t k = 1; k < MAX_ATTRIBUTES; ++k) {
    const std::u32string_view entry = output_encoding == ENCODING_ISO_8859_1
                                          ? FromLatin1(entries.str_value[k].view(), latin_)
                                          : entries.ucs4str_value[k].view();
    // The first empty entry ends the list.
    if (entry.empty())
      break;
    // The reader has taken the value out of its quotes; an entry it could
    // not read as name "=" value has had its error raised.
    const std::size_t eq = entry.find('=');
    std::u32string_view name = Trimmed(entry.substr(0, eq), iswhitespace);
    // An entry without '=' or without a name is skipped.
    if (eq == std::u32string_view::npos || name.empty())
      continue;
    ResolveReferences(entry.substr(eq + 1), resolved_);
    // Name and value go to separate buffers, because ToUTF8 overwrites its buffer and both strings
    // must be alive for this call.
    element->setAttribute(ToUTF8(name, name8_), ToUTF8(Trimmed(resolved_, iswhitespace), utf8_));
  }
}

TDOMNode *TXMLNodeReader::AddElement(const TBlockHeader &Header)
{
  TDOMNode *element = RootNode->createElement(Header.idstr.view());
  CurrentNode->appendChild(element);
  return element;
}

uint16_t TXMLNodeReader::ProcessStartBlock(TBlockHeader &Header)
{
  switch (static_cast<int32_t>(Header.idint)) {
  case XML_MARKUP_START_TAG: {
    TDOMNode *element = AddElement(Header);
    // The element is made current so that the blocks up to its end tag nest under it.
    CurrentNode = element;
    AddLeadingText(element);
    AddAttributes(element, Header);
    break;
  }
  case XML_MARKUP_EMPTY_TAG:
    // An empty tag has no end block, so it never becomes current.
    AddAttributes(AddElement(Header), Header);
    break;
  case XML_MARKUP_COMMENT:
    CurrentNode->appendChild(RootNode->createComment(BlockText(Header)));
    break;
  case XML_MARKUP_PI:
    CurrentNode->appendChild(RootNode->createProcessingInstruction(Header.idstr.view(), BlockText(Header)));
    break;
  case XML_MARKUP_DTD:
    // The DTD goes to the document wherever CurrentNode stands.
    RootNode->insertDocumentType(BlockText(Header));
    break;
  default:
    break;
  }
  return FILTER_ACCEPT;
}

uint16_t TXMLNodeReader::ProcessEndBlock(TBlockHeader &Header)
{
  // An end tag that the reader delivers after an error, with nothing open,
  // leaves the document current.
  if (static_cast<int32_t>(Header.idint) == XML_MARKUP_END_TAG && CurrentNode->parentNode())
    CurrentNode = CurrentNode->parentNode();
  return FILTER_ACCEPT;
}

}  // namespace qiv
