#include "filelib/files/txtrtf.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>

#include "common/dates.h"
#include "common/ffid.h"
#include "common/objects.h"
#include "filelib/files/bytescan.h"
#include "filelib/files/driverskel.h"
#include "filelib/files/drvtext.h"

namespace qiv {

namespace txtrtf {

namespace {

constexpr std::uint16_t STREAM_BUFFER = 16384;
// Longer than any control word the format defines.
constexpr std::size_t MAX_WORD = 32;
// Far beyond any parameter the format uses; longer digit runs are read past.
constexpr std::int64_t MAX_PARAMETER = 9999999999;
// Room for the date words of a date group many times over.
constexpr std::size_t MAX_DATE_TEXT = 256;
// More fallback characters than any writer puts after a Unicode escape.
constexpr std::int64_t MAX_FALLBACK = 16;

bool IsLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool IsDigit(int c) { return c >= '0' && c <= '9'; }

bool IsBlank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

struct TToken {
  enum class Kind { End, Open, Close, Word, Symbol, Byte, Text };
  Kind kind = Kind::End;
  std::string word;                   // a control word's letters
  std::optional<std::int64_t> param;  // its numeric parameter
  int ch = 0;                         // a control symbol's character, an escaped byte or a text byte
};

// Splits the document into groups, control words, control symbols, escaped
// bytes and text bytes. Binary data (\binN) is stepped over within the file.
class TRtfLexer {
public:
  explicit TRtfLexer(TByteScanner &sc) : sc_(sc) {}

  void SkipBlanks()
  {
    while (IsBlank(sc_.Peek()))
      sc_.Get();
  }

  TToken Next()
  {
    TToken t;
    const int c = sc_.Get();
    if (c < 0)
      return t;
    if (c == '{' || c == '}') {
      t.kind = c == '{' ? TToken::Kind::Open : TToken::Kind::Close;
    } else if (c != '\\') {
      t.kind = TToken::Kind::Text;
      t.ch = c;
    } else if (IsLetter(sc_.Peek())) {
      ReadWord(t);
    } else if (sc_.Peek() == '\'') {
      ReadEscapedByte(t);
    } else if (sc_.Peek() >= 0) {
      t.kind = TToken::Kind::Symbol;
      t.ch = sc_.Get();
    }
    return t;
  }

  // With the position after a "{": up to and including the "}" that closes
  // it. False when the document ends first.
  bool SkipGroup()
  {
    for (std::int64_t depth = 1; depth > 0;) {
      const TToken t = Next();
      if (t.kind == TToken::Kind::End)
        return false;
      if (t.kind == TToken::Kind::Open)
        ++depth;
      else if (t.kind == TToken::Kind::Close)
        --depth;
    }
    return true;
  }

private:
  void ReadWord(TToken &t)
  {
    t.kind = TToken::Kind::Word;
    while (IsLetter(sc_.Peek())) {
      const int c = sc_.Get();
      if (t.word.size() < MAX_WORD)
        t.word += static_cast<char>(c);
    }
    const std::int64_t start = sc_.Pos();
    const bool negative = sc_.Peek() == '-';
    if (negative)
      sc_.Get();
    if (IsDigit(sc_.Peek())) {
      std::int64_t value = 0;
      while (IsDigit(sc_.Peek()))
        value = std::min(value * 10 + (sc_.Get() - '0'), MAX_PARAMETER);
      t.param = negative ? -value : value;
    } else {
      sc_.Seek(start);
    }
    if (sc_.Peek() == ' ')
      sc_.Get();
    if (t.word == "bin" && t.param && *t.param > 0)
      sc_.Seek(sc_.Pos() + *t.param);
  }

  // After "\": "'" and two hexadecimal digits give a byte; without the
  // digits the escape is a control symbol that stands for nothing.
  void ReadEscapedByte(TToken &t)
  {
    sc_.Get();
    t.kind = TToken::Kind::Symbol;
    t.ch = '\'';
    const int high = HexDigitValue(sc_.Peek());
    if (high < 0)
      return;
    sc_.Get();
    const int low = HexDigitValue(sc_.Peek());
    if (low < 0)
      return;
    sc_.Get();
    t.kind = TToken::Kind::Byte;
    t.ch = high << 4 | low;
  }

  TByteScanner &sc_;
};

bool IsHighSurrogate(ucs4char c) { return c >= UNI_SUR_HIGH_START && c <= UNI_SUR_HIGH_END; }

bool IsLowSurrogate(ucs4char c) { return c >= UNI_SUR_LOW_START && c <= UNI_SUR_LOW_END; }

// The text of one field: text bytes and escaped bytes in the document's code
// page, Unicode escapes with their fallback characters skipped, the escaped
// characters \\ \{ \} and the non-breaking space and hyphen. Other control
// words and symbols, tabs and line ends stand for nothing here.
class TFieldText {
public:
  TFieldText(const charsettable *table, std::int64_t uc) : table_(table), uc_(uc) {}

