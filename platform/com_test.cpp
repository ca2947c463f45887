/*
 * Unit tests for com.h: GUID text in both directions, result-code signs, the clamped reference
 * count, global blocks freed through a storage medium, case-insensitive clipboard format
 * registration, and UTF-8/UTF-16 conversion for text and for file names with arbitrary bytes. The
 * clipboard table is process-wide, so these tests register names that no other test uses.
 */
#include "platform/com.h"

#include <gtest/gtest.h>

namespace qiv::platform {
namespace {

TEST(Guid, RegistryFormRoundTrips)
{
  // The input mixes digit cases to show that parsing accepts both while GUIDToString writes upper
  // case.
  const GUID g = MakeGUID("{f68a81aa-B338-4d30-A9F4-46E57E616347}");
  EXPECT_EQ(g.Data1, 0xF68A81AAu);
  EXPECT_EQ(g.Data2, 0xB338);
  EXPECT_EQ(g.Data3, 0x4D30);
  EXPECT_EQ(g.Data4[0], 0xA9);
  EXPECT_EQ(g.Data4[7], 0x47);
  EXPECT_EQ(GUIDToString(g), "{F68A81AA-B338-4D30-A9F4-46E57E616347}");
  EXPECT_EQ(MakeGUID(GUIDToString(g)), g);
}

TEST(Guid, MalformedTextLeavesTheGuidAlone)
{
  // In order: empty, no braces, one digit short, one digit long, a wrong separator, a non-hex
  // digit, and a space that keeps the length right but fails the digit check.
  const char *bad[] = {
      "", "F68A81AA-B338-4D30-A9F4-46E57E616347", "{F68A81AA-B338-4D30-A9F4-46E57E61634}",
      "{F68A81AA-B338-4D30-A9F4-46E57E6163477}", "{F68A81AA+B338-4D30-A9F4-46E57E616347}",
      "{F68A81AG-B338-4D30-A9F4-46E57E616347}", "{F68A81AA-B338-4D30-A9F4-46E57E61634 }",
  };
  for (const char *text : bad) {
    // The GUID starts as a known value so the test can show that a failed parse leaves it
    // unchanged.
    GUID g = IID_IUnknown;
    EXPECT_FALSE(GUIDFromString(text, g)) << text;
    EXPECT_EQ(g, IID_IUnknown);
  }
}

TEST(ResultCodes, SuccessAndFailure)
{
  EXPECT_TRUE(SUCCEEDED(S_OK));
  EXPECT_TRUE(SUCCEEDED(S_FALSE));
  EXPECT_TRUE(SUCCEEDED(DRAGDROP_S_DROP));
  EXPECT_TRUE(FAILED(E_FAIL));
  EXPECT_TRUE(FAILED(E_OUTOFMEMORY));
  EXPECT_EQ(static_cast<uint32_t>(E_INVALIDARG), 0x80070057u);
}

TEST(RefCount, CountsAndNeverWrapsBelowZero)
{
  RefCount count(1);
  EXPECT_EQ(count.Increment(), 2u);
  EXPECT_EQ(count.Decrement(), 1u);
  EXPECT_EQ(count.Decrement(), 0u);
  // The third Decrement finds the count already at 0 and returns 0 rather than wrapping round.
  EXPECT_EQ(count.Decrement(), 0u);
  EXPECT_EQ(count.Value(), 0u);
}

TEST(GlobalMemory, BlocksAreZeroFilledAndFreedWithTheMedium)
{
  HGLOBAL block = GlobalAlloc(GHND, 10);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalSize(block), 10u);
  for (std::size_t i = 0; i < 10; ++i)
    EXPECT_EQ(GlobalLock(block)[i], 0);
  GlobalUnlock(block);
  STGMEDIUM medium{TYMED_HGLOBAL, block, nullptr};
  // The block must go through GlobalFree here, since the medium has no release object.
  ReleaseStgMedium(medium);  // the leak checker sees the block go
  EXPECT_EQ(medium.hGlobal, nullptr);
  EXPECT_EQ(medium.tymed, TYMED_NULL);
  // SIZE_MAX cannot be allocated; the exception is caught inside GlobalAlloc, which returns
  // nullptr.
  EXPECT_EQ(GlobalAlloc(GHND, SIZE_MAX), nullptr);
  EXPECT_EQ(GlobalFree(nullptr), nullptr);
  EXPECT_EQ(GlobalSize(nullptr), 0u);
}

TEST(ClipboardFormats, OneCodePerNameWhateverTheCase)
{
  const CLIPFORMAT a = RegisterClipboardFormat("Qiv Test Format");
  EXPECT_GE(a, 0xC000);
  EXPECT_EQ(RegisterClipboardFormat("QIV TEST FORMAT"), a);
  const CLIPFORMAT b = RegisterClipboardFormat("Qiv Test Format 2");
  EXPECT_NE(b, a);
  // The stored name keeps its first spelling, not the upper-case one registered second.
  EXPECT_EQ(GetClipboardFormatName(a), "Qiv Test Format");
  // CF_HDROP is below 0xC000, so no registered name belongs to it.
  EXPECT_EQ(GetClipboardFormatName(CF_HDROP), "");
  EXPECT_EQ(RegisterClipboardFormat(""), 0);
}

TEST(Text, Utf8AndUtf16)
{
  struct Case {
    std::string utf8;
    std::u16string utf16;
  };
  const Case cases[] = {
      {"", u""},
      {"plain.txt", u"plain.txt"},
      {"Größe €", u"Größe €"},
      {"\xF0\x9F\x8E\xB5 note", u"\U0001F3B5 note"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(WideFromUtf8(c.utf8), c.utf16) << c.utf8;
    EXPECT_EQ(Utf8FromWide(c.utf16), c.utf8) << c.utf8;
  }
  // Malformed input is replaced, never dropped or read past.
  EXPECT_EQ(WideFromUtf8("a\xC3"), u"a\uFFFD");
  // C0 starts no sequence and AF is a bare continuation byte, so each gets its own replacement.
  EXPECT_EQ(WideFromUtf8("\xC0\xAF"), u"\uFFFD\uFFFD");      // overlong
  // This is the three-byte form of U+D800; the lead fails the surrogate check and the two
  // continuation bytes fail on their own.
  EXPECT_EQ(WideFromUtf8("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");  // surrogate
  EXPECT_EQ(Utf8FromWide(std::u16string(1, char16_t(0xD800)) + u"x"), "\xEF\xBF\xBDx");
}

// A file name goes to an extension and back byte for byte, whatever it
// holds: UTF-8 as its characters, any other byte as a surrogate of its own.
TEST(Text, FileNamesRoundTripWhateverTheirBytes)
{
  struct Case {
    std::string name;
    std::u16string wide;
  };
  const Case cases[] = {
      {"Größe \xF0\x9F\x8E\xB5.jpg", u"Größe \U0001F3B5.jpg"},
      {"bad\xFF\xFEname.jpg", u"bad\xDCFF\xDCFEname.jpg"},
      {"cut\xC3", u"cut\xDCC3"},
      {"\xC0\xAF", u"\xDCC0\xDCAF"},                  // overlong
      {"\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},          // a surrogate's own encoding
      {"\xF0\x9F\x8E\xB5\x80", u"\U0001F3B5\xDC80"},  // a stray byte after a pair
  };
  std::string back;
  for (const Case &c : cases) {
    EXPECT_EQ(WideFromFileName(c.name), c.wide) << c.name;
    FileNameFromWide(c.wide, back);
    EXPECT_EQ(back, c.name);
  }
  std::string every;
  for (int b = 0; b < 256; ++b)
    every += static_cast<char>(b);
  // Every byte value, whether on its own or forming part of sequences with its neighbours, comes
  // back unchanged.
  FileNameFromWide(WideFromFileName(every), back);
  EXPECT_EQ(back, every);
  // A lone surrogate that carries no byte is no name's: U+FFFD, as for text.
  FileNameFromWide(std::u16string(1, char16_t(0xD800)) + u"x\xDC7F", back);
  // U+DC7F lies below U+DC80, so it carries no byte and becomes U+FFFD like the lone high
  // surrogate.
  EXPECT_EQ(back, "\xEF\xBF\xBDx\xEF\xBF\xBD");
}

}  // namespace
}  // namespace qiv::platform
