/*
 * Identifies a file's type from a text database of byte-pattern rules and turns the winning rule's
 * description into a display string and a list of tagged fields. TMagicParser reads the database
 * line by line through TLineSource. Each top-level line becomes an entry with an offset, kind,
 * optional mask, operator and value; '&' lines add AND conditions that also add to the entry's
 * weight, and '>' lines add extra lines whose values are printed into the description. After
 * loading, duplicates are warned about and ComputeWindows works out which leading and trailing
 * bytes the rules read, so TMagicFile can prefetch those windows and serve most reads from memory.
 * Matching tests every entry and its conditions, keeps the heaviest hit, appends its accepted
 * extra texts, and ProcessIdInfo splits out the bracketed fields, honouring brackets, semicolons
 * and keys only where they came from rule text.
 */
#include "filelib/magic.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <tuple>

#include "common/shortstring.h"
#include "common/utils.h"
#include "platform/file.h"

namespace qiv {

// These names are index-aligned with MagicTypeTable. "short", "long" and "date" read big-endian
// like "beshort" and "belong"; "bedate" and "ledate" read 32-bit values; "string/c" maps to the
// case-folding string kind.
const std::array<std::string_view, MAGIC_MAX_TYPES> MagicTypeStrings = {
    "byte",   "short",  "long",    "string", "string/c", "date",    "beshort",
    "belong", "bedate", "leshort", "lelong", "ledate",   "pstring",
};

const std::array<TMagicType, MAGIC_MAX_TYPES> MagicTypeTable = {
    m_byte,     m_be16bit,  m_be32bit,  m_string,   m_istring,  m_be32bit, m_be16bit,
    m_be32bit,  m_be32bit,  m_le16bit,  m_le32bit,  m_le32bit,  m_pstring,
};

// Per-kind base weight indexed by TMagicType; for string kinds, RuleWeight adds the operand's
// length to it.
const std::array<int32_t, m_pstring + 1> MagicTypeSignatureLength = {0, 0, 0, 0, 1, 4, 4, 2, 2, 0};

namespace {

// Cap on every text built here and on the bytes read for one string value.
constexpr std::size_t MAX_TEXT = 255;
// Per-character origin tags kept in TMagicText::origin, which tell bytes copied from the file
// apart from rule text.
constexpr char FROM_FILE = 1;
constexpr char FROM_RULE = 0;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsStringKind(TMagicType t) { return t == m_string || t == m_istring || t == m_pstring; }

void SkipBlanks(std::string_view &s)
{
  while (!s.empty() && IsBlank(s[0]))
    s.remove_prefix(1);
}

// The front of s up to the first of the stop characters (consumed).
std::string_view TakeUntil(std::string_view &s, std::string_view stops)
{
  // find_first_of gives npos when no stop character is present, and min turns that into the whole
  // rest, so s is left empty.
  std::size_t end = std::min(s.find_first_of(stops), s.size());
  std::string_view token = s.substr(0, end);
  s.remove_prefix(end);
  return token;
}

// Bytes a numeric kind reads; 0 for the other kinds.
std::size_t KindWidth(TMagicType t)
{
  switch (t) {
  case m_byte:
    return 1;
  case m_le16bit:
  case m_be16bit:
    return 2;
  case m_le32bit:
  case m_be32bit:
    return 4;
  default:
    return 0;
  }
}

// The kind that reads the pointer of an indirect offset.
TMagicType PointerKind(TOffsetFlags flags)
{
  switch (flags) {
  case off_ibyte:
    return m_byte;
  case off_ileshort:
    return m_le16bit;
  case off_ibeshort:
    return m_be16bit;
  case off_ilelong:
    return m_le32bit;
  case off_ibelong:
  case off_isynchsafe:
    return m_be32bit;
  default:
    return m_invalid;
  }
}

// An entry's weight starts here and each '&' condition adds its own, so a string condition with a
// 4-byte operand adds 4 plus its kind's base.
int32_t RuleWeight(const TMagicInfo &rule)
{
  int32_t weight = MagicTypeSignatureLength[rule.MagicType];
  if (IsStringKind(rule.MagicType))
    weight += static_cast<int32_t>(rule.str_Magic.size());
  return weight;
}

// A numeric value of the rule's kind at pos; false when it cannot be read whole.
bool ReadNumber(TMagicFile &file, int64_t pos, TMagicType kind, uint32_t &value)
{
  std::size_t width = KindWidth(kind);
  unsigned char b[4];
  // The full width is read in one call, so a short read near the end of the file gives false
  // rather than a partial number.
  if (width == 0 || file.Read(pos, width, reinterpret_cast<char *>(b)) != width)
    return false;
  switch (kind) {
  case m_byte:
    value = b[0];
    break;
  case m_le16bit:
    // The bytes 01 02 give 0x0201 here and 0x0102 for m_be16bit.
    value = b[0] | uint32_t{b[1]} << 8;
    break;
  case m_be16bit:
    value = uint32_t{b[0]} << 8 | b[1];
    break;
  case m_le32bit:
    value = b[0] | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
    break;
  default:  // m_be32bit
    value = uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
    break;
  }
  return true;
}

// Bytes read for a string rule: at most a length byte's worth.
struct TBytes {
  char data[MAX_TEXT];
  std::size_t size = 0;

