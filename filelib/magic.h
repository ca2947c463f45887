// The signature database "magic.db": its rules, the parser that loads them
// and the matching of a file against them.
//
// The database is a text whose first line is "# QIVLENS DB". Every other line
// is a comment ("#"), an entry (offset, type with optional mask, value, TAB,
// description), an AND condition of the last entry ("&" offset type value) or
// an extra line of the last entry (">" offset type value TAB description) that
// appends a formatted detail. Descriptions carry their identification part in
// square brackets: key=value pairs such as fid, mime and ext.
//
// A loaded parser is never written again: matching is a const operation that
// keeps all its state in the call (the file's bytes, the found list and the
// problems met), so any number of threads may match against one parser.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/fileio.h"
#include "common/objects.h"

namespace qiv {

constexpr std::string_view MAGIC_FILE_SIGNATURE = "# QIVLENS DB";
constexpr int MAX_MAGIC_ENTRIES = 4096;
constexpr int MAX_MAGIC_MATCH_ENTRIES = 5;
constexpr int MAX_MAGIC_EXTRA_ENTRIES = 5;
constexpr int MAGIC_MAX_STRING_LENGTH = 64;
constexpr int MAX_CHARS_PRINTF = 32;  // bytes read for the string values "x" and ">..."
constexpr int MAGIC_MAX_TYPES = 13;
// Matches kept per file; later matches are not considered.
constexpr int MAGIC_MAX_FOUND = 16;
// Longest head or tail of a file read in one piece for the rules; a rule
// beyond it reads its few bytes on its own.
constexpr int64_t MAGIC_MAX_WINDOW = 65536;

enum TMagicType : uint8_t {
  m_invalid = 0,
  m_string = 1,
  m_istring = 2,
  m_unicode = 3,  // never produced by the parser
  m_byte = 4,
  m_le32bit = 5,
  m_be32bit = 6,
  m_le16bit = 7,
  m_be16bit = 8,
  m_pstring = 9,
};

enum TMagicOperator : uint8_t {
  op_eq = 0,
  op_ne = 1,
  op_sand = 2,  // "&": every bit of the value set in the data
  op_and = 3,   // "^": any bit of the value set in the data
  op_lt = 4,
  op_any = 5,
  op_gt = 6,
};

enum TOffsetFlags : uint8_t {
  off_normal = 0,
  off_end = 1,  // counted back from the end of the file
  off_ibyte = 2,
  off_ileshort = 3,
  off_ibeshort = 4,
  off_ilelong = 5,
  off_ibelong = 6,
  // An ID3v2 tag's size: four big-endian bytes of seven bits each.
  off_isynchsafe = 7,
};

enum TMagicError : uint8_t {
  e_InvalidFile = 0,
  e_DamagedMagicFile = 1,
  e_InvalidHex = 2,
  e_InvalidBinary = 3,
  e_InvalidOctal = 4,
  e_InvalidString = 5,
  e_InvalidMagicType = 6,
  e_InvalidDecimal = 7,
  e_InvalidArgument = 8,
  e_FileNotFound = 9,
  e_MultipleDefinitions = 10,
  e_DatabaseDuplicates = 11,
  e_IODbError = 12,
  e_NotMagicFile = 13,
};

// Type names and the kind each one reads.
extern const std::array<std::string_view, MAGIC_MAX_TYPES> MagicTypeStrings;
extern const std::array<TMagicType, MAGIC_MAX_TYPES> MagicTypeTable;
// Weight of each kind, indexed by TMagicType.
extern const std::array<int32_t, m_pstring + 1> MagicTypeSignatureLength;

// A description made ready when the database is loaded: the rule's own text
// with its escapes resolved on both sides of its one printf-style directive.
// Bytes read from a file only ever take the directive's place, so they are
// never read as escapes or as brackets of the identification part.
struct TMagicFormat {
  std::string Before;     // the whole text when there is no directive
  std::string Directive;  // empty when there is none
  std::string After;
  bool Blank = false;        // a "%." directive of no known form: the formatted text is empty
  bool EscapeError = false;  // an escape did not resolve
};

// One rule: an entry, an AND condition or an extra line.
struct TMagicInfo {
  int32_t MagicDbLineNr = 0;  // entries only
  // The offset or, for an indirect offset, the place of the pointer (0 to
  // 4294967295: numbers are read as 32-bit patterns).
  int64_t OffsetInFile = 0;
  TOffsetFlags OffsetFlags = off_normal;
  int64_t ExtraOffsetInFile = 0;  // the addend of an indirect offset
  std::string Description;        // as written; entries and extra lines
  TMagicFormat Text;              // the description made ready
  uint32_t AndValue = 0xFFFFFFFF;
  TMagicOperator _Operator = op_eq;
  std::vector<TMagicInfo> MatchEntries;  // AND conditions, at most 5
  std::vector<TMagicInfo> ExtraEntries;  // extra lines, at most 5
  int32_t SignatureLength = 0;           // an entry's weight
  TMagicType MagicType = m_invalid;
  std::string str_Magic;  // string kinds: the value, at most 64 bytes
  uint32_t u32_Magic = 0;  // numeric kinds: the value cut to the kind's width
  int32_t BytesToRead = 0;  // string kinds
};

// Text built while matching, each byte marked with where it came from.
struct TMagicText {
  std::string text;    // at most 255 bytes
  std::string origin;  // one mark per byte: 0 from the database, 1 from the file

