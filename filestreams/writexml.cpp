/*
 * Writes XML text through the generic block-writer handle, keeping in TXMLData a stack of open
 * elements, the indent level and whether data follows the last tag. Beginning an element checks
 * its name and attributes, pushes it and writes the start tag; the write calls put text after it,
 * escaped where it comes from a string; ending pops the element, compares the name given and
 * writes the end tag. UCS-2 strings are joined into code points, encoded to UTF-8 and checked for
 * characters XML cannot carry before escaping. Numbers are written in decimal and floats in a
 * fixed exponent form; Done releases the handle only once no element is left open.
 */
#include "filestreams/writexml.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/unicode.h"
#include "filestreams/writedrv.h"
#include "filestreams/xmlutils.h"

namespace qiv {
namespace {

int NotXML(TWriterHandle *handle)
{
  return BlockWriterThrowError(handle, erInvalidHandle, "not an XML writer");
}

// text up to its first zero byte, with "&", "<" and ">" (and '"' in an
// attribute value) replaced by references: with ">" written so, a text never
// holds "]]>", which XML does not allow in content.
std::string Escaped(std::string_view text, bool attribute)
{
  // A zero byte ends the text even within count; everything after it is dropped.
  text = text.substr(0, text.find('\0'));
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '"' && attribute)
      out += "&quot;";
    else
      out += c;
  }
  return out;
}

// WRITER_STATUS_OK for text that XML can carry (up to its first zero byte);
// erIllegalChar, naming the character, for one it cannot: no reader of XML
// would take the document.
int CheckText(TWriterHandle *handle, std::string_view text)
{
  // The first character found that XML cannot carry is named in the error.
  if (const std::optional<TXMLCharFault> fault = FindCharXMLCannotCarry(text))
    return BlockWriterThrowError(handle, erIllegalChar, XMLCharFaultName(*fault) + " cannot be written in XML");
  return WRITER_STATUS_OK;
}

// WRITER_STATUS_OK for an element name that is well-formed UTF-8 (encoded
// exactly as its code points would be) and an XML name.
int CheckName(TWriterHandle *handle, const std::string &name)
{
  if (name.empty())
    return BlockWriterThrowError(handle, erBlockInvalidId, "empty element name");
  // Decoding to code points and encoding back must give the same bytes; a name that fails to
  // decode or comes back different is refused with erAllocFailed before the name rules are
  // checked.
  pucs4char chars = ucs4strnew(name.c_str(), "UTF-8");
  putf8char again = chars ? utf8strnew(chars.get()) : nullptr;
  if (!again || name != again.get())
    return BlockWriterThrowError(handle, erAllocFailed, name);
  // IsValidName judges the code points decoded above.
  if (!IsValidName(chars.get()))
    return BlockWriterThrowError(handle, erBlockInvalidId, name);
  return WRITER_STATUS_OK;
}

// The attributes of a start tag, each its name and its value as it reads.
using TAttributeList = std::vector<std::pair<std::string_view, std::string_view>>;

// The attributes of the entries of attrib: "name=value", or a value alone.
TAttributeList EntriesOf(const TAttributeinformation *attrib)
{
  TAttributeList attributes;
  if (attrib) {
    // Entries are read in order up to the first empty one; any after it are ignored.
    for (const shortstring<255> &entry : attrib->str_value) {
      if (entry.empty())
        break;
      // The views point into attrib's entries, which outlive the list within
      // XMLWriterBeginElement.
      const std::string_view text = entry.view();
      // Split at the first '=', so a value may itself hold '='; "lang=a=b" gives name lang and
      // value a=b.
      const std::size_t eq = text.find('=');
      if (eq == std::string_view::npos)
        attributes.emplace_back(std::string_view(), text);
      else
        attributes.emplace_back(text.substr(0, eq), text.substr(eq + 1));
    }
  }
  return attributes;
}

// " name=" followed by the quoted, escaped value, for each attribute; one
// without a name is the quoted value alone. erIllegalChar for a value that
// XML cannot carry.
int AttributesText(TWriterHandle *handle, const TAttributeList &attributes, std::string &text)
{
  for (const auto &[name, value] : attributes) {
    // The first value XML cannot carry stops the whole tag before anything is written.
    if (const int status = CheckText(handle, value); status != WRITER_STATUS_OK)
      return status;
    // Example: name id with value a<b gives id="a&lt;b" after a space; a nameless value v gives
    // "v" after a space.
    text.append(" ").append(name).append(name.empty() ? "\"" : "=\"").append(Escaped(value, true)).append("\"");
  }
  return WRITER_STATUS_OK;
}

