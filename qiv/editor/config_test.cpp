/*
 * Tests the editor's settings file: each case starts from the defaults in a private configuration
 * folder, then checks the exact text a first save writes, round trips, foreign lines kept, two
 * editors saving the same file, a missing configuration folder, and a value with a line break.
 * Configuration is global, so each test resets it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "testsupport/configfolder.h"
#include "testsupport/helperprocess.h"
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
    // This load also sets the record a later save compares against, so a save writes only the
    // settings changed since then and those the file lacks.
    ASSERT_TRUE(LoadConfigFile());  // as the program starts: the defaults, as loaded
  }
  void TearDown() override
  {
    ConfigFolderTest::TearDown();
    // Without this reset the next test would start from this test's values.
    Configuration = TConfiguration();
  }
  std::string file;
};

// The whole text a save writes when the file lacks every key: the name under Info, then each
// setting in EachSetting's order (note ntfs before pad), with a blank line between sections.
const char *const DEFAULT_FILE =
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
    "crc=0\n";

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
  // No file exists yet, so every key counts as missing and all of them are written.
  ASSERT_TRUE(SaveConfigFile());
  EXPECT_EQ(ReadTextFile(file), DEFAULT_FILE);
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
  // The folder is made here because the file is written directly, before any save could create it.
  ASSERT_EQ(::mkdir((dir + "/qiv").c_str(), 0700), 0);
  // Spaces around "=" are accepted, and xmp=7 checks that any nonzero number reads as true.
  WriteTextFile(file, "; my notes\n[Importing]\nkeepfiledates = 0\nextra=kept\n[Exporting]\nxmp=7\n");
  ASSERT_TRUE(LoadConfigFile());
  EXPECT_FALSE(Configuration.KeepFileDates);
  EXPECT_TRUE(Configuration.ExportToSidecarXMP);  // any number but 0 is true
  EXPECT_TRUE(Configuration.ExportToQiv);
  EXPECT_TRUE(Configuration.CreateBackups);
  EXPECT_EQ(Configuration.MagicDbPath, "magic.db");
  ASSERT_TRUE(SaveConfigFile());
  std::string text = ReadTextFile(file);
  // The comment line and the unknown key must survive the rewrite.
  EXPECT_NE(text.find("; my notes\n"), std::string::npos);
  EXPECT_NE(text.find("extra=kept\n"), std::string::npos);
  Configuration = TConfiguration();
  ASSERT_TRUE(LoadConfigFile());
  EXPECT_FALSE(Configuration.KeepFileDates);
}

// Two editors run at once, each a program of its own (this test's process
// and the test helper), both having loaded the settings: the options one
// ticked and saved as its window closed stay when the other, which changed
// nothing, closes after it or at the same moment.
TEST_F(EditorConfigTest, AnEditorSavesOnlyWhatItChangedAndKeepsWhatAnotherSaved)
{
  const std::vector<std::string> ticked = {"xmp", "file", "crc"};
  enum class Order { mineFirst, theirsFirst, atOnce };
  struct Case {
    const char *what;
    bool mineTicks;  // else theirs do
    Order order;
  };
  const Case cases[] = {
      {"mine changed, theirs closes after", true, Order::mineFirst},
      {"theirs changed, mine closes after", false, Order::theirsFirst},
      {"mine changed, both close at once", true, Order::atOnce},
  };
  std::filesystem::create_directory(dir + "/qiv");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    WriteTextFile(file, DEFAULT_FILE);
    ASSERT_TRUE(LoadConfigFile());
    // The helper gets the three keys to tick only in the case where it is the editor that changes
    // them.
    const fixture::HelperProgram theirs("qivscribe", c.mineTicks ? std::vector<std::string>{} : ticked);
    ASSERT_TRUE(theirs.Loaded());
    if (c.mineTicks)
      Configuration.ExportToSidecarXMP = Configuration.ExportToFile = Configuration.CalculateCrc = true;
    // Theirs-first waits until the helper has saved before this save runs. At-once starts the
    // helper's close and then saves here at the same time. Mine-first saves here and then closes
    // the helper.
    if (c.order != Order::mineFirst) {
      ASSERT_TRUE(theirs.Close());  // at once: its save runs beside this one's
      if (c.order == Order::theirsFirst) {
        EXPECT_TRUE(theirs.Saved());
      }
    }
    EXPECT_TRUE(SaveConfigFile());
    if (c.order == Order::mineFirst) {
      ASSERT_TRUE(theirs.Close());
    }
    if (c.order != Order::theirsFirst) {
      EXPECT_TRUE(theirs.Saved());
    }
    std::string expected = DEFAULT_FILE;
    for (const std::string &key : ticked)
      expected.replace(expected.find(key + "=0"), key.size() + 2, key + "=1");
    EXPECT_EQ(ReadTextFile(file), expected);
  }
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
  // Written as is, this value would start an Exporting section of its own. The save refuses it and
  // the earlier file stays byte for byte.
  Configuration.MagicDbPath = "x\n[Exporting]\nqiv=0";
  EXPECT_FALSE(SaveConfigFile());
  EXPECT_EQ(ReadTextFile(file), before);
}

}  // namespace
}  // namespace qiv::editor
