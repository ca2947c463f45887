#include "platform/folderlock.h"
#include "testsupport/fixture_folder.h"
#include "testsupport/processes.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <new>
#include <optional>
#include <pthread.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qiv::platform {
namespace {

using namespace std::chrono_literals;

// Whether another process gets the lock of path (a folder or a file) at
// once. The child tries through a descriptor of its own: descriptors that a
// fork copies share the parent's locks.
bool OtherProcessGets(const std::string &path)
{
  pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    ::_exit(fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A flag one thread raises and another waits for.
class Signal {
public:
  void Raise()
  {
    std::lock_guard guard(mutex_);
    raised_ = true;
    changed_.notify_all();
  }
  void Wait()
  {
    std::unique_lock guard(mutex_);
    changed_.wait(guard, [&] { return raised_; });
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool raised_ = false;
};

class FolderLockTest : public ::testing::Test {
protected:
  std::string dir = fixture::MakeTempDir();
  ScopedLockWaitForTests wait{300ms};
  void TearDown() override
  {
    InjectLockRefusalsForTests(0, 0);
    ::chmod(dir.c_str(), 0755);
    std::filesystem::remove_all(dir);
  }
};

TEST_F(FolderLockTest, AHolderThatNeverLetsGoEndsTheWaitInAFailure)
{
  fixture::LockHolder holder(dir);
  ASSERT_TRUE(holder.Held());
  FolderLock lock(dir);
  EXPECT_FALSE(lock.Held());
  EXPECT_EQ(lock.Error(), EWOULDBLOCK);
  holder.Let();
  FolderLock again(dir);
  EXPECT_TRUE(again.Held());
  EXPECT_FALSE(again.ProcessOnly());
  EXPECT_EQ(again.Error(), 0);
}

// The waiter reports from its wait hook that it is waiting, and only then is
// the holder let go: it gets the lock after that, so it really waited.
TEST_F(FolderLockTest, AWaiterGetsTheLockWhenTheHolderLetsGo)
{
  ScopedLockWaitForTests longer(LOCK_WAIT);
  fixture::LockHolder holder(dir);
  ASSERT_TRUE(holder.Held());
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(report[0]);
    bool told = false;
    ScopedLockWaitHook hook([&] {
      if (!std::exchange(told, true))
        (void)!::write(report[1], "w", 1);
    });
    FolderLock lock(dir);
    (void)!::write(report[1], lock.Held() ? "h" : "f", 1);
    ::_exit(0);
  }
  ::close(report[1]);
  char first = 0, second = 0;
  ASSERT_EQ(::read(report[0], &first, 1), 1);
  EXPECT_EQ(first, 'w');
  holder.Let();
  EXPECT_EQ(::read(report[0], &second, 1), 1);
  EXPECT_EQ(second, 'h');
  ::close(report[0]);
  ::waitpid(pid, nullptr, 0);
}

// Threads waiting for one folder take it in the order they came, and a
// thread working on another folder meanwhile never waits.
TEST_F(FolderLockTest, ThreadsAreServedInTurnAndOtherFoldersGoAhead)
{
  ScopedLockWaitForTests longer(LOCK_WAIT);
  const std::string other = dir + "/other";
  ASSERT_EQ(::mkdir(other.c_str(), 0755), 0);
  std::optional<FolderLock> first(std::in_place, dir);
  ASSERT_TRUE(first->Held());
  std::mutex mutex;
  std::vector<int> order;
  std::vector<std::thread> waiters;
  Signal waiting[3];
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&, i] {
      bool told = false;
      ScopedLockWaitHook hook([&] {
        if (!std::exchange(told, true))
          waiting[i].Raise();
      });
      FolderLock lock(dir);
      std::lock_guard guard(mutex);
      order.push_back(lock.Held() ? i : -1);
    });
    waiting[i].Wait();
  }
  std::thread elsewhere([&] {
    FolderLock lock(other);
    std::lock_guard guard(mutex);
    order.push_back(lock.Held() ? 9 : -1);
  });
  elsewhere.join();
  first.reset();
  for (std::thread &t : waiters)
    t.join();
  EXPECT_EQ(order, (std::vector<int>{9, 0, 1, 2}));
}

