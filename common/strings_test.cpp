/*
 * Tests the string routines: nil read as empty, copying and appending, searching, comparisons by
 * sign and heap copies.
 */
#include "common/strings.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace qiv;

// The comparisons promise only a sign, so the results are reduced to -1, 0 or 1.
int sign(int v) { return (v > 0) - (v < 0); }

TEST(Strings, NilReadsAsEmpty)
{
  EXPECT_EQ(StrLen(nullptr), 0u);
  EXPECT_EQ(StrPas(nullptr), "");
  EXPECT_EQ(StrEnd(static_cast<const char *>(nullptr)), nullptr);
  EXPECT_EQ(StrComp(nullptr, ""), 0);
  EXPECT_LT(StrComp(nullptr, "a"), 0);
  EXPECT_EQ(StrPos(static_cast<const char *>(nullptr), "a"), nullptr);
  EXPECT_EQ(StrScan(static_cast<const char *>(nullptr), 'a'), nullptr);

  // Filling buf beforehand shows that a nil copy still writes the terminator.
  char buf[8] = "xxxxxxx";
  EXPECT_EQ(StrCopy(buf, nullptr), buf);
  EXPECT_STREQ(buf, "");
  StrCat(buf, nullptr);
  EXPECT_STREQ(buf, "");
}

TEST(Strings, CopyAndAppend)
{
  char buf[32];
  const char *text = "hello";
  EXPECT_EQ(StrLen(text), 5u);
  EXPECT_EQ(StrEnd(text), text + 5);
  EXPECT_EQ(StrPas(text), "hello");

  EXPECT_STREQ(StrCopy(buf, "abc"), "abc");
  EXPECT_STREQ(StrCat(buf, "def"), "abcdef");
  EXPECT_STREQ(StrLCopy(buf, "abcdef", 3), "abc");
  EXPECT_STREQ(StrLCopy(buf, "ab", 10), "ab");
  // A MaxLen of 0 copies nothing and leaves an empty string.
  EXPECT_STREQ(StrLCopy(buf, "ab", 0), "");

  // StrPCopy copies every byte of the ordinary string, embedded zeros included.
  std::string withZero("a\0b", 3);
  StrPCopy(buf, withZero);
  // Comparing four bytes checks the embedded zero and the terminator added after it.
  EXPECT_EQ(std::memcmp(buf, "a\0b\0", 4), 0);
}

TEST(Strings, Search)
{
  char text[] = "abcabc";
  EXPECT_EQ(StrPos(text, "ca"), text + 2);
  EXPECT_EQ(StrPos(text, "cb"), nullptr);
  EXPECT_EQ(StrPos(text, ""), text);
  EXPECT_EQ(StrScan(text, 'c'), text + 2);
  EXPECT_EQ(StrScan(text, 'z'), nullptr);
  // Searching for '\0' finds the terminator at offset 6.
  EXPECT_EQ(StrScan(text, '\0'), text + 6);
}

TEST(Strings, Comparisons)
{
  struct Case {
    const char *a, *b;
    std::size_t maxLen;  // for StrLComp
    int comp, icomp, lcomp;  // signs
  };
  // "abc" and "ABC" differ only without folding; "Z" (90) is below "_" (95); "a" (97) is above "_"
  // until folding turns it into 'A' (65), which shows that folding goes to upper case.
  const Case cases[] = {
      {"abc", "abd", 2, -1, -1, 0},
      {"ab", "abc", 3, -1, -1, -1},
      {"abc", "abc", 10, 0, 0, 0},
      {"abc", "ABC", 3, 1, 0, 1},
      {"x", "y", 0, -1, -1, 0},
      {"\xff", "a", 1, 1, 1, 1},   // bytes compare unsigned
      {"Z", "_", 1, -1, -1, -1},   // case folding is to upper case
      {"a", "_", 1, 1, -1, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(sign(StrComp(c.a, c.b)), c.comp);
    EXPECT_EQ(sign(StrIComp(c.a, c.b)), c.icomp);
    EXPECT_EQ(sign(StrLComp(c.a, c.b, c.maxLen)), c.lcomp);
  }
  // Here the exact value is checked: 'a' - 'c' is -2.
  EXPECT_EQ(StrComp("a", "c"), 'a' - 'c');
}

TEST(Strings, HeapCopies)
{
  EXPECT_EQ(StrNew(nullptr), nullptr);
  // An empty string gives a null copy, the same as nil.
  EXPECT_EQ(StrNew(""), nullptr);
  HeapStr p = StrNew("text");
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p.get(), "text");
  StrDispose(p);
  EXPECT_EQ(p, nullptr);
  StrDispose(p);  // nil is allowed
  EXPECT_EQ(p, nullptr);
}

}  // namespace
