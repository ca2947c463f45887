/*
 * Tests FolderCache, its FolderListing snapshots and FileStamp values, and the SnapshotCache it
 * builds on. Each test makes a cache with chosen limits, lists the fixture folder `dir`, changes
 * that folder on disk or through the platform's file calls, and then checks whether List returns
 * the same shared listing or a new one. The tests expect the fixture to hold README, sub, linkdir,
 * dangling, pipe and sock. Listings are compared by pointer, so equal pointers mean one listing
 * was reused.
 */
#include "platform/foldercache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "testsupport/fixture_folder.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "platform/fsops.h"
#include "platform/replace.h"
#include "platform/tempfile.h"

namespace {

using namespace qiv::platform;
using qiv::fixture::MakeTempDir;
using qiv::fixture::RemoveTree;
using qiv::fixture::WriteTextFile;

// One hour in nanoseconds, 3.6e12. The int64_t operand makes the product 64-bit, because 3600 *
// 1'000'000'000 in int arithmetic would overflow.
constexpr int64_t HOUR_NS = int64_t{3600} * 1'000'000'000;

// Collects names in the listing's own order, so two whole listings can be compared with one
// EXPECT_EQ.
std::vector<std::string> Names(const FolderListing &listing)
{
  std::vector<std::string> names;
  for (const FolderEntry &e : listing.Entries())
    names.push_back(e.name);
  return names;
}

// A cache whose racy window is empty: every listing is trusted at once, so
// reuse shows without waiting (a change in the listing's own clock tick
// would go unseen, so the tests below change the folder's time themselves).
// It stats the folder on every lookup, and so sees at once the changes the
// tests make without this layer.
FolderCache Trusting(std::size_t maxfolders = 8, std::size_t maxentries = 1024)
{
  // The arguments follow the other constructions in this file: folder limit, entry limit, racy
  // window, then recheck time.
  return FolderCache(maxfolders, maxentries, 0, 0);
}

class FolderCacheTest : public qiv::fixture::FixtureFolder {
protected:
  // Adds a file and moves the folder's modification time to a time of its
  // own, so the change shows in its stamp whatever the clock's tick.
  void AddFile(const std::string &folder, const std::string &name)
  {
    // Sets the folder's mtime, not the access time (UTIME_OMIT), to 1000000001, 1000000002 and so
    // on. Each call gets a stamp unlike any earlier one, even when writes land in one clock tick.
    // A failing ASSERT here returns only from this helper.
    WriteTextFile(folder + "/" + name, "x");
    struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000 + ++moves_, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
  }