  std::string_view view() const { return std::string_view(data, size); }
};

// Up to count bytes at pos (upper-cased for "string/c").
void ReadBytes(TMagicFile &file, int64_t pos, std::size_t count, bool upper, TBytes &bytes)
{
  // The request is capped at the 255-byte buffer, so a larger count returns at most 255 bytes.
  bytes.size = file.Read(pos, std::min(count, sizeof bytes.data), bytes.data);
  // Only ASCII a-z are folded, which matches the operand that GetStringOperand upper-cases for
  // "string/c".
  if (upper) {
    for (std::size_t i = 0; i < bytes.size; ++i) {
      if (bytes.data[i] >= 'a' && bytes.data[i] <= 'z')
        bytes.data[i] = static_cast<char>(bytes.data[i] - 'a' + 'A');
    }
  }
}

// The bytes a string rule compares, or false when fewer than BytesToRead are there.
bool ReadStringValue(const TMagicInfo &rule, TMagicFile &file, int64_t pos, TBytes &bytes)
{
  std::size_t want = static_cast<std::size_t>(rule.BytesToRead);
  ReadBytes(file, pos, want, rule.MagicType == m_istring, bytes);
  // A short read, such as one at the end of the file, returns false. CompareMatchEntries still
  // uses the partial bytes.
  return bytes.size == want;
}

// Whether an entry's own value matches at its offset.
bool EntryValueMatches(const TMagicInfo &entry, TMagicFile &file, TMagicReport *report)
{
  int64_t pos;
  if (!TMagicParser::SeekInFile(entry, file, pos))
    return false;
  // Numeric kinds compare their masked value using the operator. String kinds support only
  // equality here, so '>' or 'x' on an entry's own rule makes the entry fail.
  if (KindWidth(entry.MagicType) != 0) {
    uint32_t data;
    return ReadNumber(file, pos, entry.MagicType, data) &&
           TMagicParser::CompareValues(entry.u32_Magic, data & entry.AndValue, entry._Operator);
  }
  if (IsStringKind(entry.MagicType)) {
    if (entry._Operator != op_eq && entry._Operator != op_ne)
      return false;
    TBytes bytes;
    if (!ReadStringValue(entry, file, pos, bytes))
      return false;
    // For op_ne the result is inverted, so the entry matches when the bytes differ.
    return (bytes.view() == entry.str_Magic) == (entry._Operator == op_eq);
  }
  if (report)
    report->Error(e_InvalidMagicType);
  return false;
}

// Whether the bytes read by a string extra line are to be shown.
bool ExtraStringAccepted(const TMagicInfo &rule, std::string_view bytes)
{
  // For op_gt, an operand of "a" accepts a read starting with "b" but not one starting with "a" or
  // an empty read. An empty operand compares against 0.
  switch (rule._Operator) {
  case op_eq:
    return bytes == rule.str_Magic;
  case op_any:
    return true;
  case op_gt: {
    unsigned char first = rule.str_Magic.empty() ? 0 : static_cast<unsigned char>(rule.str_Magic[0]);
    return !bytes.empty() && first < static_cast<unsigned char>(bytes[0]);
  }
  default:
    return false;
  }
}

// The extra line's text with value in place of its directive.
TMagicText FormatExtra(const TMagicFormat &format, const TPrintfValue &value, TMagicReport *report)
{
  // An escape error found at load time is reported again on each use of the line.
  if (format.EscapeError && report)
    report->Error(e_InvalidString);
  TMagicText text;
  // A malformed "%." directive blanks the whole line, Before included.
  if (format.Blank)
    return text;
  text.Append(format.Before, false);
  if (!format.Directive.empty()) {
    // The printed value is tagged as file bytes. Without a directive, only Before is output.
    text.Append(Printf(format.Directive, value), true);
    text.Append(format.After, false);
  }
  return text;
}

// Position and length of the directive that Printf fills in s: the first kind
// found of "%d", "%s", "%.", "%bh", "%bl", at its first occurrence. A "%."
// that fits neither count form makes Printf's whole result empty (blank).
struct TDirective {
  std::size_t pos = std::string_view::npos;
  std::size_t len = 0;
  bool blank = false;
};

TDirective FindDirective(std::string_view s)
{
  // "%d" or "%s" anywhere wins over an earlier "%.", so in "%.3s %d" the "%d" is chosen.
  for (std::string_view kind : {"%d", "%s"}) {
    if (std::size_t pos = s.find(kind); pos != std::string_view::npos)
      return {pos, 2, false};
  }
  if (std::size_t pos = s.find("%."); pos != std::string_view::npos) {
    // "%.3s" gives length 4 and "%.12s" gives length 5. "%.123s" fits neither form and is marked
    // blank.
    std::size_t at = pos + 2;
    if (at + 1 < s.size() && s[at + 1] == 's')
      return {pos, 4, false};
    if (at + 2 < s.size() && s[at + 2] == 's')
      return {pos, 5, false};
    return {pos, 0, true};
  }
  for (std::string_view kind : {"%bh", "%bl"}) {
    if (std::size_t pos = s.find(kind); pos != std::string_view::npos)
      return {pos, 3, false};
  }
  return {};
}

std::string Unescape(std::string_view s, bool &error)
{
  int code;
  std::string out = EscapeToPascal(s, code).str();
  // EscapeToPascal's code is non-zero on a bad escape. The flag can only be switched on, so it
  // gathers errors over all the pieces of one description.
  error = error || code != 0;
  return out;
}

// The description made ready: escapes resolved; for an extra line, on both
// sides of its directive, which is kept as written.
TMagicFormat MakeFormat(std::string_view description, bool formatted)
{
  TMagicFormat format;
  // Entry descriptions (formatted false) are unescaped whole, so any '%' in them stays literal
  // text.
  TDirective d = formatted ? FindDirective(description) : TDirective{};
  if (d.pos == std::string_view::npos) {
    format.Before = Unescape(description, format.EscapeError);
    return format;
  }
  format.Blank = d.blank;
  format.Before = Unescape(description.substr(0, d.pos), format.EscapeError);
  if (!d.blank) {
    // The directive is kept raw for Printf, and only the text around it is unescaped.
    format.Directive = std::string(description.substr(d.pos, d.len));
    format.After = Unescape(description.substr(d.pos + d.len), format.EscapeError);
  }
  return format;
}

bool SameRule(const TMagicInfo &a, const TMagicInfo &b)
{
  // Compares every field that decides what a rule reads and accepts; descriptions and weights are
  // left out.
  return std::tie(a.OffsetInFile, a.OffsetFlags, a.ExtraOffsetInFile, a._Operator, a.MagicType,
                  a.AndValue, a.u32_Magic, a.str_Magic) ==
         std::tie(b.OffsetInFile, b.OffsetFlags, b.ExtraOffsetInFile, b._Operator, b.MagicType,
                  b.AndValue, b.u32_Magic, b.str_Magic);
}

// The AND conditions of two entries agree: as many, pairwise equal; or the
// fewer all equal to the first of the others, with the same weight.
bool CheckSubEntryDuplicates(const TMagicInfo &a, const TMagicInfo &b)
{
  std::size_t common = std::min(a.MatchEntries.size(), b.MatchEntries.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (!SameRule(a.MatchEntries[i], b.MatchEntries[i]))
      return false;
  }
  // Two entries with no conditions always agree. The test is symmetric in a and b.
  return a.MatchEntries.size() == b.MatchEntries.size() || a.SignatureLength == b.SignatureLength;
}

}  // namespace

// ---- Texts and reports --------------------------------------------------------

void TMagicText::Append(std::string_view s, bool fromfile)
{
  // Each append is cut so text never exceeds MAX_TEXT: with 250 characters held, appending 10
  // keeps 5. origin grows by the same count, so the two stay index-aligned.
  std::size_t n = std::min(s.size(), MAX_TEXT - text.size());
  text.append(s.substr(0, n));
  origin.append(n, fromfile ? FROM_FILE : FROM_RULE);
}

void TMagicText::AppendPart(const TMagicText &from, std::size_t pos, std::size_t len)
{
  // Copies the text together with the source's own origin tags.
  std::size_t n = std::min(len, MAX_TEXT - text.size());
  text.append(from.text, pos, n);
  origin.append(from.origin, pos, n);
}

void TMagicReport::Error(TMagicError code)
{
  // Count totals every error, while Last keeps only the latest code.
  ++Count;
  Last = code;
}

// Returns the value of "tag=" in a list such as "ext=jpg;mime=image/jpeg;", so tag "mime" gives
// "image/jpeg". The result is empty when the key is absent.
std::string extractinfo(std::string_view tag, const TMagicText &idinfo)
{
  const std::string &s = idinfo.text;
  std::string key = std::string(tag) + "=";
  std::size_t at = s.find(key);
  auto fromRule = [&](std::size_t p) {
    for (std::size_t i = p; i < p + key.size(); ++i) {
      if (!idinfo.FromRule(i))
        return false;
    }
    return true;
  };
  // A key counts only where all its characters came from rule text, so a "mime=" copied from the
  // file is skipped.
  while (at != std::string::npos && !fromRule(at))
    at = s.find(key, at + 1);
  if (at == std::string::npos)
    return {};
  std::size_t start = at + key.size();
  std::size_t end = start;
  // The value ends at a rule ';' or ']', or at the end of the text.
  while (end < s.size() && !((s[end] == ';' || s[end] == ']') && idinfo.FromRule(end)))
    ++end;
  return s.substr(start, end - start);
}

// Splits a description at rule brackets: "JPEG image [ext=jpg]" gives Result "JPEG image " and
// IdInfo "ext=jpg;".
void ProcessIdInfo(TMagicText &IdInfo, const TMagicText &text, std::string &Result)
{
  IdInfo = TMagicText{};
  Result.clear();
  const std::string &s = text.text;
  auto findMark = [&](char c, std::size_t from) {
    for (std::size_t i = from; i < s.size(); ++i) {
      if (s[i] == c && text.FromRule(i))
        return i;
    }
    return std::string::npos;
  };
  std::size_t firstOpen = findMark('[', 0);
  std::size_t firstClose = findMark(']', 0);
  // Unless a rule '[' comes before the first rule ']', both outputs stay empty, Result included.
  if (firstOpen == std::string::npos || firstClose == std::string::npos || firstClose < firstOpen)
    return;
  std::size_t from = 0;
  for (;;) {
    std::size_t open = findMark('[', from);
    std::size_t close = open == std::string::npos ? open : findMark(']', open + 1);
    // An unclosed '[' ends the loop, and it and the text after it go to Result unchanged.
    if (close == std::string::npos)
      break;
    Result.append(s, from, open - from);
    IdInfo.AppendPart(text, open + 1, close - open - 1);
    std::size_t n = IdInfo.text.size();
    // Each bracketed group ends with a rule ';' so groups stay apart: "[a=1][b=2]" gives
    // "a=1;b=2;".
    if (n == 0 || IdInfo.text[n - 1] != ';' || !IdInfo.FromRule(n - 1))
      IdInfo.Append(";", false);
    from = close + 1;
  }
  Result.append(s, from);
}

// ---- The file seen by the rules ----------------------------------------------

TMagicFile::TMagicFile(const std::string &fname, const TMagicWindows &windows)
{
  // Each platform call's status is read through FileIOResult. On a failure the constructor returns
  // before open_ is set.
  FileAssign(file_, fname);
  FileReset(file_, 0);
  if (FileIOResult() != 0)
    return;
  int64_t size = FileGetSize(file_);
  if (FileIOResult() != 0) {
    FileClose(file_);
    (void)FileIOResult();
    return;
  }
  size_ = size;
  open_ = true;
  // LoadWindows runs last because it needs size_ and an open file.
  LoadWindows(windows);
}

TMagicFile::TMagicFile(InMemory, std::string_view bytes, const TMagicWindows &windows)
    : memory_(bytes), open_(true), size_(static_cast<int64_t>(bytes.size()))
{
  LoadWindows(windows);
}

void TMagicFile::LoadWindows(const TMagicWindows &windows)
{
  // With size 1000, Head 64 and Tail 128, head_ holds bytes 0..63 and tail_ holds bytes 872..999.
  // A file no longer than Head gets no tail.
  int64_t head = std::min(size_, windows.Head);
  head_.resize(static_cast<std::size_t>(head));
  // The window shrinks to the bytes actually fetched, so a short read leaves a shorter window and
  // no unread bytes.
  head_.resize(Fetch(0, head_.size(), head_.data()));
  if (size_ <= head || windows.Tail <= 0)
    return;
  // Starting the tail no earlier than head keeps the two windows from overlapping.
  tailStart_ = std::max(head, size_ - windows.Tail);
  tail_.resize(static_cast<std::size_t>(size_ - tailStart_));
  tail_.resize(Fetch(tailStart_, tail_.size(), tail_.data()));
}

std::size_t TMagicFile::Read(int64_t pos, std::size_t count, char *buf)
{
  // Positions outside the file read nothing, and count is clamped to the bytes left, so a read
  // never passes the end.
  if (pos < 0 || pos >= size_)
    return 0;
  count = static_cast<std::size_t>(std::min<int64_t>(static_cast<int64_t>(count), size_ - pos));
  // A window serves a read only if it holds the whole range; a read across a window's edge goes to
  // Fetch.
  auto inside = [&](int64_t start, const std::string &window) {
    return pos >= start && pos - start + static_cast<int64_t>(count) <=
                               static_cast<int64_t>(window.size());
  };
  if (inside(0, head_)) {
    std::memcpy(buf, head_.data() + pos, count);
    return count;
  }
  if (!tail_.empty() && inside(tailStart_, tail_)) {
    std::memcpy(buf, tail_.data() + (pos - tailStart_), count);
    return count;
  }
  return Fetch(pos, count, buf);
}

std::size_t TMagicFile::Fetch(int64_t pos, std::size_t count, char *buf)
{
  if (count == 0)
    return 0;
  // When no file is open, the bytes are copied from memory_. Otherwise the seek is skipped when
  // filePos_ already equals pos, so back-to-back reads need no seek.
  if (!file_.IsOpen()) {
    if (pos >= static_cast<int64_t>(memory_.size()))
      return 0;
    std::size_t n = std::min(count, memory_.size() - static_cast<std::size_t>(pos));
    std::memcpy(buf, memory_.data() + pos, n);
    return n;
  }
  if (pos != filePos_) {
    FileSeek(file_, pos);
    if (FileIOResult() != 0) {
      // -1 never equals a valid pos, so the next read seeks again.
      filePos_ = -1;
      return 0;
    }
  }
  std::size_t got = FileBlockRead(file_, buf, count);
  filePos_ = FileIOResult() == 0 ? pos + static_cast<int64_t>(got) : -1;
  return got;
}

// ---- Lines of the database text -----------------------------------------------

// The lines of a text held in memory or read from an open file, each without
// its line end (LF, or CR LF) and cut to 255 bytes.
class TMagicParser::TLineSource {
public:
  explicit TLineSource(std::string_view text) : data_(text), eof_(true) {}
  explicit TLineSource(int fd) : fd_(fd), chunk_(65536) {}

