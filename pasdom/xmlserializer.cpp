#include "pasdom/xmlserializer.h"

#include <string_view>
#include <vector>

#include "common/utils.h"
#include "filestreams/blkutils.h"
#include "filestreams/writeblk.h"
#include "filestreams/writexml.h"
#include "filestreams/xmlutils.h"

namespace qiv {

namespace {

// Characters that a reader turns into a line feed, with the reference that
// keeps them: carriage return, NEL and LINE SEPARATOR.
struct TLineEnd {
  std::string_view utf8;
  std::string_view reference;
};
constexpr TLineEnd LineEnds[] = {{"\r", "&#13;"}, {"\xC2\x85", "&#133;"}, {"\xE2\x80\xA8", "&#8232;"}};

// The line end that starts s, if any.
const TLineEnd *LineEndAt(std::string_view s)
{
  for (const TLineEnd &e : LineEnds)
    if (s.starts_with(e.utf8))
      return &e;
  return nullptr;
}

// Element text, escaped by the writer; line-end characters other than the
// line feed go out as references so that the text reads back the same.
bool WriteText(TWriterHandle *writer, std::string_view text)
{
  text = text.substr(0, text.find('\0'));
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size();) {
    const TLineEnd *end = LineEndAt(text.substr(i));
    if (!end) {
      ++i;
      continue;
    }
    if (i > start && !BlockWriteStringUTF8(writer, text.data() + start, i - start))
      return false;
    if (!BlockWriteOctetString(writer, end->reference.data(), end->reference.size()))
      return false;
    i += end->utf8.size();
    start = i;
  }
  return start == text.size() || BlockWriteStringUTF8(writer, text.data() + start, text.size() - start);
}

// The data of an "xml" declaration with the encoding that the writer writes
// in: a declaration kept from a document read in another encoding would
// misname the text that follows it.
std::string DeclaredAsUTF8(const std::string &data)
{
  constexpr std::string_view utf8 = "UTF-8";
  std::size_t at = data.find("encoding");
  std::size_t eq = at == std::string::npos ? at : data.find_first_not_of(" \t\r\n", at + 8);
  if (eq == std::string::npos || data[eq] != '=')
    return data;
  std::size_t open = data.find_first_not_of(" \t\r\n", eq + 1);
  if (open == std::string::npos || (data[open] != '"' && data[open] != '\''))
    return data;
  std::size_t close = data.find(data[open], open + 1);
  if (close == std::string::npos || UpString(data.substr(open + 1, close - open - 1)) == utf8)
    return data;
  return data.substr(0, open + 1) + std::string(utf8) + data.substr(close);
}

// Processing instructions hold no references: the other line ends go out as
// the line feed that a reader would make of them.
std::string WithLineFeeds(std::string_view s)
{
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    const TLineEnd *end = LineEndAt(s.substr(i));
    out += end ? '\n' : s[i];
    i += end ? end->utf8.size() : 1;
  }
  return out;
}

// A processing instruction goes out as it is, so the writer does not check
// it: data that XML could not read back (a character it cannot carry, a "?>"
// inside) stops the walk instead. The document checked the target's name.
bool WriteProcessingInstruction(TWriterHandle *writer, const TDOMNode &pi)
{
  std::string data = Trim(WithLineFeeds(pi.nodeValue));
  if (pi.nodeName == "xml")
    data = DeclaredAsUTF8(data);
  if (FindCharXMLCannotCarry(data) || data.find("?>") != std::string::npos)
    return false;
  std::string text = "<?" + Trim(pi.nodeName) + " " + data + "?>";
  return BlockWriteOctetString(writer, text.data(), text.size());
}

// The element's attributes, in order and whole.
void FillAttributes(std::vector<TXMLAttribute> &attributes, const TDOMNode &element)
{
  attributes.clear();
  for (std::size_t k = 0; k < element.attributes.getLength(); ++k) {
    const TDOMAttr *attr = element.attributes.item(k);
    attributes.push_back({attr->nodeName, attr->nodeValue});
  }
}