  // Counts the calls, which keeps each AddFile's folder time distinct.
  int moves_ = 0;
};

TEST_F(FolderCacheTest, ListsEveryEntryInSearchOrder)
{
  FolderCache cache = Trusting();
  std::shared_ptr<const FolderListing> listing;
  ASSERT_EQ(cache.List(dir, listing), 0);
  std::vector<std::string> searched;
  std::unique_ptr<DirSearch> search;
  // The listing must match the platform's own directory search, with "." and ".." dropped, entry
  // for entry and in the same order.
  ASSERT_EQ(FindFiles(dir + "/*", search), 0);
  for (FileInfo e; search->Next(e);)
    if (e.name != "." && e.name != "..")
      searched.push_back(e.name);
  EXPECT_EQ(Names(*listing), searched);
  EXPECT_EQ(listing->Folder(), dir);
  // PathOf joins the listing's folder and the entry's name with one slash.
  EXPECT_EQ(listing->PathOf(*listing->Find("README")), dir + "/README");
}

TEST_F(FolderCacheTest, FindsExactlyAndIgnoringCase)
{
  // Three names differ only in case. "photo.xmq" and "photo.xm" are near misses by one letter and
  // by length, and neither may match.
  for (const char *name : {"photo.xmp", "PHOTO.XMP", "Photo.Xmp", "photo.xmq", "photo.xm"})
    WriteTextFile(dir + "/" + name, "x");
  FolderCache cache = Trusting();
  std::shared_ptr<const FolderListing> listing;
  ASSERT_EQ(cache.List(dir, listing), 0);
  ASSERT_NE(listing->Find("Photo.Xmp"), nullptr);
  EXPECT_EQ(listing->Find("Photo.Xmp")->name, "Photo.Xmp");
  // Find matches exactly, so a case variant that is not on disk gives null.
  EXPECT_EQ(listing->Find("pHOTO.XMP"), nullptr);
  std::vector<std::string> same;
  for (const FolderEntry &e : listing->FindIgnoringCase("pHoTo.xMp"))
    same.push_back(e.name);
  // All case-insensitive matches come back in search order: "PHOTO.XMP" sorts before "Photo.Xmp"
  // because 'H' comes before 'h'.
  EXPECT_EQ(same, (std::vector<std::string>{"PHOTO.XMP", "Photo.Xmp", "photo.xmp"}));
  EXPECT_TRUE(listing->FindIgnoringCase("nothing").empty());
}

TEST_F(FolderCacheTest, StatesOfEntriesWithoutOpeningAny)
{
  FolderCache cache = Trusting();
  std::shared_ptr<const FolderListing> listing;
  ASSERT_EQ(cache.List(dir, listing), 0);
  const struct {
    const char *name;
    EntryState state;
  } cases[] = {
      {"README", EntryState::Other},     {"sub", EntryState::Directory},  {"linkdir", EntryState::Directory},
      {"dangling", EntryState::Dangling}, {"pipe", EntryState::Other},     {"sock", EntryState::Other},
  };
  for (const auto &c : cases) {
    const FolderEntry *entry = listing->Find(c.name);
    ASSERT_NE(entry, nullptr) << c.name;
    // Links are judged by their targets: linkdir counts as a Directory and dangling as Dangling.
    // Pipes and sockets are both Other.
    EXPECT_EQ(listing->StateOf(*entry), c.state) << c.name;
  }
  // A link is asked about when it is used: one removed since is missing.
  ASSERT_EQ(::unlink((dir + "/linkdir").c_str()), 0);
  EXPECT_EQ(listing->StateOf(*listing->Find("linkdir")), EntryState::Missing);
}

TEST_F(FolderCacheTest, ReusesTheListingUntilTheFolderChanges)
{
  FolderCache cache = Trusting();
  std::shared_ptr<const FolderListing> first, again, changed;
  ASSERT_EQ(cache.List(dir, first), 0);
  ASSERT_EQ(cache.List(dir, again), 0);
  // With nothing changed and no racy window, the second call hands back the very same shared
  // listing.
  EXPECT_EQ(again, first);
  AddFile(dir, "new.txt");
  ASSERT_EQ(cache.List(dir, changed), 0);
  EXPECT_NE(changed, first);
  EXPECT_NE(changed->Find("new.txt"), nullptr);
  EXPECT_EQ(first->Find("new.txt"), nullptr);  // a listing never changes under its holder
}

TEST_F(FolderCacheTest, TrailingSlashesNameTheSameFolder)
{
  FolderCache cache = Trusting();
  const std::string root = "/";
  // Root is included because stripping trailing slashes must keep "/" itself. There "//" and "///"
  // must both map to "/".
  for (const std::string &folder : {dir, root}) {
    std::shared_ptr<const FolderListing> plain;
    ASSERT_EQ(cache.List(folder, plain), 0) << folder;
    for (const std::string &slashed : {folder + "/", folder + "//"}) {
      std::shared_ptr<const FolderListing> again;
      ASSERT_EQ(cache.List(slashed, again), 0) << slashed;
      EXPECT_EQ(again, plain) << slashed;
    }
    // Folder() gives the name as first listed, without the slashes the later calls added.
    EXPECT_EQ(plain->Folder(), folder);
  }
}

TEST_F(FolderCacheTest, ARacyListingIsNeverReused)
{
  // Within the window every listing is racy: an entry added in the same
  // clock tick as the listing is still seen by the next call.
  FolderCache cache(8, 1024, HOUR_NS);
  std::shared_ptr<const FolderListing> first, second;
  ASSERT_EQ(cache.List(dir, first), 0);
  EXPECT_TRUE(first->Stamp().racy);
  WriteTextFile(dir + "/late.txt", "x");
  ASSERT_EQ(cache.List(dir, second), 0);
  EXPECT_NE(second, first);
  EXPECT_NE(second->Find("late.txt"), nullptr);
}

TEST_F(FolderCacheTest, AListingFoundCurrentIsAnsweredWithoutAStatForTheRecheckTime)
{
  std::shared_ptr<const FolderListing> first, again, later;
  // Files written here stand for another process's: nothing tells the cache.
  FolderCache patient(8, 1024, 0, HOUR_NS);
  AddFile(dir, "one.txt");
  ASSERT_EQ(patient.List(dir, first), 0);
  AddFile(dir, "two.txt");
  ASSERT_EQ(patient.List(dir, again), 0);
  EXPECT_EQ(again, first);

  constexpr int64_t RECHECK_NS = 20'000'000;
  FolderCache brief(8, 1024, 0, RECHECK_NS);
  ASSERT_EQ(brief.List(dir, first), 0);
  AddFile(dir, "three.txt");
  // Sleeps 25 ms against a 20 ms recheck time, so the next List must stat again and find
  // three.txt.
  std::this_thread::sleep_for(std::chrono::nanoseconds(RECHECK_NS + 5'000'000));
  ASSERT_EQ(brief.List(dir, later), 0);
  EXPECT_NE(later->Find("three.txt"), nullptr);

  // A racy listing is never answered again without a stat.
  FolderCache racy(8, 1024, HOUR_NS, HOUR_NS);
  ASSERT_EQ(racy.List(dir, first), 0);
  ASSERT_EQ(racy.List(dir, again), 0);
  // Both windows are one hour, yet the racy listing is not handed back, so being racy overrides
  // the recheck time.
  EXPECT_NE(again, first);
}

// A thread remembers the listing it last found current; a cache made
// later, even in the same place, lists for itself.
TEST_F(FolderCacheTest, EachCacheAnswersFromItsOwnListings)
{
  std::shared_ptr<const FolderListing> before, after;
  {
    FolderCache patient(8, 1024, 0, HOUR_NS);
    ASSERT_EQ(patient.List(dir, before), 0);
  }
  AddFile(dir, "new.txt");
  // This cache also has a one-hour recheck time. If it answered from the destroyed cache's
  // listing, new.txt would be missing. `before` stays readable because the shared_ptr keeps it
  // alive.
  FolderCache another(8, 1024, 0, HOUR_NS);
  ASSERT_EQ(another.List(dir, after), 0);
  EXPECT_EQ(before->Find("new.txt"), nullptr);
  EXPECT_NE(after->Find("new.txt"), nullptr);
}

TEST_F(FolderCacheTest, ChangesMadeThroughThisLayerAreSeenAtOnce)
{
  WriteTextFile(dir + "/old.xmp", "x");
  WriteTextFile(dir + "/target.xmp", "t");
  std::string temp;  // a name made by the layer, in the folder
  auto has = [](const FolderListing &listing, const std::string &path) {
    // Keeps only the last path part, so both bare names and the full path held in temp can be
    // looked up.
    return listing.Find(path.substr(path.rfind('/') + 1)) != nullptr;
  };
  const struct {
    const char *what;
    std::function<void()> change;
    std::function<bool(const FolderListing &)> seen;
  } cases[] = {
      {"create", [&] { ::close(CreateFile(dir + "/made.xmp")); },
       [&](const FolderListing &l) { return has(l, "made.xmp"); }},
      {"rename", [&] { EXPECT_EQ(RenameNoReplace(dir + "/old.xmp", dir + "/new.xmp"), 0); },
       [&](const FolderListing &l) { return has(l, "new.xmp") && !has(l, "old.xmp"); }},
      {"remove", [&] { EXPECT_EQ(RemoveFile(dir + "/new.xmp"), 0); },
       [&](const FolderListing &l) { return !has(l, "new.xmp"); }},
      {"make a folder", [&] { EXPECT_EQ(CreateFolder(dir + "/made", 0700), 0); },
       [&](const FolderListing &l) { return has(l, "made"); }},
      {"create a temporary", [&] { ::close(CreateTempFile(dir + "/target.xmp", 0600, temp)); },
       [&](const FolderListing &l) { return has(l, temp); }},
      {"replace", [&] { EXPECT_EQ(ReplaceFile(temp, dir + "/target.xmp", dir + "/target.ba1"), 0); },
       [&](const FolderListing &l) { return has(l, "target.ba1") && !has(l, temp); }},
      {"rename aside", [&] { EXPECT_EQ(RenameAside(dir + "/made.xmp", ".gone", temp), 0); },
       [&](const FolderListing &l) { return has(l, temp) && !has(l, "made.xmp"); }},
  };
  // A one-hour recheck time means a stat alone would not reveal these changes within the test.
  // They must show because they were made through this layer.
  FolderCache cache(8, 1024, 0, HOUR_NS);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::shared_ptr<const FolderListing> before, after;
    AddFile(dir, "stamp.txt");  // sets the folder's time apart from the change's
    ASSERT_EQ(cache.List(dir, before), 0);
    // Checks that the change is not already visible, so the check after it proves the change was
    // picked up.
    ASSERT_FALSE(c.seen(*before));
    c.change();
    ASSERT_EQ(cache.List(dir, after), 0);
    EXPECT_TRUE(c.seen(*after));
  }
}

