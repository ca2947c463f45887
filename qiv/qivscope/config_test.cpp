/*
 * Tests loading and saving the explorer's settings in a configuration folder of the test's own.
 * The file's text is compared with DEFAULT_FILE, which a save writes from the defaults. Each test
 * starts after one LoadConfigFile, as the program does, and TearDown resets the global
 * Configuration so no test sees another's changes. The cases cover the exact default text and the
 * folder's mode, round trips that keep unknown keys, case-insensitive keys, a binary file moved
 * aside, values with line breaks refused, two explorers saving at once through a helper process,
 * and a folder blocked by a file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "testsupport/configfolder.h"
#include "testsupport/helperprocess.h"
#include "qiv/qivscope/config.h"

namespace qiv {
namespace {

using fixture::ReadTextFile;

// The explorer's settings start from their defaults in a configuration
// folder of the test's own.
class ConfigTest : public fixture::ConfigFolderTest {
protected:
  void SetUp() override
  {
    ConfigFolderTest::SetUp();
    file = dir + "/qiv/qivscope.ini";
    // Loading with no file sets the comparison base to the defaults, so a later save writes the
    // keys that differ from them and those the file lacks.
    ASSERT_TRUE(LoadConfigFile());  // as the program starts: the defaults, as loaded
  }
  void TearDown() override
  {
    ConfigFolderTest::TearDown();
    // Configuration is global, so the next test must not inherit this one's changes.
    Configuration = TConfiguration();
  }
  std::string file;
};

// Sections follow the order EachSetting visits them, after an [Info] section naming the file.
// Booleans are written 1 or 0, and a blank line separates sections. The View keys are the columns'
// ShortTitles, so "FFID " keeps its trailing blank before the '='.
const char *const DEFAULT_FILE =
    "[Info]\n"
    "name=Qivscope configuration file\n"
    "\n"
    "[Basic search]\n"
    "filenames=1\n"
    "dates=1\n"
    "titles=1\n"
    "creators=0\n"
    "case sensitive=0\n"
    "\n"
    "[General]\n"
    "extract=0\n"
    "debug=0\n"
    "keepfiledates=1\n"
    "createbackups=1\n"
    "db-path=magic.db\n"
    "css-path=default.css\n"
    "\n"
    "[Editor]\n"
    "application=\n"
    "parameters=\n"
    "\n"
    "[View]\n"
    "crc=0\n"
    "Name=1\n"
    "dc:title=1\n"
    "dc:creator=1\n"
    "dc:date=1\n"
    "dc:identifier=1\n"
    "qiv:origin=1\n"
    "File type=1\n"
    "Size=1\n"
    "Owner=1\n"
    "CRC-32=1\n"
    "Created=1\n"
    "Modified=1\n"
    "Accessed=1\n"
    "File ext.=1\n"
    "Mime type=1\n"
    "File path=1\n"
    "FFID =1\n"
    "dc:type=1\n"
    "dc:subject=1\n"
    "\n"
    "[Reports]\n"
    "AbsolutePaths=0\n"
    "export=13,1\n";

TEST_F(ConfigTest, WithoutAFileTheDefaultsAreLoadedAndSavedExactly)
{
  // Both are set before loading to show that the load overwrites them: FlatMode is cleared, and
  // Debug takes its default because no file exists.
  Configuration.FlatMode = true;
  Configuration.Debug = true;
  ASSERT_TRUE(LoadConfigFile());
  EXPECT_FALSE(Configuration.FlatMode);
  EXPECT_FALSE(Configuration.Debug);
  EXPECT_EQ(Configuration.MagicDbPath, "magic.db");
  ASSERT_TRUE(SaveConfigFile());
  EXPECT_EQ(ReadTextFile(file), DEFAULT_FILE);
  // The save made the "qiv" folder with mode 0700, readable by its owner only.
  struct stat st;
  ASSERT_EQ(::stat((dir + "/qiv").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(ConfigTest, EverySettingRoundTripsAndUnknownKeysSurvive)
{
  ASSERT_EQ(::mkdir((dir + "/qiv").c_str(), 0700), 0);
  // An unknown key in a known section and a whole unknown section, both of which a save must keep.
  fixture::WriteTextFile(file, "[General]\nfuture-key=keep\n[Plugins]\nx=1\n");
  ASSERT_TRUE(LoadConfigFile());
  TConfiguration &c = Configuration;
  c.CalculateCrc = true;
  c.BasicSearchFilenames = false;
  c.BasicSearchCreators = true;
  c.BasicSearchDates = false;
  c.BasicSearchTitles = false;
  c.BasicSearchCaseSensitive = true;
  c.ExtractInfo = true;
  c.Debug = true;
  c.MagicDbPath = "/opt/magic db/magic.db";
  c.CSSFilePath = "my.css";
  c.DisplayColumn[FILELIST_COLUMN_FFID_INDEX] = false;
  c.DisplayColumn[18] = false;
  c.KeepFileDates = false;
  c.EditorApplication = "\"/usr/bin/my editor\"";
  c.EditorParameters = " -n ";
  c.ReportAbsolutePaths = true;
  c.CreateBackups = false;
  c.ReportExportTerms = "1,2,3";
  const TConfiguration written = c;
  ASSERT_TRUE(SaveConfigFile());
  // Resets to the defaults before reloading, so each equal value below must have come from the
  // file.
  Configuration = TConfiguration();
  ASSERT_TRUE(LoadConfigFile());
  EXPECT_EQ(c.CalculateCrc, written.CalculateCrc);
  EXPECT_EQ(c.BasicSearchFilenames, written.BasicSearchFilenames);
  EXPECT_EQ(c.BasicSearchCreators, written.BasicSearchCreators);
  EXPECT_EQ(c.BasicSearchDates, written.BasicSearchDates);
  EXPECT_EQ(c.BasicSearchTitles, written.BasicSearchTitles);
  EXPECT_EQ(c.BasicSearchCaseSensitive, written.BasicSearchCaseSensitive);
  EXPECT_EQ(c.ExtractInfo, written.ExtractInfo);
  EXPECT_EQ(c.Debug, written.Debug);
  EXPECT_EQ(c.MagicDbPath, written.MagicDbPath);
  EXPECT_EQ(c.CSSFilePath, written.CSSFilePath);
  EXPECT_EQ(c.DisplayColumn, written.DisplayColumn);
  EXPECT_EQ(c.KeepFileDates, written.KeepFileDates);
  EXPECT_EQ(c.EditorApplication, written.EditorApplication);
  EXPECT_EQ(c.EditorParameters, "-n");  // a value comes back without the blanks around it
  EXPECT_EQ(c.ReportAbsolutePaths, written.ReportAbsolutePaths);
  EXPECT_EQ(c.CreateBackups, written.CreateBackups);
  EXPECT_EQ(c.ReportExportTerms, written.ReportExportTerms);
  std::string text = ReadTextFile(file);
  EXPECT_NE(text.find("[General]\nfuture-key=keep\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[Plugins]\nx=1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("FFID =0\n"), std::string::npos) << text;
}

TEST_F(ConfigTest, KeysAreReadInAnyCaseAndMissingOnesDefault)
{
  ASSERT_EQ(::mkdir((dir + "/qiv").c_str(), 0700), 0);
  // Section and key names in other cases, CRLF line ends and blanks around '='.
  fixture::WriteTextFile(file, "[view]\r\nffid=0\r\nCRC = 1\r\n[REPORTS]\r\nabsolutepaths=1\r\n");
  ASSERT_TRUE(LoadConfigFile());
  EXPECT_FALSE(Configuration.DisplayColumn[FILELIST_COLUMN_FFID_INDEX]);
  EXPECT_TRUE(Configuration.CalculateCrc);
  EXPECT_TRUE(Configuration.ReportAbsolutePaths);
  EXPECT_TRUE(Configuration.DisplayColumn[0]);
  // Keys the file lacks keep their defaults.
  EXPECT_EQ(Configuration.ReportExportTerms, "13,1");
}

TEST_F(ConfigTest, AFileThatIsNoTextIsKeptAsideNotOverwrittenAndSaidOnce)
{
  ASSERT_EQ(::mkdir((dir + "/qiv").c_str(), 0700), 0);
  // The length is given because the text holds a NUL, where a plain C-string constructor would
  // stop. The bytes also hold "debug=1", which must not be read.
  const std::string garbage("\x1f\x8b\x08\0\x01\x02[General]\ndebug=1\n\x03", 25);
  fixture::WriteTextFile(file, garbage);
  std::string notice;
  ASSERT_TRUE(LoadConfigFile(&notice));
  EXPECT_TRUE(Configuration.KeepFileDates);
  EXPECT_FALSE(Configuration.Debug);
  std::string aside;
  for (const auto &e : std::filesystem::directory_iterator(dir + "/qiv"))
    if (e.path().filename().string().rfind("qivscope.ini.unreadable-", 0) == 0)
      aside = e.path().string();
  ASSERT_FALSE(aside.empty());
  EXPECT_EQ(notice, "The settings file " + file + " could not be read; it was kept as " + aside +
                        " and the defaults are used.");
  // The file was moved aside, so this load finds none and empties the notice.
  ASSERT_TRUE(LoadConfigFile(&notice));  // nothing more to say
  EXPECT_EQ(notice, "");
  // The save writes a fresh default file, while the moved copy keeps its original bytes.
  ASSERT_TRUE(SaveConfigFile());
  EXPECT_EQ(ReadTextFile(file), DEFAULT_FILE);
  EXPECT_EQ(ReadTextFile(aside), garbage);
}

TEST_F(ConfigTest, AValueWithALineBreakFailsTheSaveAndLeavesTheFile)
{
  ASSERT_TRUE(LoadConfigFile());
  // Writes the defaults first, so there is a file whose text must stay unchanged.
  ASSERT_TRUE(SaveConfigFile());
  // Written as is, this value would add a section line, so the save refuses it.
  Configuration.EditorParameters = "-x\n[General]\ndebug=1";
  EXPECT_FALSE(SaveConfigFile());
  EXPECT_EQ(ReadTextFile(file), DEFAULT_FILE);
  Configuration.EditorParameters.clear();
  Configuration.MagicDbPath = "a\rb";
  EXPECT_FALSE(SaveConfigFile());
  EXPECT_EQ(ReadTextFile(file), DEFAULT_FILE);
}

// Two explorers run at once, each a program of its own (this test's process
// and the test helper), both having loaded the settings: what one changed
// and saved as its window closed stays when the other, which changed
// nothing, closes after it or at the same moment; two that changed
// different settings keep both.
TEST_F(ConfigTest, AnExplorerSavesOnlyWhatItChangedAndKeepsWhatAnotherSaved)
{
  // Member pointers, so each case can name a setting by its key in the file.
  const std::map<std::string, bool TConfiguration::*> settings = {
      {"creators", &TConfiguration::BasicSearchCreators}, {"crc", &TConfiguration::CalculateCrc}};
  enum class Order { mineFirst, theirsFirst, atOnce };
  struct Case {
    const char *what;
    std::vector<std::string> mine, theirs;  // the settings each ticks
    Order order;
  };
  const Case cases[] = {
      {"mine changed, theirs closes after", {"creators"}, {}, Order::mineFirst},
      {"theirs changed, mine closes after", {}, {"creators"}, Order::theirsFirst},
      {"mine changed, both close at once", {"creators"}, {}, Order::atOnce},
      {"each changed its own", {"crc"}, {"creators"}, Order::theirsFirst},
  };
  std::filesystem::create_directory(dir + "/qiv");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fixture::WriteTextFile(file, DEFAULT_FILE);
    ASSERT_TRUE(LoadConfigFile());
    // Starts the helper explorer, which loads the same file and is handed the keys it should tick.
    const fixture::HelperProgram theirs("qivscope", c.theirs);
    ASSERT_TRUE(theirs.Loaded());
    for (const std::string &key : c.mine)
      Configuration.*settings.at(key) = true;
    // theirsFirst closes the helper and waits for its save before ours. atOnce closes it and lets
    // its save run beside ours. mineFirst saves ours before closing the helper.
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
    // The default file with each ticked key switched from "=0" to "=1". Both keys default to 0,
    // and key.size() + 2 covers the key, the '=' and the digit.
    std::string expected = DEFAULT_FILE;
    for (const auto &keys : {c.mine, c.theirs})
      for (const std::string &key : keys)
        expected.replace(expected.find(key + "=0"), key.size() + 2, key + "=1");
    EXPECT_EQ(ReadTextFile(file), expected);
  }
}

TEST_F(ConfigTest, AFolderThatCannotBeMadeFailsTheSave)
{
  // A regular file at the folder's path keeps the folder from being made, so the save must return
  // false.
  fixture::WriteTextFile(dir + "/qiv", "a file where the folder should be");
  EXPECT_FALSE(SaveConfigFile());
}

}  // namespace
}  // namespace qiv
