/*
 * Tests the registry functions against a fresh file in a temporary folder, which SetUp names
 * through $QIV_REGISTRY and TearDown removes, so no test sees another's keys. The tests check
 * case-insensitive names and escaped values across a close and reopen, the refusal to delete a key
 * with keys below it, and the read-only machine hive. They also check reading without write
 * access, a hand-made CR LF file behind a symbolic link kept line for line, and concurrent
 * writers.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>
#include <vector>

#include "testsupport/fixture_folder.h"

namespace qiv::platform {
namespace {

class RegistryTest : public ::testing::Test {
protected:
  // The machine read-only switch is cleared here too, so a value inherited from the environment
  // running the tests cannot make HKEY_LOCAL_MACHINE read-only.
  void SetUp() override
  {
    dir_ = fixture::MakeTempDir();
    ::setenv("QIV_REGISTRY", (dir_ + "/registry").c_str(), 1);
    ::unsetenv("QIV_REGISTRY_MACHINE_READONLY");
  }
  void TearDown() override
  {
    ::unsetenv("QIV_REGISTRY");
    ::unsetenv("QIV_REGISTRY_MACHINE_READONLY");
    fixture::RemoveTree(dir_);
  }
  std::string dir_;
};

TEST_F(RegistryTest, KeysAndValuesIgnoreCaseAndSurviveTheFile)
{
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, "Folder\\shellex\\ColumnHandlers", &key), ERROR_SUCCESS);
  // The value holds a quote, a backslash and a newline, which the file stores escaped; the read at
  // 117 must give back the unescaped text.
  ASSERT_EQ(RegSetValueEx(key, "", "default \"quoted\"\\ value\nline"), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueEx(key, "ThreadingModel", "Apartment"), ERROR_SUCCESS);
  RegCloseKey(key);

  // Every path component is in a different case from 108, and the key is opened without write
  // access.
  ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "FOLDER\\ShellEx\\columnhandlers", false, &key), ERROR_SUCCESS);
  std::string value;
  ASSERT_EQ(RegQueryValueEx(key, "threadingmodel", value), ERROR_SUCCESS);
  EXPECT_EQ(value, "Apartment");
  ASSERT_EQ(RegQueryValueEx(key, "", value), ERROR_SUCCESS);
  EXPECT_EQ(value, "default \"quoted\"\\ value\nline");
  EXPECT_EQ(RegQueryValueEx(key, "missing", value), ERROR_FILE_NOT_FOUND);
  // Refused because the key was opened with write false, although the hive itself is writable.
  EXPECT_EQ(RegSetValueEx(key, "x", "y"), ERROR_ACCESS_DENIED);  // opened for reading
  RegCloseKey(key);

  std::vector<std::string> names;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "folder", false, &key), ERROR_SUCCESS);
  ASSERT_EQ(RegEnumKeys(key, names), ERROR_SUCCESS);
  // The name keeps the case it was created with at 108, not the "ShellEx" used to open it at 113.
  EXPECT_EQ(names, std::vector<std::string>{"shellex"});
  RegCloseKey(key);
  EXPECT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "Folder\\other", false, &key), ERROR_FILE_NOT_FOUND);
  // Key paths sit on one section line unescaped, so a name with a newline is rejected instead of
  // written.
  EXPECT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, "bad\nname", &key), ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryTest, AKeyWithKeysBelowItStays)
{
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, "a\\b\\c", &key), ERROR_SUCCESS);
  RegCloseKey(key);
  // a\b still has c below it, so it stays; once c is gone (deleted through another case) a\b goes,
  // and a, never deleted, still opens.
  EXPECT_EQ(RegDeleteKey(HKEY_CLASSES_ROOT, "a\\b"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKey(HKEY_CLASSES_ROOT, "A\\B\\C"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKey(HKEY_CLASSES_ROOT, "a\\b\\c"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKey(HKEY_CLASSES_ROOT, "a\\b"), ERROR_SUCCESS);
  EXPECT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "a", false, &key), ERROR_SUCCESS);
  RegCloseKey(key);
}

TEST_F(RegistryTest, TheMachineHiveCanBeReadOnly)
{
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Approved", &key), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueEx(key, "{X}", "x"), ERROR_SUCCESS);
  RegCloseKey(key);
  ::setenv("QIV_REGISTRY_MACHINE_READONLY", "1", 1);
  // RegCreateKeyEx always opens for writing, so it is refused even for an existing key.
  EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Approved", &key), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Approved", true, &key), ERROR_ACCESS_DENIED);
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Approved", false, &key), ERROR_SUCCESS);
  std::string value;
  EXPECT_EQ(RegQueryValueEx(key, "{x}", value), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Approved"), ERROR_ACCESS_DENIED);
  ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, "still\\writable", &key), ERROR_SUCCESS);
  RegCloseKey(key);
}

// A shared registry that the user may read but not write beside: reading
// it needs no write access and makes nothing there.
TEST_F(RegistryTest, ReadingNeedsNoWriteAccess)
{
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, "Folder\\shellex", &key), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueEx(key, "", "handler"), ERROR_SUCCESS);
  RegCloseKey(key);
  // With the lock file gone and the folder read-only, a reader that created the lock or wrote
  // anything would fail; 179 checks no lock appeared.
  ASSERT_EQ(::unlink((dir_ + "/registry.lock").c_str()), 0);
  ASSERT_EQ(::chmod((dir_ + "/registry").c_str(), 0444), 0);
  ASSERT_EQ(::chmod(dir_.c_str(), 0555), 0);
  std::string value;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "folder\\shellex", false, &key), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueEx(key, "", value), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(value, "handler");
  EXPECT_NE(::access((dir_ + "/registry.lock").c_str(), F_OK), 0);
  ::chmod(dir_.c_str(), 0755);
}

// A registry written by another program or by hand: lines ending in CR LF,
// comments, the file reached through a symbolic link.
TEST_F(RegistryTest, AFileFromElsewhereKeepsItsKeysCommentsAndLink)
{
  fixture::WriteTextFile(dir_ + "/shared", "; made by hand\r\n"
                                           "[HKEY_CLASSES_ROOT\\Folder]\r\n"
                                           "  # a note on Folder\r\n"
                                           "@=\"folder\"\r\n"
                                           ";\"Hidden\"=\"not a value\"\r\n"
                                           "\r\n"
                                           "[HKEY_CLASSES_ROOT\\Gone]\r\n"
                                           "; goes with its key\r\n");
  // The registry is a link to shared; the writes below must go into shared and leave the link
  // itself in place.
  ASSERT_EQ(::symlink((dir_ + "/shared").c_str(), (dir_ + "/registry").c_str()), 0);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "Folder", true, &key), ERROR_SUCCESS);
  std::string value;
  ASSERT_EQ(RegQueryValueEx(key, "", value), ERROR_SUCCESS);
  EXPECT_EQ(value, "folder");
  EXPECT_EQ(RegQueryValueEx(key, "Hidden", value), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(RegSetValueEx(key, "Added", "yes"), ERROR_SUCCESS);
  RegCloseKey(key);
  ASSERT_EQ(RegDeleteKey(HKEY_CLASSES_ROOT, "Gone"), ERROR_SUCCESS);

  struct stat st;
  ASSERT_EQ(::lstat((dir_ + "/registry").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  // CR LF becomes LF; each comment stays with its key; the ";"Hidden"" line is a comment, not a
  // value; Gone went with the comment below it; Added follows the last line of Folder's section,
  // before the blank line.
  EXPECT_EQ(fixture::ReadTextFile(dir_ + "/shared"), "; made by hand\n"
                                                     "[HKEY_CLASSES_ROOT\\Folder]\n"
                                                     "  # a note on Folder\n"
                                                     "@=\"folder\"\n"
                                                     ";\"Hidden\"=\"not a value\"\n"
                                                     "\"Added\"=\"yes\"\n"
                                                     "\n");
}

TEST_F(RegistryTest, ConcurrentWritersLoseNothing)
{
  std::vector<std::thread> writers;
  // Four threads each make 25 keys; every create rewrites the whole file, so without the exclusive
  // lock one writer's rename could drop keys another had just written.
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([t] {
      for (int i = 0; i < 25; ++i) {
        HKEY key = nullptr;
        // A failed create is skipped here; the count of 25 per parent at 239 catches it.
        if (RegCreateKeyEx(HKEY_CURRENT_USER, "k" + std::to_string(t) + "\\" + std::to_string(i), &key) ==
            ERROR_SUCCESS) {
          (void)RegSetValueEx(key, "v", std::to_string(i));
          RegCloseKey(key);
        }
      }
    });
  for (std::thread &w : writers)
    w.join();
  for (int t = 0; t < 4; ++t) {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "k" + std::to_string(t), false, &key), ERROR_SUCCESS);
    std::vector<std::string> names;
    ASSERT_EQ(RegEnumKeys(key, names), ERROR_SUCCESS);
    EXPECT_EQ(names.size(), 25u);
    RegCloseKey(key);
  }
}

}  // namespace
}  // namespace qiv::platform