  void Add(const TToken &t)
  {
    if (t.kind == TToken::Kind::Open || t.kind == TToken::Kind::Close) {
      skip_ = 0;
      return;
    }
    if (t.kind == TToken::Kind::Word && t.word == "u" && t.param) {
      AddCodePoint(*t.param >= -32768 && *t.param < 0 ? static_cast<ucs4char>(*t.param + 65536)
                   : *t.param >= 0 && *t.param <= 65535 ? static_cast<ucs4char>(*t.param)
                                                        : UNI_REPLACEMENT_CHAR);
      skip_ = uc_;
      return;
    }
    if (t.kind == TToken::Kind::Word && t.word == "uc" && t.param) {
      uc_ = std::clamp<std::int64_t>(*t.param, 0, MAX_FALLBACK);
      return;
    }
    if (skip_ > 0) {
      --skip_;
      return;
    }
    if (t.kind == TToken::Kind::Byte || (t.kind == TToken::Kind::Text && t.ch >= 0x80))
      AddByte(t.ch);
    else if (t.kind == TToken::Kind::Text && t.ch != '\t' && t.ch != '\r' && t.ch != '\n')
      AddCodePoint(static_cast<ucs4char>(t.ch));
    else if (t.kind == TToken::Kind::Symbol)
      AddSymbol(t.ch);
  }

  std::string Text()
  {
    FlushSurrogate();
    return value_.Text();
  }

private:
  void AddSymbol(int c)
  {
    if (c == '\\' || c == '{' || c == '}')
      AddCodePoint(static_cast<ucs4char>(c));
    else if (c == '~')
      AddCodePoint(0x00A0);
    else if (c == '_')
      AddCodePoint(0x2011);
  }

  void AddByte(int b)
  {
    if (table_ && (*table_)[static_cast<unsigned char>(b)] != UNKNOWN_CODEPOINT)
      AddCodePoint((*table_)[static_cast<unsigned char>(b)]);
  }

  // Joins a high and a low surrogate given as two Unicode escapes.
  void AddCodePoint(ucs4char c)
  {
    if (high_ != 0 && IsLowSurrogate(c)) {
      value_.Append((high_ - UNI_SUR_HIGH_START) * 1024 + (c - UNI_SUR_LOW_START) + 0x10000);
      high_ = 0;
      return;
    }
    FlushSurrogate();
    if (IsHighSurrogate(c))
      high_ = c;
    else
      value_.Append(c);
  }

  void FlushSurrogate()
  {
    if (high_ != 0)
      value_.Append(UNI_REPLACEMENT_CHAR);
    high_ = 0;
  }

  const charsettable *table_;
  std::int64_t uc_;
  std::int64_t skip_ = 0;
  ucs4char high_ = 0;
  TTextValue value_;
};

enum class TFieldKind { Text, Version, Date };

struct TFieldDef {
  std::string_view word;
  TFieldKind kind;
};

// The groups of the information group that the driver takes.
constexpr TFieldDef INFO_FIELDS[] = {
    {"title", TFieldKind::Text},    {"keywords", TFieldKind::Text}, {"author", TFieldKind::Text},
    {"doccomm", TFieldKind::Text},  {"version", TFieldKind::Version}, {"revtim", TFieldKind::Date},
    {"creatim", TFieldKind::Date},
};

const TFieldDef *FindField(std::string_view word)
{
  for (const TFieldDef &def : INFO_FIELDS)
    if (def.word == word)
      return &def;
  return nullptr;
}

bool IsDateWord(std::string_view word)
{
  return word == "yr" || word == "mo" || word == "dy" || word == "hr" || word == "min" || word == "sec";
}

// One field group being read.
struct TOpenField {
  const TFieldDef *def;
  std::int64_t depth;
  TFieldText text;
  std::string prefix;  // the version number given as the control word's parameter
  std::string date;    // the date words, as "\yr2005\mo3..."

  void Add(const TToken &t)
  {
    if (def->kind != TFieldKind::Date)
      text.Add(t);
    else if (t.kind == TToken::Kind::Word && t.param && IsDateWord(t.word) && date.size() < MAX_DATE_TEXT)
      date += "\\" + t.word + std::to_string(*t.param);
  }