bool EndElement(TWriterHandle *writer, const std::string &name)
{
  return BlockWriterEndElement(writer, TWriterElementId{name.c_str()});
}

bool IsOnlyText(const TDOMNode &element)
{
  return element.childNodes.length() == 1 && element.childNodes.item(0)->nodeType() == TEXT_NODE;
}

// Writes one element: its whole content when that is one text, else only its
// start tag, when it has children (whose writing *open tells to go on with).
bool StartElement(TWriterHandle *writer, std::vector<TXMLAttribute> &attributes, const TDOMNode &element,
                  std::string &name, bool &open)
{
  FillAttributes(attributes, element);
  name = element.nodeName;
  open = false;
  // Straight to the XML writer: the attribute entries of the writer table
  // would hold only 16 attributes of 255 bytes.
  if (XMLWriterBeginElementAttributes(writer, TWriterElementId{name.c_str()}, attributes) != WRITER_STATUS_OK)
    return false;
  if (IsOnlyText(element)) {
    const std::string &value = element.childNodes.item(0)->nodeValue;
    if (!value.empty() && !WriteText(writer, value))
      return false;
    return EndElement(writer, name);
  }
  if (element.childNodes.length() > 0) {
    open = true;
    return true;
  }
  return EndElement(writer, name);
}

}  // namespace

TLSSerializer::TLSSerializer() : newLine("\r\n")
{
  domConfig.parameterNames().add("format-pretty-print=false");
}

TLSSerializer::~TLSSerializer() = default;

bool TLSSerializer::write(TDOMNode *, TStream *)
{
  Abstract();
}

TXMLLSSerializer::TXMLLSSerializer()
{
  domConfig.parameterNames().add("xml-declaration=true");
}

bool TXMLLSSerializer::write(TDOMNode *nodeArg, TStream *Stream)
{
  const bool declaration = domConfig.getParameter("xml-declaration");
  uint32_t flags = declaration ? XML_PARAM_SIGNATURE : 0;
  if (domConfig.getParameter("format-pretty-print"))
    flags |= XML_PARAM_PRETTYPRINT;
  TWriterHandle *writer = BlockWriterInitStream("XML", Stream, flags);
  if (!writer)
    return false;
  // The writer keeps a handle while elements are open, dropping one per call
  // of done: after a failed or interrupted walk it is called until the handle
  // is released.
  struct TCloser {
    TWriterHandle *writer;
    ~TCloser()
    {
      while (CheckHandle(writer) && !BlockWriterDone(writer)) {
      }
    }
  } closer{writer};
  return WriteChildNodes(writer, nodeArg, declaration);
}

bool TXMLLSSerializer::WriteChildNodes(TWriterHandle *writer, TDOMNode *node, bool skipdeclaration)
{
  // One attribute list serves every element: the writer reads it only
  // while it writes the start tag.
  std::vector<TXMLAttribute> attributes;
  // The open elements, outermost first, with the next child to write; node
  // itself is at the bottom and is not written.
  struct TLevel {
    const TDOMNode *element;
    std::size_t next;
    std::string name;
  };
  std::vector<TLevel> open{{node, 0, {}}};
  while (!open.empty()) {
    TLevel &top = open.back();
    if (top.next == top.element->childNodes.length()) {
      std::string name = std::move(top.name);
      open.pop_back();
      if (!open.empty() && !EndElement(writer, name))
        return false;
      continue;
    }
    const TDOMNode *child = top.element->childNodes.item(top.next++);
    if (child->nodeType() == PROCESSING_INSTRUCTION_NODE) {
      if (!(skipdeclaration && child->nodeName == "xml") && !WriteProcessingInstruction(writer, *child))
        return false;
    } else if (child->nodeType() == ELEMENT_NODE) {
      std::string name;
      bool opened;
      if (!StartElement(writer, attributes, *child, name, opened))
        return false;
      if (opened)
        open.push_back({child, 0, std::move(name)});
    }
  }
  return true;
}

}  // namespace qiv