// Opens element id with the attributes given.
int BeginElement(TWriterHandle *handle, const TWriterElementId &id, const TAttributeList &list)
{
  TXMLData *data = WriterData<TXMLData>(handle);
  if (!data)
    return NotXML(handle);
  // Checked before the push, so an element without a name leaves the stack untouched.
  if (!id.name)
    return BlockWriterThrowError(handle, erBlockInvalidId, "no element name");
  // Pushed before the checks with started false; if a check fails the entry stays, and the End
  // that follows pops it without writing or comparing the name.
  data->Blocks.push_back(TXMLBlockinfo{id.name, false});
  TXMLBlockinfo &element = data->Blocks.back();
  if (const int status = CheckName(handle, element.name); status != WRITER_STATUS_OK)
    return status;
  std::string attributes;
  if (const int status = AttributesText(handle, list, attributes); status != WRITER_STATUS_OK)
    return status;
  std::string text;
  if (data->prettyprint) {
    // Each start tag goes on a new line, indented one space more per level: the outermost at one
    // space, a child at two.
    text.assign(1, '\n').append(static_cast<std::size_t>(data->indentlevel) + 1, ' ');
    ++data->indentlevel;
  }
  text += "<" + element.name + attributes + ">";
  // End uses this flag to tell an element whose start tag was written from one whose begin failed.
  element.started = true;
  // Cleared so End knows whether anything came between this tag and its end tag.
  data->datawritten = false;
  return WriterStreamWrite(handle, text.data(), text.size());
}

// Writes text as data of the current element.
int WriteText(TWriterHandle *handle, TXMLData &data, std::string_view text)
{
  data.datawritten = true;
  return WriterStreamWrite(handle, text.data(), text.size());
}

template <typename T>
int WriteDecimal(TWriterHandle *handle, T value)
{
  TXMLData *data = WriterData<TXMLData>(handle);
  if (!data)
    return NotXML(handle);
  // 24 characters hold in decimal any of the 8-, 16- and 32-bit values passed here.
  char buf[24];
  const auto result = std::to_chars(buf, buf + sizeof buf, value);
  return WriteText(handle, *data, std::string_view(buf, result.ptr - buf));
}

// The runtime's default text of a float: "1.50000000000000E+0000".
std::string FloatText(double value)
{
  // Handled before formatting, since the exponent handling below expects an 'E' in the text.
  if (std::isnan(value))
    return "Nan";
  if (std::isinf(value))
    return value > 0 ? "+Inf" : "-Inf";
  char buf[40];
  // Example: 1.5 prints as 1.50000000000000E+00.
  std::snprintf(buf, sizeof buf, "%.14E", value);
  const std::string_view text(buf);
  const std::size_t e = text.find('E');
  // The exponent digits after the 'E' and its sign, padded to four: 00 becomes 0000 and 100
  // becomes 0100.
  const std::string_view exponent = text.substr(e + 2);
  std::string out(text.substr(0, e + 2));
  if (exponent.size() < 4)
    out.append(4 - exponent.size(), '0');
  return out.append(exponent);
}

int WriteFloatText(TWriterHandle *handle, double value)
{
  TXMLData *data = WriterData<TXMLData>(handle);
  if (!data)
    return NotXML(handle);
  return WriteText(handle, *data, FloatText(value));
}

// UTF-8 of the code points up to count or the first zero; false when one of
// them is no character.
bool EncodeUCS4(const ucs4char *buf, std::size_t count, std::string &out)
{
  std::string one;
  // Stops at count or at the first zero code point, whichever comes first.
  for (std::size_t i = 0; i < count && buf[i] != 0; ++i) {
    // One value that is no character fails the whole string, and the caller then writes nothing.
    if (convertUCS4toUTF8(buf[i], one) != UNICODE_ERR_OK)
      return false;
    out += one;
  }
  return true;
}

