/*
 * Tests for loading the signature database and for matching bytes against it. Load puts the
 * signature line in front of a body and loads it into a parser that records every error and
 * warning. Match wraps the bytes in an in-memory TMagicFile sized by that parser's windows and
 * calls MatchFile. Parser tests check the fields read from each line, the errors reported with
 * their line numbers, the limits and the duplicate warnings. Matching tests check weights, the
 * split into description and identification text, extra lines, offsets and operators. Each test
 * builds its own parser, so tests share no state.
 */
#include "filelib/magic.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using namespace qiv;

// A parser that keeps every problem reported while loading.
class TRecordingParser : public TMagicParser {
public:
  // Only records the code and line; the load carries on after each report, which is why the error
  // tests can still count the entry of the bad line.
  void Error(TMagicError code, int32_t line) override { errors.emplace_back(code, line); }
  // Called once per ordered pair, so two duplicates give two records with their lines swapped.
  void Warning(TMagicError code, int32_t line1, int32_t line2) override
  {
    warnings.emplace_back(code, line1, line2);
  }

  std::vector<std::pair<TMagicError, int32_t>> errors;
  std::vector<std::tuple<TMagicError, int32_t, int32_t>> warnings;
};

std::unique_ptr<TRecordingParser> Load(const std::string &body)
{
  auto parser = std::make_unique<TRecordingParser>();
  parser->InitFromText(std::string(MAGIC_FILE_SIGNATURE) + "\n" + body);
  return parser;
}

// The match of a database against bytes: the description proper and the
// identification text.
struct TOutcome {
  std::string description;
  std::string idinfo;
  TMagicReport report;
};

// The file's windows come from the parser under test, so head and tail reads cover what its rules
// need. extra defaults to true, so extra lines are formatted. An empty ffid lets every entry take
// part.
TOutcome Match(const TMagicParser &db, std::string_view bytes, bool extra = true,
               std::string_view ffid = {})
{
  TOutcome out;
  TMagicFile file(TMagicFile::InMemory{}, bytes, db.Windows());
  TMagicText idinfo;
  db.MatchFile(file, ffid, extra, idinfo, out.description, &out.report);
  // Only the text is kept; the per-byte origin marks are dropped, so tests that need them call
  // MatchFile themselves.
  out.idinfo = idinfo.text;
  return out;
}

// Every byte is marked as database text, so all its brackets, "=" and ";" count for ProcessIdInfo
// and extractinfo.
TMagicText RuleText(std::string_view s)
{
  TMagicText t;
  t.Append(s, false);
  return t;
}

// ---- Parser -----------------------------------------------------------------------

struct ParsedRule {
  // line is the entry without its TAB and description, bytes is the expected BytesToRead and
  // weight the expected SignatureLength.
  const char *line;
  int64_t offset;
  TOffsetFlags flags;
  int64_t addend;
  TMagicType kind;
  uint32_t mask;
  TMagicOperator op;
  uint32_t number;
  std::string text;
  int32_t bytes;
  int32_t weight;
};

// The line, quoted and escaped, for test listings.
void PrintTo(const ParsedRule &c, std::ostream *os) { *os << ::testing::PrintToString(std::string(c.line)); }

class MagicParserRule : public ::testing::TestWithParam<ParsedRule> {};

TEST_P(MagicParserRule, ReadsEveryField)
{
  const ParsedRule &c = GetParam();
  // A TAB and a description are added so the line is a complete entry.
  auto db = Load(std::string(c.line) + "\tdescription\n");
  // The streamed message is evaluated only when the check fails, that is when errors is not empty,
  // so errors[0] exists whenever it is read.
  EXPECT_TRUE(db->errors.empty()) << c.line << ": error " << int(db->errors[0].first);
  ASSERT_EQ(db->NumOfEntries(), 1);
  const TMagicInfo &e = db->Entries()[0];
  EXPECT_EQ(e.OffsetInFile, c.offset);
  EXPECT_EQ(e.OffsetFlags, c.flags);
  EXPECT_EQ(e.ExtraOffsetInFile, c.addend);
  EXPECT_EQ(e.MagicType, c.kind);
  EXPECT_EQ(e.AndValue, c.mask);
  EXPECT_EQ(e._Operator, c.op);
  EXPECT_EQ(e.u32_Magic, c.number);
  EXPECT_EQ(e.str_Magic, c.text);
  EXPECT_EQ(e.BytesToRead, c.bytes);
  EXPECT_EQ(e.SignatureLength, c.weight);
  EXPECT_EQ(e.Description, "description");
  EXPECT_EQ(e.MagicDbLineNr, 2);
}

// The AndValue of a rule that has no mask.
constexpr uint32_t ALL = 0xFFFFFFFF;