// One thread holding a folder twice, under two of its names, and another
// folder beside it, never waits for itself; the folder is free only when
// the last holder lets go.
TEST_F(FolderLockTest, HoldersInOneThreadShareTheLock)
{
  const std::string sub = dir + "/sub";
  ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
  ASSERT_EQ(::symlink(sub.c_str(), (dir + "/link").c_str()), 0);
  FolderLock outer(sub);
  ASSERT_TRUE(outer.Held());
  {
    FolderLock inner(dir + "/link/");
    FileLock file(sub + "/new.xmp");  // no such file yet: the folder's lock
    EXPECT_TRUE(inner.Held());
    EXPECT_TRUE(file.Held());
    EXPECT_FALSE(OtherProcessGets(sub));
  }
  {
    // Taken second although it may come first in the order: free, so had.
    FolderLock other(dir);
    EXPECT_TRUE(other.Held());
    EXPECT_FALSE(OtherProcessGets(dir));
  }
  EXPECT_TRUE(OtherProcessGets(dir));
  EXPECT_FALSE(OtherProcessGets(sub));
  outer.Release();
  EXPECT_FALSE(outer.Held());
  EXPECT_TRUE(OtherProcessGets(sub));
}

// A file's lock leaves its folder and the other files free: an entry write
// or another file's save goes ahead while a big file is rewritten.
TEST_F(FolderLockTest, AFileLockHoldsNeitherItsFolderNorOtherFiles)
{
  const std::string big = dir + "/big.mp3", other = dir + "/photo.jpg";
  fixture::WriteTextFile(big, "audio");
  fixture::WriteTextFile(other, "jpeg");
  fixture::LockHolder holder(big, true);
  ASSERT_TRUE(holder.Held());
  EXPECT_TRUE(FolderLock(dir).Held());
  EXPECT_TRUE(FileLock(other).Held());
  FileLock same(big);
  EXPECT_FALSE(same.Held());
  EXPECT_EQ(same.Error(), EWOULDBLOCK);
}

// A waiter for a file that a rename replaces while it waits ends up holding
// the file the name gives now, not the old one.
TEST_F(FolderLockTest, AFileReplacedDuringTheWaitIsLockedAnew)
{
  ScopedLockWaitForTests longer(LOCK_WAIT);
  const std::string photo = dir + "/photo.jpg";
  fixture::WriteTextFile(photo, "old");
  std::optional<FileLock> writer(std::in_place, photo);
  ASSERT_TRUE(writer->Held());
  Signal waiting, checked;
  bool heldNew = false;
  std::thread waiter([&] {
    bool told = false;
    ScopedLockWaitHook hook([&] {
      if (!std::exchange(told, true))
        waiting.Raise();
    });
    FileLock lock(photo);
    heldNew = lock.Held() && !OtherProcessGets(photo);
    checked.Raise();
  });
  waiting.Wait();
  fixture::WriteTextFile(dir + "/.new", "new");
  ASSERT_EQ(std::rename((dir + "/.new").c_str(), photo.c_str()), 0);
  writer.reset();
  checked.Wait();
  waiter.join();
  EXPECT_TRUE(heldNew);
}

// A file that does not exist yet is made under its folder's lock.
TEST_F(FolderLockTest, AFileThatDoesNotExistYetTakesItsFolder)
{
  const std::string photo = dir + "/photo.xmp";
  {
    FileLock lock(photo);
    EXPECT_TRUE(lock.Held());
    EXPECT_FALSE(OtherProcessGets(dir));
  }
  fixture::LockHolder holder(dir);
  ASSERT_TRUE(holder.Held());
  FileLock lock(photo);
  EXPECT_FALSE(lock.Held());
  EXPECT_EQ(lock.Error(), EWOULDBLOCK);
}