TEST_F(FolderCacheTest, AHoldAnswersAFolderAgainUntilItEnds)
{
  // Even a racy listing is answered again while the hold lives.
  FolderCache cache(8, 1024, HOUR_NS);
  std::shared_ptr<const FolderListing> first, held, other, after;
  const std::string sub = dir + "/sub";
  {
    // The hold covers only this thread and only while it lives. Inside it, even a racy listing is
    // handed back, which hides late.txt.
    const FolderCache::Hold hold;
    ASSERT_EQ(cache.List(dir, first), 0);
    WriteTextFile(dir + "/late.txt", "x");
    ASSERT_EQ(cache.List(dir, held), 0);
    EXPECT_EQ(held, first);
    ASSERT_EQ(cache.List(sub, other), 0);
    // A folder first listed during the hold is still listed normally.
    EXPECT_EQ(other->Folder(), sub);
    // Another thread holds nothing.
    std::thread([&] {
      std::shared_ptr<const FolderListing> seen;
      ASSERT_EQ(cache.List(dir, seen), 0);
      EXPECT_NE(seen->Find("late.txt"), nullptr);
    }).join();
  }
  // Once the hold has ended, this thread sees the change too.
  ASSERT_EQ(cache.List(dir, after), 0);
  EXPECT_NE(after->Find("late.txt"), nullptr);
}