bool IsHighSurrogate(ucs4char c)
{
  return c >= UNI_SUR_HIGH_START && c <= UNI_SUR_HIGH_END;
}

bool IsLowSurrogate(ucs4char c)
{
  return c >= UNI_SUR_LOW_START && c <= UNI_SUR_LOW_END;
}

// The code points of the UTF-16 units up to count or the first zero, each
// surrogate pair joined; a lone surrogate stays as it is (it is no character).
std::u32string JoinPairs(const ucs2char *buf, std::size_t count)
{
  std::u32string out;
  for (std::size_t i = 0; i < count && buf[i] != 0; ++i) {
    ucs4char c = buf[i];
    // A high surrogate joins only when the next unit, still within count, is low; ++i consumes
    // that unit. Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (IsHighSurrogate(c) && i + 1 < count && IsLowSurrogate(buf[i + 1]))
      c = 0x10000 + ((c - UNI_SUR_HIGH_START) << 10) + (buf[++i] - UNI_SUR_LOW_START);
    out.push_back(c);
  }
  return out;
}

}  // namespace

TWriterHandle *XMLWriterInitStream(TStream *stream, uint32_t flags)
{
  TWriterHandle *handle = GenericBlockWriterInitStream(stream);
  if (!handle)
    return nullptr;
  auto data = std::make_unique<TXMLData>();
  data->prettyprint = (flags & XML_PARAM_PRETTYPRINT) != 0;
  std::string head;
  if (flags & XML_PARAM_SIGNATURE)
    head = std::string(xml_signature) + (data->prettyprint ? "\n" : "");
  handle->Data = std::move(data);
  // On a failed write the handle is released and null returned, so the caller is never given a
  // handle whose head did not reach the stream.
  if (WriterStreamWrite(handle, head.data(), head.size()) != WRITER_STATUS_OK) {
    GenericBlockWriterDone(handle);
    return nullptr;
  }
  return handle;
}

int XMLWriterDone(TWriterHandle *handle)
{
  TXMLData *data = WriterData<TXMLData>(handle);
  if (!data)
    return NotXML(handle);
  // With elements open only the innermost is popped and the handle is kept; each further Done pops
  // one more until the stack is empty and the release happens.
  if (!data->Blocks.empty()) {
    data->Blocks.pop_back();
    return BlockWriterThrowError(handle, erBlockInvalidNesting, "element left open");
  }
  return GenericBlockWriterDone(handle);
}

int XMLWriterBeginElement(TWriterHandle *handle, int32_t, const TWriterElementId &id,
                          const TAttributeinformation *attrib)
{
  return BeginElement(handle, id, EntriesOf(attrib));
}

int XMLWriterBeginElementAttributes(TWriterHandle *handle, const TWriterElementId &id,
                                    std::span<const TXMLAttribute> attributes)
{
  TAttributeList list;
  list.reserve(attributes.size());
  for (const TXMLAttribute &attribute : attributes)
    list.emplace_back(attribute.name, attribute.value);
  return BeginElement(handle, id, list);
}

int XMLWriterEndElement(TWriterHandle *handle, const TWriterElementId &id)
{
  TXMLData *data = WriterData<TXMLData>(handle);
  if (!data)
    return NotXML(handle);
  if (data->Blocks.empty())
    return BlockWriterThrowError(handle, erBlockInvalidNesting, "no element open");
  // Moved out and popped before the name is compared, so a mismatch also takes the element off the
  // stack.
  const TXMLBlockinfo element = std::move(data->Blocks.back());
  data->Blocks.pop_back();
  // An entry whose begin failed wrote no start tag, so no end tag is written for it.
  if (!element.started) {
    data->datawritten = false;
    return WRITER_STATUS_OK;
  }
  // An end with no name or another name gets erBlockUndefined; the message names the id given.
  if (!id.name || element.name != id.name)
    return BlockWriterThrowError(handle, erBlockUndefined, id.name ? id.name : "");
  std::string text;
  if (data->prettyprint) {
    // If data followed the start tag the end tag stays on that line, otherwise it is indented to
    // match its start tag. Example: a holding b holding x gives newline and one space before <a>,
    // newline and two spaces before <b>, then x</b> and a newline, then one space, </a> and a
    // newline.
    --data->indentlevel;
    if (!data->datawritten)
      text.assign(static_cast<std::size_t>(data->indentlevel) + 1, ' ');
  }
  text += "</" + element.name + ">";
  if (data->prettyprint)
    text += "\n";
  // Cleared so that an enclosing element's end tag is indented.
  data->datawritten = false;
  return WriterStreamWrite(handle, text.data(), text.size());
}

