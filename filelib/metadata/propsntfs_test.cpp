/*
 * Tests the summary-information store in two layers: the stream codec (decode, encode, finding the
 * set, reading text) on bytes built in memory, and the driver (open, readinfo, getmetadata, set
 * calls, close) on the extended attribute of a file in a fresh temporary folder. The helpers below
 * build little-endian stream bytes by hand, so each expected byte is known. The concurrency tests
 * drive close either from two processes or through SetFileRewriteStepHook. Each of those tests
 * resets the hook to nullptr, so it does not fire in later cases.
 */
#include "filelib/metadata/propsntfs.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "filelib/filebase.h"
#include "testsupport/fixture_folder.h"
#include "testsupport/processes.h"
#include "testsupport/tools.h"
#include "platform/xattr.h"

namespace qiv {
namespace {

using namespace propsntfs;

// Little-endian, low byte first: U16(s, 0xFFFE) appends FE FF, the bytes a property-set stream
// must begin with.
void U16(std::string &s, uint16_t v)
{
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}

// Least significant byte first: U32(s, 48) appends 30 00 00 00.
void U32(std::string &s, uint32_t v)
{
  for (int i = 0; i < 4; ++i)
    s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Zero bytes up to the next multiple of four: a size of 13 gets 3, and a size of 12 gets none,
// because the outer % 4 turns 4 into 0.
void Pad(std::string &s)
{
  s.append((4 - s.size() % 4) % 4, '\0');
}

// An 8-bit string value: type word, two zero bytes, a count that includes the terminating NUL, the
// bytes, the NUL, then padding. For "abc" that is 4 + 4 + 3 + 1 = 12 bytes with no padding;
// "Caf\xE9" makes 13, padded to 16.
std::string Lpstr(const std::string &bytes)
{
  std::string v;
  U16(v, VT_LPSTR);
  U16(v, 0);
  U32(v, static_cast<uint32_t>(bytes.size() + 1));
  v += bytes;
  v += '\0';
  Pad(v);
  return v;
}

std::string Lpwstr(const std::u16string &chars)
{
  std::string v;
  U16(v, VT_LPWSTR);
  U16(v, 0);
  U32(v, static_cast<uint32_t>(chars.size() + 1));
  for (char16_t c : chars)
    U16(v, c);
  U16(v, 0);
  Pad(v);
  return v;
}

// The two trailing zero bytes keep the value at 8 bytes, a multiple of four. The cast stores a
// negative number in two's complement: I2(-535) holds 65001.
std::string I2(int16_t n)
{
  std::string v;
  U16(v, VT_I2);
  U16(v, 0);
  U16(v, static_cast<uint16_t>(n));
  U16(v, 0);
  return v;
}

// A fixed 12-byte value that is not text; tests only check that it comes back byte for byte and
// reads as no text.
std::string Filetime()
{
  std::string v;
  U16(v, 64);
  U16(v, 0);
  v += std::string("\x00\x80\x3e\xd5\xde\xb1\x9d\x01", 8);
  return v;
}

// A summary-information stream laid out as a writer of this format lays it
// out: header, one set, the property table, then the values in table order.
std::string SummaryStream(const std::vector<TStoredProperty> &props)
{
  // The first word is the set's size, still unknown here; it is patched in once all values are
  // appended.
  std::string set;
  U32(set, 0);
  U32(set, static_cast<uint32_t>(props.size()));
  // Offsets count from the start of the set: 8 bytes of size and count, then 8 per table entry.
  // With two properties, the first value sits at 24.
  uint32_t offset = 8 + 8 * static_cast<uint32_t>(props.size());
  for (const auto &p : props) {
    U32(set, p.id);
    U32(set, offset);
    // Each value starts where the previous one ends, so values must already be padded to four
    // bytes, as the helpers above make them.
    offset += static_cast<uint32_t>(p.value.size());
  }
  for (const auto &p : props)
    set += p.value;
  for (int i = 0; i < 4; ++i)
    set[i] = static_cast<char>((set.size() >> (8 * i)) & 0xFF);
  std::string s;
  // The header is 2 + 2 + 4 + 16 + 4 + 16 + 4 = 48 bytes, which is why the single set's offset
  // written below is 48.
  U16(s, 0xFFFE);
  U16(s, 0);
  U32(s, 0x00020006);
  s.append(16, '\0');
  U32(s, 1);
  s.append(FmtID_SummaryInformation.begin(), FmtID_SummaryInformation.end());
  U32(s, 48);
  return s + set;
}

class PropsStore : public ::testing::Test {
protected:
  void SetUp() override
  {
    dir = fixture::MakeTempDir();
    file = dir + "/doc.txt";
    fixture::WriteTextFile(file, "content");
  }
  void TearDown() override { fixture::RemoveTree(dir); }

  // A failing ASSERT here ends only this helper, not the calling test.
  void SetAttr(const std::string &bytes)
  {
    ASSERT_EQ(platform::SetExtendedAttribute(file, PROPS_XATTR_NAME, bytes), 0);
  }
  // EXPECT rather than ASSERT, so a missing attribute still returns the empty string for the
  // caller to compare.
  std::string Attr()
  {
    std::string v;
    EXPECT_EQ(platform::GetExtendedAttribute(file, PROPS_XATTR_NAME, v), 0);
    return v;
  }
  // Returns readinfo's status, yet still expects getmetadata and close to succeed. The
  // damaged-attribute test relies on that, since its readinfo fails.
  int Read(tmetadata &m)
  {
    tdhandle h = props_open(file, FILE_OPEN_FLAGS_READ);
    EXPECT_NE(h, nullptr);
    int result = props_readinfo(h);
    EXPECT_EQ(props_getmetadata(h, m), FILE_STATUS_OK);
    EXPECT_EQ(props_close(h), FILE_STATUS_OK);
    return result;
  }

  std::string dir, file;
};

TEST(PropertySetStream, DecodesAndEncodesTheSameBytes)
{
  std::string bytes = SummaryStream({{PID_CODEPAGE, I2(1252)},
                                     {PID_TITLE, Lpstr("Caf\xE9")},
                                     {PID_AUTHOR, Lpwstr(u"Zo\u00EB \U0001F600")},
                                     {PID_SUBJECT, Lpstr("kept")},
                                     {PID_CREATE_DTM, Filetime()}});
  TPropertySetStream stream;
  ASSERT_TRUE(DecodePropertySetStream(bytes, stream));
  TStoredPropertySet *set = FindSummarySet(stream);
  ASSERT_NE(set, nullptr);
  // The title has no code page of its own in the set, so PID_CODEPAGE 1252 decodes \xE9 as U+00E9.
  EXPECT_EQ(PropertyText(*set, PID_TITLE), "Caf\u00E9");
  EXPECT_EQ(PropertyText(*set, PID_AUTHOR), "Zo\u00EB \U0001F600");
  EXPECT_EQ(PropertyText(*set, PID_CREATE_DTM), "");  // not a text
  EXPECT_EQ(PropertyText(*set, PID_KEYWORDS), "");    // absent
  // Encoding reproduces the input exactly: values keep their padding, and SummaryStream lays out
  // the header, table and values as the encoder does.
  EXPECT_EQ(EncodePropertySetStream(stream), bytes);
}

TEST(PropertySetStream, EightBitTextFollowsTheSetsCodePage)
{
  struct Case {
    const char *name;
    std::vector<TStoredProperty> props;
    std::string text;
  };
  // In the last case, replace(4, 1, "\x40") overwrites the low byte of the count, so the value
  // claims 64 characters while only 4 bytes follow.
  const Case cases[] = {
      {"no code page: Windows-1252", {{PID_TITLE, Lpstr("\x80uro")}}, "\u20ACuro"},
      {"UTF-8", {{PID_CODEPAGE, I2(-535)}, {PID_TITLE, Lpstr("\xC3\xA9t\xC3\xA9")}}, "\u00E9t\u00E9"},
      {"Latin-2", {{PID_CODEPAGE, I2(28592)}, {PID_TITLE, Lpstr("\xA3\xF3" "d\xBC")}}, "\u0141\u00F3d\u017A"},
      {"Cyrillic", {{PID_CODEPAGE, I2(1251)}, {PID_TITLE, Lpstr("\xCF\xF0\xE8\xE2\xE5\xF2")}},
       "\u041F\u0440\u0438\u0432\u0435\u0442"},
      {"Central European", {{PID_CODEPAGE, I2(1250)}, {PID_TITLE, Lpstr("\xA3\xF3" "d\x9F")}}, "\u0141\u00F3d\u017A"},
      {"Greek", {{PID_CODEPAGE, I2(1253)}, {PID_TITLE, Lpstr("\xE1\xE2\xE3")}}, "\u03B1\u03B2\u03B3"},
      {"Vietnamese", {{PID_CODEPAGE, I2(1258)}, {PID_TITLE, Lpstr("\xD0")}}, "\u0110"},
      {"Japanese", {{PID_CODEPAGE, I2(932)}, {PID_TITLE, Lpstr("\x93\xFA\x96\x7B")}}, "\u65E5\u672C"},
      {"Simplified Chinese", {{PID_CODEPAGE, I2(936)}, {PID_TITLE, Lpstr("\xD6\xD0\xCE\xC4")}}, "\u4E2D\u6587"},
      {"KOI8-R by its MIME name", {{PID_CODEPAGE, I2(20866)}, {PID_TITLE, Lpstr("\xF0")}}, "\u041F"},
      {"unknown code page", {{PID_CODEPAGE, I2(9999)}, {PID_TITLE, Lpstr("\xE9")}}, ""},
      {"no text of its code page", {{PID_CODEPAGE, I2(932)}, {PID_TITLE, Lpstr("\x93")}}, ""},
      {"length beyond the value", {{PID_TITLE, Lpstr("abc").replace(4, 1, "\x40")}}, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TPropertySetStream stream;
    ASSERT_TRUE(DecodePropertySetStream(SummaryStream(c.props), stream));
    // sets[0] is safe to index because SummaryStream always writes exactly one set. Every
    // unreadable case expects "" from PropertyText.
    EXPECT_EQ(PropertyText(stream.sets[0], PID_TITLE), c.text);
  }
}

TEST(PropertySetStream, MalformedStreamsAreRefused)
{
  std::string good = SummaryStream({{PID_TITLE, Lpwstr(u"t")}});
  // Overwrites bytes in place without changing the length, so each case damages exactly one field
  // of an otherwise valid stream.
  auto patched = [&](std::size_t at, std::string bytes) {
    std::string s = good;
    s.replace(at, bytes.size(), bytes);
    return s;
  };
  struct Case {
    const char *name;
    std::string bytes;
  };
  // With one property, the fields sit at these offsets: set count 24, set offset 44, set size 48,
  // property count 52, first property's offset 60. The property table ends at 8 + 8 = 16 within
  // the set, so an offset of 4 falls inside it.
  const Case cases[] = {
      {"empty", ""},
      {"truncated header", good.substr(0, 20)},
      {"wrong byte order", patched(0, "\xFF\xFE")},
      {"no set", patched(24, std::string("\0\0\0\0", 4))},
      {"three sets", patched(24, std::string("\3\0\0\0", 4))},
      {"set offset past the end", patched(44, std::string("\xFF\xFF\xFF\x7F", 4))},
      {"set size past the end", patched(48, std::string("\0\1\0\0", 4))},
      {"property count past the set", patched(52, std::string("\xFF\xFF\xFF\xFF", 4))},
      {"property offset inside the table", patched(60, std::string("\4\0\0\0", 4))},
      {"property offset past the set", patched(60, std::string("\0\1\0\0", 4))},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TPropertySetStream stream;
    EXPECT_FALSE(DecodePropertySetStream(c.bytes, stream));
  }
}

TEST_F(PropsStore, ReadsTheMappedPropertiesIntoTheRecord)
{
  SetAttr(SummaryStream({{PID_AUTHOR, Lpwstr(u"Ann")},
                         {PID_KEYWORDS, Lpwstr(u"keys")},
                         {PID_COMMENTS, Lpwstr(u"notes")},
                         {PID_REVNUMBER, Lpwstr(u"7")},
                         {PID_SUBJECT, Lpwstr(u"not mapped")}}));
  tmetadata m;
  EXPECT_EQ(Read(m), FILE_STATUS_OK);
  EXPECT_EQ(m.data[FILE_METADATA_CREATOR_INDEX], "Ann");
  EXPECT_EQ(m.data[FILE_METADATA_SUBJECT_INDEX], "keys");
  EXPECT_EQ(m.data[FILE_METADATA_DESCRIPTION_INDEX], "notes");
  EXPECT_EQ(m.data[FILE_METADATA_VERSION_INDEX], "7");
  // PID_SUBJECT reaches no field of the record; the record's subject comes from PID_KEYWORDS, and
  // nothing fills the title.
  EXPECT_EQ(m.data[FILE_METADATA_TITLE_INDEX], "");
}

TEST_F(PropsStore, AFileWithoutTheSetReadsEmptyAndADamagedOneFails)
{
  tmetadata m;
  // A file with no attribute counts as an empty set, while unreadable attribute bytes give
  // FILE_STATUS_NOTTYPE.
  EXPECT_EQ(Read(m), FILE_STATUS_OK);
  EXPECT_TRUE(isemptymetadata(m));
  SetAttr("not a property set");
  EXPECT_EQ(Read(m), FILE_STATUS_NOTTYPE);
  EXPECT_EQ(props_open(dir + "/missing", FILE_OPEN_FLAGS_READ), nullptr);
}

// Text in a code page of its own reads right and survives an edit of another
// field; text that cannot be read is left byte for byte as it was.
TEST_F(PropsStore, WritingKeepsTextInAnyCodePage)
{
  struct Case {
    const char *name;
    int16_t codepage;
    std::string author;
    std::string read;  // what the author reads as; empty: not readable
  };
  const Case cases[] = {
      {"Cyrillic", 1251, "\xCF\xF0\xE8\xE2\xE5\xF2", "\u041F\u0440\u0438\u0432\u0435\u0442"},
      {"Japanese", 932, "\x93\xFA\x96\x7B", "\u65E5\u672C"},
      {"unknown code page", 9999, "\xCF\xF0", ""},
      {"bytes that are no text", 932, "\x93", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SetAttr(SummaryStream({{PID_CODEPAGE, I2(c.codepage)}, {PID_AUTHOR, Lpstr(c.author)}}));
    tmetadata m;
    ASSERT_EQ(Read(m), FILE_STATUS_OK);
    EXPECT_EQ(m.data[FILE_METADATA_CREATOR_INDEX], c.read);

    // An ordinary edit: the record as read, the title changed.
    tdhandle h = props_open(file, FILE_OPEN_FLAGS_WRITE);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(props_settitle(h, std::nullopt, std::string("New")), FILE_STATUS_OK);
    // Readable text is set again as read, as an editor saving every field would. Unreadable text
    // leaves the creator untouched, so the author's stored bytes must not change.
    if (!c.read.empty()) {
      EXPECT_EQ(props_setcreator(h, c.read), FILE_STATUS_OK);
    }
    EXPECT_EQ(props_close(h), FILE_STATUS_OK);

    TPropertySetStream stream;
    ASSERT_TRUE(DecodePropertySetStream(Attr(), stream));
    const TStoredPropertySet &set = stream.sets[0];
    EXPECT_EQ(PropertyText(set, PID_TITLE), "New");
    const TStoredProperty *author = nullptr;
    for (const auto &p : set.properties)
      if (p.id == PID_AUTHOR)
        author = &p;
    ASSERT_NE(author, nullptr);
    if (c.read.empty())
      EXPECT_EQ(author->value, Lpstr(c.author));  // byte-identical
    else
      EXPECT_EQ(PropertyText(set, PID_AUTHOR), c.read);
  }
}

TEST_F(PropsStore, WritingKeepsWhatTheStoreDoesNotMap)
{
  SetAttr(SummaryStream({{PID_CODEPAGE, I2(1252)},
                         {PID_AUTHOR, Lpstr("Old")},
                         {PID_SUBJECT, Lpstr("kept")},
                         {PID_CREATE_DTM, Filetime()}}));
  tdhandle h = props_open(file, FILE_OPEN_FLAGS_WRITE);
  ASSERT_NE(h, nullptr);
  // A title beyond ASCII and the BMP, stored as a wide string, must read back unchanged through
  // both the codec and the driver.
  EXPECT_EQ(props_settitle(h, std::nullopt, std::string("Caf\u00E9 \U0001F600")), FILE_STATUS_OK);
  EXPECT_EQ(props_close(h), FILE_STATUS_OK);

  TPropertySetStream stream;
  ASSERT_TRUE(DecodePropertySetStream(Attr(), stream));
  const TStoredPropertySet &set = stream.sets[0];
  EXPECT_EQ(PropertyText(set, PID_TITLE), "Caf\u00E9 \U0001F600");
  EXPECT_EQ(PropertyText(set, PID_AUTHOR), "Old");  // a mapped field the record did not touch
  EXPECT_EQ(PropertyText(set, PID_SUBJECT), "kept");
  bool timeKept = false;
  for (const auto &p : set.properties)
    timeKept |= p.id == PID_CREATE_DTM && p.value == Filetime();
  EXPECT_TRUE(timeKept);

  tmetadata m;
  EXPECT_EQ(Read(m), FILE_STATUS_OK);
  EXPECT_EQ(m.data[FILE_METADATA_TITLE_INDEX], "Caf\u00E9 \U0001F600");
}

TEST_F(PropsStore, ASaveOfTheFourFieldsKeepsTheRevisionNumber)
{
  SetAttr(SummaryStream({{PID_TITLE, Lpwstr(u"Old title")},
                         {PID_AUTHOR, Lpwstr(u"Ann")},
                         {PID_KEYWORDS, Lpwstr(u"k")},
                         {PID_REVNUMBER, Lpwstr(u"7")},
                         {PID_LASTAUTHOR, Lpwstr(u"Bob")}}));
  // As the editor's NTFS page saves: every field it shows, an emptied one as
  // an empty value.
  tdhandle h = props_open(file, FILE_OPEN_FLAGS_WRITE);
  EXPECT_EQ(props_settitle(h, std::nullopt, std::string("New title")), FILE_STATUS_OK);
  EXPECT_EQ(props_setcreator(h, std::string("Ann")), FILE_STATUS_OK);
  // An empty subject clears the keywords property, so the property must be absent afterwards, not
  // stored empty.
  EXPECT_EQ(props_setsubject(h, std::string()), FILE_STATUS_OK);
  EXPECT_EQ(props_setdescription(h, std::nullopt, std::string()), FILE_STATUS_OK);
  EXPECT_EQ(props_close(h), FILE_STATUS_OK);

  TPropertySetStream stream;
  ASSERT_TRUE(DecodePropertySetStream(Attr(), stream));
  const TStoredPropertySet &set = stream.sets[0];
  EXPECT_EQ(PropertyText(set, PID_TITLE), "New title");
  EXPECT_EQ(PropertyText(set, PID_AUTHOR), "Ann");
  for (const auto &p : set.properties)
    EXPECT_NE(p.id, PID_KEYWORDS);  // cleared
  // Neither the revision number nor the last author is written by these four setters, so both keep
  // their values.
  EXPECT_EQ(PropertyText(set, PID_REVNUMBER), "7");
  EXPECT_EQ(PropertyText(set, PID_LASTAUTHOR), "Bob");
  tmetadata m;
  EXPECT_EQ(Read(m), FILE_STATUS_OK);
  EXPECT_EQ(m.data[FILE_METADATA_VERSION_INDEX], "7");
  EXPECT_EQ(m.data[FILE_METADATA_SUBJECT_INDEX], "");
}

TEST_F(PropsStore, ClearingTheOnlyFieldIsWritten)
{
  SetAttr(SummaryStream({{PID_TITLE, Lpwstr(u"t")}, {PID_REVNUMBER, Lpwstr(u"3")}}));
  tdhandle h = props_open(file, FILE_OPEN_FLAGS_WRITE);
  // A record whose only change is a cleared field still counts as a change and is written.
  EXPECT_EQ(props_settitle(h, std::nullopt, std::string()), FILE_STATUS_OK);
  EXPECT_EQ(props_close(h), FILE_STATUS_OK);
  tmetadata m;
  EXPECT_EQ(Read(m), FILE_STATUS_OK);
  EXPECT_EQ(m.data[FILE_METADATA_TITLE_INDEX], "");
  EXPECT_EQ(m.data[FILE_METADATA_VERSION_INDEX], "3");
}

TEST_F(PropsStore, WritingCreatesTheSetAndLeavesADamagedOneAlone)
{
  tdhandle h = props_open(file, FILE_OPEN_FLAGS_WRITE);
  // No attribute yet: close creates the stream with a new summary set.
  EXPECT_EQ(props_setcreator(h, std::string("Me")), FILE_STATUS_OK);
  EXPECT_EQ(props_close(h), FILE_STATUS_OK);
  tmetadata m;
  EXPECT_EQ(Read(m), FILE_STATUS_OK);
  EXPECT_EQ(m.data[FILE_METADATA_CREATOR_INDEX], "Me");

  SetAttr("damaged");
  h = props_open(file, FILE_OPEN_FLAGS_WRITE);
  EXPECT_EQ(props_setcreator(h, std::string("Other")), FILE_STATUS_OK);
  // The setter only changes the record and succeeds; close refuses to rewrite an attribute it
  // cannot decode and leaves it untouched.
  EXPECT_EQ(props_close(h), FILE_STATUS_NOTTYPE);
  EXPECT_EQ(Attr(), "damaged");
}

TEST_F(PropsStore, AnEmptyRecordWritesNothing)
{
  std::string before = SummaryStream({{PID_TITLE, Lpwstr(u"t")}});
  SetAttr(before);
  tdhandle h = props_open(file, FILE_OPEN_FLAGS_WRITE);
  // A write handle with no field set or cleared leaves the attribute's bytes exactly as they were.
  EXPECT_EQ(props_close(h), FILE_STATUS_OK);
  EXPECT_EQ(Attr(), before);
}

// One program saves the file's title in its property set over and over while
// another rewrites the file (as a JPEG save does, carrying the attributes
// into the new file): every title written is still there when the next is
// written, and the last one stays.
TEST_F(PropsStore, ASaveOfTheFileNeverUndoesAPropertySetWrite)
{
  SetAttr(SummaryStream({{PID_TITLE, Lpwstr(u"-1")}}));
  constexpr int ROUNDS = 300;
  // Gives "unread" on any failure, a value that matches no round's expected title.
  auto title = [&] {
    tmetadata m;
    tdhandle h = props_open(file, FILE_OPEN_FLAGS_READ);
    const bool read = h != nullptr && props_readinfo(h) == FILE_STATUS_OK && props_getmetadata(h, m) == FILE_STATUS_OK;
    (void)props_close(h);
    return read ? m.data[FILE_METADATA_TITLE_INDEX] : std::string("unread");
  };
  // Worker 0 only rewrites the file's content; worker 1 reads and then writes the title. The test
  // expects a code of 0 from both.
  const std::vector<int> codes = fixture::InProcesses(2, [&](int w) {
    for (int i = 0; i < ROUNDS; ++i) {
      if (w == 0) {
        const int status = FileRewrite(file, FILE_OPEN_FLAGS_WRITE, [&](TBufStream &out) {
          out.Write("content", 7);
          return FILE_STATUS_OK;
        });
        if (status != FILE_STATUS_OK)
          return false;
        continue;
      }
      // Before writing round i, the title from round i - 1 must still be there. Round 0 expects
      // "-1", the title set at the start.
      if (title() != std::to_string(i - 1))
        return false;
      tdhandle h = props_open(file, FILE_OPEN_FLAGS_WRITE);
      if (h == nullptr || props_settitle(h, std::nullopt, std::to_string(i)) != FILE_STATUS_OK ||
          props_close(h) != FILE_STATUS_OK)
        return false;
    }
    return true;
  });
  EXPECT_EQ(codes, std::vector<int>(2, 0));
  // After both workers finish, the last title written, "299", must remain.
  EXPECT_EQ(title(), std::to_string(ROUNDS - 1));
}

// Another program that takes no lock sets the file's property set in place
// after this store read it, before it writes it: the store writes only
// while the attribute still holds the set as read (or still none), so the
// write fails and the other's set stays, byte for byte.
TEST_F(PropsStore, ASetStoredMeanwhileByAnotherProgramStays)
{
  const std::string own = SummaryStream({{PID_TITLE, Lpwstr(u"the file's own")}});
  const std::string theirs = SummaryStream({{PID_TITLE, Lpwstr(u"theirs")}, {PID_AUTHOR, Lpwstr(u"them")}});
  for (const bool hadOne : {true, false}) {
    SCOPED_TRACE(hadOne ? "a set changed" : "a set made where there was none");
    // Each round starts from fresh content. The remove at the end of the round makes the second
    // round's file start without an attribute.
    fixture::WriteTextFile(file, "content");
    if (hadOne)
      SetAttr(own);
    SetFileRewriteStepHook([&](const std::string &step) {
      // Stores the other program's set while close is between reading the set and placing its own.
      if (step == "placing") {
        ASSERT_EQ(platform::SetExtendedAttribute(file, PROPS_XATTR_NAME, theirs), 0);
      }
    });
    tdhandle h = props_open(file, FILE_OPEN_FLAGS_WRITE);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(props_settitle(h, std::nullopt, std::string("New title")), FILE_STATUS_OK);
    EXPECT_EQ(props_close(h), FILE_STATUS_NOTTYPE);
    SetFileRewriteStepHook(nullptr);
    // The other set stays byte for byte, and the title "New title" appears nowhere.
    EXPECT_EQ(Attr(), theirs);
    EXPECT_EQ(fixture::ReadTextFile(file), "content");
    std::remove(file.c_str());
  }
}

// Another program that takes no lock moves or renames a file onto this one,
// or this one away, between the read of its set and the write: the set is
// written nowhere, the write fails as a failed write of the set does, and
// every file keeps its own set and content, byte for byte.
TEST_F(PropsStore, AFileMovedOntoTheFileOrAwayMeanwhileKeepsItsOwnSet)
{
  const std::string own = SummaryStream({{PID_TITLE, Lpwstr(u"the file's own")}});
  const std::string theirs = SummaryStream({{PID_TITLE, Lpwstr(u"moved in")}, {PID_AUTHOR, Lpwstr(u"them")}});
  struct Case {
    const char *what;
    std::function<void(const std::string &file, const std::string &other)> move;
    bool away;  // whether the file itself is then under another name
  };
  const Case cases[] = {
      {"moved onto it (rename)",
       [](const std::string &f, const std::string &o) { ASSERT_EQ(std::rename(o.c_str(), f.c_str()), 0); }, false},
      {"moved onto it by mv -f",
       [](const std::string &f, const std::string &o) {
         ASSERT_TRUE(fixture::RunTool("mv", {"-f", o, f}));
       },
       false},
      {"moved away, the other moved in",
       [](const std::string &f, const std::string &o) {
         ASSERT_EQ(std::rename(f.c_str(), (f + ".away").c_str()), 0);
         ASSERT_EQ(std::rename(o.c_str(), f.c_str()), 0);
       },
       true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fixture::WriteTextFile(file, "content");
    SetAttr(own);
    const std::string other = dir + "/other.txt";
    // Recreated on every case, because each case moves this file onto the tested path.
    fixture::WriteTextFile(other, "other content");
    ASSERT_EQ(platform::SetExtendedAttribute(other, PROPS_XATTR_NAME, theirs), 0);
    // The move runs from inside close's rewrite, between its read of the set and its write.
    SetFileRewriteStepHook([&](const std::string &) { c.move(file, other); });
    tdhandle h = props_open(file, FILE_OPEN_FLAGS_WRITE);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(props_settitle(h, std::nullopt, std::string("New title")), FILE_STATUS_OK);
    EXPECT_EQ(props_close(h), FILE_STATUS_NOTTYPE);
    SetFileRewriteStepHook(nullptr);
    // The tested path now names the moved-in file, with its own content and set.
    EXPECT_EQ(fixture::ReadTextFile(file), "other content");
    EXPECT_EQ(Attr(), theirs);
    if (c.away) {
      std::string set;
      // In the moved-away case, the original file under its new name keeps its own set and
      // content.
      EXPECT_EQ(platform::GetExtendedAttribute(file + ".away", PROPS_XATTR_NAME, set), 0);
      EXPECT_EQ(set, own);
      EXPECT_EQ(fixture::ReadTextFile(file + ".away"), "content");
      std::remove((file + ".away").c_str());
    }
  }
}

}  // namespace
}  // namespace qiv
