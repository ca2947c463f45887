#include "filelib/metadata/padcache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <sys/stat.h>

#include "testsupport/xmptest.h"

namespace qiv {
namespace {

using namespace std::chrono_literals;

// A PAD file whose program has the title and the long file name given.
std::string Pad(const std::string &title, const std::string &file)
{
  return "<?xml version=\"1.0\"?>\n<XML_DIZ_INFO><Program_Info><Program_Name>" + title +
         "</Program_Name><File_Info><Filename_Long>" + file + "</Filename_Long></File_Info>"
         "</Program_Info></XML_DIZ_INFO>\n";
}

// Caches that trust what they read at once (no racy window), so a kept
// record is used unless a stamp shows the change; the folder is stamped on
// every search, as the tests change it without telling the cache.
class PadCacheTest : public xmptest::TempFolder {
protected:
  // The title of the record found for name, "-" when none.
  std::string Title(TPadCache &cache, const std::string &name)
  {
    auto record = cache.Find(dir, name, [](const TPADRecord &) { return true; });
    return record ? record->metadata.data[FILE_METADATA_TITLE_INDEX] : "-";
  }

  // Moves the folder's modification time to a time of its own, so a change
  // of its entries shows in its stamp whatever the clock's tick.
  void FolderChanged()
  {
    struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000 + ++moves_, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.c_str(), times, 0), 0);
  }

  platform::FolderCache folders{8, 1024, 0, 0};
  TPadCache cache{folders, 1h, 8, 1024};
  int moves_ = 0;
};

TEST_F(PadCacheTest, ARecordThatNamesTheFileIsCheckedBeforeUse)
{
  Write("a.xml", Pad("First", "setup.exe"));
  EXPECT_EQ(Title(cache, "setup.exe"), "First");
  Write("a.xml", Pad("Second title", "setup.exe"));
  EXPECT_EQ(Title(cache, "setup.exe"), "Second title");
  Write("a.xml", Pad("Second title", "others.exe"));
  EXPECT_EQ(Title(cache, "setup.exe"), "-");
  EXPECT_EQ(Title(cache, "others.exe"), "Second title");
  ASSERT_EQ(std::remove((dir + "a.xml").c_str()), 0);
  EXPECT_EQ(Title(cache, "others.exe"), "-");
}

TEST_F(PadCacheTest, AFileThatNewlyNamesTheFileIsSeenWhenTheFolderChanges)
{
  Write("a.xml", "<notes/>");
  Write("b.xml", Pad("B", "setup.exe"));
  EXPECT_EQ(Title(cache, "setup.exe"), "B");
  EXPECT_EQ(Title(cache, "tool.exe"), "-");
  Write("a.xml", Pad("A", "setup.exe"));
  Write("c.xml", Pad("C", "tool.exe"));
  FolderChanged();
  EXPECT_EQ(Title(cache, "setup.exe"), "A");
  EXPECT_EQ(Title(cache, "tool.exe"), "C");
}

TEST_F(PadCacheTest, EveryFileIsStampedAgainAfterTheRecheckTime)
{
  TPadCache eager(folders, 0ns, 8, 1024);
  Write("a.xml", "<notes/>");
  Write("b.xml", Pad("B", "setup.exe"));
  EXPECT_EQ(Title(eager, "setup.exe"), "B");
  Write("a.xml", Pad("A", "setup.exe"));  // in place: the folder stays as it was
  EXPECT_EQ(Title(eager, "setup.exe"), "A");
}

TEST_F(PadCacheTest, RecordsTheCallerRefusesArePassedOver)
{
  Write("a.xml", Pad("A", "setup.exe"));
  Write("b.xml", Pad("B", "setup.exe"));
  auto record = cache.Find(dir, "setup.exe", [](const TPADRecord &r) {
    return r.metadata.data[FILE_METADATA_TITLE_INDEX] != "A";
  });
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->padfilename, dir + "b.xml");
  EXPECT_EQ(cache.Find(dir + "missing/", "setup.exe", [](const TPADRecord &) { return true; }), nullptr);
}

}  // namespace
}  // namespace qiv
