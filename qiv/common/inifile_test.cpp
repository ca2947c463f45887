#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/replace.h"
#include "testsupport/configfolder.h"
#include "testsupport/fixture_folder.h"
#include "testsupport/helperprocess.h"
#include "qiv/common/inifile.h"

namespace qiv {
namespace {

using fixture::FolderNames;
using fixture::ReadTextFile;

TEST(IniFile, NamesAreTrimmedAndCaseInsensitiveValuesReadAndWrittenWithoutBlanksAround)
{
  TIniFile ini;
  ASSERT_TRUE(ini.Parse("; comment\r\n[ Basic Search ]\r\n  Case Sensitive =1\r\nparams= -x  \"a b\" \r\n"));
  EXPECT_TRUE(ini.ReadBool("basic search", "case sensitive", false));
  EXPECT_EQ(ini.ReadString("BASIC SEARCH", "PARAMS", "?"), "-x  \"a b\"");
  EXPECT_EQ(ini.ReadString("basic search", "missing", "def"), "def");
  EXPECT_EQ(ini.ReadString("other", "params", "def"), "def");
  // A key with a trailing blank finds the key written with it or without it.
  ASSERT_TRUE(ini.WriteString("View", "FFID ", "1"));
  EXPECT_TRUE(ini.ValueExists("view", "ffid"));
  EXPECT_EQ(ini.Text(),
            "; comment\n[Basic Search]\n  Case Sensitive =1\nparams= -x  \"a b\" \n\n[View]\nFFID =1\n");
  // Values are written without the blanks around them, new keys and old.
  ASSERT_TRUE(ini.WriteString("View", "db-path", " my db.db\t"));
  ASSERT_TRUE(ini.WriteString("basic search", "params", "  -y  z "));
  EXPECT_EQ(ini.ReadString("view", "db-path", "?"), "my db.db");
  EXPECT_EQ(ini.Text(),
            "; comment\n[Basic Search]\n  Case Sensitive =1\nparams=-y  z\n\n[View]\nFFID =1\ndb-path=my db.db\n");
}

TEST(IniFile, AnyLineEndEndsALine)
{
  TIniFile ini;
  ASSERT_TRUE(ini.Parse("[a]\rk=1\r\rj=2\r\nl=3"));
  EXPECT_EQ(ini.ReadString("a", "k", "?"), "1");
  EXPECT_EQ(ini.ReadString("a", "j", "?"), "2");
  EXPECT_EQ(ini.ReadString("a", "l", "?"), "3");
  EXPECT_EQ(ini.Text(), "[a]\nk=1\n\nj=2\nl=3\n");
}

TEST(IniFile, ReadBoolTakesWholeNumbersOnly)
{
  struct Case {
    const char *value;
    bool def, expected;
  } cases[] = {{"1", false, true}, {"0", true, false}, {" 2 ", false, true},   {"-1", false, true},
               {"00", true, false}, {"yes", true, true}, {"yes", false, false}, {"", true, true},
               {"1x", false, false}};
  for (const Case &c : cases) {
    TIniFile ini;
    ASSERT_TRUE(ini.Parse(std::string("[s]\nk=") + c.value + "\n"));
    EXPECT_EQ(ini.ReadBool("s", "k", c.def), c.expected) << '"' << c.value << '"';
  }
}

TEST(IniFile, WritingKeepsUnknownLinesAndTheKeySpelling)
{
  TIniFile ini;
  ASSERT_TRUE(ini.Parse("[General]\n# mine\nDebug=1\nfuture=keep me\n\n[Unknown]\nx=y\n"));
  ASSERT_TRUE(ini.WriteBool("general", "debug", false));
  ASSERT_TRUE(ini.WriteString("General", "db-path", "magic.db"));
  ASSERT_TRUE(ini.WriteString("Unknown", "z", ""));
  EXPECT_EQ(ini.Text(),
            "[General]\n# mine\nDebug=0\nfuture=keep me\ndb-path=magic.db\n\n[Unknown]\nx=y\nz=\n");
}

TEST(IniFile, LineBreaksAndBadNamesAreRefused)
{
  struct Case {
    std::string section, key, value;
  } cases[] = {{"s", "k", "a\nb"},   {"s", "k", "a\rb"}, {"s", "k", std::string("a\0b", 3)},
               {"s", "k", "a\x01b"}, {"s", "k\n", "v"},  {"s\r", "k", "v"},
               {"s", "a=b", "v"},    {"s]", "k", "v"},   {" ", "k", "v"},
               {"s", "  ", "v"},     {"s", ";k", "v"},   {"s", "[k", "v"}};
  for (const Case &c : cases) {
    TIniFile ini;
    ASSERT_TRUE(ini.Parse("[s]\nk=old\n"));
    EXPECT_FALSE(ini.WriteString(c.section, c.key, c.value)) << c.section << '|' << c.key << '|' << c.value;
    EXPECT_EQ(ini.Text(), "[s]\nk=old\n");
  }
}

// Settings files as people and other programs leave them: each is read to
// the values it holds, and saved back (after one key is set) with every line
// the program does not own as it was.
TEST(IniFile, SettingsFilesAsTheyAreWrittenAreReadAndKept)
{
  struct Case {
    const char *what;
    std::string text;
    const char *key;  // read in [General]
    const char *value;
    std::string saved;  // after debug=0 is written
  } cases[] = {
      {"byte-order mark", "\xEF\xBB\xBF[General]\r\ndebug=1\r\n", "debug", "1", "\xEF\xBB\xBF[General]\ndebug=0\n"},
      {"comments of both kinds", "; mine\r\n[General]\r\n# note\r\n  ; indented\r\ndebug=1\r\n", "debug", "1",
       "; mine\n[General]\n# note\n  ; indented\ndebug=0\n"},
      {"comment after a section header", "[General] ; note\ndebug=1\n[View] # other\ncrc=1\n", "debug", "1",
       "[General] ; note\ndebug=0\n[View] # other\ncrc=1\n"},
      {"line without '='", "[General]\njust words\ndebug=1\n", "debug", "1", "[General]\njust words\ndebug=0\n"},
      {"blanks around names", "  [ General ]  \n\t Debug \t=1\n", "debug", "1", "[General]\n\t Debug \t=0\n"},
      {"a key before any section", "debug=1\n[General]\nother=x\n", "debug", "",
       "debug=1\n[General]\nother=x\ndebug=0\n"},
      {"blanks around a value", "[General]\ndb-path = my db.db \n", "db-path", "my db.db",
       "[General]\ndb-path = my db.db \ndebug=0\n"},
      {"no key, or an unclosed section", "[General]\n=v\n[half\ndebug=1\n", "debug", "1",
       "[General]\n=v\n[half\ndebug=0\n"},
      {"the old end-of-file mark", "[General]\r\ndebug=1\r\n\x1A", "debug", "1", "[General]\ndebug=0\n\x1A\n"},
  };
  for (const Case &c : cases) {
    TIniFile ini;
    ASSERT_TRUE(ini.Parse(c.text)) << c.what;
    EXPECT_EQ(ini.ReadString("general", c.key, ""), c.value) << c.what;
    ASSERT_TRUE(ini.WriteBool("General", "debug", false)) << c.what;
    EXPECT_EQ(ini.Text(), c.saved) << c.what;
  }
}

TEST(IniFile, WhatIsNoTextIsRefused)
{
  for (std::string text : {std::string("[s]\nk=v\0\n", 8), std::string("\x7f\x45\x4c\x46\x02\x01\x01"),
                           std::string("[s]\nk=\x01\x02\n")}) {
    TIniFile ini;
    EXPECT_FALSE(ini.Parse(text)) << text;
    EXPECT_EQ(ini.Text(), "");
  }
}

// A record of two settings, as a program keeps them.
struct TTwoSettings {
  bool flag = false;
  std::string text = "d";
};

template <class Record, class Visit>
void EachOfTwo(Record &r, Visit &&visit)
{
  visit("S", "flag", r.flag);
  visit("S", "text", r.text);
}

// At a save the file is read anew: the writer sets what the run changed from
// what it loaded, adds what the file lacks with its default (what a missing
// key stands for), and leaves every other line as the file holds it now.
TEST(SettingsWriter, WritesWhatTheRunChangedAndWhatTheFileLacks)
{
  struct Case {
    const char *what;
    std::string now;  // the file as it is read at the save
    TTwoSettings loaded, saving;
    std::string saved;
  } cases[] = {
      {"unchanged: another's values stay", "[S]\nflag=1\ntext=theirs\n", {false, "x"}, {false, "x"},
       "[S]\nflag=1\ntext=theirs\n"},
      {"changed: set", "[S]\nflag=0\ntext=theirs\n", {false, "x"}, {true, "mine"}, "[S]\nflag=1\ntext=mine\n"},
      {"set to what was loaded, blanks aside: no change", "[S]\nflag=1\n; note\nText = theirs \n",
       {false, "x"}, {false, " x\t"}, "[S]\nflag=1\n; note\nText = theirs \n"},
      {"missing: added with its default", "[S]\n", {true, "x"}, {true, "x"}, "[S]\nflag=0\ntext=d\n"},
      {"missing and changed: added as changed", "[Other]\nk=v\n", {false, "d"}, {true, "new"},
       "[Other]\nk=v\n\n[S]\nflag=1\ntext=new\n"},
  };
  const TTwoSettings defaults;
  TSettingsValues defaultValues;
  EachOfTwo(defaults, defaultValues);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TSettingsValues loaded;
    EachOfTwo(c.loaded, loaded);
    TIniFile ini;
    ASSERT_TRUE(ini.Parse(c.now));
    TSettingsWriter write(ini, loaded, defaultValues);
    EachOfTwo(c.saving, write);
    EXPECT_TRUE(write.Written());
    EXPECT_EQ(ini.Text(), c.saved);
  }
}

class IniFileOnDisk : public ::testing::Test {
protected:
  void SetUp() override
  {
    dir = fixture::MakeTempDir();
    ASSERT_FALSE(dir.empty());
    path = dir + "/prog.ini";
  }
  void TearDown() override { fixture::RemoveTree(dir); }
  std::string dir, path;
};

TEST_F(IniFileOnDisk, SaveReplacesWholeAndKeepsTheMode)
{
  fixture::WriteTextFile(path, "[a]\nk=1\n");
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  fixture::WriteTextFile(path + ".bak", "user's own");
  TIniFile ini;
  ASSERT_EQ(LoadIniFile(path, ini), TIniLoad::loaded);
  ASSERT_TRUE(ini.WriteString("a", "k", "2"));
  ASSERT_EQ(SaveIniFile(path, ini), 0);
  EXPECT_EQ(ReadTextFile(path), "[a]\nk=2\n");
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(ReadTextFile(path + ".bak"), "user's own");
  EXPECT_EQ(FolderNames(dir), (std::vector<std::string>{"prog.ini", "prog.ini.bak"}));
}

// Another program (another instance saving its settings, an editor) writes
// the settings file after it was loaded: the save replaces only the file as
// loaded, so it fails and what the other wrote stays, byte for byte, with
// no temporary file left. A file that was missing, or kept aside, at the
// load is made only where none has been made since.
TEST_F(IniFileOnDisk, ASaveNeverLosesWhatWasWrittenAfterTheLoad)
{
  struct Case {
    const char *what;
    const char *before;  // nullptr: no file
    std::function<void(const std::string &path)> other;
    std::string kept;
  };
  const Case cases[] = {
      {"written in place, as long as it was", "[a]\nk=1\n",
       [](const std::string &p) {
         std::fstream f(p, std::ios::binary | std::ios::in | std::ios::out);
         f.seekp(6);
         f << "2";
       },
       "[a]\nk=2\n"},
      {"appended to", "[a]\nk=1\n", [](const std::string &p) { std::ofstream(p, std::ios::app) << "x=y\n"; },
       "[a]\nk=1\nx=y\n"},
      {"made after it was found missing", nullptr, [](const std::string &p) { fixture::WriteTextFile(p, "[b]\n"); },
       "[b]\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(path);
    if (c.before) {
      fixture::WriteTextFile(path, c.before);
      std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) - std::chrono::hours(24 * 400));
    }
    TIniFile ini;
    platform::FileAsRead read;
    ASSERT_EQ(LoadIniFile(path, ini, nullptr, &read), c.before ? TIniLoad::loaded : TIniLoad::missing);
    c.other(path);
    ASSERT_TRUE(ini.WriteString("a", "k", "3"));
    EXPECT_EQ(SaveIniFile(path, ini, read), -ESTALE);
    EXPECT_EQ(fixture::ReadTextFile(path), c.kept);
    EXPECT_EQ(fixture::FolderNames(dir), std::vector<std::string>{"prog.ini"});
  }
}

