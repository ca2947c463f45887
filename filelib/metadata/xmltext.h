// Element texts of the XML documents the metadata stores read (XMP packets,
// PAD files), as UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "filestreams/readxml.h"

namespace qiv {

// UCS-4 text as UTF-8; a value that is no character becomes U+FFFD.
std::string UCS4ToUTF8(std::u32string_view s);

// The references an element text gets resolved: the five predefined
// entities, or these and the character references ("&#13;", "&#xE9;").
enum class TReferences { Predefined, Characters };

// Inside a block's callback: the element's leading text, at most maxlen
// characters, with its references resolved also when the text was cut at
// maxlen; trimmed of XML white space when asked. buffer is the caller's
// work space.
std::string ReadElementText(TXMLReader &reader, std::u32string &buffer, std::size_t maxlen, bool trim,
                            TReferences refs = TReferences::Predefined);

// UTF-8 text with the predefined entities and character references resolved
// in one scan (see ResolveReferences).
std::string ResolveReferencesUTF8(std::string_view text);

}  // namespace qiv