  bool Failed() const { return failed_; }

  // The next line; false when none is left.
  bool Next(shortstring<255> &line)
  {
    std::string raw;  // the first 256 bytes of the line
    std::size_t total = 0;
    char last = 0;
    bool any = false;
    // A final line without '\n' is still returned, and a trailing '\n' adds no empty line.
    for (;;) {
      if (pos_ == data_.size() && !Refill())
        break;
      any = true;
      char c = data_[pos_++];
      if (c == '\n')
        break;
      // raw keeps up to 256 bytes, one more than a line holds, so the CR test below can still see
      // a CR at the end of a 256-byte line.
      if (raw.size() <= MAX_TEXT)
        raw += c;
      ++total;
      last = c;
    }
    if (!any)
      return false;
    // For "abc\r\n", total is 4 and raw becomes "abc". The CR is dropped only when raw holds the
    // whole line.
    if (last == '\r' && total <= MAX_TEXT + 1)
      raw.pop_back();
    line.assign(raw);
    return true;
  }

private:
  // In-memory sources start with eof_ set, so only fd sources read. Each call refills the 64 KiB
  // chunk and points data_ at it.
  bool Refill()
  {
    if (eof_ || failed_)
      return false;
    platform::IoResult r = platform::ReadFile(fd_, chunk_.data(), chunk_.size());
    failed_ = r.error != 0;
    eof_ = r.count == 0;
    data_ = std::string_view(chunk_.data(), r.count);
    pos_ = 0;
    return r.count != 0;
  }