  void Append(std::string_view s, bool fromfile);
  // Appends len bytes of from, from pos, with their marks.
  void AppendPart(const TMagicText &from, std::size_t pos, std::size_t len);
  bool FromRule(std::size_t i) const { return origin[i] == 0; }
  bool empty() const { return text.empty(); }
};

// Problems met while matching one file (invalid kinds, operators, escapes).
struct TMagicReport {
  int32_t Count = 0;
  TMagicError Last = e_InvalidFile;  // meaningful when Count > 0

  void Error(TMagicError code);
};

// How much of a file's head and tail the rules of a database read.
struct TMagicWindows {
  int64_t Head = 0;
  int64_t Tail = 0;
};

// The bytes of one file as the rules see them. Opening reads the head and the
// tail windows at once; a read outside them goes to the file itself.
class TMagicFile {
public:
  // Opens fname (regular files only); IsOpen tells whether that worked.
  TMagicFile(const std::string &fname, const TMagicWindows &windows);
  // The same over bytes held in memory (the tag keeps a name from being
  // taken for bytes).
  struct InMemory {};
  TMagicFile(InMemory, std::string_view bytes, const TMagicWindows &windows);
  TMagicFile(const TMagicFile &) = delete;
  TMagicFile &operator=(const TMagicFile &) = delete;

  bool IsOpen() const { return open_; }
  int64_t Size() const { return size_; }
  // Copies up to count bytes from pos into buf; answers the number copied,
  // fewer than count at the end of the file or after a read error.
  std::size_t Read(int64_t pos, std::size_t count, char *buf);

private:
  void LoadWindows(const TMagicWindows &windows);
  std::size_t Fetch(int64_t pos, std::size_t count, char *buf);

  FileRec file_;          // not open for a file in memory
  int64_t filePos_ = 0;  // where the file stands; -1 when unknown
  std::string_view memory_;
  bool open_ = false;
  int64_t size_ = 0;
  std::string head_;  // bytes from 0
  int64_t tailStart_ = 0;
  std::string tail_;  // bytes from tailStart_
};

// The value of key tag in an identification text: the first place where tag
// and "=" stand (in the database's own text), up to the next ";" or "]" of
// the database's text, or the end; empty when absent.
std::string extractinfo(std::string_view tag, const TMagicText &idinfo);

// Splits text into the description proper (Result) and the identification
// text (IdInfo): every "[" ... "]" group is identification text, joined with
// each group ended by ";". Without a group, or with a "]" before the first
// "[", both are empty. Only brackets of the database's own text count.
void ProcessIdInfo(TMagicText &IdInfo, const TMagicText &text, std::string &Result);

// The parser and its rules. Init loads the database once, right after
// construction; from then on the object is only read.
class TMagicParser : public TObject {
public:
  TMagicParser() = default;

