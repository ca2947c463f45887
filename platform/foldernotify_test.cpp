#include "platform/foldernotify.h"

#include "testsupport/fixture_folder.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace qiv::platform {
namespace {

namespace fs = std::filesystem;

class FolderNotifierTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    dir = fixture::MakeTempDir();
    ASSERT_FALSE(dir.empty());
    int err = -1;
    notifier = OpenFolderNotifier(true, err);
    ASSERT_TRUE(notifier);
    EXPECT_EQ(err, 0);
  }
  void TearDown() override { fixture::RemoveTree(dir); }

  // Reads events until one for name carries every bit of what; the events
  // read so far are kept for the next look.
  bool SeeEvent(int watch, const std::string &name, uint32_t what)
  {
    // Only bounds a wait for an event that should come, however loaded the
    // machine: it ends as soon as the event is there.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      for (const auto &e : seen)
        if (e.watch == watch && e.name == name && (e.what & what) == what)
          return true;
      if (std::chrono::steady_clock::now() >= deadline)
        return false;
      notifier->Wait(100, seen);
    }
  }

  std::string dir;
  std::unique_ptr<FolderNotifier> notifier;
  std::vector<FolderEvent> seen;
};

TEST_F(FolderNotifierTest, ReportsWhatHappensInAWatchedFolder)
{
  ASSERT_TRUE(notifier->Watching());
  int watch = -1;
  ASSERT_EQ(notifier->AddWatch(dir, watch), 0);
  int again = -1;
  ASSERT_EQ(notifier->AddWatch(dir + "/", again), 0);
  EXPECT_EQ(again, watch);

  fixture::WriteTextFile(dir + "/a", "x");
  EXPECT_TRUE(SeeEvent(watch, "a", FOLDER_EVENT_CREATED));
  EXPECT_TRUE(SeeEvent(watch, "a", FOLDER_EVENT_WRITTEN));
  fs::create_directory(dir + "/sub");
  EXPECT_TRUE(SeeEvent(watch, "sub", FOLDER_EVENT_CREATED | FOLDER_EVENT_IS_FOLDER));
  fs::rename(dir + "/a", dir + "/b");
  EXPECT_TRUE(SeeEvent(watch, "a", FOLDER_EVENT_MOVED_OUT));
  fs::remove(dir + "/b");
  EXPECT_TRUE(SeeEvent(watch, "b", FOLDER_EVENT_DELETED));
  fs::remove(dir + "/sub");
  notifier->RemoveWatch(watch);
  EXPECT_TRUE(SeeEvent(watch, "", FOLDER_EVENT_WATCH_ENDED));
}

// A file made without a name and linked into the folder, as programs save:
// its name arrives, and its writes and its close come under the kernel's
// name of its nameless entry.
TEST_F(FolderNotifierTest, ReportsTheCloseOfAFileLinkedFromANamelessOne)
{
  int watch = -1;
  ASSERT_EQ(notifier->AddWatch(dir, watch), 0);
  const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << errno;
  struct stat st;
  ASSERT_EQ(::fstat(fd, &st), 0);
  ASSERT_EQ(::write(fd, "abc", 3), 3);
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  ASSERT_EQ(::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, (dir + "/new.txt").c_str(), AT_SYMLINK_FOLLOW), 0) << errno;
  ASSERT_EQ(::write(fd, "def", 3), 3);
  ASSERT_EQ(::close(fd), 0);
  const std::string nameless = NamelessEntryName(st.st_ino);
  EXPECT_EQ(nameless, "#" + std::to_string(st.st_ino));
  EXPECT_TRUE(SeeEvent(watch, "new.txt", FOLDER_EVENT_CREATED));
  EXPECT_TRUE(SeeEvent(watch, nameless, FOLDER_EVENT_MODIFIED));
  EXPECT_TRUE(SeeEvent(watch, nameless, FOLDER_EVENT_WRITTEN));
  EXPECT_EQ(EntryInode(dir + "/new.txt"), uint64_t(st.st_ino));
}