  int fd_ = -1;
  std::vector<char> chunk_;
  std::string_view data_;
  std::size_t pos_ = 0;
  bool eof_ = false;
  bool failed_ = false;
};

// ---- Loading --------------------------------------------------------------------

void TMagicParser::Error(TMagicError /*code*/, int32_t /*line*/) {}

void TMagicParser::Warning(TMagicError /*code*/, int32_t /*line1*/, int32_t /*line2*/) {}

void TMagicParser::Init(const std::string &PathToMagicFile)
{
  int fd = platform::OpenFile(PathToMagicFile, platform::Access::Read);
  // A missing file is told apart from other open failures by -ENOENT.
  if (fd == -ENOENT) {
    Error(e_FileNotFound, 0);
    return;
  }
  if (fd < 0) {
    Error(e_IODbError, 0);
    return;
  }
  TLineSource lines(fd);
  Parse(lines);
  // The descriptor is closed here after parsing; TLineSource does not close it.
  platform::CloseFile(fd);
}

void TMagicParser::InitFromText(std::string_view text)
{
  TLineSource lines(text);
  Parse(lines);
}

void TMagicParser::Parse(TLineSource &lines)
{
  LineNumber = 0;
  shortstring<255> line;
  bool first = lines.Next(line);
  ++LineNumber;
  if (lines.Failed())
    Error(e_IODbError, LineNumber);
  // A wrong or missing first line is reported, but parsing still goes on.
  if (!first || line.view() != MAGIC_FILE_SIGNATURE)
    Error(e_NotMagicFile, LineNumber);
  while (lines.Next(line)) {
    ++LineNumber;
    // Lines with bytes of 128 or more are reported and still parsed.
    if (!CheckAscii(line.view()))
      Error(e_DamagedMagicFile, LineNumber);
    ParseLine(line.view());
  }
  if (lines.Failed())
    Error(e_IODbError, LineNumber);
  // InputString points into line, which goes out of scope here, so it is cleared.
  InputString = {};
  // Both passes need every entry loaded. ComputeWindows sets the Windows_ that each TMagicFile
  // opened by this parser prefetches.
  CheckDuplicates();
  ComputeWindows();
}

bool TMagicParser::CheckAscii(std::string_view s) const
{
  return std::none_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 128; });
}

