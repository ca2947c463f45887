#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

#include "testsupport/fixture_folder.h"
#include "qiv/editor/config.h"

namespace qiv::editor {
namespace {

std::string ReadAll(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteAll(const std::string &path, const std::string &text)
{
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Points the per-user configuration folder at a fresh folder.
class EditorConfigTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    dir = fixture::MakeTempDir();
    ASSERT_FALSE(dir.empty());
    if (const char *old = std::getenv("XDG_CONFIG_HOME"))
      saved = old, hadOld = true;
    ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    file = dir + "/qiv/qivscribe.ini";
    Configuration = TConfiguration();
  }
  void TearDown() override
  {
    if (hadOld)
      ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
      ::unsetenv("XDG_CONFIG_HOME");
    fixture::RemoveTree(dir);
    Configuration = TConfiguration();
  }
  std::string dir, file, saved;
  bool hadOld = false;
};

TEST_F(EditorConfigTest, FirstStartWritesTheDefaults)
{
  ASSERT_TRUE(LoadConfigFile());
  EXPECT_FALSE(Configuration.ExportToSidecarXMP);
  EXPECT_TRUE(Configuration.ExportToQiv);
  EXPECT_FALSE(Configuration.ExportToPAD);
  EXPECT_FALSE(Configuration.ExportToNTFS);
  EXPECT_FALSE(Configuration.ExportToFile);
  EXPECT_TRUE(Configuration.CreateBackups);
  EXPECT_TRUE(Configuration.KeepFileDates);
  EXPECT_EQ(Configuration.MagicDbPath, "magic.db");
  EXPECT_FALSE(Configuration.CalculateCrc);
  ASSERT_TRUE(SaveConfigFile());
  EXPECT_EQ(ReadAll(file),
            "[Info]\n"
            "name=Qivscribe configuration file\n"
            "\n"
            "[Exporting]\n"
            "xmp=0\n"
            "qiv=1\n"
            "ntfs=0\n"
            "pad=0\n"
            "file=0\n"
            "backups=1\n"
            "\n"
            "[Importing]\n"
            "db-path=magic.db\n"
            "keepfiledates=1\n"
            "\n"
            "[Options]\n"
            "crc=0\n");
}

TEST_F(EditorConfigTest, SettingsSurviveASaveAndALoad)
{
  Configuration.ExportToSidecarXMP = true;
  Configuration.ExportToQiv = false;
  Configuration.ExportToPAD = true;
  Configuration.ExportToNTFS = true;
  Configuration.ExportToFile = true;
  Configuration.CreateBackups = false;
  Configuration.KeepFileDates = false;
  Configuration.MagicDbPath = "/opt/magic dir/magic.db";
  Configuration.CalculateCrc = true;
  ASSERT_TRUE(SaveConfigFile());
  Configuration = TConfiguration();
  ASSERT_TRUE(LoadConfigFile());
  EXPECT_TRUE(Configuration.ExportToSidecarXMP);
  EXPECT_FALSE(Configuration.ExportToQiv);
  EXPECT_TRUE(Configuration.ExportToPAD);
  EXPECT_TRUE(Configuration.ExportToNTFS);
  EXPECT_TRUE(Configuration.ExportToFile);
  EXPECT_FALSE(Configuration.CreateBackups);
  EXPECT_FALSE(Configuration.KeepFileDates);
  EXPECT_EQ(Configuration.MagicDbPath, "/opt/magic dir/magic.db");
  EXPECT_TRUE(Configuration.CalculateCrc);
}

TEST_F(EditorConfigTest, MissingKeysTakeTheirDefaultsAndOtherLinesStay)
{
  ASSERT_EQ(::mkdir((dir + "/qiv").c_str(), 0700), 0);
  WriteAll(file, "; my notes\n[Importing]\nkeepfiledates = 0\nextra=kept\n[Exporting]\nxmp=7\n");
  ASSERT_TRUE(LoadConfigFile());
  EXPECT_FALSE(Configuration.KeepFileDates);
  EXPECT_TRUE(Configuration.ExportToSidecarXMP);  // any number but 0 is true
  EXPECT_TRUE(Configuration.ExportToQiv);
  EXPECT_TRUE(Configuration.CreateBackups);
  EXPECT_EQ(Configuration.MagicDbPath, "magic.db");
  ASSERT_TRUE(SaveConfigFile());
  std::string text = ReadAll(file);
  EXPECT_NE(text.find("; my notes\n"), std::string::npos);
  EXPECT_NE(text.find("extra=kept\n"), std::string::npos);
  Configuration = TConfiguration();
  ASSERT_TRUE(LoadConfigFile());
  EXPECT_FALSE(Configuration.KeepFileDates);
}

TEST_F(EditorConfigTest, NoConfigurationFolderGivesDefaultsAndRefusesTheSave)
{
  WriteAll(dir + "/a-file", "x");
  ::setenv("XDG_CONFIG_HOME", (dir + "/a-file").c_str(), 1);
  Configuration.ExportToQiv = false;
  EXPECT_TRUE(LoadConfigFile());
  EXPECT_TRUE(Configuration.ExportToQiv);
  EXPECT_FALSE(SaveConfigFile());
}

TEST_F(EditorConfigTest, AValueWithALineBreakIsRefusedAndTheFileKept)
{
  Configuration.MagicDbPath = "first.db";
  ASSERT_TRUE(SaveConfigFile());
  std::string before = ReadAll(file);
  Configuration.MagicDbPath = "x\n[Exporting]\nqiv=0";
  EXPECT_FALSE(SaveConfigFile());
  EXPECT_EQ(ReadAll(file), before);
}

}  // namespace
}  // namespace qiv::editor