// A file's close by a program that did not open it for writing is reported
// only while the folder's watch is asked for it; a folder's (each listing
// makes one) never. Asking again keeps the watch; asking by a path that names
// a folder not watched gives a watch of its own.
TEST_F(FolderNotifierTest, ReportsClosesWithoutWritingOnlyWhileAsked)
{
  ASSERT_EQ(::mkdir((dir + "/sub").c_str(), 0755), 0);
  fixture::WriteTextFile(dir + "/job.lock", "x");
  int watch = -1;
  ASSERT_EQ(notifier->AddWatch(dir, watch), 0);
  // Reads the file and lists both folders, then writes a marker whose events
  // come after those; answers the names closed without writing meanwhile.
  int round = 0;
  const auto closedByReads = [&] {
    const int fd = ::open((dir + "/job.lock").c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << errno;
    EXPECT_EQ(::close(fd), 0);
    for (const char *folder : {"/sub", ""}) {
      const int listed = ::open((dir + folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      EXPECT_GE(listed, 0) << errno;
      EXPECT_EQ(::close(listed), 0);
    }
    const std::string marker = "marker" + std::to_string(++round);
    fixture::WriteTextFile(dir + "/" + marker, "x");
    std::vector<std::string> closed;
    if (!SeeEvent(watch, marker, FOLDER_EVENT_WRITTEN)) {
      ADD_FAILURE() << marker << " not seen";
      return closed;
    }
    for (const auto &e : seen)
      if (e.what & FOLDER_EVENT_CLOSED)
        closed.push_back(e.name);
    seen.clear();
    return closed;
  };
  const std::vector<std::string> none, job{"job.lock"};
  EXPECT_EQ(closedByReads(), none);
  int asked = -1;
  ASSERT_EQ(notifier->WatchCloses(dir + "/", true, asked), 0);
  EXPECT_EQ(asked, watch);
  EXPECT_EQ(closedByReads(), job);
  ASSERT_EQ(notifier->WatchCloses(dir, false, asked), 0);
  EXPECT_EQ(asked, watch);
  EXPECT_EQ(closedByReads(), none);
  ASSERT_EQ(notifier->WatchCloses(dir + "/sub", true, asked), 0);
  EXPECT_NE(asked, watch);
  EXPECT_EQ(notifier->WatchCloses(dir + "/missing", true, asked), ENOENT);
  EXPECT_EQ(asked, -1);
  notifier->StopWatching();
  EXPECT_EQ(notifier->WatchCloses(dir, true, asked), ENOSYS);
}

// Looks at a file tell a write apart, and see a symbolic link itself.
TEST_F(FolderNotifierTest, LooksAtAnEntry)
{
  fixture::WriteTextFile(dir + "/file", "abc");
  ASSERT_EQ(::symlink("file", (dir + "/link").c_str()), 0);
  const EntryLook first = LookAtEntry(dir + "/file");
  EXPECT_EQ(first.inode, EntryInode(dir + "/file"));
  EXPECT_EQ(first.size, 3u);
  EXPECT_EQ(LookAtEntry(dir + "/file"), first);
  const EntryLook link = LookAtEntry(dir + "/link");
  EXPECT_EQ(link.inode, EntryInode(dir + "/link"));
  EXPECT_NE(link.inode, first.inode);
  std::ofstream(dir + "/file", std::ios::binary | std::ios::app) << "d";
  EXPECT_NE(LookAtEntry(dir + "/file"), first);
  EXPECT_EQ(LookAtEntry(dir + "/missing"), EntryLook());
  EXPECT_EQ(LookAtEntry(std::string("a\0b", 3)), EntryLook());
}

TEST_F(FolderNotifierTest, RefusesWhatCannotBeWatched)
{
  int watch = 7;
  EXPECT_EQ(notifier->AddWatch(dir + "/missing", watch), ENOENT);
  EXPECT_EQ(watch, -1);
  fixture::WriteTextFile(dir + "/file", "x");
  EXPECT_EQ(notifier->AddWatch(dir + "/file", watch), ENOTDIR);
  EXPECT_EQ(notifier->AddWatch(std::string("a\0b", 3), watch), ENOENT);
  notifier->StopWatching();
  EXPECT_FALSE(notifier->Watching());
  EXPECT_NE(notifier->AddWatch(dir, watch), 0);
}

TEST_F(FolderNotifierTest, WaitEndsByWakeOrTimeout)
{
  std::vector<FolderEvent> events;
  EXPECT_EQ(notifier->Wait(10, events), FolderWait::TimedOut);
  std::thread waker([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    notifier->Wake();
  });
  EXPECT_EQ(notifier->Wait(-1, events), FolderWait::Woken);
  waker.join();
  // A wake-up before the wait is kept for it; it is used up once reported.
  notifier->Wake();
  EXPECT_EQ(notifier->Wait(-1, events), FolderWait::Woken);
  EXPECT_EQ(notifier->Wait(0, events), FolderWait::TimedOut);
  int err = -1;
  auto sleeper = OpenFolderNotifier(false, err);
  ASSERT_TRUE(sleeper);
  EXPECT_FALSE(sleeper->Watching());
  EXPECT_EQ(sleeper->Wait(10, events), FolderWait::TimedOut);
  EXPECT_TRUE(events.empty());
}

TEST_F(FolderNotifierTest, TellsEntriesApart)
{
  fixture::WriteTextFile(dir + "/file", "x");
  ASSERT_EQ(::link((dir + "/file").c_str(), (dir + "/twin").c_str()), 0);
  ASSERT_EQ(::symlink("file", (dir + "/link").c_str()), 0);
  ASSERT_EQ(::symlink(".", (dir + "/folderlink").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir + "/pipe").c_str(), 0644), 0);
  const struct {
    const char *name;
    EntryKind kind;
    uint64_t links;
  } cases[] = {
      {"", EntryKind::Folder, 2},        {"/file", EntryKind::RegularFile, 2}, {"/link", EntryKind::Other, 1},
      {"/folderlink", EntryKind::Other, 1}, {"/pipe", EntryKind::Other, 1},  {"/missing", EntryKind::Missing, 0},
  };
  for (const auto &c : cases) {
    uint64_t links = 99;
    EXPECT_EQ(EntryKindOf(dir + c.name, links), c.kind) << c.name;
    EXPECT_EQ(links, c.links) << c.name;
  }
  EXPECT_FALSE(IsRemoteFileSystem(dir));
  EXPECT_FALSE(IsRemoteFileSystem(dir + "/missing"));
  // The entry's own inode: a link's, not its target's.
  struct stat file, link;
  ASSERT_EQ(::lstat((dir + "/file").c_str(), &file), 0);
  ASSERT_EQ(::lstat((dir + "/link").c_str(), &link), 0);
  EXPECT_EQ(EntryInode(dir + "/file"), uint64_t(file.st_ino));
  EXPECT_EQ(EntryInode(dir + "/twin"), uint64_t(file.st_ino));
  EXPECT_EQ(EntryInode(dir + "/link"), uint64_t(link.st_ino));
  EXPECT_EQ(EntryInode(dir + "/missing"), 0u);
  EXPECT_EQ(EntryInode(""), 0u);
}

}  // namespace
}  // namespace qiv::platform