int XMLWriteOctetString(TWriterHandle *handle, const void *buf, std::size_t count)
{
  TXMLData *data = WriterData<TXMLData>(handle);
  if (!data)
    return NotXML(handle);
  // The bytes are written as they are, with no check and no escaping.
  return WriteText(handle, *data, std::string_view(static_cast<const char *>(buf), count));
}

int XMLWriteStringUTF8(TWriterHandle *handle, const char *buf, std::size_t count)
{
  TXMLData *data = WriterData<TXMLData>(handle);
  if (!data)
    return NotXML(handle);
  const std::string_view text(buf, count);
  if (const int status = CheckText(handle, text); status != WRITER_STATUS_OK)
    return status;
  return WriteText(handle, *data, Escaped(text, false));
}

int XMLWriteStringASCII(TWriterHandle *handle, const char *buf, std::size_t count)
{
  TXMLData *data = WriterData<TXMLData>(handle);
  if (!data)
    return NotXML(handle);
  const std::string_view raw(buf, count);
  data->datawritten = true;
  if (const int status = CheckText(handle, raw); status != WRITER_STATUS_OK)
    return status;
  const std::string text = Escaped(raw, false);
  // Escaping adds only ASCII references, so the generic ASCII writer sees the same bytes of 128 or
  // more as the input held.
  return GenericBlockWriteStringASCII(handle, text.data(), text.size());
}

int XMLWriteStringUCS2(TWriterHandle *handle, const ucs2char *buf, std::size_t count)
{
  if (!WriterData<TXMLData>(handle))
    return NotXML(handle);
  // A lone surrogate is passed on as it is, for EncodeUCS4 to judge.
  const std::u32string chars = JoinPairs(buf, count);
  return XMLWriteStringUCS4(handle, chars.data(), chars.size());
}

int XMLWriteStringUCS4(TWriterHandle *handle, const ucs4char *buf, std::size_t count)
{
  TXMLData *data = WriterData<TXMLData>(handle);
  if (!data)
    return NotXML(handle);
  std::string text;
  // Encoding comes before the XML check, which works on UTF-8.
  if (!EncodeUCS4(buf, count, text))
    return BlockWriterThrowError(handle, erAllocFailed, "not a character");
  if (const int status = CheckText(handle, text); status != WRITER_STATUS_OK)
    return status;
  return WriteText(handle, *data, Escaped(text, false));
}

int XMLWriteFloat(TWriterHandle *handle, float value)
{
  // Widened to double, so both float widths share one text form.
  return WriteFloatText(handle, value);
}

int XMLWriteDouble(TWriterHandle *handle, double value)
{
  return WriteFloatText(handle, value);
}

int XMLWriteUnsignedShort(TWriterHandle *handle, uint16_t value)
{
  return WriteDecimal(handle, value);
}

int XMLWriteUnsignedInt(TWriterHandle *handle, uint32_t value)
{
  return WriteDecimal(handle, value);
}

int XMLWriteUnsignedByte(TWriterHandle *handle, uint8_t value)
{
  return WriteDecimal(handle, value);
}

int XMLWriteShort(TWriterHandle *handle, int16_t value)
{
  return WriteDecimal(handle, value);
}

int XMLWriteInt(TWriterHandle *handle, int32_t value)
{
  return WriteDecimal(handle, value);
}

int XMLWriteByte(TWriterHandle *handle, int8_t value)
{
  return WriteDecimal(handle, value);
}

int XMLWriteBoolean(TWriterHandle *handle, bool value)
{
  TXMLData *data = WriterData<TXMLData>(handle);
  if (!data)
    return NotXML(handle);
  return WriteText(handle, *data, booleanstr[value ? 1 : 0]);
}

// XML text has no byte order, so this is false for every handle.
bool XMLDataIsBigEndian(TWriterHandle *)
{
  return false;
}

}  // namespace qiv
