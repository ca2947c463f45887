// What a rewrite of the description file keeps: lines as other programs and
// people write them, long lines, and the entries of files whose names differ
// only in letter case.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "filelib/metadata/descfolder_test.h"
#include "filelib/metadata/describe.h"
#include "filelib/metadata/qiv.h"

namespace qiv {
namespace {

using namespace descfixture;

class DescriptionKeep : public DescriptionFolderTest {
protected:
  // The whole description a reader finds for name.
  std::string Raw(const std::string &name)
  {
    TExtDescription desc(dir.path(), false, true);
    std::string text;
    desc.GetRawDescription(name, text);
    return text;
  }

  void Touch(const std::string &name) { WriteBytes(dir / name, ""); }
};

// ---- Lines that are not entries, and entries in other forms ------------------

TEST_F(DescriptionKeep, AnUnrelatedWriteKeepsEveryOtherLineAsItWas)
{
  const std::string fields = "A\x04\x10<x:xmpmeta/>\x04\x01one";
  const std::string longLine = "b.txt " + std::string(4994, 'L');
  struct Case {
    const char *what;
    std::string before;
    std::string after;  // once c.txt is described
  } cases[] = {
      {"a line longer than an entry", "d.txt D\r\n" + longLine + "\r\na.txt " + fields + "\r\n",
       "a.txt " + fields + "\r\n" + longLine + "\r\nc.txt C\r\nd.txt D\r\n"},
      {"a line that begins with a blank", "b.txt B\r\n   indented note\r\na.txt A\r\n",
       "a.txt A\r\nb.txt B\r\n   indented note\r\nc.txt C\r\n"},
      {"a line without a blank", "b.txt B\r\n==========\r\na.txt A\r\n",
       "a.txt A\r\nb.txt B\r\n==========\r\nc.txt C\r\n"},
      {"a quote never closed", "b.txt B\r\n\"open quote\r\n", "b.txt B\r\n\"open quote\r\nc.txt C\r\n"},
      {"a name seen before in another case", "B.TXT first\r\na.txt A\r\nb.txt   second\r\n",
       "a.txt A\r\nB.TXT first\r\nb.txt   second\r\nc.txt C\r\n"},
      {"a name seen before", "a.txt A\r\na.txt  again\r\n", "a.txt A\r\na.txt  again\r\nc.txt C\r\n"},
      {"what follows a byte 26", "b.txt B\r\n\x1a" "old.txt Old\r\n\x1a tail",
       "b.txt B\r\nc.txt C\r\n\x1a" "old.txt Old\r\n\x1a tail"},
      {"a byte 26 at the very end", "b.txt B\r\n\x1a", "b.txt B\r\nc.txt C\r\n\x1a"},
      {"CR LF, LF and CR mixed", "b.txt B\n#note\n\na.txt A\r\n;\r\rz.txt Z",
       "a.txt A\r\n;\r\rb.txt B\r\n#note\n\nc.txt C\r\nz.txt Z\r\n"},
      {"empty lines after entries", "b.txt B\r\n\r\n\r\na.txt A\n\n", "a.txt A\r\n\nb.txt B\r\n\r\n\r\nc.txt C\r\n"},
      {"lines before the first entry", "\r\n;header\r\nb.txt B\r\n", "\r\n;header\r\nb.txt B\r\nc.txt C\r\n"},
      {"a last line without a line end", "b.txt B\r\nNOEND", "b.txt B\r\nNOEND\r\nc.txt C\r\n"},
  };
  for (const Case &c : cases) {
    WriteBytes(File(), c.before);
    Entries entries = Read();
    EXPECT_EQ(Update([](TExtDescription &d) { d.Describe(std::string("c.txt"), std::string("C")); }), 0) << c.what;
    EXPECT_EQ(ReadBytes(File()), c.after) << c.what;
    // Every entry keeps its name, text and extra fields; c.txt is added.
    entries.emplace_back("c.txt", "C");
    Entries now = Read();
    std::sort(entries.begin(), entries.end());
    std::sort(now.begin(), now.end());
    EXPECT_EQ(now, entries) << c.what;
  }
}

TEST_F(DescriptionKeep, ALongLineKeepsItsTailUntilItsOwnEntryChanges)
{
  const std::string line = "first " + std::string(4090, 'x') + "tail " + std::string(899, 'y');
  ASSERT_EQ(line.size(), 5000u);
  const std::string huge = "huge.txt " + std::string(2 << 20, 'H');
  WriteBytes(File(), "b x\r\n" + line + "\r\n" + huge + "\r\n");
  // A caller sees the first 4096 bytes of the line; its tail is no entry.
  EXPECT_EQ(Raw("first"), std::string(4090, 'x'));
  EXPECT_EQ(Raw("tail"), "");
  EXPECT_EQ(Raw("huge.txt"), std::string(DESC_BUFFER_SIZE - 9, 'H'));
  EXPECT_EQ(Update([](TExtDescription &d) {
              d.Describe(std::string("b"), std::string("y"));
              // The text the entry has already is no change.
              d.SetRawDescription(std::string("first"), std::string(4090, 'x'));
            }),
            0);
  EXPECT_EQ(ReadBytes(File()), "b y\r\n" + line + "\r\n" + huge + "\r\n");
  EXPECT_EQ(Update([](TExtDescription &d) { d.Describe(std::string("first"), std::string("short")); }), 0);
  EXPECT_EQ(ReadBytes(File()), "b y\r\nfirst short\r\n" + huge + "\r\n");
  EXPECT_EQ(Raw("tail"), "");
}

TEST_F(DescriptionKeep, ACarriedEntryIsTakenAndGivenWhole)
{
  const std::string line = "first " + std::string(4090, 'x') + "tail " + std::string(899, 'y');
  const std::string whole = line.substr(6);
  const std::string seen = std::string(4090, 'x') + "t";  // what callers see of it under "copy"
  WriteBytes(File(), line + "\r\nshort.txt S\r\n");
  {
    TExtDescription d(dir.path(), false, true);
    std::string text;
    d.GetCarriedDescription(std::string("first"), text);
    EXPECT_EQ(text, whole);
    d.GetCarriedDescription(std::string("short.txt"), text);
    EXPECT_EQ(text, "S");
  }
  EXPECT_EQ(Update([&](TExtDescription &d) {
              d.SetCarriedDescription(std::string("copy"), whole);
              d.SetCarriedDescription(std::string("short.txt"), whole);
              d.SetCarriedDescription(std::string("first"), whole);  // no change
            }),
            0);
  EXPECT_EQ(ReadBytes(File()), "copy " + whole + "\r\n" + line + "\r\nshort.txt " + whole + "\r\n");
  EXPECT_EQ(Raw("copy"), seen);
  EXPECT_EQ(Raw("tail"), "");
  // A shorter text replaces the long line, even one its first bytes read as.
  EXPECT_EQ(Update([&](TExtDescription &d) {
              d.SetCarriedDescription(std::string("copy"), seen);
              d.SetCarriedDescription(std::string("short.txt"), std::string("S"));
            }),
            0);
  EXPECT_EQ(ReadBytes(File()), "copy " + seen + "\r\n" + line + "\r\nshort.txt S\r\n");
}

// ---- Files whose names differ only in case ----------------------------------

TEST_F(DescriptionKeep, TheFirstLineWinsWhereNoFileHasTheOtherSpelling)
{
  Touch("file.txt");
  WriteBytes(File(), "File.TXT first\r\nfile.txt second\r\n");
  EXPECT_EQ(Raw("file.txt"), "first");
  EXPECT_EQ(Raw("FILE.TXT"), "first");
  EXPECT_EQ(Update([](TExtDescription &d) { d.Describe(std::string("file.txt"), std::string("new")); }), 0);
  EXPECT_EQ(ReadBytes(File()), "File.TXT new\r\nfile.txt second\r\n");
  // A file system that ignores case names one file by both spellings.
  ASSERT_EQ(::link((dir / "file.txt").c_str(), (dir / "File.TXT").c_str()), 0);
  EXPECT_EQ(Raw("file.txt"), "new");
}

TEST_F(DescriptionKeep, TwinsKeepAnEntryEach)
{
  Touch("photo.jpg");
  Touch("PHOTO.JPG");
  WriteBytes(File(), "PHOTO.JPG upper\r\n");
  EXPECT_EQ(Raw("photo.jpg"), "");
  EXPECT_EQ(Update([](TExtDescription &d) { d.Describe(std::string("photo.jpg"), std::string("lower")); }), 0);
  EXPECT_EQ(ReadBytes(File()), "PHOTO.JPG upper\r\nphoto.jpg lower\r\n");
  EXPECT_EQ(Raw("PHOTO.JPG"), "upper");
  EXPECT_EQ(Raw("photo.jpg"), "lower");
  EXPECT_EQ(Update([](TExtDescription &d) {
              d.ProprietaryDescribe(16, std::string("photo.jpg"), std::string("p"));
              d.SetRawDescription(std::string("PHOTO.JPG"), std::string("UPPER"));
            }),
            0);
  EXPECT_EQ(Read(), (Entries{{"PHOTO.JPG", "UPPER"}, {"photo.jpg", "lower\x04\x10p"}}));
  EXPECT_EQ(Update([](TExtDescription &d) { d.DeleteEntry(std::string("photo.jpg")); }), 0);
  EXPECT_EQ(ReadBytes(File()), "PHOTO.JPG UPPER\r\n");
}

// As the file operations carry an entry: read it, remove it from its old
// name, set it under the new one; the file is renamed before or after.
TEST_F(DescriptionKeep, TwinsKeepTheirEntriesThroughRenames)
{
  auto rename = [&](const std::string &from, const std::string &to, bool fileFirst) {
    if (fileFirst) {
      ASSERT_EQ(::rename((dir / from).c_str(), (dir / to).c_str()), 0);
    }
    EXPECT_EQ(Update([&](TExtDescription &d) {
                std::string raw;
                d.GetRawDescription(from, raw);
                d.DeleteEntry(from);
                d.SetRawDescription(to, raw);
              }),
              0);
    if (!fileFirst) {
      ASSERT_EQ(::rename((dir / from).c_str(), (dir / to).c_str()), 0);
    }
  };
  for (bool fileFirst : {true, false}) {
    SCOPED_TRACE(fileFirst ? "file renamed first" : "entry carried first");
    for (const std::string name : {"photo.jpg", "PHOTO.JPG", "moved.jpg"})
      std::remove((dir / name).c_str());
    Touch("photo.jpg");
    Touch("PHOTO.JPG");
    WriteBytes(File(), "photo.jpg lower\r\nPHOTO.JPG upper\r\n");
    rename("PHOTO.JPG", "moved.jpg", fileFirst);
    EXPECT_EQ(Read(), (Entries{{"moved.jpg", "upper"}, {"photo.jpg", "lower"}}));
    rename("photo.jpg", "PHOTO.JPG", fileFirst);
    EXPECT_EQ(Read(), (Entries{{"moved.jpg", "upper"}, {"PHOTO.JPG", "lower"}}));
  }
}

// The entry of a file that is not in the folder (yet, or any more) is never
// its twin's: an entry is written where a file is about to arrive, and
// removed where it has left.
TEST_F(DescriptionKeep, AFileNotInTheFolderNeverTakesItsTwinsEntry)
{
  Touch("photo.jpg");
  WriteBytes(File(), "photo.jpg lower\r\nPHOTO.JPG upper\r\n");
  EXPECT_EQ(Raw("PHOTO.JPG"), "upper");
  EXPECT_EQ(Update([](TExtDescription &d) { d.DeleteEntry(std::string("PHOTO.JPG")); }), 0);
  EXPECT_EQ(ReadBytes(File()), "photo.jpg lower\r\n");
  EXPECT_EQ(Update([](TExtDescription &d) { d.SetRawDescription(std::string("PHOTO.JPG"), std::string("back")); }),
            0);
  EXPECT_EQ(ReadBytes(File()), "photo.jpg lower\r\nPHOTO.JPG back\r\n");
}

TEST_F(DescriptionKeep, DeletingAnEntryLeavesNoLineThatWouldBeTakenForIt)
{
  const std::string before = "a x\r\n note\r\nA y\r\nb z\r\n";
  WriteBytes(File(), before);
  EXPECT_EQ(Update([](TExtDescription &d) { d.DeleteEntry(std::string("a")); }), 0);
  EXPECT_EQ(ReadBytes(File()), " note\r\nb z\r\n");
  // With a file A, its line is its entry.
  Touch("A");
  WriteBytes(File(), before);
  EXPECT_EQ(Update([](TExtDescription &d) { d.DeleteEntry(std::string("a")); }), 0);
  EXPECT_EQ(ReadBytes(File()), " note\r\nA y\r\nb z\r\n");
}

// ---- A folder that cannot be listed -----------------------------------------

// Write and search permission only: a file of the exact name is found, one
// of another casing cannot be, so no second one is ever made beside it.
TEST_F(DescriptionKeep, AFolderThatCannotBeListedIsNotWrittenWithoutTheExactName)
{
  struct Case {
    const char *what;
    std::string present;  // the folder's file
    bool refused;
  } cases[] = {
      {"another casing there", "descript.ion", true},
      {"no description file", "", true},
      {"the exact name", DESCRIPTION_FILE_NAME, false},
  };
  for (const Case &c : cases) {
    ScratchFolder folder;
    if (!c.present.empty()) {
      WriteBytes(folder / c.present, "a x\r\n", 0666);
      ASSERT_TRUE(GiveNobodysGroup(folder / c.present));
    }
    const std::vector<std::string> names = NamesIn(folder.path());
    ASSERT_EQ(::chmod(folder.path().c_str(), 0333), 0);
    int rc = InChild(
        [&] {
          TExtDescription d(folder.path(), false, false);
          d.Describe(std::string("new"), std::string("x"));
          d.Done();
          if (!c.refused)
            return d.WriteFailureText().empty();
          return d.status == err_io_error && d.WriteErrno == EACCES &&
                 d.WriteFailureText() == TDescription::FOLDER_NOT_LISTED_TEXT;
        },
        true);
    ::chmod(folder.path().c_str(), 0755);
    EXPECT_EQ(rc, 0) << c.what;
    if (c.refused) {
      EXPECT_EQ(NamesIn(folder.path()), names) << c.what;
      if (!c.present.empty()) {
        EXPECT_EQ(ReadBytes(folder / c.present), "a x\r\n") << c.what;
      }
    }
  }
}

}  // namespace
}  // namespace qiv