// Offsets with a leading 0 are octal, so 010 is 8. Commas are skipped, so 1,024 is 1024. Z and z
// count back from the end. A string's weight is its length, a number's weight is its width, and
// "x" weighs 0. Values are cut to the kind's width, so 0x1FF as a byte is 0xFF. string/c keeps its
// value in upper case. Only "x" and ">" set BytesToRead to 32. In a string, "=" is part of the
// literal, and a value may contain spaces.
INSTANTIATE_TEST_SUITE_P(
    Lines, MagicParserRule,
    ::testing::Values(
        // Offsets.
        ParsedRule{"0 string %PDF-", 0, off_normal, 0, m_string, ALL, op_eq, 0, "%PDF-", 5, 5},
        ParsedRule{"0x3c lelong&0xFFFF0000 0x00450000", 60, off_normal, 0, m_le32bit, 0xFFFF0000,
                   op_eq, 0x00450000, "", 0, 4},
        ParsedRule{"010 byte 1", 8, off_normal, 0, m_byte, ALL, op_eq, 1, "", 0, 1},
        ParsedRule{"1,024 byte x", 1024, off_normal, 0, m_byte, ALL, op_any, 0, "", 0, 1},
        ParsedRule{"0xFFFFFFFF byte 1", 4294967295, off_normal, 0, m_byte, ALL, op_eq, 1, "", 0, 1},
        ParsedRule{"Z4 string END!", 4, off_end, 0, m_string, ALL, op_eq, 0, "END!", 4, 4},
        ParsedRule{"z0x10 byte 1", 16, off_end, 0, m_byte, ALL, op_eq, 1, "", 0, 1},
        ParsedRule{"(0x3c.l+4) leshort 0x014c", 60, off_ilelong, 4, m_le16bit, ALL, op_eq, 0x14c, "",
                   0, 2},
        ParsedRule{"(8.b-2) byte 1", 8, off_ibyte, -2, m_byte, ALL, op_eq, 1, "", 0, 1},
        ParsedRule{"(8.B) byte 1", 8, off_ibyte, 0, m_byte, ALL, op_eq, 1, "", 0, 1},
        ParsedRule{"(8.s+0x10) byte 1", 8, off_ileshort, 16, m_byte, ALL, op_eq, 1, "", 0, 1},
        ParsedRule{"(8.S) byte 1", 8, off_ibeshort, 0, m_byte, ALL, op_eq, 1, "", 0, 1},
        ParsedRule{"(8.L-0xFFFFFFFF) byte 1", 8, off_ibelong, -4294967295, m_byte, ALL, op_eq, 1, "",
                   0, 1},
        ParsedRule{"(6.I+10) belong 1", 6, off_isynchsafe, 10, m_be32bit, ALL, op_eq, 1, "", 0, 4},
        ParsedRule{"\t 7 \t byte \t 1", 7, off_normal, 0, m_byte, ALL, op_eq, 1, "", 0, 1},
        // Every type name.
        ParsedRule{"0 short 0x1234", 0, off_normal, 0, m_be16bit, ALL, op_eq, 0x1234, "", 0, 2},
        ParsedRule{"0 long 1", 0, off_normal, 0, m_be32bit, ALL, op_eq, 1, "", 0, 4},
        ParsedRule{"0 date 1", 0, off_normal, 0, m_be32bit, ALL, op_eq, 1, "", 0, 4},
        ParsedRule{"0 beshort 1", 0, off_normal, 0, m_be16bit, ALL, op_eq, 1, "", 0, 2},
        ParsedRule{"0 belong 1", 0, off_normal, 0, m_be32bit, ALL, op_eq, 1, "", 0, 4},
        ParsedRule{"0 bedate 1", 0, off_normal, 0, m_be32bit, ALL, op_eq, 1, "", 0, 4},
        ParsedRule{"0 leshort 1", 0, off_normal, 0, m_le16bit, ALL, op_eq, 1, "", 0, 2},
        ParsedRule{"0 lelong 1", 0, off_normal, 0, m_le32bit, ALL, op_eq, 1, "", 0, 4},
        ParsedRule{"0 ledate 1", 0, off_normal, 0, m_le32bit, ALL, op_eq, 1, "", 0, 4},
        ParsedRule{"0 string/c abc", 0, off_normal, 0, m_istring, ALL, op_eq, 0, "ABC", 3, 3},
        ParsedRule{"0 pstring abc", 0, off_normal, 0, m_pstring, ALL, op_eq, 0, "abc", 3, 3},
        // Values cut to the kind's width.
        ParsedRule{"0 byte 0x1FF", 0, off_normal, 0, m_byte, ALL, op_eq, 0xFF, "", 0, 1},
        ParsedRule{"0 leshort 0x12345", 0, off_normal, 0, m_le16bit, ALL, op_eq, 0x2345, "", 0, 2},
        // Numeric operators and masks.
        ParsedRule{"0 byte =1", 0, off_normal, 0, m_byte, ALL, op_eq, 1, "", 0, 1},
        ParsedRule{"0 byte !1", 0, off_normal, 0, m_byte, ALL, op_ne, 1, "", 0, 1},
        ParsedRule{"0 byte &3", 0, off_normal, 0, m_byte, ALL, op_sand, 3, "", 0, 1},
        ParsedRule{"0 byte ^3", 0, off_normal, 0, m_byte, ALL, op_and, 3, "", 0, 1},
        ParsedRule{"0 byte <5", 0, off_normal, 0, m_byte, ALL, op_lt, 5, "", 0, 1},
        ParsedRule{"0 byte > 5", 0, off_normal, 0, m_byte, ALL, op_gt, 5, "", 0, 1},
        ParsedRule{"0 byte&0x0f&4", 0, off_normal, 0, m_byte, 0x0F, op_sand, 4, "", 0, 1},
        ParsedRule{"0 belong&017 017", 0, off_normal, 0, m_be32bit, 15, op_eq, 15, "", 0, 4},
        // String values.
        ParsedRule{"0 string \\x89PNG", 0, off_normal, 0, m_string, ALL, op_eq, 0, "\x89PNG", 4, 4},
        ParsedRule{"0 string x", 0, off_normal, 0, m_string, ALL, op_any, 0, "", 32, 0},
        ParsedRule{"0 string >\\0", 0, off_normal, 0, m_string, ALL, op_gt, 0, std::string(1, '\0'),
                   32, 1},
        ParsedRule{"0 string !abc", 0, off_normal, 0, m_string, ALL, op_ne, 0, "abc", 3, 3},
        ParsedRule{"0 string two words", 0, off_normal, 0, m_string, ALL, op_eq, 0, "two words", 9,
                   9},
        ParsedRule{"0 string =x", 0, off_normal, 0, m_string, ALL, op_eq, 0, "=x", 2, 2}));

