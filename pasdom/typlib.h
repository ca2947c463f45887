// Name checks of the XML document tree: on 8-bit names (ISO-8859-1 bytes),
// and on UTF-8 names, the form in which the tree holds them.
//
// Each routine answers the accepted name and sets code to CODE_OK, or answers
// an empty string and sets code to CODE_INVALID.
#pragma once

#include <string>
#include <string_view>

namespace qiv {

// A name: starts with a letter, ':' or '_'; goes on with letters, digits 0-9,
// '-', '.', ':', '_' or the middle dot (B7). Letters are A-Z, a-z and the
// ISO-8859-1 letters C0-D6, D8-F6, F8-FF. The empty string is no name.
std::string NameFromString(std::string_view s, int &code);
// A name without any ':'.
std::string NCNameFromString(std::string_view s, int &code);
// A qualified name: an NCName, or prefix ':' local part with both NCNames. An
// empty prefix (":local") gives the local part alone.
std::string QNameFromString(std::string_view s, int &code);

// The same checks on names in UTF-8, the form in which the document tree
// holds them: a character up to U+00FF follows the rules above, any other
// one the name characters of XML 1.0 (a letter to start with). Text that is
// not well-formed UTF-8 is no name.
std::string NameFromUTF8(std::string_view s, int &code);
std::string QNameFromUTF8(std::string_view s, int &code);

}  // namespace qiv