void TMagicParser::ParseLine(std::string_view line)
{
  if (line.empty() || line[0] == '#')
    return;
  // InputString is the cursor that the Get* steps consume in order: offset, type, mask, value,
  // then description.
  InputString = line;
  if (line[0] == '&' || line[0] == '>') {
    // A condition or extra line belongs to the last entry kept.
    bool extra = line[0] == '>';
    InputString.remove_prefix(1);
    // '>>' lines are ignored, as are '&' and '>' lines with no entry before them or after an entry
    // dropped for overflow. Lines past the list limit are dropped without a report.
    if (Entries_.empty() || Overflowed || (extra && !InputString.empty() && InputString[0] == '>'))
      return;
    TMagicInfo &entry = Entries_.back();
    std::vector<TMagicInfo> &list = extra ? entry.ExtraEntries : entry.MatchEntries;
    std::size_t limit = extra ? MAX_MAGIC_EXTRA_ENTRIES : MAX_MAGIC_MATCH_ENTRIES;
    if (list.size() >= limit)
      return;
    TMagicInfo rule;
    ReadRule(rule);
    if (extra)
      GetDescription(rule, true);
    else
      entry.SignatureLength += RuleWeight(rule);
    list.push_back(std::move(rule));
    return;
  }
  // Once the entry limit is reached, every later top-level line reports an error and is dropped
  // along with its '&' and '>' lines.
  Overflowed = Entries_.size() >= static_cast<std::size_t>(MAX_MAGIC_ENTRIES);
  if (Overflowed) {
    Error(e_DamagedMagicFile, LineNumber);
    return;
  }
  TMagicInfo entry;
  entry.MagicDbLineNr = LineNumber;
  ReadRule(entry);
  entry.SignatureLength = RuleWeight(entry);
  GetDescription(entry, false);
  Entries_.push_back(std::move(entry));
}

void TMagicParser::ReadRule(TMagicInfo &rule)
{
  GetOffset(rule);
  GetType(rule);
  GetAndOperator(rule);
  GetValue(rule);
}

int32_t TMagicParser::GetNumericValue(std::string_view s)
{
  std::string t = Trim(s);
  int code = 0;
  int32_t value;
  // "017" is read as octal and "0x1F" as hex from after the prefix. Anything else, "0" and "0X1F"
  // included, is read as decimal.
  if (t.size() >= 2 && t[0] == '0' && t[1] >= '0' && t[1] <= '9') {
    value = ValOctal(t, code);
    if (code != 0)
      Error(e_InvalidOctal, LineNumber);
  } else if (t.size() >= 2 && t[0] == '0' && t[1] == 'x') {
    value = ValHexadecimal(std::string_view(t).substr(2), code);
    if (code != 0)
      Error(e_InvalidHex, LineNumber);
  } else {
    value = ValDecimal(t, code);
    if (code != 0)
      Error(e_InvalidDecimal, LineNumber);
  }
  // After a conversion error is reported, the value the Val* call returned is still used.
  return value;
}

int64_t TMagicParser::GetOffsetNumber(std::string_view token)
{
  // Only digits, hexadecimal letters and "x" count: "1,024" reads as 1024.
  std::string digits;
  for (char c : token) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f') || c == 'x')
      digits += c;
  }
  // The uint32_t cast keeps the offset non-negative once widened to int64_t.
  return static_cast<uint32_t>(GetNumericValue(digits));
}

void TMagicParser::GetOffset(TMagicInfo &rule)
{
  SkipBlanks(InputString);
  std::string_view token = TakeUntil(InputString, " \t");
  if (!token.empty() && token[0] == '(') {
    if (!GetIndirectOffset(token, rule))
      Error(e_InvalidArgument, LineNumber);
    return;
  }
  if (!token.empty() && (token[0] == 'Z' || token[0] == 'z')) {
    // "z128" means 128 bytes before the end, so SeekInFile computes size − 128.
    rule.OffsetFlags = off_end;
    token.remove_prefix(1);
  }
  rule.OffsetInFile = GetOffsetNumber(token);
}