// A line without comment and the error that must be reported last for it.
struct BadLine {
  const char *line;
  TMagicError error;
};

void PrintTo(const BadLine &c, std::ostream *os) { *os << ::testing::PrintToString(std::string(c.line)); }

class MagicParserError : public ::testing::TestWithParam<BadLine> {};

TEST_P(MagicParserError, ReportsTheLineAndKeepsIt)
{
  auto db = Load(std::string("# comment\n") + GetParam().line + "\n");
  ASSERT_FALSE(db->errors.empty()) << GetParam().line;
  EXPECT_EQ(db->errors.back().first, GetParam().error) << GetParam().line;
  EXPECT_EQ(db->errors.back().second, 3);
  EXPECT_EQ(db->NumOfEntries(), 1);  // the parse goes on
}

// "09" is octal with a 9, so it is an octal error. "-1" is refused as a decimal. A line without a
// TAB before its description is an argument error. A number too large for the offset type is an
// error of its base. Bytes outside ASCII are reported as a damaged file.
INSTANTIATE_TEST_SUITE_P(
    Lines, MagicParserError,
    ::testing::Values(BadLine{"0 strin abc\tx", e_InvalidArgument},
                      BadLine{"0 string \\q\tx", e_InvalidString},
                      BadLine{"0 byte 0x1g\tx", e_InvalidHex},
                      BadLine{"0 byte 09\tx", e_InvalidOctal},
                      BadLine{"0 byte 12a\tx", e_InvalidDecimal},
                      BadLine{"0 byte -1\tx", e_InvalidDecimal},
                      BadLine{"0 byte 1 2", e_InvalidArgument},
                      BadLine{"(0x3c.q) byte 1\tx", e_InvalidArgument},
                      BadLine{"(0x3c.l byte 1\tx", e_InvalidArgument},
                      BadLine{"(0x3c) byte 1\tx", e_InvalidArgument},
                      BadLine{"(0x3c.l*4) byte 1\tx", e_InvalidArgument},
                      BadLine{"0x7FFFFFFFFFFFFFFF byte 1\tx", e_InvalidHex},
                      BadLine{"9223372036854775807 byte 1\tx", e_InvalidDecimal},
                      BadLine{"0 byte&0xZ 1\tx", e_InvalidHex},
                      BadLine{"0 string \xe9t\xe9\tx", e_DamagedMagicFile}));

TEST(MagicParser, StringValueOf65CharactersIsReportedAndCut)
{
  auto db = Load("0 string " + std::string(65, 'a') + "\tx\n0 string " + std::string(64, 'b') +
                 "\tx\n");
  ASSERT_EQ(db->errors.size(), 1u);
  EXPECT_EQ(db->errors[0], std::make_pair(e_InvalidArgument, 2));
  EXPECT_EQ(db->Entries()[0].str_Magic, std::string(64, 'a'));
  EXPECT_EQ(db->Entries()[1].SignatureLength, 64);
}

TEST(MagicParser, MalformedIndirectOffsetKeepsThePartsRead)
{
  // The pointer place 60 read before the unknown size letter "q" is kept, but the offset stays
  // direct.
  auto db = Load("(0x3c.q) byte 1\tx\n");
  const TMagicInfo &e = db->Entries()[0];
  EXPECT_EQ(e.OffsetInFile, 60);
  EXPECT_EQ(e.OffsetFlags, off_normal);
}

TEST(MagicParser, FirstLineMustBeExactlyTheSignature)
{
  for (const char *first : {"# QIVLENS DB ", "# qivlens db", "", "x"}) {
    TRecordingParser db;
    db.InitFromText(std::string(first) + "\n0 byte 1\tx\n");
    ASSERT_FALSE(db.errors.empty()) << first;
    EXPECT_EQ(db.errors[0], std::make_pair(e_NotMagicFile, 1)) << first;
    EXPECT_EQ(db.NumOfEntries(), 1) << first;
  }
  TRecordingParser empty;
  // Empty text reports the missing signature once and nothing else.
  empty.InitFromText("");
  EXPECT_EQ(empty.errors, (std::vector<std::pair<TMagicError, int32_t>>{{e_NotMagicFile, 1}}));
}

TEST(MagicParser, LineEndsAndLongLines)
{
  std::string longDescription(300, 'd');
  TRecordingParser db;
  // CRLF and LF line ends, an empty line and a last line without a newline are all accepted. The
  // 300-byte line keeps 255 bytes, and its first 9 bytes are "0 byte 2\t", which leaves 246 for
  // the description.
  db.InitFromText("# QIVLENS DB\r\n0 byte 1\tone\r\n\r\n0 byte 2\t" + longDescription +
                  "\n0 byte 3\tlast");
  EXPECT_TRUE(db.errors.empty());
  ASSERT_EQ(db.NumOfEntries(), 3);
  EXPECT_EQ(db.Entries()[0].Description, "one");
  EXPECT_EQ(db.Entries()[1].Description.size(), 255u - 9u);  // the line keeps 255 bytes
  EXPECT_EQ(db.Entries()[2].Description, "last");
  EXPECT_EQ(db.Entries()[2].MagicDbLineNr, 5);
}

TEST(MagicParser, CommentsAndEmptyLinesAreIgnored)
{
  auto db = Load("\n# 0 byte 1\tx\n#\n0 byte 2\tx\n");
  EXPECT_TRUE(db->errors.empty());
  ASSERT_EQ(db->NumOfEntries(), 1);
  EXPECT_EQ(db->Entries()[0].MagicDbLineNr, 5);
}

