/*
 * Tests of TStringSearch and CreateTranslationTable. Each case builds a searcher and runs it over
 * an exactly sized copy of the text, then compares the offset found, the jump and shift tables
 * that Prepare builds, or the translation table. Rows without ignorecase take the memmem path of
 * Search, so only the ignore-case rows walk the jump table.
 */
#include "filestreams/strsrch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qiv {
namespace {

using namespace std::string_literals;

// Offset of the first match of pattern in text, -1 for none. The text is
// copied into a buffer of exactly its size, so a read past it is caught.
long Find(const std::string &pattern, const std::string &text, const char *charset = "ASCII",
          bool ignorecase = false)
{
  std::vector<char> buffer(text.begin(), text.end());
  TStringSearch s;
  // Prepare keeps a pointer to the pattern's bytes, which is fine here because the referenced
  // string outlives the Search call below.
  s.Prepare(pattern, charset, ignorecase);
  const char *hit = s.Search(std::string_view(buffer.data(), buffer.size()));
  return hit ? static_cast<long>(hit - buffer.data()) : -1;
}

TEST(StringSearch, FindsTheFirstMatch)
{
  struct Case {
    const char *name;
    std::string pattern, text;
    const char *charset;
    bool ignorecase;
    long offset;
  };
  // Trace of the lower-case pattern row: "ogg" translates to "OGG", with jumps O=2 and G=0 and
  // shift 1. In "xxOGGs" the search starts at pos 2 ('O'), jumps 2 to pos 4 ('G', jump 0), and
  // MatchesAt compares text[2..4] with the pattern, giving 2.
  const Case cases[] = {
      {"inside", "abc", "xxabcxx", "ASCII", false, 2},
      {"absent", "abd", "xxabcxx", "ASCII", false, -1},
      {"at the start", "abc", "abcxx", "ASCII", false, 0},
      {"at the end", "abc", "xxabc", "ASCII", false, 2},
      {"whole text", "abc", "abc", "ASCII", false, 0},
      {"text shorter than the pattern", "abcd", "abc", "ASCII", false, -1},
      {"first of two", "ab", "xabyab", "ASCII", false, 1},
      {"one byte", "e", "abcde", "ASCII", false, 4},
      {"repeated last byte", "aab", "aaab", "ASCII", false, 1},
      {"overlapping", "abab", "abaabab", "ASCII", false, 3},
      {"after a near miss", "xyzzy", "xyzzxyzzy", "ASCII", false, 4},
      {"pattern with a zero byte", "OggS\0"s, "..OggS\1OggS\0.."s, "ASCII", false, 7},
      {"case differs", "OGG", "xxoggs", "ASCII", false, -1},
      {"ignore case", "OGG", "xxoggs", "ASCII", true, 2},
      {"ignore case, lower-case pattern", "ogg", "xxOGGs", "ASCII", true, 2},
      {"Latin-1 upper case", "\xE9", "caf\xC9", "ISO-8859-1", true, 3},
      {"Latin-1 only for ISO-8859-1", "\xE9", "caf\xC9", "ASCII", true, -1},
      {"empty pattern", "", "abc", "ASCII", false, -1},
      {"empty text", "abc", "", "ASCII", false, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Find(c.pattern, c.text, c.charset, c.ignorecase), c.offset);
  }
}

TEST(StringSearch, Tables)
{
  TStringSearch s;
  s.Prepare("abc", "ASCII", false);
  EXPECT_EQ(s.FPatternLen, 3u);
  EXPECT_EQ(s.FJumpTable['c'], 0);
  EXPECT_EQ(s.FJumpTable['b'], 1);
  EXPECT_EQ(s.FJumpTable['a'], 2);
  EXPECT_EQ(s.FJumpTable['x'], 3);

  struct Case {
    const char *pattern;
    int32_t shift;
  };
  // The shift is the distance from the last byte back to its previous occurrence, else len - 1,
  // but at least 1. So "abca" finds 'a' at 0 (3), "abcb" finds 'b' at 1 (2), "abc" has none (2),
  // and "a" gives 0, raised to 1.
  const Case cases[] = {{"a", 1}, {"aa", 1}, {"abc", 2}, {"abcb", 2}, {"abca", 3}, {"bab", 2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pattern);
    s.Prepare(c.pattern, "ASCII", false);
    EXPECT_EQ(s.FShift_1, c.shift);
  }
}

TEST(StringSearch, PatternOf256Bytes)
{
  std::string pattern;
  for (int i = 0; i < 256; ++i)
    pattern += static_cast<char>(i < 128 ? 'a' + i % 26 : 'A' + i % 26);
  const std::string text = std::string(300, '.') + pattern + std::string(10, '.');
  EXPECT_EQ(Find(pattern, text), 300);
  // Cutting 11 bytes removes the 10 trailing dots and the pattern's last byte, so nothing matches.
  EXPECT_EQ(Find(pattern, text.substr(0, text.size() - 11)), -1);

  TStringSearch s;
  s.Prepare(pattern, "ASCII", false);
  // A byte outside the pattern lets the text advance by the whole pattern.
  EXPECT_EQ(s.FJumpTable['.'], 256);

  // One byte longer: not prepared, found nowhere.
  EXPECT_EQ(Find(pattern + "z", text + "z"), -1);
}

TEST(StringSearch, TranslationTable)
{
  TTranslationTable t{};
  CreateTranslationTable(t, "ISO-8859-1", false);
  // Without ignorecase the table is the identity, even for ISO-8859-1.
  for (int i = 0; i < 256; ++i)
    EXPECT_EQ(t[i], i);

  CreateTranslationTable(t, "ISO-8859-1", true);
  EXPECT_EQ(t['a'], 'A');
  EXPECT_EQ(t['z'], 'Z');
  EXPECT_EQ(t['A'], 'A');
  EXPECT_EQ(t['{'], '{');
  EXPECT_EQ(t[0xE9], 0xC9);
  EXPECT_EQ(t[0xC9], 0xC9);
  // Upper case outside Latin-1 (Y with diaeresis, micro sign) keeps the byte.
  EXPECT_EQ(t[0xFF], 0xFF);
  EXPECT_EQ(t[0xB5], 0xB5);

  CreateTranslationTable(t, "ASCII", true);
  EXPECT_EQ(t['q'], 'Q');
  // With any charset other than ISO-8859-1, only "a" to "z" change.
  EXPECT_EQ(t[0xE9], 0xE9);
}

}  // namespace
}  // namespace qiv