// Two threads and two processes each taking two folders, in opposite orders
// and over again: the second lock taken against the order is never waited
// for (EDEADLK at once), so nobody waits for the other to the end of the
// wait; letting go and taking both in order always succeeds.
TEST_F(FolderLockTest, LocksTakenInOppositeOrdersNeverDeadlock)
{
  ScopedLockWaitForTests longer(LOCK_WAIT);
  const std::string a = dir + "/a", b = dir + "/b";
  ASSERT_EQ(::mkdir(a.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(b.c_str(), 0755), 0);
  constexpr int ROUNDS = 200;
  // Both folders taken, the first named first when it can: 0, or the error.
  auto both = [](const std::string &first, const std::string &second) {
    for (;;) {
      FolderLock one(first);
      if (!one.Held())
        return one.Error();
      FolderLock two(second);
      if (two.Held())
        return 0;
      if (two.Error() != EDEADLK)
        return two.Error();
      one.Release();
      FolderLock low(second);
      FolderLock high(first);
      if (low.Held() && high.Held())
        return 0;
      if (!low.Held() || high.Error() != EDEADLK)
        return low.Held() ? high.Error() : low.Error();
    }
  };
  auto rounds = [&](int w) {
    for (int i = 0; i < ROUNDS; ++i)
      if (int err = w % 2 == 0 ? both(a, b) : both(b, a); err != 0)
        return false;
    return true;
  };
  const std::vector<int> codes = fixture::InProcesses(2, [&](int w) {
    bool done = true;
    std::thread partner([&] { done = rounds(w + 1) && done; });
    const bool mine = rounds(w);
    partner.join();
    return mine && done;
  });
  EXPECT_EQ(codes, std::vector<int>(2, 0));
}

// Where the system refuses the lock, a write goes ahead under the process's
// lock alone, and says why.
TEST_F(FolderLockTest, ARefusedLockIsHeldForThisProcessAlone)
{
  struct Case {
    int openerror, flockerror;
  };
  const Case cases[] = {{EACCES, 0}, {0, EBADF}, {0, ENOLCK}, {0, EOPNOTSUPP}, {0, EINVAL}};
  const std::string standin = dir + "/DESCRIPT.ION";
  fixture::WriteTextFile(standin, "");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.openerror + c.flockerror);
    InjectLockRefusalsForTests(c.openerror, c.flockerror);
    // Refused for every descriptor, the stand-in's lock is refused too.
    FolderLock lock(dir, [&] { return standin; });
    EXPECT_TRUE(lock.Held());
    EXPECT_TRUE(lock.ProcessOnly());
    EXPECT_EQ(lock.Error(), c.openerror + c.flockerror);
    EXPECT_EQ(lock.OpenError(), c.openerror);
    EXPECT_TRUE(OtherProcessGets(standin));
    // The process's other threads still wait for it.
    std::atomic<bool> had{true};
    std::thread other([&] {
      FolderLock second(dir);
      had = second.Held();
    });
    other.join();
    EXPECT_FALSE(had);
  }
}

// A folder that cannot be found is not locked; one that may be written and
// entered but not listed is locked for this process (as a user who is not
// root sees it; root may open it and locks it for every process).
TEST_F(FolderLockTest, AFolderThatCannotBeOpenedIsLockedForThisProcess)
{
  FolderLock missing(dir + "/missing");
  EXPECT_FALSE(missing.Held());
  EXPECT_EQ(missing.Error(), ENOENT);
  const std::string drop = dir + "/drop";
  ASSERT_EQ(::mkdir(drop.c_str(), 0300), 0);
  ASSERT_EQ(::chmod(drop.c_str(), 0300), 0);
  const bool listable = ::access(drop.c_str(), R_OK) == 0;
  FolderLock lock(drop);
  EXPECT_TRUE(lock.Held());
  EXPECT_EQ(lock.ProcessOnly(), !listable);
  EXPECT_EQ(lock.OpenError(), listable ? 0 : EACCES);
  ::chmod(drop.c_str(), 0755);
}

// Where flock refuses descriptors not open for writing, as NFS clients do,
// a file open for writing keeps other processes out: the file's own for a
// file, and for a folder the file named to stand in for it, once it exists
// (made by a writer about to store in it). Where none stands in, the lock
// is this process's alone.
TEST_F(FolderLockTest, WhereFoldersCannotBeLockedAsOnNfsAFileOpenForWritingIs)
{
  const std::string standin = dir + "/DESCRIPT.ION", photo = dir + "/photo.jpg";
  fixture::WriteTextFile(photo, "jpeg");
  const auto named = [&] { return standin; };
  InjectLockRefusalsForTests(0, EBADF, RefusedDescriptors::NotOpenForWriting);
  {
    FolderLock none(dir);
    EXPECT_TRUE(none.ProcessOnly());
    EXPECT_EQ(none.Error(), EBADF);
    EXPECT_FALSE(none.AwaitsStandIn());
  }
  {
    FolderLock awaiting(dir, named);
    EXPECT_TRUE(awaiting.ProcessOnly());
    EXPECT_TRUE(awaiting.AwaitsStandIn());
    EXPECT_TRUE(awaiting.TakeStandIn());  // made by this writer
    EXPECT_TRUE(awaiting.Held());
    EXPECT_FALSE(awaiting.ProcessOnly());
    EXPECT_FALSE(awaiting.AwaitsStandIn());
    EXPECT_EQ(fixture::ReadTextFile(standin), "");
    EXPECT_FALSE(OtherProcessGets(standin));
  }
  EXPECT_TRUE(OtherProcessGets(standin));
  {
    FolderLock existing(dir, named);
    EXPECT_TRUE(existing.Held());
    EXPECT_FALSE(existing.ProcessOnly());
    EXPECT_FALSE(existing.AwaitsStandIn());
    EXPECT_FALSE(OtherProcessGets(standin));
    existing.Release();
    EXPECT_TRUE(OtherProcessGets(standin));
  }
  {
    FileLock file(photo);
    EXPECT_TRUE(file.Held());
    EXPECT_FALSE(file.ProcessOnly());
    EXPECT_FALSE(OtherProcessGets(photo));
  }
  FileLock vacant(dir + "/photo.xmp");
  EXPECT_TRUE(vacant.ProcessOnly());
  EXPECT_EQ(vacant.Error(), EBADF);
}