TEST(MagicParser, AndAndExtraLinesBelongToTheLastEntry)
{
  // "&" and ">" lines that come before any entry are dropped without an error. Only ">" followed
  // by the offset is an extra line; ">>" is dropped.
  auto db = Load(
      "& 0 byte 1\n"
      "> 0 byte 1\tbefore any entry\n"
      "0 byte 1\tentry\n"
      "& 1 string ab\n"
      "&2 leshort 7\n"
      "& 4 byte 1\n& 5 byte 1\n& 6 byte 1\n"
      "& 7 byte 1\n"  // sixth condition: ignored
      ">8 byte x\tone %d\n"
      ">>9 byte x\tnested: ignored\n"
      ">10 byte x\ttwo\n>11 byte x\tthree\n>12 byte x\tfour\n>13 byte x\tfive\n"
      ">14 byte x\tsix: ignored\n");
  EXPECT_TRUE(db->errors.empty());
  ASSERT_EQ(db->NumOfEntries(), 1);
  const TMagicInfo &e = db->Entries()[0];
  ASSERT_EQ(e.MatchEntries.size(), 5u);
  EXPECT_EQ(e.MatchEntries[0].str_Magic, "ab");
  EXPECT_EQ(e.MatchEntries[1].MagicType, m_le16bit);
  EXPECT_EQ(e.MatchEntries[4].OffsetInFile, 6);
  // Conditions carry neither a line number nor a description of their own.
  EXPECT_EQ(e.MatchEntries[0].MagicDbLineNr, 0);
  EXPECT_TRUE(e.MatchEntries[0].Description.empty());
  // The entry's byte weighs 1, "ab" weighs 2, the leshort weighs 2 and the three bytes weigh 1
  // each, for 8. The dropped sixth condition and the extra lines add nothing.
  EXPECT_EQ(e.SignatureLength, 1 + 2 + 2 + 1 + 1 + 1);
  ASSERT_EQ(e.ExtraEntries.size(), 5u);
  EXPECT_EQ(e.ExtraEntries[0].Description, "one %d");
  EXPECT_EQ(e.ExtraEntries[0].Text.Directive, "%d");
  EXPECT_EQ(e.ExtraEntries[4].Description, "five");
}

TEST(MagicParser, EntriesBeyondTheTableAreDroppedWithTheirLines)
{
  std::string body;
  for (int i = 0; i < MAX_MAGIC_ENTRIES; ++i)
    body += std::to_string(i) + " byte 1\tx\n";
  body += "0 byte 2\tsurplus\n& 1 byte 1\n>1 byte x\tsurplus\n";
  auto db = Load(body);
  EXPECT_EQ(db->NumOfEntries(), MAX_MAGIC_ENTRIES);
  EXPECT_EQ(db->errors, (std::vector<std::pair<TMagicError, int32_t>>{
                            {e_DamagedMagicFile, MAX_MAGIC_ENTRIES + 2}}));
  EXPECT_TRUE(db->Entries().back().MatchEntries.empty());
  EXPECT_TRUE(db->Entries().back().ExtraEntries.empty());
}

TEST(MagicParser, DuplicatesAreWarnedForEveryOrderedPair)
{
  // Duplicates share offset, kind, value and conditions. Entries 4 and 6 carry a condition the
  // first two lack, entry 8 has another value and entry 9 another offset, so only 2 and 3 pair up,
  // and 4 and 6 pair up.
  auto db = Load(
      "0 string AB\tone\n"            // 2
      "0 string AB\ttwo\n"            // 3: same as 2
      "0 string AB\tthree\n& 2 byte 1\n"  // 4: has a condition the others lack, heavier
      "0 string AB\tfour\n& 2 byte 1\n"   // 6: same as 4
      "0 string AC\tfive\n"           // 8: another value
      "4 string AB\tsix\n");          // 9: another offset
  using W = std::tuple<TMagicError, int32_t, int32_t>;
  EXPECT_EQ(db->warnings, (std::vector<W>{{e_DatabaseDuplicates, 2, 3},
                                          {e_DatabaseDuplicates, 3, 2},
                                          {e_DatabaseDuplicates, 4, 6},
                                          {e_DatabaseDuplicates, 6, 4}}));
}

TEST(MagicParser, FewerConditionsAllAgreeingWithTheSameWeightAreDuplicates)
{
  // The second entry's one condition equals the first's first; the first's
  // second condition (an empty string) adds no weight.
  auto db = Load(
      "0 string ABC\tone\n& 4 byte 1\n& 5 byte 1\n"
      "0 string ABC\ttwo\n& 4 byte 1\n");
  // The weights are 3+1+1 = 5 and 3+1 = 4, so even the agreeing condition does not make a
  // duplicate.
  EXPECT_TRUE(db->warnings.empty());
  auto same = Load(
      "0 string ABC\tone\n& 4 byte 1\n& 5 string \n"
      "0 string ABC\ttwo\n& 4 byte 1\n");
  using W = std::tuple<TMagicError, int32_t, int32_t>;
  // The empty string condition weighs 0, so both entries weigh 3+1 = 4 and are warned in both
  // orders.
  EXPECT_EQ(same->warnings,
            (std::vector<W>{{e_DatabaseDuplicates, 2, 5}, {e_DatabaseDuplicates, 5, 2}}));
}

TEST(MagicParser, MissingFileIsReportedAsNotFound)
{
  TRecordingParser db;
  db.Init("/nonexistent/magic.db");
  EXPECT_EQ(db.errors, (std::vector<std::pair<TMagicError, int32_t>>{{e_FileNotFound, 0}}));
  EXPECT_EQ(db.NumOfEntries(), 0);
  TRecordingParser folder;
  folder.Init("/tmp");
  EXPECT_EQ(folder.errors, (std::vector<std::pair<TMagicError, int32_t>>{{e_IODbError, 0}}));
}

