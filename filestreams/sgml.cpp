#include "filestreams/sgml.h"

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <optional>

#include "common/utils.h"

namespace qiv {

namespace {

constexpr std::string_view DOCTYPE = "<!DOCTYPE";

// Longest name of SGMLMappings; a longer reference cannot match.
constexpr std::size_t MAX_ENTITY_NAME = 9;

// Words of a declaration end at any white space that trimming removes, so a
// declaration broken over lines reads like one written on a single line.
bool isSeparator(char c)
{
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Length of the word that begins s: up to the first separator, never taking
// the last character, which is the ">" closing the declaration.
std::size_t wordLength(std::string_view s)
{
  std::size_t n = 0;
  while (n + 1 < s.size() && !isSeparator(s[n]))
    ++n;
  return n;
}

// s after its first n characters and the separator that ends them, trimmed.
std::string afterWord(std::string_view s, std::size_t n)
{
  return Trim(s.substr(n + 1));
}

// The text between a double quote opening s and the next one; empty when s
// does not begin with a double quote or the quote is never closed.
std::string leadingDoubleQuoted(std::string_view s)
{
  if (s.empty() || s.front() != '"')
    return {};
  std::size_t close = s.find('"', 1);
  return close == std::string_view::npos ? std::string() : std::string(s.substr(1, close - 1));
}

// The code points of ref as ASCII bytes; false when one lies beyond ASCII
// (none can be part of an entity name or a number).
bool asciiText(std::u32string_view ref, std::string &text)
{
  text.clear();
  for (ucs4char c : ref) {
    if (c > 0x7F)
      return false;
    text += static_cast<char>(c);
  }
  return true;
}

// Row numbers of SGMLMappings ordered by name, rows of the same name in table
// order, so the first row found for a name is the first in the table.
const std::array<uint16_t, MAX_SGML_MAPPINGS> &rowsByName()
{
  static const std::array<uint16_t, MAX_SGML_MAPPINGS> rows = [] {
    std::array<uint16_t, MAX_SGML_MAPPINGS> r{};
    std::iota(r.begin(), r.end(), uint16_t{0});
    std::stable_sort(r.begin(), r.end(), [](uint16_t a, uint16_t b) {
      return SGMLMappings[a].EntityName < SGMLMappings[b].EntityName;
    });
    return r;
  }();
  return rows;
}

std::optional<ucs4char> namedEntity(std::u32string_view ref)
{
  std::string name;
  if (ref.size() > MAX_ENTITY_NAME || !asciiText(ref, name))
    return std::nullopt;
  const auto &rows = rowsByName();
  auto it = std::lower_bound(rows.begin(), rows.end(), name, [](uint16_t row, const std::string &n) {
    return SGMLMappings[row].EntityName < n;
  });
  if (it == rows.end() || SGMLMappings[*it].EntityName != name)
    return std::nullopt;
  return SGMLMappings[*it].CodePoint;
}

// A character reference's digits. No digits, a value that overflows, U+0000
// (it would end the text for every null-terminated consumer) and anything
// that is not a Unicode scalar value resolve to nothing.
std::optional<ucs4char> numericReference(std::u32string_view digits, bool hexadecimal)
{
  std::string text;
  if (digits.empty() || !asciiText(digits, text))
    return std::nullopt;
  int code = 0;
  auto value = static_cast<uint32_t>(hexadecimal ? ValHexadecimal(text, code) : ValDecimal(text, code));
  if (code != 0 || value == 0 || !ucs4_isvalid(value))
    return std::nullopt;
  return value;
}

// The code point of the reference text between "&" and ";".
std::optional<ucs4char> resolveReference(std::u32string_view ref)
{
  if (ref.empty())
    return std::nullopt;
  if (ref.front() != U'#')
    return namedEntity(ref);
  if (ref.size() > 1 && (ref[1] == U'x' || ref[1] == U'X'))
    return numericReference(ref.substr(2), true);
  return numericReference(ref.substr(1), false);
}

}  // namespace

int SGMLGetDTDInfo(std::string_view s, shortstring<255> &top_element, shortstring<255> &availability,
                   shortstring<255> &fpi)
{
  top_element.clear();
  availability.clear();
  fpi.clear();

  int status = SGML_STATUS_OK;
  std::string text(s);
  if (!text.starts_with(DOCTYPE)) {
    // Most texts asked about are no declaration at all: upper-case only
    // their start to tell.
    if (UpString(s.substr(0, DOCTYPE.size())) != DOCTYPE)
      return SGML_STATUS_NO_DTD;
    text = UpString(s);
    status = SGML_STATUS_MALFORMED;
  }
  std::size_t close = text.find('>');
  if (close == std::string::npos)
    return status;

  std::string rest = Trim(std::string_view(text).substr(DOCTYPE.size(), close + 1 - DOCTYPE.size()));
  std::size_t n = wordLength(rest);
  if (n == 0)
    return status;
  top_element = rest.substr(0, n);

  rest = afterWord(rest, n);
  n = wordLength(rest);
  if (n == 0)
    return status;
  availability = rest.substr(0, n);

  fpi = leadingDoubleQuoted(afterWord(rest, n));
  return status;
}

void SGMLGetAttributeValue(std::string_view attr, std::string &name, std::string &value)
{
  // Built aside first: attr may view the caller's name or value.
  std::string newName, newValue;
  std::size_t eq = attr.find('=');
  if (eq != std::string_view::npos) {
    newName = attr.substr(0, eq);
    newValue = Trim(attr.substr(eq + 1));
    if (!newValue.empty() && (newValue.front() == '"' || newValue.front() == '\''))
      newValue = SGMLGetQuotedValue(newValue);
  }
  name = std::move(newName);
  value = std::move(newValue);
}

std::string SGMLGetQuotedValue(std::string_view s)
{
  std::size_t open = s.find_first_of("'\"");
  if (open == std::string_view::npos)
    return {};
  std::size_t close = s.find(s[open], open + 1);
  if (close == std::string_view::npos)
    return {};
  return std::string(s.substr(open + 1, close - open - 1));
}

void SGMLEntitiesToUCS4String(const ucs4string &instr, ucs4string &outstr)
{
  ucs4string out;
  std::u32string ref;
  bool inReference = false;
  for (ucs4char c : instr.view()) {
    if (c == U'&') {
      inReference = true;
    } else if (c == U';' && inReference) {
      inReference = false;
      if (auto cp = resolveReference(ref))
        out.append(*cp);
      ref.clear();
    } else if (inReference) {
      ref += c;
    } else {
      out.append(c);
    }
  }
  outstr = out;
}

}  // namespace qiv
