#include "platform/file.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string TempDir()
{
  char templ[] = "/tmp/qivplatformXXXXXX";
  return std::string(::mkdtemp(templ));
}

TEST(OpenFile, RefusesEverythingButRegularFiles)
{
  std::string dir = TempDir();
  std::string fifo = dir + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(qiv::platform::OpenFile(dir, qiv::platform::Access::Read), -EISDIR);
  EXPECT_EQ(qiv::platform::OpenFile(fifo, qiv::platform::Access::Read), -ENXIO);
  EXPECT_EQ(qiv::platform::OpenFile("/dev/null", qiv::platform::Access::Read), -ENXIO);
  EXPECT_EQ(qiv::platform::OpenFile(dir + "/missing", qiv::platform::Access::Read), -ENOENT);
  EXPECT_EQ(qiv::platform::CreateFile(fifo), -ENXIO);
  ::unlink(fifo.c_str());
  ::rmdir(dir.c_str());
}

TEST(OpenFile, OpensRegularFileInBlockingMode)
{
  std::string dir = TempDir();
  std::string name = dir + "/f";
  int fd = qiv::platform::CreateFile(name);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "abc", 3), 3);
  ::close(fd);
  fd = qiv::platform::OpenFile(name, qiv::platform::Access::Read);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  ::close(fd);
  fd = qiv::platform::CreateFile(name);  // empties it
  ASSERT_GE(fd, 0);
  struct stat st;
  ASSERT_EQ(::fstat(fd, &st), 0);
  EXPECT_EQ(st.st_size, 0);
  ::close(fd);
  ::unlink(name.c_str());
  ::rmdir(dir.c_str());
}

}  // namespace