TEST(MagicParser, WindowsCoverWhatTheRulesRead)
{
  // The head is the furthest byte read from the start: "abc" reaches 3 and the belong at 100
  // reaches 104. The condition's pointer at 200 is a long, which reaches 204; its target depends
  // on the file, so it does not count. The offset 1000000 exceeds MAGIC_MAX_WINDOW and is left
  // out. The tail is the larger of Z16 and Z8, that is 16.
  auto db = Load(
      "0 string abc\tx\n"
      "100 belong 1\tx\n& (200.l+5000) byte 1\n"
      ">Z16 byte 1\tx\n"
      "Z8 byte 1\tx\n"
      "1000000 byte 1\tbeyond the window: read on its own\n");
  EXPECT_EQ(db->Windows().Head, 204);
  EXPECT_EQ(db->Windows().Tail, 16);
}

// ---- Matching ---------------------------------------------------------------------

TEST(MagicMatch, PdfGroupsAreJoinedIntoTheIdentificationText)
{
  // The text before the groups stays in the description with its trailing blank. Each group ends
  // with ";" in the identification text.
  auto db = Load(
      "0 string %PDF-\tPDF document [fid=000000001-60-0015930;mime=application/pdf][ext=pdf]\n");
  TOutcome out = Match(*db, "%PDF-1.4\n");
  EXPECT_EQ(out.description, "PDF document ");
  EXPECT_EQ(out.idinfo, "fid=000000001-60-0015930;mime=application/pdf;ext=pdf;");
}

TEST(MagicMatch, HeaviestWinsAndTiesGoToTheEarliest)
{
  // The first four bytes, "%PDF", read as a little-endian long equal 0x46445025 and weigh 4.
  // "%PDF-" weighs 5 and wins. "%PDF" weighs 4 like the long, so the earlier line wins the tie.
  std::string file = "%PDF-\x01\x02";
  auto heavier = Load("0 lelong 0x46445025\t[fid=four]\n0 string %PDF-\t[fid=five]\n");
  EXPECT_EQ(Match(*heavier, file).idinfo, "fid=five;");
  auto tie = Load("0 string %PDF\t[fid=first]\n0 lelong 0x46445025\t[fid=second]\n");
  EXPECT_EQ(Match(*tie, file).idinfo, "fid=first;");
}

TEST(MagicMatch, OnlyTheFirstSixteenMatchesCount)
{
  // Sixteen entries of weight 1 fill the found list. The heavier seventeenth entry is never
  // considered, and the tie among the sixteen goes to the first.
  std::string body;
  for (int i = 0; i < MAGIC_MAX_FOUND; ++i)
    body += "0 byte x\t[fid=light" + std::to_string(i) + "]\n";
  body += "0 string abc\t[fid=heavy]\n";
  auto db = Load(body);
  EXPECT_EQ(Match(*db, "abc").idinfo, "fid=light0;");
}

TEST(MagicMatch, DescriptionWithoutGroupIdentifiesNothing)
{
  // Without a complete group before any stray "]", the description proper is empty as well as the
  // identification text.
  for (const char *desc : {"no group", "]a[b]", "a ] b [fid=x]", "[open only"}) {
    auto db = Load(std::string("0 byte x\t") + desc + "\n");
    TOutcome out = Match(*db, "z");
    EXPECT_EQ(out.description, "") << desc;
    EXPECT_EQ(out.idinfo, "") << desc;
  }
}

// An unclosed "[" and a "]" after a group stay in the description. A group that already ends with
// ";" is not given a second one, and an empty group gives ";" alone.
TEST(MagicMatch, ProcessIdInfoCases)
{
  struct Case {
    const char *text, *description, *idinfo;
  } cases[] = {
      {"Name [a=1]", "Name ", "a=1;"},
      {"[a=1;]Name", "Name", "a=1;"},
      {"A [a=1] B [b=2] C", "A  B  C", "a=1;b=2;"},
      {"A [a=1] B [unclosed", "A  B [unclosed", "a=1;"},
      {"A [a=1] ] B", "A  ] B", "a=1;"},
      {"[]x", "x", ";"},
  };
  for (const Case &c : cases) {
    TMagicText idinfo;
    std::string description;
    ProcessIdInfo(idinfo, RuleText(c.text), description);
    EXPECT_EQ(description, c.description) << c.text;
    EXPECT_EQ(idinfo.text, c.idinfo) << c.text;
  }
}

TEST(MagicMatch, ExtractInfo)
{
  // A value ends at ";" or "]", so xfid gives "no". A key is found at its first place, even inside
  // a longer key: "id" is found within "fid".
  TMagicText idinfo = RuleText("fid=1-2;mime=a/b;ext=x,y;xfid=no]rest");
  EXPECT_EQ(extractinfo("fid", idinfo), "1-2");
  EXPECT_EQ(extractinfo("mime", idinfo), "a/b");
  EXPECT_EQ(extractinfo("ext", idinfo), "x,y");
  EXPECT_EQ(extractinfo("xfid", idinfo), "no");
  EXPECT_EQ(extractinfo("title", idinfo), "");
  // A key that ends another key's name is found inside it.
  EXPECT_EQ(extractinfo("id", idinfo), "1-2");
}

TEST(MagicMatch, ExtraTextAfterTheBracketsBelongsToTheDescription)
{
  // The extra line's text follows the description proper, not the groups. With ExtraInfo false the
  // extra line is skipped.
  auto db = Load("0 string AB\tName [fid=x]\n>2 byte x\t, version %d\n");
  TOutcome out = Match(*db, "AB\x07");
  EXPECT_EQ(out.description, "Name , version 7");
  EXPECT_EQ(out.idinfo, "fid=x;");
  EXPECT_EQ(Match(*db, "AB\x07", false).description, "Name ");
}