bool TMagicParser::GetIndirectOffset(std::string_view token, TMagicInfo &rule)
{
  // "(0x3C.l+4)" reads a little-endian 32-bit pointer at 0x3C and adds 4, and "(8.b)" reads one
  // byte at 8 with no addend.
  if (token.size() < 2 || token.back() != ')')
    return false;
  std::string_view inner = token.substr(1, token.size() - 2);
  std::size_t dot = inner.find('.');
  if (dot == std::string_view::npos)
    return false;
  rule.OffsetInFile = GetOffsetNumber(inner.substr(0, dot));
  std::string_view rest = inner.substr(dot + 1);
  if (rest.empty())
    return false;
  // Lower-case s and l are little-endian and upper-case S and L big-endian. 'I' reads a big-endian
  // 32-bit value that SeekInFile decodes as synchsafe.
  switch (rest[0]) {
  case 'b':
  case 'B':
    rule.OffsetFlags = off_ibyte;
    break;
  case 's':
    rule.OffsetFlags = off_ileshort;
    break;
  case 'S':
    rule.OffsetFlags = off_ibeshort;
    break;
  case 'l':
    rule.OffsetFlags = off_ilelong;
    break;
  case 'L':
    rule.OffsetFlags = off_ibelong;
    break;
  case 'I':
    rule.OffsetFlags = off_isynchsafe;
    break;
  default:
    return false;
  }
  rest.remove_prefix(1);
  if (rest.empty())
    return true;
  if (rest[0] != '+' && rest[0] != '-')
    return false;
  int64_t addend = GetOffsetNumber(rest.substr(1));
  rule.ExtraOffsetInFile = rest[0] == '-' ? -addend : addend;
  return true;
}

void TMagicParser::GetType(TMagicInfo &rule)
{
  SkipBlanks(InputString);
  // The name stops at '&' so that a mask joined to it is left for GetAndOperator.
  std::string_view name = TakeUntil(InputString, " \t&");
  auto it = std::find(MagicTypeStrings.begin(), MagicTypeStrings.end(), name);
  if (it == MagicTypeStrings.end()) {
    Error(e_InvalidArgument, LineNumber);
    rule.MagicType = m_invalid;
    return;
  }
  // MagicTypeStrings and MagicTypeTable are index-aligned, so a name's position picks its kind.
  rule.MagicType = MagicTypeTable[static_cast<std::size_t>(it - MagicTypeStrings.begin())];
}

void TMagicParser::GetAndOperator(TMagicInfo &rule)
{
  // The mask is joined to the type ("long&0xFFFF0000"): an "&" after a blank
  // is the value's operator.
  if (InputString.empty() || InputString[0] != '&')
    return;
  InputString.remove_prefix(1);
  rule.AndValue = static_cast<uint32_t>(GetNumericValue(TakeUntil(InputString, " \t&")));
}

void TMagicParser::GetValue(TMagicInfo &rule)
{
  SkipBlanks(InputString);
  // The value runs to the first tab, and the description follows that tab.
  std::size_t tab = InputString.find('\t');
  std::string_view text = InputString.substr(0, tab);
  // String operands may contain spaces. InputString keeps the tab, so the description can still be
  // found.
  if (IsStringKind(rule.MagicType)) {
    InputString.remove_prefix(text.size());
    GetStringOperand(text, rule);
    return;
  }
  // With no tab there is no description. A space in a numeric value is reported, and the text
  // after it is dropped.
  if (tab == std::string_view::npos) {
    std::size_t space = text.find(' ');
    if (space != std::string_view::npos) {
      Error(e_InvalidArgument, LineNumber);
      text = text.substr(0, space);
    }
    InputString = {};
  } else {
    InputString.remove_prefix(tab);
  }
  if (rule.MagicType != m_invalid)
    GetNumericOperand(text, rule);
}

void TMagicParser::GetNumericOperand(std::string_view text, TMagicInfo &rule)
{
  // '&' means all operand bits set (op_sand), '^' means any shared bit (op_and), and 'x' accepts
  // any value. Without a prefix, the rule keeps its existing operator.
  static constexpr std::string_view operators = "=!&^<>x";
  static constexpr TMagicOperator codes[] = {op_eq, op_ne, op_sand, op_and, op_lt, op_gt, op_any};
  if (std::size_t i = text.empty() ? std::string_view::npos : operators.find(text[0]);
      i != std::string_view::npos) {
    rule._Operator = codes[i];
    text.remove_prefix(1);
  }
  if (rule._Operator == op_any)
    return;
  uint32_t value = static_cast<uint32_t>(GetNumericValue(text));
  std::size_t width = KindWidth(rule.MagicType);
  // The operand is cut to the kind's width, so "byte =0x1FF" stores 0xFF. Width 4 is kept whole
  // because shifting a 32-bit value by 32 is undefined.
  rule.u32_Magic = width == 4 ? value : value & ((uint32_t{1} << (8 * width)) - 1);
}

void TMagicParser::GetStringOperand(std::string_view text, TMagicInfo &rule)
{
  if (text == "x") {
    rule._Operator = op_any;
    // "x" reads MAX_CHARS_PRINTF bytes so they can be printed.
    rule.BytesToRead = MAX_CHARS_PRINTF;
    return;
  }
  if (!text.empty() && (text[0] == '>' || text[0] == '!')) {
    rule._Operator = text[0] == '>' ? op_gt : op_ne;
    text.remove_prefix(1);
  }
  int code;
  std::string value = EscapeToPascal(text, code).str();
  if (code != 0)
    Error(e_InvalidString, LineNumber);
  if (value.size() > static_cast<std::size_t>(MAGIC_MAX_STRING_LENGTH)) {
    Error(e_InvalidArgument, LineNumber);
    value.resize(MAGIC_MAX_STRING_LENGTH);
  }
  // "string/c" operands are upper-cased to match the upper-cased bytes that ReadBytes produces.
  rule.str_Magic = rule.MagicType == m_istring ? UpString(value) : value;
  // '>' compares only the first byte but reads MAX_CHARS_PRINTF bytes for printing. The other
  // operators read exactly the operand's length.
  rule.BytesToRead = rule._Operator == op_gt ? MAX_CHARS_PRINTF : static_cast<int32_t>(value.size());
}