// A waiter for a folder whose stand-in another process holds, when a rename
// puts a new stand-in in place meanwhile, ends up holding the new one.
TEST_F(FolderLockTest, AStandInReplacedDuringTheWaitIsLockedAnew)
{
  ScopedLockWaitForTests longer(LOCK_WAIT);
  const std::string standin = dir + "/DESCRIPT.ION";
  fixture::WriteTextFile(standin, "old\r\n");
  InjectLockRefusalsForTests(0, EBADF, RefusedDescriptors::NotOpenForWriting);
  fixture::LockHolder holder(standin, true);
  ASSERT_TRUE(holder.Held());
  Signal waiting, checked;
  bool heldNew = false;
  std::thread waiter([&] {
    bool told = false;
    ScopedLockWaitHook hook([&] {
      if (!std::exchange(told, true))
        waiting.Raise();
    });
    FolderLock lock(dir, [&] { return standin; });
    heldNew = lock.Held() && !lock.ProcessOnly() && !OtherProcessGets(standin);
    checked.Raise();
  });
  waiting.Wait();
  fixture::WriteTextFile(dir + "/.new", "new\r\n");
  ASSERT_EQ(std::rename((dir + "/.new").c_str(), standin.c_str()), 0);
  holder.Let();
  checked.Wait();
  waiter.join();
  EXPECT_TRUE(heldNew);
}

std::size_t CountIn(const std::string &folder)
{
  std::vector<std::filesystem::path> names;
  for (const auto &entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path());
  return names.size();
}

// The POSIX timers of the process.
std::size_t Timers()
{
  const std::string listed = fixture::ReadTextFile("/proc/self/timers");
  std::size_t count = 0;
  for (std::size_t at = listed.find("ID:"); at != std::string::npos; at = listed.find("ID:", at + 1))
    ++count;
  return count;
}

// The signals the calling thread blocks.
std::vector<int> BlockedSignals()
{
  sigset_t mask;
  ::pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  std::vector<int> blocked;
  for (int sig = 1; sig <= SIGRTMAX; ++sig)
    if (::sigismember(&mask, sig) == 1)
      blocked.push_back(sig);
  return blocked;
}

// A wait hook that throws (a repaint out of memory), while another process or
// another thread holds the folder: the exception reaches the caller, and the
// lock, its descriptor, the thread's timer and its signal mask are left as
// they were before, so the folder is had at once by this thread and another
// once the holder lets go.
TEST_F(FolderLockTest, AWaitHookThatThrowsLeavesNothingBehind)
{
  // Long, so the hook is surely called before the wait ends.
  ScopedLockWaitForTests longer(LOCK_WAIT);
  struct Case {
    const char *holder;
    bool process;
  };
  for (const Case &c : {Case{"another process", true}, Case{"another thread", false}}) {
    SCOPED_TRACE(c.holder);
    const std::size_t descriptors = CountIn("/proc/self/fd"), timers = Timers();
    const std::vector<int> blocked = BlockedSignals();
    {
      std::optional<fixture::LockHolder> process;
      std::optional<FolderLock> held;
      Signal taken, release;
      std::thread thread;
      if (c.process) {
        process.emplace(dir);
        ASSERT_TRUE(process->Held());
      } else {
        thread = std::thread([&] {
          FolderLock lock(dir);
          taken.Raise();
          release.Wait();
        });
        taken.Wait();
      }
      {
        ScopedLockWaitHook hook([] { throw std::bad_alloc(); });
        EXPECT_THROW(FolderLock lock(dir), std::bad_alloc);
      }
      if (process)
        process->Let();
      else {
        release.Raise();
        thread.join();
      }
    }
    {
      FolderLock mine(dir);
      EXPECT_TRUE(mine.Held());
      EXPECT_FALSE(mine.ProcessOnly());
      EXPECT_FALSE(OtherProcessGets(dir));
    }
    bool had = false;
    std::thread other([&] { had = FolderLock(dir).Held(); });
    other.join();
    EXPECT_TRUE(had);
    EXPECT_EQ(CountIn("/proc/self/fd"), descriptors);
    EXPECT_EQ(Timers(), timers);
    EXPECT_EQ(BlockedSignals(), blocked);
  }
}

}  // namespace
}  // namespace qiv::platform
