#include "platform/folderlock.h"
#include "testsupport/fixture_folder.h"
#include "testsupport/processes.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qiv::platform {
namespace {

using namespace std::chrono_literals;

// Whether another process gets the folder's lock at once. The child tries
// through a descriptor of its own: it shares the process's mutex state and
// descriptors that a fork copies.
bool OtherProcessGets(const std::string &folder)
{
  pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    ::_exit(fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class FolderLockTest : public ::testing::Test {
protected:
  std::string dir = fixture::MakeTempDir();
  void TearDown() override { std::filesystem::remove_all(dir); }
};

TEST_F(FolderLockTest, AnotherProcessWaitsForTheHolderThenFails)
{
  fixture::LockHolder holder(dir);
  ASSERT_TRUE(holder.Held());
  const auto start = std::chrono::steady_clock::now();
  FolderLock lock(dir, 300ms);
  EXPECT_FALSE(lock.Held());
  EXPECT_EQ(lock.Error(), EWOULDBLOCK);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  holder.Let();
  FolderLock again(dir, 300ms);
  EXPECT_TRUE(again.Held());
  EXPECT_EQ(again.Error(), 0);
}

TEST_F(FolderLockTest, AWaiterGetsTheLockWhenTheHolderLetsGo)
{
  fixture::LockHolder holder(dir);
  ASSERT_TRUE(holder.Held());
  pid_t pid = ::fork();
  if (pid == 0) {
    FolderLock lock(dir, 5s);
    ::_exit(lock.Held() ? 0 : 1);
  }
  ::usleep(100000);
  holder.Let();
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// One thread holding a folder twice, under two of its names, and another
// folder beside it, never waits for itself; the folder is free only when
// the last holder lets go.
TEST_F(FolderLockTest, HoldersInOneThreadShareTheLock)
{
  const std::string sub = dir + "/sub";
  ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
  ASSERT_EQ(::symlink(sub.c_str(), (dir + "/link").c_str()), 0);
  FolderLock outer(sub, 100ms);
  ASSERT_TRUE(outer.Held());
  {
    FolderLock inner(dir + "/link/", 100ms);
    FolderLock other(dir, 100ms);
    EXPECT_TRUE(inner.Held());
    EXPECT_TRUE(other.Held());
    EXPECT_FALSE(OtherProcessGets(sub));
  }
  EXPECT_TRUE(OtherProcessGets(dir));
  EXPECT_FALSE(OtherProcessGets(sub));
  outer.Release();
  EXPECT_FALSE(outer.Held());
  EXPECT_TRUE(OtherProcessGets(sub));
}

TEST_F(FolderLockTest, AFolderThatCannotBeOpenedIsNotLocked)
{
  FolderLock missing(dir + "/missing", 100ms);
  EXPECT_FALSE(missing.Held());
  EXPECT_EQ(missing.Error(), ENOENT);
  // Write and search permission only: the folder cannot be opened to lock it.
  const std::string drop = dir + "/drop";
  ASSERT_EQ(::mkdir(drop.c_str(), 0733), 0);
  ASSERT_EQ(::chmod(drop.c_str(), 0733), 0);
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
      ::_exit(2);
    FolderLock lock(drop, 100ms);
    ::_exit(!lock.Held() && lock.Error() == EACCES ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // A failed lock holds nothing: the current folder is still free.
  FolderLock here("", 100ms);
  EXPECT_TRUE(here.Held());
}

}  // namespace
}  // namespace qiv::platform