void TMagicParser::GetDescription(TMagicInfo &rule, bool formatted)
{
  std::size_t tab = InputString.find('\t');
  // The description is the text after the first remaining tab, with leading blanks skipped; there
  // is none when no tab is left.
  std::string_view text = tab == std::string_view::npos ? std::string_view() : InputString.substr(tab + 1);
  SkipBlanks(text);
  // MatchFile searches this raw Description for an FFID.
  rule.Description = std::string(text);
  rule.Text = MakeFormat(text, formatted);
  InputString = {};
}

void TMagicParser::CheckDuplicates()
{
  // Entries are grouped by their own rule first, so only candidates are paired.
  using Key = std::tuple<int64_t, int, int64_t, int, int, uint32_t, uint32_t, std::string>;
  // The key holds the same fields that SameRule compares, so each group holds only entries whose
  // own rules agree, and only those are paired.
  std::map<Key, std::vector<std::size_t>> groups;
  for (std::size_t i = 0; i < Entries_.size(); ++i) {
    const TMagicInfo &e = Entries_[i];
    groups[{e.OffsetInFile, e.OffsetFlags, e.ExtraOffsetInFile, e._Operator, e.MagicType, e.AndValue,
            e.u32_Magic, e.str_Magic}]
        .push_back(i);
  }
  for (const auto &[key, members] : groups) {
    for (std::size_t i : members) {
      for (std::size_t j : members) {
        // CheckSubEntryDuplicates is symmetric, so each duplicate pair is warned about twice, once
        // in each order.
        if (i != j && CheckSubEntryDuplicates(Entries_[i], Entries_[j]))
          Warning(e_DatabaseDuplicates, Entries_[i].MagicDbLineNr, Entries_[j].MagicDbLineNr);
      }
    }
  }
}

void TMagicParser::ComputeWindows()
{
  auto visit = [this](const TMagicInfo &rule) {
    // A pstring reads its length byte plus up to 255 bytes, other strings read BytesToRead bytes,
    // and numbers read their kind's width.
    int64_t width = IsStringKind(rule.MagicType)
                        ? (rule.MagicType == m_pstring ? 1 + int64_t{MAX_TEXT} : rule.BytesToRead)
                        : static_cast<int64_t>(KindWidth(rule.MagicType));
    // End-relative offsets widen the tail window to the farthest distance back. Offsets beyond
    // MAGIC_MAX_WINDOW are read directly instead.
    if (rule.OffsetFlags == off_end) {
      if (rule.OffsetInFile <= MAGIC_MAX_WINDOW)
        Windows_.Tail = std::max(Windows_.Tail, rule.OffsetInFile);
      return;
    }
    // For indirect offsets only the pointer sits at a fixed place, so only the pointer counts
    // toward the head window.
    if (rule.OffsetFlags != off_normal)
      width = static_cast<int64_t>(KindWidth(PointerKind(rule.OffsetFlags)));
    int64_t end = rule.OffsetInFile + width;
    // A "long" at 8 needs 12 head bytes. A rule ending past MAGIC_MAX_WINDOW reads through Fetch
    // instead.
    if (end <= MAGIC_MAX_WINDOW)
      Windows_.Head = std::max(Windows_.Head, end);
  };
  for (const TMagicInfo &entry : Entries_) {
    visit(entry);
    std::for_each(entry.MatchEntries.begin(), entry.MatchEntries.end(), visit);
    std::for_each(entry.ExtraEntries.begin(), entry.ExtraEntries.end(), visit);
  }
}

// ---- Matching -------------------------------------------------------------------

bool TMagicParser::SeekInFile(const TMagicInfo &rule, TMagicFile &file, int64_t &pos)
{
  int64_t size = file.Size();
  // Offsets past the end fail at once, whatever the offset kind.
  if (rule.OffsetInFile > size)
    return false;
  switch (rule.OffsetFlags) {
  case off_normal:
    pos = rule.OffsetInFile;
    return true;
  case off_end:
    pos = size - rule.OffsetInFile;
    return pos >= 0;
  default:
    break;
  }
  uint32_t pointer;
  if (!ReadNumber(file, rule.OffsetInFile, PointerKind(rule.OffsetFlags), pointer))
    return false;
  if (rule.OffsetFlags == off_isynchsafe)
    pointer = (pointer >> 3 & 0x0FE00000) | (pointer >> 2 & 0x001FC000) | (pointer >> 1 & 0x00003F80) |
              (pointer & 0x7F);
  // A 32-bit pointer plus a 32-bit addend cannot leave 64 bits.
  int64_t target = int64_t{pointer} + rule.ExtraOffsetInFile;
  // A target equal to size is allowed, but a read there returns nothing.
  if (target < 0 || target > size)
    return false;
  pos = target;
  return true;
}

bool TMagicParser::CompareValues(uint32_t value, uint32_t data, TMagicOperator op)
{
  switch (op) {
  case op_eq:
    return data == value;
  case op_ne:
    return data != value;
  case op_sand:
    // With value 0x0C and data 0x04, op_sand fails because not all bits are set, while op_and
    // passes because one bit is shared.
    return (value & data) == value;
  case op_and:
    return (value & data) != 0;
  case op_lt:
    return data < value;
  case op_gt:
    return data > value;
  case op_any:
    return true;
  }
  return false;
}