TEST_F(FolderCacheTest, TheSharedCacheSeesAFileAddedRightAfterAListing)
{
  std::shared_ptr<const FolderListing> listing;
  // Twenty rounds give many chances for a write to land in the same clock tick as the listing
  // before it.
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(FolderCache::Shared().List(dir, listing), 0);
    EXPECT_EQ(listing->Find("n" + std::to_string(i)), nullptr);
    WriteTextFile(dir + "/n" + std::to_string(i), "x");
    ASSERT_EQ(FolderCache::Shared().List(dir, listing), 0);
    EXPECT_NE(listing->Find("n" + std::to_string(i)), nullptr);
  }
}

TEST_F(FolderCacheTest, Errors)
{
  FolderCache cache = Trusting();
  std::shared_ptr<const FolderListing> listing;
  EXPECT_EQ(cache.List(dir + "/missing", listing), ENOENT);
  EXPECT_EQ(cache.List(dir + "/README", listing), ENOTDIR);
  EXPECT_EQ(cache.List(dir + "/pipe", listing), ENOTDIR);
  // The embedded NUL is not treated as the end of the name. Cut at the NUL, the name would be
  // `dir` itself and the call would succeed, not fail with ENOENT.
  EXPECT_EQ(cache.List(dir + std::string("\0x", 2), listing), ENOENT);
  // Every List above failed, so the out parameter was never set.
  EXPECT_EQ(listing, nullptr);
  FileStamp stamp;
  // Stamp follows links, so a link with no target gives ENOENT.
  EXPECT_EQ(cache.Stamp(dir + "/dangling", stamp), ENOENT);
  // Stamp treats an empty name as missing, while List takes "" to mean the current folder.
  EXPECT_EQ(cache.Stamp("", stamp), ENOENT);
}