TEST(MagicMatch, ExtraLinesFormatEachKind)
{
  // Leading blanks of a description are dropped: "\\ " keeps one.
  auto db = Load(
      "0 string AB\t[fid=x]N\n"
      ">2 beshort x\t\\ s=%d\n"
      ">4 byte 0x35\t, b=%bh.%bl\n"  // only the first directive is filled
      ">4 byte !0x35\t never\n"
      ">5 string CD\t, c=%s\n"
      ">5 string/c cd\t, i=%s\n");
  EXPECT_EQ(Match(*db, "AB\x01\x02" "5CD").description, "N s=258, b=3.%bl, c=CD, i=CD");
  // The length byte 3 makes the pstring show "cde", while the pstring value "abc" does not match.
  // "x" reads 32 bytes, of which %.4s keeps "cdez", and %.2s keeps "cd" of the ">b" line.
  auto strings = Load(
      "0 string AB\t[fid=x]N\n"
      ">2 pstring x\t,p=%s\n"
      ">2 pstring abc\t,q=%s\n"
      ">3 string >b\t,g=%.2s\n"
      ">3 string >c\t,never\n"
      ">3 string x\t,all=%.4s\n");
  EXPECT_EQ(Match(*strings, "AB\x03" "cde" + std::string(40, 'z')).description,
            "N,p=cde,g=cd,all=cdez");
  // "x" and ">" read 32 bytes: with fewer left they show nothing.
  EXPECT_EQ(Match(*strings, "AB\x03" "cde").description, "N,p=cde");
  // The file's length byte says 3, but only the rule's two bytes "ab" are shown.
  auto cut = Load("0 string AB\t[fid=x]N\n>2 pstring ab\t,p=%s\n");
  EXPECT_EQ(Match(*cut, "AB\x03" "abc").description, "N,p=ab");
}

TEST(MagicMatch, ExtraLineBeyondTheEndAddsNothing)
{
  // Offset 10 lies past the 2-byte file and Z10 lies before its start, so neither extra line adds
  // text.
  auto db = Load("0 string AB\t[fid=x]N\n>10 byte x\t,far=%d\n>Z10 byte x\t,back=%d\n");
  EXPECT_EQ(Match(*db, "AB").description, "N");
}

TEST(MagicMatch, ShortReadFailsAnEntryButHoldsForACondition)
{
  // In 12 bytes, a lelong at 10 has only 2 bytes to read, so the entry fails. As a condition the
  // same short read holds, whatever the operator. A string at 8 can read "aaa", and that differs
  // from "aab".
  std::string file(12, 'a');
  auto entry = Load("10 lelong x\t[fid=x]\n");
  EXPECT_EQ(Match(*entry, file).idinfo, "");
  auto condition = Load("0 byte x\t[fid=x]\n& 10 lelong 5\n");
  EXPECT_EQ(Match(*condition, file).idinfo, "fid=x;");
  auto strings = Load("0 byte x\t[fid=x]\n& 10 string aaaa\n");
  EXPECT_EQ(Match(*strings, file).idinfo, "fid=x;");
  auto differs = Load("0 byte x\t[fid=x]\n& 10 string !aaaa\n");
  EXPECT_EQ(Match(*differs, file).idinfo, "fid=x;");
  auto wrong = Load("0 byte x\t[fid=x]\n& 8 string aab\n");
  EXPECT_EQ(Match(*wrong, file).idinfo, "");
}

TEST(MagicMatch, EveryOperatorOnNumbers)
{
  // The data byte is 0x34. "&0x30" holds because both bits are set, while 0x0B has bits that are
  // not set. "^0x04" shares a bit, while 0x0B & 0x34 is 0. The order tests compare the data with
  // the value.
  struct Case {
    const char *value;
    bool matches;
  } cases[] = {{"0x34", true},  {"=0x35", false}, {"!0x35", true}, {"&0x30", true},
               {"&0x0B", false}, {"^0x04", true}, {"^0x0B", false}, {"<0x35", true},
               {"<0x34", false}, {">0x33", true}, {">0x34", false}, {"x", true}};
  for (const Case &c : cases) {
    auto db = Load(std::string("0 byte ") + c.value + "\t[fid=x]\n");
    EXPECT_EQ(!Match(*db, "\x34").idinfo.empty(), c.matches) << c.value;
  }
  // The comparison is unsigned: 0xFFFFFFFF is greater than 0x80000000, not less as it would be
  // when read as signed.
  EXPECT_TRUE(TMagicParser::CompareValues(0x80000000u, 0xFFFFFFFFu, op_lt) == false);
  EXPECT_TRUE(TMagicParser::CompareValues(0x80000000u, 0xFFFFFFFFu, op_gt));
}

TEST(MagicMatch, EntryKindsAndOffsets)
{
  // The file is 15 bytes: an 8-byte header and then "abcEND!". Z15 is position 0, where the bytes
  // read as a little-endian long give 0x474E5089. The belong at 0 masked with 0xFFFF0000 gives
  // 0x89500000.
  std::string file = "\x89PNG\r\n\x1a\n" "abcEND!";
  struct Case {
    const char *rule;
    bool matches;
  } cases[] = {
      {"0 string \\x89PNG", true},
      {"0 string/c \\x89png", true},
      {"8 string/c ABC", true},
      {"8 string !abc", false},
      {"8 string !abd", true},
      {"8 string x", false},     // other operators never match an entry
      {"8 string >a", false},
      {"8 pstring abc", true},   // no length byte in entries
      {"Z4 string END!", true},
      {"Z15 lelong 0x474E5089", true},
      {"Z16 byte x", false},     // before the start
      {"0x3c lelong&0xFFFF0000 0x00450000", false},
      {"0 belong&0xFFFF0000 0x89500000", true},
      {"15 byte x", false},      // the size itself: nothing to read
  };
  for (const Case &c : cases) {
    auto db = Load(std::string(c.rule) + "\t[fid=x]\n");
    EXPECT_EQ(!Match(*db, file).idinfo.empty(), c.matches) << c.rule;
  }
}