bool TMagicParser::CompareMatchEntries(const TMagicInfo &entry, TMagicFile &file,
                                       TMagicReport *report)
{
  // All conditions must hold, and the first one that fails ends the check.
  for (const TMagicInfo &cond : entry.MatchEntries) {
    int64_t pos;
    if (!SeekInFile(cond, file, pos))
      return false;
    if (KindWidth(cond.MagicType) != 0) {
      // A value cut short by the end of the file counts as holding.
      uint32_t data;
      if (ReadNumber(file, pos, cond.MagicType, data) &&
          !CompareValues(cond.u32_Magic, data & cond.AndValue, cond._Operator))
        return false;
    } else if (IsStringKind(cond.MagicType)) {
      // 'x' in a condition is reported, but the condition is still compared.
      if (cond._Operator == op_any && report)
        report->Error(e_InvalidArgument);
      TBytes bytes;
      bool whole = ReadStringValue(cond, file, pos, bytes);
      bool equal = bytes.view() == cond.str_Magic;
      // op_ne fails only on an exact match. The other operators fail only on a whole read that
      // differs, so a read cut short by the end of the file holds.
      if (cond._Operator == op_ne ? equal : whole && !equal)
        return false;
    } else if (report) {
      report->Error(e_InvalidMagicType);
    }
  }
  return true;
}

TMagicText TMagicParser::GetExtraInfo(const TMagicInfo &rule, TMagicFile &file, TMagicReport *report)
{
  int64_t pos;
  if (!SeekInFile(rule, file, pos))
    return {};
  if (std::size_t width = KindWidth(rule.MagicType); width != 0) {
    uint32_t data;
    if (!ReadNumber(file, pos, rule.MagicType, data))
      return {};
    uint32_t masked = data & rule.AndValue;
    // A numeric extra line prints only when its masked value passes the operator, and the kind's
    // width is passed on for formatting.
    if (!CompareValues(rule.u32_Magic, masked, rule._Operator))
      return {};
    return FormatExtra(rule.Text, TPrintfValue::Number(masked, static_cast<int>(width)), report);
  }
  TBytes bytes;
  if (rule.MagicType == m_pstring) {
    char length;
    // One length byte comes first, and all the bytes it counts must be present. The part kept is
    // then cut to BytesToRead, so length 10 with operand "abc" keeps 3 bytes.
    if (file.Read(pos, 1, &length) != 1)
      return {};
    std::size_t n = static_cast<unsigned char>(length);
    ReadBytes(file, pos + 1, n, false, bytes);
    if (bytes.size != n)
      return {};
    bytes.size = std::min(n, static_cast<std::size_t>(rule.BytesToRead));
  } else if (IsStringKind(rule.MagicType)) {
    if (!ReadStringValue(rule, file, pos, bytes))
      return {};
  } else {
    if (report)
      report->Error(e_InvalidMagicType);
    return {};
  }
  if (!ExtraStringAccepted(rule, bytes.view()))
    return {};
  return FormatExtra(rule.Text, TPrintfValue::String(bytes.view()), report);
}

void TMagicParser::MatchFile(TMagicFile &file, std::string_view ffid, bool ExtraInfo,
                             TMagicText &IdInfo, std::string &Result, TMagicReport *report) const
{
  IdInfo = TMagicText{};
  Result.clear();
  std::array<const TMagicInfo *, MAGIC_MAX_FOUND> found{};
  std::size_t count = 0;
  for (const TMagicInfo &entry : Entries_) {
    // With an FFID given, only entries whose raw description contains it are tried.
    if (!ffid.empty() && entry.Description.find(ffid) == std::string::npos)
      continue;
    if (EntryValueMatches(entry, file, report) && CompareMatchEntries(entry, file, report)) {
      found[count++] = &entry;
      // Collection stops once MAGIC_MAX_FOUND matches are found, so later entries are never
      // weighed, even heavier ones.
      if (count == found.size())
        break;  // later matches would not be added
    }
  }
  if (count == 0)
    return;
  // The heaviest wins; of equal weights the earliest.
  const TMagicInfo *chosen = found[0];
  // The strict '>' keeps the earliest of equal weights.
  for (std::size_t i = 1; i < count; ++i) {
    if (found[i]->SignatureLength > chosen->SignatureLength)
      chosen = found[i];
  }
  if (chosen->Text.EscapeError && report)
    report->Error(e_InvalidString);
  TMagicText text;
  text.Append(chosen->Text.Before, false);
  if (ExtraInfo) {
    for (const TMagicInfo &extra : chosen->ExtraEntries) {
      TMagicText detail = GetExtraInfo(extra, file, report);
      // Extra texts keep their own origin tags, and the whole text stays capped at 255 characters.
      text.AppendPart(detail, 0, detail.text.size());
    }
  }
  ProcessIdInfo(IdInfo, text, Result);
}

void TMagicParser::GetFileDescription(const std::string &FName, TMagicText &IdInfo, bool ExtraInfo,
                                      std::string &Result, TMagicReport *report) const
{
  TMagicFile file(FName, Windows_);
  if (!file.IsOpen()) {
    IdInfo = TMagicText{};
    Result.clear();
    // A file that cannot be opened is reported as e_InvalidFile, whereas the FFID variant below
    // returns empty outputs with no report.
    if (report)
      report->Error(e_InvalidFile);
    return;
  }
  MatchFile(file, {}, ExtraInfo, IdInfo, Result, report);
}

void TMagicParser::GetFileDescriptionUsingFFID(const std::string &FName, std::string_view ffid,
                                               bool ExtraInfo, TMagicText &IdInfo,
                                               std::string &Result, TMagicReport *report) const
{
  IdInfo = TMagicText{};
  Result.clear();
  TMagicFile file(FName, Windows_);
  if (file.IsOpen())
    MatchFile(file, ffid, ExtraInfo, IdInfo, Result, report);
}

}  // namespace qiv
