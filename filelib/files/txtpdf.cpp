#include "filelib/files/txtpdf.h"

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <set>

#include "common/dates.h"
#include "common/objects.h"
#include "common/utils.h"
#include "filelib/files/bytescan.h"
#include "filelib/files/driverskel.h"
#include "filelib/files/drvtext.h"

namespace qiv {

namespace txtpdf {

namespace {

constexpr std::uint16_t STREAM_BUFFER = 16384;
// Raw bytes kept of one string: an escape takes up to four bytes for one, a
// hexadecimal string two, and what is kept decodes to at most DRIVER_MAX_TEXT.
constexpr std::size_t MAX_STRING_BYTES = 4 * DRIVER_MAX_TEXT;
// Longer than any name the format allows (127 bytes).
constexpr std::size_t MAX_NAME_BYTES = 256;
// Longer than the digits of a number, its blank and a generation.
constexpr std::size_t OBJECT_CONTEXT = 32;
// Rounds of following a value that is a reference to another reference.
constexpr int MAX_REFERENCE_HOPS = 8;

bool IsWhite(int c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

bool IsDelimiter(int c)
{
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
         c == '/' || c == '%';
}

bool IsRegular(int c) { return c >= 0 && !IsWhite(c) && !IsDelimiter(c); }

bool IsDigit(int c) { return c >= '0' && c <= '9'; }

// An indirect object's number and generation.
struct TObjRef {
  std::uint32_t number = 0;
  std::uint32_t generation = 0;
  auto operator<=>(const TObjRef &) const = default;
};

// A decimal number of at most `digits` digits that fits in 32 bits.
std::optional<std::uint32_t> SmallNumber(std::string_view text, std::size_t digits)
{
  if (text.empty() || text.size() > digits)
    return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (!IsDigit(c))
      return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value > UINT32_MAX)
    return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// What the lexer makes of one value. Strings, names and references are kept;
// other values are read past.
struct TValue {
  enum class Kind { Missing, String, Name, Reference, Array, Other };
  Kind kind = Kind::Missing;
  std::string bytes;                       // a string's bytes, a name or a keyword
  std::optional<std::string> firststring;  // of an array
  TObjRef ref;
};

// Reads PDF values from the scanner's position. Nested arrays and
// dictionaries are skipped with a depth counter, never by recursion, so no
// input can make the lexer go deeper than one array.
class TLexer {
public:
  explicit TLexer(TByteScanner &sc) : sc_(sc) {}

  // White space and comments.
  void SkipSpace()
  {
    for (int c = sc_.Peek(); c >= 0; c = sc_.Peek()) {
      if (c == '%') {
        while (c >= 0 && c != '\r' && c != '\n')
          c = sc_.Get();
      } else if (IsWhite(c)) {
        sc_.Get();
      } else {
        return;
      }
    }
  }

  // Consumes "<<" when it comes next.
  bool OpenDictionary()
  {
    if (sc_.Peek() != '<')
      return false;
    sc_.Get();
    if (sc_.Peek() != '<')
      return false;
    sc_.Get();
    return true;
  }

  TValue ReadValue() { return ReadValue(false); }

  // With the position after "<<": calls entry(key, value) for each entry in
  // order; true when the closing ">>" was read.
  template <class Entry>
  bool ReadDictionary(Entry entry)
  {
    for (;;) {
      SkipSpace();
      const int c = sc_.Peek();
      if (c < 0)
        return false;
      if (c == '>') {
        sc_.Get();
        if (sc_.Peek() == '>') {
          sc_.Get();
          return true;
        }
      } else if (c == '/') {
        sc_.Get();
        const std::string key = ReadName();
        entry(key, ReadValue(false));
      } else {
        ReadValue(true);  // not a key: read past it
      }
    }
  }

private:
  // Every branch consumes at least one byte unless the bytes have ended.
  TValue ReadValue(bool inarray)
  {
    TValue v;
    SkipSpace();
    const int c = sc_.Peek();
    if (c < 0)
      return v;
    if (IsRegular(c))
      return ReadNumberOrReference();
    sc_.Get();
    v.kind = TValue::Kind::Other;
    if (c == '(') {
      int code = 0;
      v.kind = TValue::Kind::String;
      v.bytes = EscapeFromPDF(ReadLiteral(), code);
    } else if (c == '<' && sc_.Peek() == '<') {
      sc_.Get();
      SkipNested();
    } else if (c == '<') {
      v.kind = TValue::Kind::String;
      v.bytes = ReadHex();
    } else if (c == '[' && inarray) {
      SkipNested();
    } else if (c == '[') {
      return ReadArray();
    } else if (c == '/') {
      v.kind = TValue::Kind::Name;
      v.bytes = ReadName();
    }
    return v;
  }

  // After "[": the elements, keeping the first string among them.
  TValue ReadArray()
  {
    TValue v;
    v.kind = TValue::Kind::Array;
    for (;;) {
      SkipSpace();
      const int c = sc_.Peek();
      if (c < 0)
        return v;
      if (c == ']') {
        sc_.Get();
        return v;
      }
      TValue element = ReadValue(true);
      if (element.kind == TValue::Kind::String && !v.firststring)
        v.firststring = std::move(element.bytes);
    }
  }

  // After "(": the text up to the parenthesis that balances it, escapes
  // still in place; at most MAX_STRING_BYTES of it are kept.
  std::string ReadLiteral()
  {
    std::string raw;
    std::int64_t depth = 1;
    auto keep = [&](int c) {
      if (raw.size() < MAX_STRING_BYTES)
        raw += static_cast<char>(c);
    };
    for (int c = sc_.Get(); c >= 0; c = sc_.Get()) {
      if (c == '\\') {
        keep(c);
        c = sc_.Get();
        if (c < 0)
          break;
      } else if (c == '(') {
        ++depth;
      } else if (c == ')' && --depth == 0) {
        break;
      }
      keep(c);
    }
    return raw;
  }

  // After "<": the bytes of the hexadecimal digits up to ">"; other
  // characters are passed over, and an odd last digit counts as followed by 0.
  std::string ReadHex()
  {
    std::string bytes;
    int high = -1;
    for (int c = sc_.Get(); c >= 0 && c != '>'; c = sc_.Get()) {
      const int digit = HexDigitValue(c);
      if (digit < 0 || bytes.size() >= MAX_STRING_BYTES)
        continue;
      if (high < 0) {
        high = digit;
      } else {
        bytes += static_cast<char>(high << 4 | digit);
        high = -1;
      }
    }
    if (high >= 0 && bytes.size() < MAX_STRING_BYTES)
      bytes += static_cast<char>(high << 4);
    return bytes;
  }

  // After "/": the name, its #xx escapes resolved.
  std::string ReadName()
  {
    std::string name;
    while (IsRegular(sc_.Peek())) {
      int c = sc_.Get();
      if (c == '#') {
        const int high = HexDigitValue(sc_.Peek());
        if (high >= 0) {
          sc_.Get();
          const int low = HexDigitValue(sc_.Peek());
          if (low >= 0) {
            sc_.Get();
            c = high << 4 | low;
          }
        }
      }
      if (name.size() < MAX_NAME_BYTES)
        name += static_cast<char>(c);
    }
    return name;
  }

  // Regular characters up to the next white space or delimiter.
  std::string ReadRegular()
  {
    std::string token;
    while (IsRegular(sc_.Peek())) {
      const int c = sc_.Get();
      if (token.size() < MAX_NAME_BYTES)
        token += static_cast<char>(c);
    }
    return token;
  }

  // A number, a keyword, or "N G R".
  TValue ReadNumberOrReference()
  {
    TValue v;
    v.kind = TValue::Kind::Other;
    v.bytes = ReadRegular();
    const std::optional<std::uint32_t> number = SmallNumber(v.bytes, 10);
    if (!number)
      return v;
    const std::int64_t after = sc_.Pos();
    SkipSpace();
    const std::optional<std::uint32_t> generation = SmallNumber(ReadRegular(), 5);
    SkipSpace();
    if (generation && *generation <= 65535 && ReadRegular() == "R") {
      v.kind = TValue::Kind::Reference;
      v.ref = {*number, *generation};
      return v;
    }
    sc_.Seek(after);
    return v;
  }

  // After "[" or "<<": up to the bracket that closes it.
  void SkipNested()
  {
    std::int64_t depth = 1;
    while (depth > 0) {
      SkipSpace();
      const int c = sc_.Get();
      if (c < 0)
        return;
      if (c == '(') {
        ReadLiteral();
      } else if (c == '<' && sc_.Peek() == '<') {
        sc_.Get();
        ++depth;
      } else if (c == '<') {
        ReadHex();
      } else if (c == '>' && sc_.Peek() == '>') {
        sc_.Get();
        --depth;
      } else if (c == '[') {
        ++depth;
      } else if (c == ']') {
        --depth;
      }
    }
  }

  TByteScanner &sc_;
};

// What the trailers say; a later trailer overrides an earlier one.
struct TTrailerInfo {
  std::optional<TObjRef> info;
  bool encrypted = false;
  std::string id;  // bytes of the first file identifier
};

// Every trailer dictionary of the file, in file order. The scan goes on after
// the end of each dictionary read, so no byte is read twice.
TTrailerInfo ReadTrailers(TByteScanner &sc)
{
  TTrailerInfo t;
  TLexer lexer(sc);
  std::string context;
  sc.Seek(0);
  while (sc.Find("trailer", 1, context)) {
    sc.Seek(sc.Pos() + 7);
    if ((!context.empty() && IsRegular(static_cast<unsigned char>(context.back()))) || IsRegular(sc.Peek()))
      continue;
    lexer.SkipSpace();
    if (!lexer.OpenDictionary())
      continue;
    lexer.ReadDictionary([&](const std::string &key, const TValue &value) {
      if (key == "Info" && value.kind == TValue::Kind::Reference)
        t.info = value.ref;
      else if (key == "Encrypt" && value.kind != TValue::Kind::Missing &&
               !(value.kind == TValue::Kind::Other && value.bytes == "null"))
        t.encrypted = true;
      else if (key == "ID" && value.firststring)
        t.id = *value.firststring;
    });
  }
  return t;
}

// The object "N G" whose header "N G obj" ends `context`, taken from just
// before an "obj".
std::optional<TObjRef> ObjectHeaderBefore(std::string_view context)
{
  std::size_t end = context.size();
  auto skipwhite = [&] {
    const std::size_t from = end;
    while (end > 0 && IsWhite(static_cast<unsigned char>(context[end - 1])))
      --end;
    return end < from;
  };
  auto digits = [&] {
    const std::size_t to = end;
    while (end > 0 && IsDigit(context[end - 1]))
      --end;
    return context.substr(end, to - end);
  };
  if (!skipwhite())
    return std::nullopt;
  const std::string_view generation = digits();
  if (!skipwhite())
    return std::nullopt;
  const std::string_view number = digits();
  // The number must start where the context does only at the file's start.
  const bool whole = end > 0 ? !IsRegular(static_cast<unsigned char>(context[end - 1]))
                             : context.size() < OBJECT_CONTEXT;
  const std::optional<std::uint32_t> n = SmallNumber(number, 10);
  const std::optional<std::uint32_t> g = SmallNumber(generation, 5);
  if (!whole || !n || !g || *g > 65535)
    return std::nullopt;
  return TObjRef{*n, *g};
}

// The position after "obj" of the last definition of each wanted object
// (an incremental update defines an object again further on), in one scan.
std::map<TObjRef, std::int64_t> FindObjects(TByteScanner &sc, const std::set<TObjRef> &wanted)
{
  std::map<TObjRef, std::int64_t> found;
  std::string context;
  sc.Seek(0);
  while (!wanted.empty() && sc.Find("obj", OBJECT_CONTEXT, context)) {
    sc.Seek(sc.Pos() + 3);
    if (IsRegular(sc.Peek()))
      continue;
    const std::optional<TObjRef> ref = ObjectHeaderBefore(context);
    if (ref && wanted.count(*ref) != 0)
      found[*ref] = sc.Pos();
  }
  return found;
}

// The entries of the information dictionary this driver takes.
bool IsInfoKey(std::string_view key)
{
  return key == "Title" || key == "Author" || key == "Subject" || key == "Keywords" ||
         key == "CreationDate" || key == "ModDate";
}

using TInfoStrings = std::map<std::string, std::string>;
using TPendingRefs = std::map<std::string, TObjRef>;

// Replaces each pending reference by the string it leads to. Each round finds
// all pending objects in one scan; an object is never read twice and the
// rounds are bounded, so references that lead to references end.
void ResolveReferences(TByteScanner &sc, TPendingRefs pending, std::set<TObjRef> &visited,
                       TInfoStrings &strings)
{
  TLexer lexer(sc);
  for (int round = 0; round < MAX_REFERENCE_HOPS && !pending.empty(); ++round) {
    std::set<TObjRef> wanted;
    for (auto it = pending.begin(); it != pending.end();) {
      if (visited.count(it->second) != 0) {
        it = pending.erase(it);
      } else {
        wanted.insert(it->second);
        ++it;
      }
    }
    visited.insert(wanted.begin(), wanted.end());
    const std::map<TObjRef, std::int64_t> found = FindObjects(sc, wanted);
    TPendingRefs next;
    for (const auto &[key, ref] : pending) {
      const auto at = found.find(ref);
      if (at == found.end())
        continue;
      sc.Seek(at->second);
      TValue value = lexer.ReadValue();
      if (value.kind == TValue::Kind::String)
        strings[key] = std::move(value.bytes);
      else if (value.kind == TValue::Kind::Reference)
        next[key] = value.ref;
    }
    pending = std::move(next);
  }
}

// The strings of the information dictionary, by key, as bytes.
TInfoStrings ReadInfoDictionary(TByteScanner &sc, TObjRef info)
{
  TInfoStrings strings;
  TPendingRefs pending;
  std::set<TObjRef> visited{info};
  const std::map<TObjRef, std::int64_t> found = FindObjects(sc, visited);
  if (found.empty())
    return strings;
  TLexer lexer(sc);
  sc.Seek(found.begin()->second);
  lexer.SkipSpace();
  if (!lexer.OpenDictionary())
    return strings;
  lexer.ReadDictionary([&](const std::string &key, TValue &&value) {
    if (!IsInfoKey(key))
      return;
    strings.erase(key);
    pending.erase(key);
    if (value.kind == TValue::Kind::String)
      strings[key] = std::move(value.bytes);
    else if (value.kind == TValue::Kind::Reference)
      pending[key] = value.ref;
  });
  ResolveReferences(sc, std::move(pending), visited, strings);
  return strings;
}

bool HasHeader(TByteScanner &sc)
{
  std::string head;
  for (int i = 0; i < 6; ++i) {
    const int c = sc.Get();
    if (c < 0)
      return false;
    head += static_cast<char>(c);
  }
  return head == "%PDF-1" || head == "%PDF-2";
}

// A PDF date as an ISO 8601 text; empty when it does not parse. "Z" may be
// followed by an offset of zero ("Z00'00'"), which adds nothing.
std::string PDFDateToISO(std::string_view text)
{
  std::string date = Trim(text);
  const std::size_t zulu = date.find('Z');
  if (zulu != std::string::npos)
    date.resize(zulu + 1);
  TDatetime value = 0;
  bool utc = false;
  if (!TryStrToDateTimeExt(date, value, utc))
    return {};
  return DateTimeToStrExt(value, utc);
}

std::string HexText(std::string_view bytes)
{
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string text;
  for (char b : bytes.substr(0, DRIVER_MAX_TEXT / 2)) {
    text += digits[static_cast<unsigned char>(b) >> 4];
    text += digits[static_cast<unsigned char>(b) & 15];
  }
  return text;
}

void FillRecords(tdhandle fdh, const TTrailerInfo &trailer, const TInfoStrings &strings)
{
  driver_setformat(fdh, "000000001-60-0015930", "application/pdf",
                   trailer.encrypted ? "Encrypted Portable document file (PDF)" : "Portable document file (PDF)",
                   "pdf", false);
  driver_setmetadatastring(fdh, FILE_METADATA_IDENTIFIER_INDEX, HexText(trailer.id));
  auto text = [&](const char *key) {
    const auto it = strings.find(key);
    return it == strings.end() ? std::string() : PDFTextToUTF8(it->second);
  };
  driver_setmetadatastring(fdh, FILE_METADATA_TITLE_INDEX, text("Title"));
  driver_setmetadatastring(fdh, FILE_METADATA_CREATOR_INDEX, text("Author"));
  driver_setmetadatastring(fdh, FILE_METADATA_DESCRIPTION_INDEX, text("Subject"));
  driver_setmetadatastring(fdh, FILE_METADATA_SUBJECT_INDEX, text("Keywords"));
  const std::string modified = PDFDateToISO(text("ModDate"));
  const std::string created = PDFDateToISO(text("CreationDate"));
  driver_setfileinfostring(fdh, FILE_FILEINFO_STRING_MTIME_INDEX, modified);
  driver_setfileinfostring(fdh, FILE_FILEINFO_STRING_CTIME_INDEX, created);
  driver_setmetadatastring(fdh, FILE_METADATA_DATE_INDEX, modified.empty() ? created : modified);
}

}  // namespace

std::string EscapeFromPDF(std::string_view s, int &code)
{
  std::string out;
  code = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n')
        ++i;
      out += '\n';
      continue;
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i == s.size())
      break;
    const char e = s[i];
    switch (e) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case '(':
      case ')':
      case '\\': out += e; break;
      case '\r':
        if (i + 1 < s.size() && s[i + 1] == '\n')
          ++i;
        break;
      case '\n': break;
      default:
        if (e >= '0' && e <= '7') {
          int value = 0;
          std::size_t n = 0;
          for (; n < 3 && i + n < s.size() && s[i + n] >= '0' && s[i + n] <= '7'; ++n)
            value = value * 8 + (s[i + n] - '0');
          i += n - 1;
          out += static_cast<char>(value & 0xFF);
        } else {
          out += e;
          code = -1;
        }
    }
  }
  return out;
}