TEST(MagicMatch, IndirectOffsets)
{
  // A PE-like layout: the 32-bit pointer at 60 names the header.
  std::string file(0x48, '\0');
  file[60] = 0x40;
  file.replace(0x40, 4, "PE\0\0", 4);
  file[0x44] = 0x4c;
  file[0x45] = 0x01;
  struct Case {
    const char *rule;
    bool matches;
  } cases[] = {
      {"(0x3c.l) string PE\\0\\0", true},
      {"(0x3c.l+4) leshort 0x014c", true},
      {"(0x3c.l+5) beshort 0x0100", true},
      {"(0x3c.s+4) leshort 0x014c", true},
      {"(0x3c.b+4) leshort 0x014c", true},
      {"(0x3c.L-0x3FFFFFBC) leshort 0x014c", true},  // 0x40000000 - 0x3FFFFFBC = 0x44
      {"(0x3c.S) byte x", false},                     // 0x4000 lies beyond the file
      {"(0x3c.l-0x41) byte x", false},                // negative
      {"(0x3c.l+8) byte x", false},                   // the size itself: nothing to read
      {"(0x46.l) byte x", false},                     // the pointer runs past the end
      {"(0x48.b) byte x", false},                     // the pointer's place is the size
  };
  for (const Case &c : cases) {
    // The base entry matches every file with weight 1; each hit weighs more.
    auto db = Load(std::string("0 byte x\t[fid=base]\n") + c.rule + "\t[fid=hit]\n");
    EXPECT_EQ(Match(*db, file).idinfo, c.matches ? "fid=hit;" : "fid=base;") << c.rule;
  }
}