TEST_F(FolderCacheTest, TheCurrentFolderIsTheEmptyName)
{
  std::string cwd = CurrentDirectory();
  // The working directory is shared by the whole process, and it is set back at the end.
  ASSERT_EQ(::chdir(dir.c_str()), 0);
  FolderCache cache = Trusting();
  std::shared_ptr<const FolderListing> listing;
  EXPECT_EQ(cache.List("", listing), 0);
  EXPECT_NE(listing->Find("README"), nullptr);
  // A listing of the empty folder name gives bare names, with no "./" or leading slash.
  EXPECT_EQ(listing->PathOf(*listing->Find("README")), "README");
  ASSERT_EQ(::chdir(cwd.c_str()), 0);
}

TEST_F(FolderCacheTest, StampsTellStatesApart)
{
  FolderCache cache = Trusting();
  FileStamp before, same, grown, replaced;
  ASSERT_EQ(cache.Stamp(dir + "/README", before), 0);
  EXPECT_FALSE(before.racy);
  ASSERT_EQ(cache.Stamp(dir + "/README", same), 0);
  EXPECT_TRUE(StillValid(before, same));
  WriteTextFile(dir + "/README", "read me again\n");
  ASSERT_EQ(cache.Stamp(dir + "/README", grown), 0);
  // Rewriting README with new contents changes its stamp.
  EXPECT_FALSE(StillValid(before, grown));
  WriteTextFile(dir + "/other", "read me again\n");
  // The replacement has the same contents as `grown`, so only the new file's identity can tell the
  // two stamps apart.
  ASSERT_EQ(::rename((dir + "/other").c_str(), (dir + "/README").c_str()), 0);
  ASSERT_EQ(cache.Stamp(dir + "/README", replaced), 0);
  EXPECT_FALSE(StillValid(grown, replaced));
  FileStamp racy;
  ASSERT_EQ(FolderCache(8, 1024, HOUR_NS).Stamp(dir + "/README", racy), 0);
  EXPECT_TRUE(racy.racy);
  // A racy stamp is never valid, not even against itself.
  EXPECT_FALSE(StillValid(racy, racy));
}