std::string PDFTextToUTF8(std::string_view bytes)
{
  if (bytes.starts_with("\xFE\xFF"))
    return UTF16BEToUTF8(bytes.substr(2));
  if (bytes.starts_with("\xEF\xBB\xBF"))
    return CheckedUTF8(bytes.substr(3));
  return CharsetToUTF8(bytes, Windows1252_Table);
}

}  // namespace txtpdf

using namespace txtpdf;

int pdf_init() { return driver_init(); }

int pdf_done() { return driver_done(); }

tdhandle pdf_open(const std::string &fname, int fmode) { return driver_open(fname, fmode); }

int pdf_close(tdhandle fdh) { return driver_close(fdh); }

int pdf_getinfo(tdhandle fdh, tfileinfo &info) { return driver_getinfo(fdh, info); }

int pdf_getmetadata(tdhandle fdh, tmetadata &metadata) { return driver_getmetadata(fdh, metadata); }

int pdf_readinfo(tdhandle fdh, bool idonly)
{
  const int result = driver_readinfo_begin(fdh, idonly);
  if (result != FILE_STATUS_NOTTYPE)
    return result;
  TBufStream stream(fdh->fname, stOpenRead, STREAM_BUFFER);
  if (stream.Status != stOk)
    return FILE_STATUS_NOTTYPE;
  TByteScanner sc(stream);
  if (!HasHeader(sc))
    return FILE_STATUS_NOTTYPE;
  if (idonly)
    return FILE_STATUS_OK;
  const TTrailerInfo trailer = ReadTrailers(sc);
  TInfoStrings strings;
  if (!trailer.encrypted && trailer.info)
    strings = ReadInfoDictionary(sc, *trailer.info);
  FillRecords(fdh, trailer, strings);
  return FILE_STATUS_OK;
}

bool pdf_signature(const tfilehead &head)
{
  return head.StartsWith("%PDF-");
}

}  // namespace qiv
