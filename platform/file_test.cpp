/*
 * Tests the routines of platform/file.h against real files, folders, a FIFO and /dev/null. Each
 * test makes a fresh folder under /tmp, works only inside it (or on /dev/null), and removes what
 * it made at the end. Results are compared as negative errno values, or as the count and error of
 * an IoResult.
 */
#include "platform/file.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// mkdtemp fills in the XXXXXX with a unique suffix and creates the folder itself.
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
  // The FIFO has no writer, yet the call returns at once because the open is non-blocking.
  EXPECT_EQ(qiv::platform::OpenFile(fifo, qiv::platform::Access::Read), -ENXIO);
  EXPECT_EQ(qiv::platform::OpenFile("/dev/null", qiv::platform::Access::Read), -ENXIO);
  EXPECT_EQ(qiv::platform::OpenFile(dir + "/missing", qiv::platform::Access::Read), -ENOENT);
  // CreateFile checks the type before it truncates, so neither the FIFO nor the device is emptied.
  EXPECT_EQ(qiv::platform::CreateFile(fifo), -ENXIO);
  EXPECT_EQ(qiv::platform::CreateFile("/dev/null"), -ENXIO);
  EXPECT_EQ(qiv::platform::CreateFile(dir), -EISDIR);
  ::unlink(fifo.c_str());
  ::rmdir(dir.c_str());
}

TEST(OpenFile, NameWithNulByteOpensNothing)
{
  std::string dir = TempDir();
  std::string name = dir + "/f";
  int fd = qiv::platform::CreateFile(name);
  ASSERT_GE(fd, 0);
  ::close(fd);
  // Cut at the NUL the name would be the existing file.
  std::string withNul = name + std::string(1, '\0') + "x";
  // The check for a NUL byte comes before any open, so the existing file "f" is never reached.
  EXPECT_EQ(qiv::platform::OpenFile(withNul, qiv::platform::Access::Read), -ENOENT);
  EXPECT_EQ(qiv::platform::CreateFile(withNul), -ENOENT);
  ::unlink(name.c_str());
  ::rmdir(dir.c_str());
}

TEST(OpenFile, OpensRegularFileInBlockingMode)
{
  std::string dir = TempDir();
  std::string name = dir + "/f";
  int fd = qiv::platform::CreateFile(name);
  ASSERT_GE(fd, 0);
  // CreateFile opens for writing, so the non-blocking flag of the open has been cleared.
  EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  // 3 << 20 is 3 MiB, so the write and the read run through their loops on a large transfer.
  const std::string data(3 << 20, 'x');
  ASSERT_EQ(qiv::platform::WriteFile(fd, data.data(), data.size()).count, data.size());
  ::close(fd);
  fd = qiv::platform::OpenFile(name, qiv::platform::Access::ReadWrite);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  ::close(fd);
  // A descriptor only read from may keep the non-blocking flag of its open:
  // a regular file is read whole all the same.
  fd = qiv::platform::OpenFile(name, qiv::platform::Access::Read);
  ASSERT_GE(fd, 0);
  // One byte more than was written, so ReadFile stops at the end of the file and reports a count
  // of 3145728 with no error.
  std::string back(data.size() + 1, '\0');
  const qiv::platform::IoResult r = qiv::platform::ReadFile(fd, back.data(), back.size());
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(r.count, data.size());
  back.resize(r.count);
  EXPECT_EQ(back, data);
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

TEST(FileTransfer, WritesReadsSeeksAndCutsOneFile)
{
  namespace p = qiv::platform;
  std::string dir = TempDir();
  std::string name = dir + "/f";
  int fd = p::CreateFile(name);  // readable as well as writable
  ASSERT_GE(fd, 0);
  p::IoResult w = p::WriteFile(fd, "0123456789", 10);
  EXPECT_EQ(w.count, 10u);
  EXPECT_EQ(w.error, 0);
  EXPECT_EQ(p::TellFile(fd), 10);
  EXPECT_EQ(p::SizeOfFile(fd), 10);
  EXPECT_EQ(p::SeekFile(fd, 6), 6);
  char buf[8] = {};
  // Positioned at 6 in 10 bytes, 8 are asked for and 4 remain.
  p::IoResult r = p::ReadFile(fd, buf, sizeof buf);  // stops at the end
  EXPECT_EQ(r.count, 4u);
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(std::string(buf, 4), "6789");
  // 5 << 30 is 5368709120, past what a 32-bit offset holds.
  EXPECT_EQ(p::SeekFile(fd, std::int64_t{5} << 30), std::int64_t{5} << 30);  // beyond 4 GiB
  EXPECT_EQ(p::TruncateFile(fd, 3), 0);
  EXPECT_EQ(p::SizeOfFile(fd), 3);
  // lseek refuses a negative position and SeekFile returns its errno negated.
  EXPECT_EQ(p::SeekFile(fd, -1), -EINVAL);
  EXPECT_EQ(p::CloseFile(fd), 0);
  EXPECT_EQ(p::CloseFile(fd), -EBADF);
  r = p::ReadFile(fd, buf, 1);
  EXPECT_EQ(r.count, 0u);
  EXPECT_EQ(r.error, EBADF);
  EXPECT_EQ(p::SizeOfFile(fd), -EBADF);
  ::unlink(name.c_str());
  ::rmdir(dir.c_str());
}

// The folder part keeps its trailing slash: "bare-name" checks ".", "/" stays "/", and
// "/etc/passwd/" is not a directory.
TEST(FolderOfPathExists, LooksAtTheFolderPartOnly)
{
  std::string dir = TempDir();
  struct Case {
    std::string path;
    bool exists;
  } cases[] = {
      {dir + "/missing", true},
      {dir + "/nodir/missing", false},
      {"bare-name", true},
      {"/", true},
      {"/etc/passwd/x", false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(qiv::platform::FolderOfPathExists(c.path), c.exists) << c.path;
  ::rmdir(dir.c_str());
}

}  // namespace
