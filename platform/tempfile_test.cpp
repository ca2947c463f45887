/*
 * Checks CreateTempFile and RenameAside in a fresh folder per test: each temporary is a new, empty
 * regular file beside its target; refusals come back as negative errno with the out name left
 * empty; and moving a file aside twice keeps both copies.
 */
#include "platform/tempfile.h"
#include "platform/replace.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "testsupport/fixture_folder.h"

namespace qiv::platform {
namespace {

using fixture::ReadTextFile;

class TempFileTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    // Each test gets its own folder, and TearDown removes the whole tree, including the
    // temporaries the first test never deletes.
    dir = fixture::MakeTempDir();
    ASSERT_FALSE(dir.empty());
  }
  void TearDown() override { fixture::RemoveTree(dir); }
  std::string dir;
};

TEST_F(TempFileTest, EachTemporaryIsNewAndNothingElseIsTouched)
{
  const std::string target = dir + "/photo.jpg";
  fixture::WriteTextFile(target, "photo");
  fixture::WriteTextFile(target + ".bak", "user's backup");
  std::set<std::string> names;
  for (int i = 0; i < 20; ++i) {
    std::string temp;
    int fd = CreateTempFile(target, 0640, temp);
    ASSERT_GE(fd, 0);
    // rfind from position 0 can only match at the start, so this checks that the name begins with
    // dir + "/.", a hidden file in the target's folder.
    EXPECT_EQ(temp.rfind(dir + "/.", 0), 0u) << temp;
    EXPECT_TRUE(names.insert(temp).second) << temp;
    struct stat st;
    ASSERT_EQ(::fstat(fd, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 0);
    ::close(fd);
  }
  EXPECT_EQ(ReadTextFile(target), "photo");
  EXPECT_EQ(ReadTextFile(target + ".bak"), "user's backup");
}

TEST_F(TempFileTest, RefusalsAnswerErrno)
{
  std::string temp;
  EXPECT_EQ(CreateTempFile(dir + "/missing/x", 0600, temp), -ENOENT);
  EXPECT_TRUE(temp.empty());
  // The string is built with its length, 3, so the NUL stays inside it.
  EXPECT_EQ(CreateTempFile(std::string("a\0b", 3), 0600, temp), -ENOENT);
  EXPECT_EQ(RenameAside(dir + "/missing", ".x", temp), -ENOENT);
  EXPECT_TRUE(temp.empty());
}

TEST_F(TempFileTest, RenameAsideKeepsEveryFile)
{
  const std::string path = dir + "/settings.ini";
  std::string first, second;
  fixture::WriteTextFile(path, "one");
  ASSERT_EQ(RenameAside(path, ".old-", first), 0);
  fixture::WriteTextFile(path, "two");
  // With the same tag both times, the two names differ only in their suffixes, and neither rename
  // replaced the other's file.
  ASSERT_EQ(RenameAside(path, ".old-", second), 0);
  EXPECT_NE(first, second);
  EXPECT_EQ(first.rfind(path + ".old-", 0), 0u);
  EXPECT_EQ(ReadTextFile(first), "one");
  EXPECT_EQ(ReadTextFile(second), "two");
}

}  // namespace
}  // namespace qiv::platform
