#include "platform/shell.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/com.h"
#include "testsupport/fixture_folder.h"
#include "platform/shellext.h"

namespace qiv::platform {
namespace {

// The item-ID list a path's segments give.
ItemIDList ListOf(std::initializer_list<std::u16string> segments)
{
  ItemIDList list;
  for (const std::u16string &s : segments) {
    const std::size_t size = 2 + 2 * s.size();
    list.push_back(static_cast<uint8_t>(size));
    list.push_back(static_cast<uint8_t>(size >> 8));
    for (char16_t u : s) {
      list.push_back(static_cast<uint8_t>(u));
      list.push_back(static_cast<uint8_t>(u >> 8));
    }
  }
  list.push_back(0);
  list.push_back(0);
  return list;
}

TEST(DesktopParseDisplayName, OneItemPerSegment)
{
  const std::string dir = fixture::MakeTempDir();
  ASSERT_FALSE(dir.empty());
  fixture::WriteTextFile(dir + "/Ärger.txt", "x");
  const std::u16string wdir = WideFromUtf8(dir);
  const std::u16string tmpName = wdir.substr(5);  // after "/tmp/"

  EXPECT_EQ(DesktopParseDisplayName(wdir + u"/Ärger.txt"), ListOf({u"tmp", tmpName, u"Ärger.txt"}));
  EXPECT_EQ(DesktopParseDisplayName(u"/tmp//./" + tmpName + u"/../" + tmpName + u"/Ärger.txt"),
            ListOf({u"tmp", tmpName, u"Ärger.txt"}));
  EXPECT_EQ(DesktopParseDisplayName(u"/"), ListOf({}));
  EXPECT_FALSE(DesktopParseDisplayName(wdir + u"/missing"));
  EXPECT_FALSE(DesktopParseDisplayName(u"tmp"));
  EXPECT_FALSE(DesktopParseDisplayName(u""));
  EXPECT_FALSE(DesktopParseDisplayName(std::u16string(u"/tmp\0x", 6)));
  fixture::RemoveTree(dir);
}

// A name that is not UTF-8 is found, and its item ID gives its bytes back.
TEST(DesktopParseDisplayName, NameThatIsNotUtf8KeepsItsBytes)
{
  const std::string dir = fixture::MakeTempDir();
  ASSERT_FALSE(dir.empty());
  const std::string name = "\xFF\xFE.txt";
  fixture::WriteTextFile(dir + "/" + name, "x");
  const std::optional<ItemIDList> list = DesktopParseDisplayName(WideFromFileName(dir + "/" + name));
  ASSERT_TRUE(list);
  const std::u16string wide = u"\xDCFF\xDCFE.txt";
  EXPECT_EQ(*list, ListOf({u"tmp", WideFromUtf8(dir).substr(5), wide}));
  std::string back;
  FileNameFromWide(wide, back);
  EXPECT_EQ(back, name);
  fixture::RemoveTree(dir);
}

}  // namespace
}  // namespace qiv::platform

namespace qiv::platform {
namespace {

TEST(DragQueryFiles, NamesAreWholeAndBoundedByTheBlock)
{
  const std::vector<std::string> names = {"/a/b c.txt", "/Größe/" + std::string(300, 'x')};
  HGLOBAL block = MakeDropFiles(names);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(DragQueryFiles(block), names);
  // Cut short: the last name has no terminator inside the block.
  HGLOBAL cut = GlobalAlloc(GHND, GlobalSize(block) - 2 - 300);
  std::copy_n(GlobalLock(block), GlobalSize(cut), GlobalLock(cut));
  EXPECT_EQ(DragQueryFiles(cut), std::vector<std::string>{names[0]});
  // A header pointing past the end gives nothing.
  GlobalLock(cut)[0] = 0xFF;
  EXPECT_TRUE(DragQueryFiles(cut).empty());
  GlobalFree(cut);
  GlobalFree(block);
  EXPECT_TRUE(DragQueryFiles(nullptr).empty());
}

// A wide block's names come back as the file names they stand for, bytes
// that are not UTF-8 included.
TEST(DragQueryFiles, WideNamesKeepBytesThatAreNotUtf8)
{
  const std::vector<std::string> names = {"/d/\xFF\xFE.txt", "/d/\xC3\xA9t\xC3\xA9", "/d/x\xC3"};
  std::u16string units;
  for (const std::string &name : names)
    units += WideFromFileName(name) + u'\0';
  units += u'\0';
  HGLOBAL block = GlobalAlloc(GHND, 20 + 2 * units.size());
  ASSERT_NE(block, nullptr);
  std::uint8_t *p = GlobalLock(block);
  p[0] = 20;  // the names follow the header
  p[16] = 1;  // wide
  for (std::size_t i = 0; i < units.size(); ++i) {
    p[20 + 2 * i] = static_cast<std::uint8_t>(units[i]);
    p[21 + 2 * i] = static_cast<std::uint8_t>(units[i] >> 8);
  }
  GlobalUnlock(block);
  EXPECT_EQ(DragQueryFiles(block), names);
  GlobalFree(block);
}

}  // namespace
}  // namespace qiv::platform