TEST_F(IniFileOnDisk, ANewFileIsPrivate)
{
  TIniFile ini;
  EXPECT_EQ(LoadIniFile(path, ini), TIniLoad::missing);
  ASSERT_TRUE(ini.WriteString("a", "k", "v"));
  ASSERT_EQ(SaveIniFile(path, ini), 0);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(IniFileOnDisk, ASymlinkedFileIsRewrittenWhereItLives)
{
  std::string real = dir + "/real.ini";
  fixture::WriteTextFile(real, "[a]\nk=1\n");
  ASSERT_EQ(::symlink("real.ini", path.c_str()), 0);
  TIniFile ini;
  ASSERT_EQ(LoadIniFile(path, ini), TIniLoad::loaded);
  ASSERT_TRUE(ini.WriteString("a", "k", "2"));
  ASSERT_EQ(SaveIniFile(path, ini), 0);
  struct stat st;
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadTextFile(real), "[a]\nk=2\n");
}

TEST_F(IniFileOnDisk, AFileThatCannotBeParsedIsKeptAside)
{
  const std::string garbage("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  fixture::WriteTextFile(path, garbage);
  TIniFile ini;
  std::string aside;
  ASSERT_EQ(LoadIniFile(path, ini, &aside), TIniLoad::keptaside);
  EXPECT_EQ(ini.Text(), "");
  ASSERT_EQ(aside.rfind(path + ".unreadable-", 0), 0u) << aside;
  EXPECT_EQ(ReadTextFile(aside), garbage);
  EXPECT_FALSE(std::filesystem::exists(path));
  // The next save makes a new file beside the kept one.
  ASSERT_TRUE(ini.WriteString("a", "k", "v"));
  ASSERT_EQ(SaveIniFile(path, ini), 0);
  EXPECT_EQ(ReadTextFile(aside), garbage);
  EXPECT_EQ(FolderNames(dir).size(), 2u);
}

TEST_F(IniFileOnDisk, AnOversizedFileIsKeptAside)
{
  fixture::WriteTextFile(path, "[a]\n" + std::string(MAX_INI_FILE_SIZE, ';') + "\n");
  TIniFile ini;
  EXPECT_EQ(LoadIniFile(path, ini), TIniLoad::keptaside);
}

TEST_F(IniFileOnDisk, AFolderIsNeitherReadNorMoved)
{
  ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
  TIniFile ini;
  EXPECT_EQ(LoadIniFile(path, ini), TIniLoad::unreadable);
  EXPECT_TRUE(std::filesystem::is_directory(path));
  EXPECT_NE(SaveIniFile(path, ini), 0);
  EXPECT_EQ(FolderNames(dir), std::vector<std::string>{"prog.ini"});
}

TEST_F(IniFileOnDisk, SettingsFilePathFollowsXdgConfigHome)
{
  const char *old = std::getenv("XDG_CONFIG_HOME");
  std::string saved = old ? old : "";
  ::setenv("XDG_CONFIG_HOME", (dir + "/cfg").c_str(), 1);
  std::string file = SettingsFilePath("qivscope", true);
  EXPECT_EQ(file, dir + "/cfg/qiv/qivscope.ini");
  struct stat st;
  ASSERT_EQ(::stat((dir + "/cfg/qiv").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  if (old)
    ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else
    ::unsetenv("XDG_CONFIG_HOME");
}

class SettingsSave : public fixture::ConfigFolderTest {
protected:
  void TearDown() override
  {
    platform::SetLastCheckHookForTests({});
    ConfigFolderTest::TearDown();
  }
  static bool Save(std::string_view key, std::string_view value)
  {
    return SaveSettingsFile("prog", "Prog settings",
                            [&](TIniFile &ini) { return ini.WriteString("Test", key, value); });
  }
  std::string Path() const { return dir + "/qiv/prog.ini"; }
  std::string Value(std::string_view key) const
  {
    TIniFile ini;
    return LoadIniFile(Path(), ini) == TIniLoad::loaded ? ini.ReadString("Test", key, "(none)") : "(no file)";
  }
};

// A save that sets nothing the file does not already hold leaves the file
// as it is, its program's name and line ends among it: it is not replaced.
TEST_F(SettingsSave, ASaveThatChangesNothingLeavesTheFileAlone)
{
  ASSERT_EQ(::mkdir((dir + "/qiv").c_str(), 0700), 0);
  const std::string text = "[Info]\r\nname=Another name\r\n[Test]\r\nk=1\r\n";
  fixture::WriteTextFile(Path(), text);
  struct stat before, after;
  ASSERT_EQ(::stat(Path().c_str(), &before), 0);
  ASSERT_TRUE(Save("k", "1"));
  ASSERT_EQ(::stat(Path().c_str(), &after), 0);
  EXPECT_EQ(ReadTextFile(Path()), text);
  EXPECT_EQ(after.st_ino, before.st_ino);
}

// A helper saving its key of the settings at each byte it is sent, as a
// program that closes would.
class SavingHelper {
public:
  explicit SavingHelper(const std::string &key) : helper_({"save-settings", "prog", "Test", key}) {}

  bool Go() const { return helper_.Send('s'); }
  // Whether the save it was sent said it succeeded.
  bool Saved() const { return helper_.Said('y'); }

private:
  fixture::TalkingHelper helper_;
};

// Two programs closing at one moment (as a logout closes them) save one
// settings file: each holds the file's lock from its load to its rename, so
// both succeed and each keeps the other's key, round after round, from the
// first save that makes the file on.
TEST_F(SettingsSave, TwoProgramsSavingAtOnceBothSucceedAndKeepEachOthersValues)
{
  const SavingHelper a("a"), b("b");
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(a.Go());
    ASSERT_TRUE(b.Go());
    EXPECT_TRUE(a.Saved());
    EXPECT_TRUE(b.Saved());
    ASSERT_EQ(Value("a"), std::to_string(round));
    ASSERT_EQ(Value("b"), std::to_string(round));
  }
  EXPECT_EQ(FolderNames(dir + "/qiv"), std::vector<std::string>{"prog.ini"});
}

// A program that takes no lock (an editor, a script) writes the file between
// the load and the rename: the save loads it again, keeping what it wrote.
// One that writes it again at every try wins: the save fails and its write
// stays as it was.
TEST_F(SettingsSave, AWriteWithoutTheLockMeanwhileIsTakenIn)
{
  ASSERT_TRUE(Save("mine", "1"));
  int writes = 0;
  platform::SetLastCheckHookForTests([&](const std::string &target) {
    if (writes++ == 0)
      std::ofstream(target, std::ios::app) << "theirs=2\n";
  });
  ASSERT_TRUE(Save("mine", "3"));
  EXPECT_EQ(Value("mine"), "3");
  EXPECT_EQ(Value("theirs"), "2");
  EXPECT_EQ(writes, 2);

  // Each write another size, so that even one within the clock's grain shows.
  const auto theirs = [&] { return "[Test]\nmine=" + std::string(static_cast<std::size_t>(writes), 'o') + "\n"; };
  platform::SetLastCheckHookForTests([&](const std::string &target) {
    ++writes;
    fixture::WriteTextFile(target, theirs());
  });
  EXPECT_FALSE(Save("mine", "4"));
  EXPECT_EQ(ReadTextFile(Path()), theirs());
  EXPECT_EQ(FolderNames(dir + "/qiv"), std::vector<std::string>{"prog.ini"});
}

}  // namespace
}  // namespace qiv
