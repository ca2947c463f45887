#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "testsupport/configfolder.h"
#include "qiv/editor/config.h"

namespace qiv::editor {
namespace {

using fixture::ReadTextFile;
using fixture::WriteTextFile;

// The editor's settings start from their defaults in a configuration folder
// of the test's own.
class EditorConfigTest : public fixture::ConfigFolderTest {
protected:
  void SetUp() override
  {
    ConfigFolderTest::SetUp();
    file = dir + "/qiv/qivscribe.ini";
    Configuration = TConfiguration();
  }
  void TearDown() override
  {
    ConfigFolderTest::TearDown();
    Configuration = TConfiguration();
  }
  std::string file;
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
  EXPECT_EQ(ReadTextFile(file),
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
  WriteTextFile(file, "; my notes\n[Importing]\nkeepfiledates = 0\nextra=kept\n[Exporting]\nxmp=7\n");
  ASSERT_TRUE(LoadConfigFile());
  EXPECT_FALSE(Configuration.KeepFileDates);
  EXPECT_TRUE(Configuration.ExportToSidecarXMP);  // any number but 0 is true
  EXPECT_TRUE(Configuration.ExportToQiv);
  EXPECT_TRUE(Configuration.CreateBackups);
  EXPECT_EQ(Configuration.MagicDbPath, "magic.db");
  ASSERT_TRUE(SaveConfigFile());
  std::string text = ReadTextFile(file);
  EXPECT_NE(text.find("; my notes\n"), std::string::npos);
  EXPECT_NE(text.find("extra=kept\n"), std::string::npos);
  Configuration = TConfiguration();
  ASSERT_TRUE(LoadConfigFile());
  EXPECT_FALSE(Configuration.KeepFileDates);
}

TEST_F(EditorConfigTest, NoConfigurationFolderGivesDefaultsAndRefusesTheSave)
{
  WriteTextFile(dir + "/a-file", "x");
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
  std::string before = ReadTextFile(file);
  Configuration.MagicDbPath = "x\n[Exporting]\nqiv=0";
  EXPECT_FALSE(SaveConfigFile());
  EXPECT_EQ(ReadTextFile(file), before);
}

}  // namespace
}  // namespace qiv::editor
