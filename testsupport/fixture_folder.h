// For tests only: a temporary folder holding one entry of every kind a
// directory search meets, and a guard that notices when anything opens its
// FIFO.
//
//   README (8 bytes), .hidden (1), a.JPG (3), nul (12, a plain file),
//   "with blank.txt" (1), "star*name" (1), big.bin (5,000,000,000 bytes,
//   sparse), pipe (FIFO), sock (socket), sub/ (folder), linkdir -> sub,
//   dangling -> nowhere.
//
// The FIFO is held open for reading and writing by the fixture, with three
// bytes in it, so a faulty open or read of it returns at once instead of
// blocking; an inotify watch reports any open through FifoTouched().
#pragma once

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace qiv::fixture {

inline std::string MakeTempDir()
{
  char templ[] = "/tmp/qivtestXXXXXX";
  const char *made = ::mkdtemp(templ);
  return made ? std::string(made) : std::string();
}

inline void WriteTextFile(const std::string &path, const std::string &text)
{
  std::ofstream(path, std::ios::binary) << text;
}

// The whole file; empty when it cannot be read.
inline std::string ReadTextFile(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The names in a folder, sorted.
inline std::vector<std::string> FolderNames(const std::string &folder)
{
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

inline void RemoveTree(const std::string &path)
{
  if (!path.empty() && std::system(("rm -rf '" + path + "'").c_str()) != 0)
    ADD_FAILURE() << "cannot remove " << path;
}

class FixtureFolder : public ::testing::Test {
protected:
  void SetUp() override
  {
    dir = MakeTempDir();
    ASSERT_FALSE(dir.empty());
    WriteTextFile(dir + "/README", "read me\n");
    WriteTextFile(dir + "/.hidden", "h");
    WriteTextFile(dir + "/a.JPG", "jpg");
    WriteTextFile(dir + "/nul", "not a device");
    WriteTextFile(dir + "/with blank.txt", "b");
    WriteTextFile(dir + "/star*name", "s");
    int fd = ::open((dir + "/big.bin").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 5000000000LL), 0);
    ::close(fd);
    ASSERT_EQ(::mkdir((dir + "/sub").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("nowhere", (dir + "/dangling").c_str()), 0);
    ASSERT_EQ(::symlink("sub", (dir + "/linkdir").c_str()), 0);

    std::string fifo = dir + "/pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    fifoholder = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fifoholder, 0);
    ASSERT_EQ(::write(fifoholder, "abc", 3), 3);
    watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, fifo.c_str(), IN_OPEN), 0);

    sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(sock, 0);
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    std::string sockname = dir + "/sock";
    ASSERT_LT(sockname.size(), sizeof addr.sun_path);
    sockname.copy(addr.sun_path, sockname.size());
    ASSERT_EQ(::bind(sock, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr), 0);
  }

  void TearDown() override
  {
    EXPECT_FALSE(FifoTouched()) << "the FIFO was opened";
    for (int fd : {sock, watch, fifoholder})
      if (fd >= 0)
        ::close(fd);
    RemoveTree(dir);
  }

  // True when something opened the FIFO since the last call.
  bool FifoTouched()
  {
    char buf[4096];
    bool touched = false;
    while (watch >= 0 && ::read(watch, buf, sizeof buf) > 0)
      touched = true;
    return touched;
  }

  std::string dir;
  int fifoholder = -1, watch = -1, sock = -1;
};

}  // namespace qiv::fixture