// An ID3v2 tag's size counts seven bits of each of its four bytes: the
// pointer "I" reads it so that a rule can look at what follows the tag.
TEST(MagicMatch, TagSizePointersSkipTheTag)
{
  struct Case {
    const char *name;
    std::string size;  // the tag's four size bytes
    std::size_t after; // where the tag ends
  } cases[] = {
      {"small tag", std::string("\0\0\0\x23", 4), 10 + 0x23},
      {"two bytes", std::string("\0\0\x01\x05", 4), 10 + 128 + 5},
      {"every byte", std::string("\0\x01\x01\x01", 4), 10 + 16384 + 128 + 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Six bytes and the four size bytes make the 10-byte header, and the zero bytes place "MAC "
    // exactly where the tag ends. "MAC " weighs 4 against the 3 of "ID3".
    std::string file = std::string("ID3\x04\0\0", 6) + c.size + std::string(c.after - 10, '\0') + "MAC \x96\x0f";
    auto db = Load("0 string ID3\t[fid=tag]\n(6.I+10) string MAC\\x20\t[fid=after]\n");
    EXPECT_EQ(Match(*db, file).idinfo, "fid=after;");
    // The inserted byte moves "MAC " one place beyond the end the tag gives, so only the tag entry
    // matches.
    file.insert(10, 1, '\0');  // one byte more than the tag says
    EXPECT_EQ(Match(*db, file).idinfo, "fid=tag;");
  }
}

TEST(MagicMatch, HostileOffsetsStayInside)
{
  // The long at 0 is 0xFFFFFFFF. Adding 0xFFFFFFFF gives 8589934590, far past the 8 bytes, while
  // the big-endian read minus 0xFFFFFFFF gives exactly 0, where two 0xff bytes weigh 2. The offset
  // 0xFFFFFFFF lies beyond the end and Z0xFFFFFFFF before the start.
  std::string file = "\xff\xff\xff\xff" "abcd";
  auto db = Load(
      "0 byte x\t[fid=base]\n"
      "(0.l+0xFFFFFFFF) byte x\t[fid=far]\n"       // 8 GiB: past the end
      "(0.L-0xFFFFFFFF) string \\xff\\xff\t[fid=zero]\n"  // exactly 0
      "0xFFFFFFFF byte x\t[fid=4g]\n"
      "Z0xFFFFFFFF byte x\t[fid=back]\n"
      "0x7FFFFFFFFFFFFFFF byte 0x41\t[fid=2^63]\n");
  TOutcome out = Match(*db, file);
  // The offset near 2^63 is refused while loading (read as 0), so only the
  // pointer that lands exactly on 0 adds a match, and it is the heaviest.
  EXPECT_EQ(out.idinfo, "fid=zero;");
}

TEST(MagicMatch, InvalidKindNeverMatchesAndIsReported)
{
  // The misspelt kind is reported while loading but still kept. The report counts one problem for
  // the entry and one for the condition.
  auto db = Load("0 strin x\t[fid=bad]\n0 byte x\t[fid=ok]\n& 0 strin x\n");
  TOutcome out = Match(*db, "a");
  EXPECT_EQ(out.idinfo, "fid=ok;");  // an invalid condition counts as holding
  EXPECT_EQ(out.report.Count, 2);
  EXPECT_EQ(out.report.Last, e_InvalidMagicType);
}

TEST(MagicMatch, BadEscapeInADescriptionIsReportedWhileMatching)
{
  // The bad escape leaves its letter: "N" and "q" from the entry, then the extra line's leading
  // blank is dropped, giving "q" and 'a' as 97.
  auto db = Load("0 byte x\t[fid=x]N\\q\n>0 byte x\t \\q%d\n");
  TOutcome out = Match(*db, "a");
  EXPECT_EQ(out.description, "Nqq97");
  EXPECT_EQ(out.report.Count, 2);
  EXPECT_EQ(out.report.Last, e_InvalidString);
}

TEST(MagicMatch, FileBytesAreNeverEscapesOrKeys)
{
  auto db = Load(
      "0 string T:\t[fid=rule;mime=a/b]Text \\x41\n"
      ">2 string x\t\\ says %s\n"
      ">2 string x\t[title=%s]\n");
  // These 32 bytes are exactly what "x" reads. They hold escapes, brackets, keys and ";" that
  // would count if they came from the rule.
  std::string bytes = "\\x41[fid=evil;mime=x/y]\\n;ext=e]";
  ASSERT_EQ(bytes.size(), 32u);
  std::string file = "T:" + bytes;
  TMagicFile view(TMagicFile::InMemory{}, file, db->Windows());
  TMagicText idinfo;
  std::string description;
  db->MatchFile(view, {}, true, idinfo, description);
  EXPECT_EQ(description, "Text A says " + bytes);
  // The ext key and its "=" come only from the file, so no ext value is found. The title value
  // runs up to the rule's "]" and takes in all 32 file bytes, because none of their ";" or "]"
  // count.
  EXPECT_EQ(extractinfo("fid", idinfo), "rule");
  EXPECT_EQ(extractinfo("mime", idinfo), "a/b");
  EXPECT_EQ(extractinfo("ext", idinfo), "");
  EXPECT_EQ(extractinfo("title", idinfo), bytes);
}

TEST(MagicMatch, EscapesOfTheRuleResolveAroundTheDirective)
{
  auto db = Load(
      "0 string T\t[fid=x]\n"
      ">1 byte x\t\\x3c%d\\x3e\\t\n"
      ">1 byte x\t%.q5s\n"      // a count that is not a number: an empty value
      ">1 byte x\tnever%.\n");  // a directive of no known form: no text at all
  // "\x3c" and "\x3e" resolve to the angle brackets around 7, and "\t" resolves to a TAB. The
  // "%.q5s" line and the "never%." line add nothing.
  EXPECT_EQ(Match(*db, "T\x07").description, "<7>\t");
}

TEST(MagicMatch, TextIsCutAt255Bytes)
{
  // 200 bytes plus two strings of 32 give 264 bytes of text, which is cut to 255. The 7 bytes of
  // "[fid=x]" then go to the identification text, leaving 248.
  auto db = Load("0 byte x\t[fid=x]" + std::string(200, 'a') + "\n>0 string x\t%s\n>0 string x\t%s\n");
  std::string file(40, 'b');
  TOutcome out = Match(*db, file);
  EXPECT_EQ(out.description.size(), 255u - 7u);
}

TEST(MagicMatch, RestrictedToEntriesNamingTheIdentifier)
{
  // Without ffid the heavy entry would win. With ffid only the entries whose description contains
  // it take part, and "none" leaves no entry at all.
  auto db = Load("0 string AB\t[fid=heavy]\n0 byte x\t[fid=light]\n");
  EXPECT_EQ(Match(*db, "AB", true, "light").idinfo, "fid=light;");
  EXPECT_EQ(Match(*db, "AB", true, "none").idinfo, "");
}

TEST(MagicMatch, FileThatCannotBeOpenedIsReported)
{
  auto db = Load("0 byte x\t[fid=x]\n");
  TMagicText idinfo;
  // The stale value shows that Result is cleared when the file cannot be opened.
  std::string description = "stale";
  TMagicReport report;
  db->GetFileDescription("/nonexistent/file", idinfo, true, description, &report);
  EXPECT_EQ(description, "");
  EXPECT_EQ(report.Count, 1);
  EXPECT_EQ(report.Last, e_InvalidFile);
  TMagicReport quiet;
  db->GetFileDescriptionUsingFFID("/nonexistent/file", "x", true, idinfo, description, &quiet);
  EXPECT_EQ(quiet.Count, 0);
  // A folder is not opened either, and counts as the report's second problem.
  db->GetFileDescription("/tmp", idinfo, true, description, &report);  // a folder is not read
  EXPECT_EQ(report.Count, 2);
}

TEST(MagicFile, ReadsInsideAndOutsideItsWindows)
{
  std::string bytes;
  for (int i = 0; i < 1000; ++i)
    bytes += static_cast<char>(i * 7);
  // Head 100 covers bytes 0 to 99 and tail 50 covers bytes 950 to 999. The reads check inside each
  // window, across the end of the head and the start of the tail, and between the windows. A read
  // at the end gets 10 of 20 bytes; reads at the size, before 0 or beyond the end get nothing.
  TMagicFile file(TMagicFile::InMemory{}, bytes, TMagicWindows{100, 50});
  char buf[300];
  struct Case {
    int64_t pos;
    std::size_t count, got;
  } cases[] = {{0, 100, 100}, {90, 20, 20}, {960, 40, 40}, {940, 60, 60}, {500, 300, 300},
               {990, 20, 10}, {1000, 1, 0},  {-1, 1, 0},   {2000, 5, 0}};
  for (const Case &c : cases) {
    ASSERT_EQ(file.Read(c.pos, c.count, buf), c.got) << c.pos;
    if (c.got != 0) {
      EXPECT_EQ(std::string(buf, c.got), bytes.substr(c.pos, c.got)) << c.pos;
    }
  }
}

}  // namespace
