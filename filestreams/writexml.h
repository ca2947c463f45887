// The "XML" block writer: begin-element, end-element and text calls become
// XML text in UTF-8, optionally after the XML declaration and optionally
// indented.
//
// Element names are UTF-8 and are written as given, once they pass the XML
// name rule. Text escapes "&", "<" and ">"; attribute values also escape '"'.
// Text or an attribute value that XML cannot carry (a control character
// other than tab, line feed and carriage return, U+FFFE, U+FFFF, a
// surrogate, bytes that are not UTF-8) is refused with erIllegalChar and
// nothing of it is written, so that every reader of XML takes what was.
// Data may be written outside any element (a processing instruction before
// the root, for instance).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "filestreams/writetyp.h"

namespace qiv {

// The XML declaration written with XML_PARAM_SIGNATURE.
constexpr std::string_view xml_signature = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n";
constexpr std::array<std::string_view, 2> booleanstr = {"false", "true"};

// An open element.
struct TXMLBlockinfo {
  std::string name;      // as given at begin
  bool started = false;  // its start tag was written (the name passed the check)
};

// Private record of an XML handle.
struct TXMLData : TWriterData {
  static constexpr std::string_view Type = "XML";
  TXMLData() : TWriterData(Type) {}
  bool prettyprint = false;             // XML_PARAM_PRETTYPRINT
  int32_t indentlevel = 0;              // depth of started elements while pretty-printing
  bool datawritten = false;             // text or data since the last begin or end tag
  std::vector<TXMLBlockinfo> Blocks;    // open elements, innermost last
};

// A handle on stream (borrowed). With XML_PARAM_SIGNATURE it writes
// xml_signature, and one more line feed when pretty-printing. Nil for a nil
// stream or when that write fails.
[[nodiscard]] TWriterHandle *XMLWriterInitStream(TStream *stream, uint32_t flags);
// Releases the handle when no element is open. Otherwise it drops the
// innermost open element, answers erBlockInvalidNesting and keeps the handle:
// each call drops one more.
int XMLWriterDone(TWriterHandle *handle);
// Opens element id.name (the kind is ignored). The element is pushed even when
// its name is refused, so that a matching end still balances it:
// erBlockInvalidId for a nil, empty or invalid name, erAllocFailed for a name
// that is not well-formed UTF-8; nothing is written then. attrib (or nil)
// holds up to MAX_ATTRIBUTES "name=value" entries from index 0, ending at the
// first empty one; an entry without "=" is written as a quoted value alone.
// A value that XML cannot carry gives erIllegalChar, and nothing is written.
[[nodiscard]] int XMLWriterBeginElement(TWriterHandle *handle, int32_t kind, const TWriterElementId &id,
                                        const TAttributeinformation *attrib);

// An attribute of a start tag: its name and its value as it reads (escaped
// when written), both UTF-8.
struct TXMLAttribute {
  std::string_view name;
  std::string_view value;
};

// XMLWriterBeginElement with the attributes given whole, as many as there
// are and as long as they are: for a caller that holds more than the
// attribute entries can, such as the document-tree serializer.
[[nodiscard]] int XMLWriterBeginElementAttributes(TWriterHandle *handle, const TWriterElementId &id,
                                                  std::span<const TXMLAttribute> attributes);
// Closes the innermost open element: erBlockInvalidNesting when none is open,
// erBlockUndefined (the element is dropped all the same) when id.name is not
// its name. An element whose start tag was refused ends without output.
[[nodiscard]] int XMLWriterEndElement(TWriterHandle *handle, const TWriterElementId &id);

// Bytes unchanged.
[[nodiscard]] int XMLWriteOctetString(TWriterHandle *handle, const void *buf, std::size_t count);
// Text up to count bytes or the first zero byte, "&", "<" and ">" escaped;
// erIllegalChar, nothing written, for text that XML cannot carry. The ASCII
// form refuses bytes of 128 or more too (erIllegalChar).
[[nodiscard]] int XMLWriteStringUTF8(TWriterHandle *handle, const char *buf, std::size_t count);
[[nodiscard]] int XMLWriteStringASCII(TWriterHandle *handle, const char *buf, std::size_t count);
// Text up to count units or the first zero, in UTF-8 and escaped; a unit that
// is no character (a lone surrogate, a value past U+10FFFF) gives erAllocFailed,
// a character XML cannot carry erIllegalChar.
[[nodiscard]] int XMLWriteStringUCS2(TWriterHandle *handle, const ucs2char *buf, std::size_t count);
[[nodiscard]] int XMLWriteStringUCS4(TWriterHandle *handle, const ucs4char *buf, std::size_t count);
// Numbers as text: integers in decimal; floats as 1.50000000000000E+0000
// (one digit, fourteen decimals, a signed four-digit exponent); booleans as
// "false" or "true".
[[nodiscard]] int XMLWriteFloat(TWriterHandle *handle, float value);
[[nodiscard]] int XMLWriteDouble(TWriterHandle *handle, double value);
[[nodiscard]] int XMLWriteUnsignedShort(TWriterHandle *handle, uint16_t value);
[[nodiscard]] int XMLWriteUnsignedInt(TWriterHandle *handle, uint32_t value);
[[nodiscard]] int XMLWriteUnsignedByte(TWriterHandle *handle, uint8_t value);
[[nodiscard]] int XMLWriteShort(TWriterHandle *handle, int16_t value);
[[nodiscard]] int XMLWriteInt(TWriterHandle *handle, int32_t value);
[[nodiscard]] int XMLWriteByte(TWriterHandle *handle, int8_t value);
[[nodiscard]] int XMLWriteBoolean(TWriterHandle *handle, bool value);
// False: XML text has no byte order.
bool XMLDataIsBigEndian(TWriterHandle *handle);

}  // namespace qiv