  // Loads the database file: e_FileNotFound when it does not exist,
  // e_IODbError when it cannot be read; what was read is kept.
  void Init(const std::string &PathToMagicFile);
  // Loads a database held in memory, as Init does from a file.
  void InitFromText(std::string_view text);

  // Told of every problem of the database text (line numbers from 1).
  virtual void Error(TMagicError code, int32_t line);
  // Told of every ordered pair of entries that duplicate each other.
  virtual void Warning(TMagicError code, int32_t line1, int32_t line2);

  const std::vector<TMagicInfo> &Entries() const { return Entries_; }
  int32_t NumOfEntries() const { return static_cast<int32_t>(Entries_.size()); }
  const TMagicWindows &Windows() const { return Windows_; }

  // Matches the whole database against the file; Result receives the
  // description proper, IdInfo the identification text. A file that cannot
  // be opened is reported as e_InvalidFile and matches nothing.
  void GetFileDescription(const std::string &FName, TMagicText &IdInfo, bool ExtraInfo,
                          std::string &Result, TMagicReport *report = nullptr) const;
  // The same over the entries whose description contains ffid; a file that
  // cannot be opened matches nothing, without a report.
  void GetFileDescriptionUsingFFID(const std::string &FName, std::string_view ffid,
                                   bool ExtraInfo, TMagicText &IdInfo, std::string &Result,
                                   TMagicReport *report = nullptr) const;
  // The match itself, over an opened file; with a non-empty ffid only the
  // entries whose description contains it take part.
  void MatchFile(TMagicFile &file, std::string_view ffid, bool ExtraInfo, TMagicText &IdInfo,
                 std::string &Result, TMagicReport *report = nullptr) const;

  // The position where a rule reads, or false when it lies outside the file.
  static bool SeekInFile(const TMagicInfo &rule, TMagicFile &file, int64_t &pos);
  static bool CompareValues(uint32_t value, uint32_t data, TMagicOperator op);
  // True when every AND condition of the entry holds.
  static bool CompareMatchEntries(const TMagicInfo &entry, TMagicFile &file,
                                  TMagicReport *report = nullptr);
  // The extra line's description formatted with the value read, or empty.
  static TMagicText GetExtraInfo(const TMagicInfo &rule, TMagicFile &file,
                                 TMagicReport *report = nullptr);

private:
  class TLineSource;

  void Parse(TLineSource &lines);
  void ParseLine(std::string_view line);
  void CheckDuplicates();
  bool CheckAscii(std::string_view s) const;
  int32_t GetNumericValue(std::string_view s);
  void GetOffset(TMagicInfo &rule);
  bool GetIndirectOffset(std::string_view token, TMagicInfo &rule);
  int64_t GetOffsetNumber(std::string_view token);
  void GetType(TMagicInfo &rule);
  void GetAndOperator(TMagicInfo &rule);
  void GetValue(TMagicInfo &rule);
  void GetNumericOperand(std::string_view text, TMagicInfo &rule);
  void GetStringOperand(std::string_view text, TMagicInfo &rule);
  void GetDescription(TMagicInfo &rule, bool formatted);
  void ReadRule(TMagicInfo &rule);
  void ComputeWindows();

  std::vector<TMagicInfo> Entries_;
  TMagicWindows Windows_;
  // Parsing state: the rest of the current line and its number.
  std::string_view InputString;
  int32_t LineNumber = 0;
  bool Overflowed = false;  // the entry table is full; the surplus is dropped
};

}  // namespace qiv