TEST_F(FolderCacheTest, KeepsTheRecentlyUsedFolders)
{
  std::string folders[3];
  for (int i = 0; i < 3; ++i) {
    folders[i] = dir + "/f" + std::to_string(i);
    ASSERT_EQ(::mkdir(folders[i].c_str(), 0700), 0);
  }
  // Room for two folders, so listing a third evicts the least recently used one.
  FolderCache cache = Trusting(2);
  std::shared_ptr<const FolderListing> first[3], again;
  for (int i = 0; i < 2; ++i)
    ASSERT_EQ(cache.List(folders[i], first[i]), 0);
  ASSERT_EQ(cache.List(folders[0], again), 0);  // f0 is now the more recent
  EXPECT_EQ(again, first[0]);
  ASSERT_EQ(cache.List(folders[2], first[2]), 0);  // f1 goes
  ASSERT_EQ(cache.List(folders[0], again), 0);
  EXPECT_EQ(again, first[0]);
  ASSERT_EQ(cache.List(folders[1], again), 0);
  // f1 was evicted, so listing it again builds a new listing.
  EXPECT_NE(again, first[1]);
}

TEST(SnapshotCache, BoundsTheKeysAndTheirWeight)
{
  // At most 2 keys and total weight 10. a(3) and b(3) weigh 6. Reading a makes b the oldest, so
  // adding c(3) evicts b. Replacing a leaves the weight at 6. big(50) goes over the limit, which
  // evicts a and c, yet big is kept.
  SnapshotCache<int> cache(2, 10);
  cache.Put("a", std::make_shared<const int>(1), 3);
  cache.Put("b", std::make_shared<const int>(2), 3);
  EXPECT_EQ(*cache.Get("a"), 1);
  cache.Put("c", std::make_shared<const int>(3), 3);  // b, the least recently used, goes
  EXPECT_EQ(cache.Get("b"), nullptr);
  EXPECT_EQ(*cache.Get("a"), 1);
  cache.Put("a", std::make_shared<const int>(4), 3);  // replaced in place
  EXPECT_EQ(*cache.Get("a"), 4);
  EXPECT_EQ(*cache.Get("c"), 3);
  cache.Put("big", std::make_shared<const int>(5), 50);  // too heavy, yet the newest stays alone
  EXPECT_EQ(cache.Get("a"), nullptr);
  EXPECT_EQ(cache.Get("c"), nullptr);
  EXPECT_EQ(*cache.Get("big"), 5);
}

TEST(FolderCacheThreads, ListingsStayWholeWhileFoldersChange)
{
  const std::string dir = MakeTempDir();
  ASSERT_FALSE(dir.empty());
  std::vector<std::string> folders;
  for (int i = 0; i < 3; ++i) {
    folders.push_back(dir + "/f" + std::to_string(i));
    ASSERT_EQ(::mkdir(folders.back().c_str(), 0700), 0);
  }
  // Two slots for three folders: lookups, replacements and evictions mix.
  FolderCache cache(2, 1 << 16);
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 6; ++t)
    readers.emplace_back([&, t] {
      // `!stop || i < 50` makes every reader do at least 50 lookups, even if the writer finishes
      // first.
      for (int i = 0; !stop || i < 50; ++i) {
        const std::string &folder = folders[(t + i) % folders.size()];
        std::shared_ptr<const FolderListing> listing;
        // Any failure counts as bad: a failed List, a listing for the wrong folder, or entries out
        // of SearchOrder.
        if (cache.List(folder, listing) != 0 || listing->Folder() != folder ||
            !std::is_sorted(listing->Entries().begin(), listing->Entries().end(),
                            [](const FolderEntry &a, const FolderEntry &b) { return SearchOrder(a.name, b.name); }))
          ++bad;
      }
    });
  for (int i = 0; i < 300; ++i)
    WriteTextFile(folders[i % folders.size()] + "/n" + std::to_string(i), "x");
  stop = true;
  for (std::thread &r : readers)
    r.join();
  EXPECT_EQ(bad, 0);
  std::shared_ptr<const FolderListing> listing;
  ASSERT_EQ(cache.List(folders[0], listing), 0);
  // The 300 files are spread round-robin over three folders, so f0 gets i = 0, 3, …, 297, which is
  // 100 files.
  EXPECT_EQ(listing->Entries().size(), 100u);
  RemoveTree(dir);
}

}  // namespace