  std::string Value()
  {
    if (def->kind == TFieldKind::Date)
      return RTFToDateString(date);
    return prefix + text.Text();
  }
};

using TInfoValues = std::map<std::string_view, std::string>;

// What the document header says: the character set of its escaped bytes and
// the number of fallback characters after a Unicode escape.
struct THeader {
  std::string codepage = "windows-1252";
  std::int64_t uc = 1;
};

bool IsHeaderToken(const TToken &t)
{
  return t.kind == TToken::Kind::Word || t.kind == TToken::Kind::Symbol ||
         (t.kind == TToken::Kind::Text && (t.ch == '\r' || t.ch == '\n'));
}

// After "{\rtf1": the control words before the first group or text (line
// ends between them are no text).
THeader ReadHeader(TRtfLexer &lexer)
{
  THeader h;
  std::optional<std::string> fromcpg;
  for (TToken t = lexer.Next(); IsHeaderToken(t); t = lexer.Next()) {
    if (t.word == "ansi")
      h.codepage = "windows-1252";
    else if (t.word == "mac")
      h.codepage = "macintosh";
    else if (t.word == "pc")
      h.codepage = "cp437";
    else if (t.word == "pca")
      h.codepage = "cp850";
    else if (t.word == "uc" && t.param)
      h.uc = std::clamp<std::int64_t>(*t.param, 0, MAX_FALLBACK);
    else if (t.word == "ansicpg")
      fromcpg = t.param == 437 ? "cp437" : t.param == 850 ? "cp850" : t.param == 1252 ? "windows-1252" : "";
  }
  if (fromcpg)
    h.codepage = *fromcpg;
  return h;
}

// Blanks, "{", blanks, "\rtf1".
bool HasSignature(TByteScanner &sc, TRtfLexer &lexer)
{
  lexer.SkipBlanks();
  if (sc.Get() != '{')
    return false;
  lexer.SkipBlanks();
  const TToken t = lexer.Next();
  return t.kind == TToken::Kind::Word && t.word == "rtf" && t.param == 1;
}

// Moves past the "{\info" of the first information group; false without one.
bool FindInfoGroup(TByteScanner &sc)
{
  std::string context;
  while (sc.Find("{\\info", 2, context)) {
    sc.Seek(sc.Pos() + 6);
    const bool escaped = context.ends_with("\\") && !context.ends_with("\\\\");
    if (!escaped && !IsLetter(sc.Peek()))
      return true;
  }
  return false;
}

// With the position after "{\info": the first non-empty value of each field
// group directly inside it. False, with nothing taken, when the document ends
// before the group does.
bool ReadInfoGroup(TRtfLexer &lexer, const charsettable *table, std::int64_t uc, TInfoValues &values)
{
  TInfoValues found;
  std::optional<TOpenField> field;
  std::optional<TToken> pushed;
  auto next = [&] {
    if (!pushed)
      return lexer.Next();
    TToken t = std::move(*pushed);
    pushed.reset();
    return t;
  };
  for (std::int64_t depth = 1; depth > 0;) {
    const TToken t = next();
    if (t.kind == TToken::Kind::End)
      return false;
    if (t.kind == TToken::Kind::Open) {
      TToken first = next();
      if (first.kind == TToken::Kind::Symbol && first.ch == '*') {
        if (!lexer.SkipGroup())
          return false;
        continue;  // an ignorable destination
      }
      ++depth;
      const TFieldDef *def = first.kind == TToken::Kind::Word ? FindField(first.word) : nullptr;
      if (!field && depth == 2 && def) {
        field.emplace(TOpenField{def, depth, TFieldText(table, uc), {}, {}});
        if (def->kind == TFieldKind::Version && first.param)
          field->prefix = std::to_string(*first.param);
        continue;
      }
      if (field)
        field->Add(t);
      pushed = std::move(first);
    } else if (t.kind == TToken::Kind::Close) {
      if (field && field->depth == depth) {
        std::string value = field->Value();
        if (!value.empty())
          found.emplace(field->def->word, std::move(value));
        field.reset();
      } else if (field) {
        field->Add(t);
      }
      --depth;
    } else if (field) {
      field->Add(t);
    } else if (t.kind == TToken::Kind::Word && t.word == "uc" && t.param) {
      uc = std::clamp<std::int64_t>(*t.param, 0, MAX_FALLBACK);
    }
  }
  values = std::move(found);
  return true;
}

// The digits right after key in s, at most `digits` of them.
std::optional<int> ExtractNumber(std::string_view key, std::string_view s, std::size_t digits)
{
  const std::size_t at = s.find(key);
  if (at == std::string_view::npos)
    return std::nullopt;
  std::size_t i = at + key.size();
  int value = 0;
  std::size_t n = 0;
  for (; n < digits && i + n < s.size() && IsDigit(s[i + n]); ++n)
    value = value * 10 + (s[i + n] - '0');
  if (n == 0)
    return std::nullopt;
  return value;
}

void FillRecords(tdhandle fdh, const TInfoValues &values)
{
  driver_setformat(fdh, FileMakeFFID(1001, 0x60, "0000RTF"), "text/rtf", "Rich Text Format document", "rtf",
                   false);
  auto value = [&](std::string_view word) {
    const auto it = values.find(word);
    return it == values.end() ? std::string() : it->second;
  };
  driver_setmetadatastring(fdh, FILE_METADATA_TITLE_INDEX, value("title"));
  driver_setmetadatastring(fdh, FILE_METADATA_SUBJECT_INDEX, value("keywords"));
  driver_setmetadatastring(fdh, FILE_METADATA_CREATOR_INDEX, value("author"));
  driver_setmetadatastring(fdh, FILE_METADATA_DESCRIPTION_INDEX, value("doccomm"));
  driver_setmetadatastring(fdh, FILE_METADATA_VERSION_INDEX, value("version"));
  const std::string revised = value("revtim");
  const std::string created = value("creatim");
  driver_setfileinfostring(fdh, FILE_FILEINFO_STRING_MTIME_INDEX, revised);
  driver_setfileinfostring(fdh, FILE_FILEINFO_STRING_CTIME_INDEX, created);
  driver_setmetadatastring(fdh, FILE_METADATA_DATE_INDEX, revised.empty() ? created : revised);
}

// The handle's own code page, made when the handle did not come from rtf_open.
TRtfHandleData &HandleData(tdhandle fdh)
{
  auto *data = dynamic_cast<TRtfHandleData *>(fdh->data.get());
  if (data)
    return *data;
  fdh->data = std::make_unique<TRtfHandleData>();
  return static_cast<TRtfHandleData &>(*fdh->data);
}

}  // namespace

std::string RTFToDateString(std::string_view s)
{
  const std::optional<int> year = ExtractNumber("\\yr", s, 4);
  const std::optional<int> month = ExtractNumber("\\mo", s, 2);
  const std::optional<int> day = ExtractNumber("\\dy", s, 2);
  if (!year || !month || !day || !IsValidDate(*year, *month, *day))
    return {};
  const std::string date = GetISODateString(*year, *month, *day);
  const std::optional<int> hour = ExtractNumber("\\hr", s, 2);
  const std::optional<int> minute = ExtractNumber("\\min", s, 2);
  const std::optional<int> second = ExtractNumber("\\sec", s, 2);
  if (!hour || !minute || !second)
    return date;
  const std::string time = GetISOTimeString(*hour, *minute, *second, false);
  return time.empty() || date.empty() ? std::string() : date + "T" + time;
}

}  // namespace txtrtf

using namespace txtrtf;

int rtf_init() { return driver_init(); }

int rtf_done() { return driver_done(); }

tdhandle rtf_open(const std::string &fname, int fmode)
{
  tdhandle fdh = driver_open(fname, fmode);
  if (fdh)
    fdh->data = std::make_unique<TRtfHandleData>();
  return fdh;
}

int rtf_close(tdhandle fdh) { return driver_close(fdh); }

int rtf_getinfo(tdhandle fdh, tfileinfo &info) { return driver_getinfo(fdh, info); }

int rtf_getmetadata(tdhandle fdh, tmetadata &metadata) { return driver_getmetadata(fdh, metadata); }

int rtf_readinfo(tdhandle fdh, bool idonly)
{
  const int result = driver_readinfo_begin(fdh, idonly);
  if (result != FILE_STATUS_NOTTYPE)
    return result;
  TBufStream stream(fdh->fname, stOpenRead, STREAM_BUFFER);
  if (stream.Status != stOk)
    return FILE_STATUS_NOTTYPE;
  TByteScanner sc(stream);
  TRtfLexer lexer(sc);
  if (!HasSignature(sc, lexer))
    return FILE_STATUS_NOTTYPE;
  const THeader header = ReadHeader(lexer);
  TRtfHandleData &data = HandleData(fdh);
  data.CodePage = header.codepage;
  if (idonly)
    return FILE_STATUS_OK;
  TInfoValues values;
  sc.Seek(0);
  if (FindInfoGroup(sc))
    ReadInfoGroup(lexer, FindCharsetTable(data.CodePage), header.uc, values);
  FillRecords(fdh, values);
  return FILE_STATUS_OK;
}

bool rtf_signature(const tfilehead &head)
{
  for (std::uint8_t c : head.bytes)
    if (!IsBlank(c))
      return c == '{';
  // Blanks only: a document when the file goes on after them.
  return static_cast<std::int64_t>(head.bytes.size()) < head.size;
}

}  // namespace qiv
