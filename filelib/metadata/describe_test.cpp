/*
 * GoogleTest checks for reading and rewriting a folder's description file. Parse runs raw bytes
 * through ReadNameTable via a memory stream, so the table-format cases need no disk. The
 * DescriptionFile cases use the DescriptionFolderTest fixture: they write a starting file, change
 * it through a TExtDescription (or Update, which returns the final status), and compare the exact
 * bytes or parsed entries afterwards. The failure cases check three things: the old file keeps
 * every byte, the folder holds no extra name, and status and WriteErrno report why. Some cases run
 * writers in threads or in a child process with changed limits or permissions.
 */
#include "filelib/metadata/describe.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>
#include <utility>
#include <vector>

#include "filelib/metadata/descfolder_test.h"
#include "filelib/metadata/qiv.h"
#include "platform/folderlock.h"

namespace qiv {
namespace {

using namespace descfixture;
// The entries read from bytes, and the number of lines skipped with a warning.
Entries Parse(const std::string &bytes, int *warnings = nullptr, TTableRead *read = nullptr)
{
  // The stream is sized to the input before the bytes are copied in, so ReadNameTable sees exactly
  // these bytes and nothing more.
  TMemoryStream stream(static_cast<int64_t>(bytes.size()), 0);
  stream.Write(bytes.data(), bytes.size());
  TNameTable table;
  int count = 0;
  // The callback runs once for each line skipped with a warning; silent skips do not call it.
  TTableRead result = ReadNameTable(stream, table, [&] { ++count; });
  if (warnings)
    *warnings = count;
  if (read)
    *read = result;
  // EntriesOf flattens the table into (name, description) pairs in table order, which is the order
  // the expectations are written in.
  return EntriesOf(table);
}

TEST(DescriptionReader, ReadsEveryFormOfEntry)
{
  const std::string packet = "<rdf:RDF xmlns:rdf=\"x\"><rdf:Description/></rdf:RDF>";
  // Each case gives the raw file bytes, the entries expected in sorted order, and how many
  // warnings the reader must raise.
  struct Case {
    const char *what;
    std::string bytes;
    Entries entries;
    int warnings;
  } cases[] = {
      {"quoted name and several spaces", "\"my file.txt\" A text\r\nother.txt   Another\r\n",
       {{"my file.txt", "A text"}, {"other.txt", "Another"}}, 0},
      {"name without description", "a.txt \r\nb.txt desc", {{"a.txt", ""}, {"b.txt", "desc"}}, 0},
      {"line without a blank is no entry, with a warning", "a x\r\nnospace\r\nb y\r\n",
       {{"a", "x"}, {"b", "y"}}, 1},
      {"leading quote never closed", "\"a b\r\nc d\r\n", {{"c", "d"}}, 1},
      {"line beginning with a blank is no entry, silently", " a x\r\nb y\r\n", {{"b", "y"}}, 0},
      {"byte 26 ends the file", "a x\r\nb y\x1a" "c z\r\n", {{"a", "x"}, {"b", "y"}}, 0},
      {"byte 26 at a line's start", "a x\r\n\x1a" "c z\r\n", {{"a", "x"}}, 0},
      {"lines of equal names are all kept, in the file's order", "File.TXT first\r\nfile.txt second\r\n",
       {{"File.TXT", "first"}, {"file.txt", "second"}}, 0},
      {"any run of CR and LF separates", "\n\n\ra x\rb y\n\r\n\nc z", {{"a", "x"}, {"b", "y"}, {"c", "z"}}, 0},
      {"extra fields pass as they are", "a.jpg Title\x04\x10" + packet + "\x04\x01one\r\n",
       {{"a.jpg", "Title\x04\x10" + packet + "\x04\x01one"}}, 0},
      {"bytes after the closing quote belong to the name", "\"ab\"cd x\r\n", {{"ab\"cd", "x"}}, 0},
      {"a last lone byte is no entry", "a x\r\nZ", {{"a", "x"}}, 1},
      {"sorted without regard to case", "b 2\r\nA 1\r\nC 3\r\n", {{"A", "1"}, {"b", "2"}, {"C", "3"}}, 0},
      {"empty file", "", {}, 0},
  };
  for (const Case &c : cases) {
    // The sentinels -1 and Incomplete are values the reader would never return for these cases, so
    // a matching result proves Parse actually wrote both outputs.
    int warnings = -1;
    TTableRead read = TTableRead::Incomplete;
    EXPECT_EQ(Parse(c.bytes, &warnings, &read), c.entries) << c.what;
    EXPECT_EQ(warnings, c.warnings) << c.what;
    EXPECT_EQ(read, TTableRead::Whole) << c.what;
  }
}

TEST(DescriptionReader, ALongLineIsOneEntryOfItsFirst4096Bytes)
{
  // 6 bytes of "first " plus 4090 x's fill exactly 4096 bytes, and the remaining 904 bytes make
  // the total of 5000. The expected entries show the tail is dropped rather than read as a second
  // entry named "tail".
  std::string line = "first " + std::string(4090, 'x') + "tail " + std::string(899, 'y');
  ASSERT_EQ(line.size(), 5000u);
  // Without the trailing "next" line, this case could not show that reading resumes normally after
  // the cut line.
  Entries entries = Parse(line + "\r\nnext n\r\n");
  EXPECT_EQ(entries, (Entries{{"first", std::string(4090, 'x')}, {"next", "n"}}));
}

TEST(DescriptionReader, AFolderOfManyFilesIsReadWholeInAnyOrder)
{
  // Written backwards, with a repeated name whose first line stays.
  std::string bytes;
  // Names run downwards from f120000 to f100001, so the reader must sort 20000 entries rather than
  // rely on the file's order.
  for (int i = 20000; i > 0; --i)
    bytes += "f" + std::to_string(100000 + i) + " d" + std::to_string(i) + "\r\n";
  // F100007 compares equal to f100007 without regard to case. It is kept as a separate entry and
  // sorted after the earlier line, which is why indexes 6 and 7 hold the two spellings.
  bytes += "F100007 later\r\n";
  TTableRead read = TTableRead::Incomplete;
  Entries entries = Parse(bytes, nullptr, &read);
  EXPECT_EQ(read, TTableRead::Whole);
  // 20000 lines plus the repeated name give 20001 entries: none are merged or dropped.
  ASSERT_EQ(entries.size(), 20001u);
  EXPECT_EQ(entries.front(), std::make_pair(std::string("f100001"), std::string("d1")));
  EXPECT_EQ(entries[6], std::make_pair(std::string("f100007"), std::string("d7")));
  EXPECT_EQ(entries[7], std::make_pair(std::string("F100007"), std::string("later")));
  EXPECT_EQ(entries.back(), std::make_pair(std::string("f120000"), std::string("d20000")));
}

TEST(DescriptionFields, FindsTheFirstFieldOfATag)
{
  struct Case {
    std::string description;
    uint8_t id;
    bool found;
    std::string data;
  } cases[] = {
      {"plain\x04\x01one\x04\x10two\x04\x10three", 16, true, "two"},
      {"\x04\x10", 16, true, ""},
      {"plain\x04\x01one", 16, false, ""},
      {"plain\x04", 16, false, ""},  // a separator without a tag
      {"no fields", 16, false, ""},
  };
  for (const Case &c : cases) {
    // pos and len give the field's data inside the description. In the second case they select an
    // empty string at the end, which still counts as found.
    std::size_t pos = 0, len = 0;
    ASSERT_EQ(FindProprietaryField(c.description, c.id, pos, len), c.found) << c.description;
    if (c.found) {
      EXPECT_EQ(c.description.substr(pos, len), c.data);
    }
  }
}

TEST(DescriptionFields, ValidateStringFindsOrReplacesTheForbiddenBytes)
{
  // The text holds the four bytes a description may not contain: CR, LF, byte 4 and byte 26.
  std::string text = "a\rb\nc\x04" "d\x1a" "e";
  std::string same = text;
  // With false, the call only reports that forbidden bytes are there (false) and leaves the string
  // untouched.
  EXPECT_FALSE(TDescription::ValidateString(same, false));
  EXPECT_EQ(same, text);
  // With true, each forbidden byte becomes one blank, but the result is still false because bytes
  // were found. The next call on the cleaned string returns true.
  EXPECT_FALSE(TDescription::ValidateString(text, true));
  EXPECT_EQ(text, "a b c d e");
  EXPECT_TRUE(TDescription::ValidateString(text, true));
}

class DescriptionFile : public DescriptionFolderTest {};

TEST_F(DescriptionFile, RewritesSortedWithOneBlankAndQuotesWhereNeeded)
{
  // The input has three blanks in one line and is in reverse order; the rewrite must normalize
  // both.
  WriteBytes(File(), "other.txt   Another\r\n\"my file.txt\" A text\r\n");
  EXPECT_EQ(Update([](TExtDescription &d) { d.Describe(std::string("new.txt"), std::string("New")); }), 0);
  // Only the name containing a blank is quoted, each entry is separated from its text by one
  // blank, and every line ends in CRLF.
  EXPECT_EQ(ReadBytes(File()), "\"my file.txt\" A text\r\nnew.txt New\r\nother.txt Another\r\n");
}

TEST_F(DescriptionFile, UpdatesKeepTheExtraFields)
{
  WriteBytes(File(), "a.jpg A\x04\x10<packet/>\r\nb.jpg B\x04\x01one\x04\x10old\x04\x02two\r\n");
  // The third constructor argument false gives a writable object; true, as in
  // ReadOnlyObjectsRefuseUpdatesAndNeverWrite, gives a read-only one.
  TExtDescription d(dir.path(), false, false);
  // A.JPG finds a.jpg without regard to case; only the plain text before the first field is
  // replaced, and the field data stays.
  d.Describe(std::string("A.JPG"), std::string("New title"));
  // Only the first field tagged 16 is replaced; fields tagged 1 and 2 stay in their places.
  d.ProprietaryDescribe(16, std::string("b.jpg"), std::string("new"));
  std::string text, field;
  d.GetRawDescription(std::string("a.jpg"), text);
  EXPECT_EQ(text, "New title\x04\x10<packet/>");
  d.GetRawDescription(std::string("b.jpg"), text);
  EXPECT_EQ(text, "B\x04\x01one\x04\x10new\x04\x02two");
  // GetDescription returns only the text before the first separator, while GetRawDescription
  // returns the whole stored line.
  d.GetDescription(std::string("b.jpg"), text);
  EXPECT_EQ(text, "B");
  d.GetProprietaryInfo(std::string("B.JPG"), 2, field);
  EXPECT_EQ(field, "two");
  // Asking for a tag that is absent gives an empty string and leaves status at 0.
  d.GetProprietaryInfo(std::string("b.jpg"), 9, field);
  EXPECT_EQ(field, "");
  EXPECT_EQ(d.status, 0);
  // Describe keeps the stored name; a field added to an entry takes the caller's.
  d.ProprietaryDescribe(16, std::string("C.txt"), std::string("p"));
  d.ProprietaryDescribe(7, std::string("c.TXT"), std::string("q"));
  d.Describe(std::string("C.TXT"), std::string("plain"));
  d.Done();
  EXPECT_EQ(d.status, 0);
  // Fields are appended in the order they were added: tag 16, then tag 7, after the plain text.
  EXPECT_EQ(Read(), (Entries{{"a.jpg", "New title\x04\x10<packet/>"},
                             {"b.jpg", "B\x04\x01one\x04\x10new\x04\x02two"},
                             {"c.TXT", "plain\x04\x10p\x04\x07q"}}));
}

TEST_F(DescriptionFile, TextsAreCleanedAndEmptyTextsChangeNothing)
{
  WriteBytes(File(), "a x\r\n");
  TExtDescription d(dir.path(), false, false);
  // The CR is replaced by a blank and the entry is still stored, but status records
  // warn_describe_invalidentry.
  d.Describe(std::string("a"), std::string("one\rtwo"));
  EXPECT_EQ(d.status, warn_describe_invalidentry);
  d.status = 0;
  // Empty texts for a name not in the table add no entry and leave status at 0.
  d.Describe(std::string("b"), std::string(""));
  d.ProprietaryDescribe(16, std::string("b"), std::string(""));
  EXPECT_EQ(d.status, 0);
  EXPECT_EQ(EntriesOf(d.NameTable), (Entries{{"a", "one two"}}));
  // Modified stays true from the first change; the no-op calls do not clear it.
  EXPECT_TRUE(d.Modified);
}

TEST_F(DescriptionFile, NamesAreTakenLiterallyOrInQuotes)
{
  struct Case {
    std::optional<std::string> name;
    int status;
    std::string stored;
  } cases[] = {
      {std::string("my file.txt"), 0, "my file.txt"},
      {std::string("\"quoted name.txt\""), 0, "quoted name.txt"},
      {std::string("\"lead"), 0, "\"lead"},        // written "\"lead" and read back
      {std::string("trail\""), 0, "trail\""},
      {std::string("a\"b c"), warn_describe_invalidfname, ""},  // no written form reads back
      {std::string("line\nend"), warn_describe_invalidfname, ""},
      {std::string("sep\x04"), warn_describe_invalidfname, ""},
      {std::string(""), warn_describe_invalidfname, ""},
      {std::nullopt, warn_describe_invalidfname, ""},
  };
  for (const Case &c : cases) {
    // Each case uses a fresh folder, so entries from one case cannot leak into the next.
    ScratchFolder folder;
    TExtDescription d(folder.path(), false, false);
    d.Describe(c.name, std::string("text"));
    EXPECT_EQ(d.status, c.status) << c.name.value_or("(nil)");
    d.Done();
    // The file is reread by a read-only object, so the check covers what was written to disk, not
    // only what the table held.
    TExtDescription again(folder.path(), false, true);
    Entries expected;
    if (!c.stored.empty())
      expected.emplace_back(c.stored, "text");
    EXPECT_EQ(EntriesOf(again.NameTable), expected) << c.name.value_or("(nil)");
  }
}

// Every line an update makes is one the reader reads back whole.
TEST_F(DescriptionFile, AnUpdateThatWouldMakeAnUnreadableLineIsRefused)
{
  std::string name = "n.txt", quoted = "a b.txt";
  // name, one blank and fits add up to exactly DESC_BUFFER_SIZE bytes. One more x makes the line
  // too long.
  std::string fits(DESC_BUFFER_SIZE - name.size() - 1, 'x');
  // A quoted name costs two quote bytes plus the blank, hence the 3.
  std::string quotedFits(DESC_BUFFER_SIZE - quoted.size() - 3, 'y');
  WriteBytes(File(), "n.txt old\r\n");
  struct Case {
    std::function<void(TExtDescription &)> update;
    int status;
  } cases[] = {
      {[&](TExtDescription &d) { d.Describe(name, fits + "x"); }, warn_describe_bufferoverflow},
      {[&](TExtDescription &d) { d.Describe(quoted, quotedFits + "y"); }, warn_describe_bufferoverflow},
      {[&](TExtDescription &d) { d.SetRawDescription(name, fits + "x"); }, warn_describe_bufferoverflow},
      {[&](TExtDescription &d) { d.ProprietaryDescribe(16, name, std::string(DESC_BUFFER_SIZE - 10, 'p')); },
       warn_describe_bufferoverflow},
      {[&](TExtDescription &d) { d.SetRawDescription(name, std::string("a\r\nb")); }, warn_describe_invalidfname},
      {[&](TExtDescription &d) { d.SetCarriedDescription(name, std::string("a\r\nb")); }, warn_describe_invalidfname},
      {[&](TExtDescription &d) { d.SetCarriedDescription(name, std::string("a\x1a b")); }, warn_describe_invalidfname},
      {[&](TExtDescription &d) { d.SetCarriedDescription(std::string("a\nb"), fits); }, warn_describe_invalidfname},
      {[&](TExtDescription &d) { d.ProprietaryDescribe('\n', name, std::string("p")); }, warn_describe_invalidfname},
  };
  for (const Case &c : cases) {
    // Every case starts from the same one-entry file, and the expectation on the table shows a
    // refused call changes nothing in memory.
    TExtDescription d(dir.path(), false, false);
    c.update(d);
    EXPECT_EQ(d.status, c.status);
    EXPECT_EQ(EntriesOf(d.NameTable), (Entries{{"n.txt", "old"}}));
  }
  // The same texts without the extra byte are accepted together, so the limits are exact and not
  // off by one.
  EXPECT_EQ(Update([&](TExtDescription &d) {
              d.Describe(name, fits);
              d.Describe(quoted, quotedFits);
            }),
            0);
  // "a b.txt" sorts before "n.txt", and its line carries the quotes that the length limit
  // accounted for.
  EXPECT_EQ(Read(), (Entries{{quoted, quotedFits}, {name, fits}}));
}

TEST_F(DescriptionFile, ReadOnlyObjectsRefuseUpdatesAndNeverWrite)
{
  WriteBytes(File(), "a x\r\n");
  TExtDescription d(dir.path(), false, true);
  // A read-only object sets warn_read_only rather than changing the table.
  d.Describe(std::string("a"), std::string("y"));
  EXPECT_EQ(d.status, warn_read_only);
  d.DeleteEntry(std::string("a"));
  // Done must not rewrite the file even after DeleteEntry was also tried.
  d.Done();
  EXPECT_EQ(ReadBytes(File()), "a x\r\n");
}

TEST_F(DescriptionFile, DeletingTheLastEntryLeavesAnEmptyFile)
{
  WriteBytes(File(), "\"a b\" x\r\n");
  // The quoted, upper-case name still finds "a b". Removing the only entry leaves an empty file in
  // place rather than deleting it.
  EXPECT_EQ(Update([](TExtDescription &d) { d.DeleteEntry(std::string("\"A B\"")); }), 0);
  EXPECT_TRUE(Exists(File()));
  EXPECT_EQ(ReadBytes(File()), "");
}

TEST_F(DescriptionFile, NoFileIsMadeForAnEmptyTable)
{
  // An empty text on a missing name leaves the table empty, and an empty table creates no file.
  EXPECT_EQ(Update([](TExtDescription &d) { d.Describe(std::string("a"), std::string("")); }), 0);
  EXPECT_FALSE(Exists(File()));
}

TEST_F(DescriptionFile, FoundWithoutRegardToCaseAndWrittenBackUnderItsName)
{
  std::string lower = dir / "descript.ion";
  // The existing file uses a different case from File(), and its mode 0640 must survive the
  // rewrite.
  WriteBytes(lower, "a x\r\n", 0640);
  EXPECT_EQ(Update([](TExtDescription &d) { d.Describe(std::string("b"), std::string("y")); }), 0);
  // The update writes to the name it found rather than creating the File() spelling alongside it.
  EXPECT_FALSE(Exists(File()));
  EXPECT_EQ(ReadBytes(lower), "a x\r\nb y\r\n");
  EXPECT_EQ(ModeOf(lower), 0640u);
  EXPECT_EQ(NamesIn(dir.path()), std::vector<std::string>{"descript.ion"});
}

// ---- Failures leave every byte of the old file as it was ---------------------

const std::string ORIGINAL = "keep.txt Kept\r\nother.txt \x04\x10<packet/>\r\n";

TEST_F(DescriptionFile, ASymbolicLinkIsNeverWrittenThrough)
{
  ScratchFolder elsewhere;
  std::string target = elsewhere / "target.txt";
  WriteBytes(target, ORIGINAL);
  // The description name is a symbolic link to a file outside the folder.
  ASSERT_EQ(::symlink(target.c_str(), File().c_str()), 0);
  EXPECT_EQ(Update([](TExtDescription &d) { d.Describe(std::string("new"), std::string("x")); }), err_io_error);
  EXPECT_EQ(ReadBytes(target), ORIGINAL);
  // One byte is kept back so the buffer stays NUL-terminated after readlink.
  char link[4096] = {};
  ASSERT_GT(::readlink(File().c_str(), link, sizeof link - 1), 0);
  EXPECT_EQ(std::string(link), target);
}

// What a name holds, without ever opening a FIFO.
std::string Snapshot(const std::string &path)
{
  // lstat reports the link or FIFO itself rather than what it points to.
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0)
    return "missing";
  // Opening a FIFO for reading would block until a writer appears, so only its type is reported.
  if (S_ISFIFO(st.st_mode))
    return "fifo";
  if (S_ISLNK(st.st_mode)) {
    char link[4096] = {};
    // readlink returns -1 on failure; the max turns that into an empty target rather than a
    // negative length.
    return "link to " + std::string(link, std::max<ssize_t>(0, ::readlink(path.c_str(), link, sizeof link)));
  }
  return "file " + ReadBytes(path);
}

TEST_F(DescriptionFile, AFileThatCannotBeReadWholeIsNeverReplaced)
{
  struct Case {
    const char *what;
    std::function<void(const std::string &)> make;
  } cases[] = {
      {"a FIFO", [](const std::string &f) { ASSERT_EQ(::mkfifo(f.c_str(), 0644), 0); }},
      {"a dangling link", [](const std::string &f) { ASSERT_EQ(::symlink("nowhere", f.c_str()), 0); }},
  };
  for (const Case &c : cases) {
    ScratchFolder folder;
    std::string file = folder / DESCRIPTION_FILE_NAME;
    // Each case puts something at the description name that cannot be read as a regular file: a
    // FIFO or a link to a missing path.
    c.make(file);
    std::string before = Snapshot(file);
    TExtDescription d(folder.path(), false, false);
    d.Describe(std::string("new"), std::string("x"));
    d.Done();
    EXPECT_EQ(d.status, err_io_error) << c.what;
    // WriteErrno carries the system error, so a caller can tell why the write failed.
    EXPECT_NE(d.WriteErrno, 0) << c.what;
    EXPECT_EQ(Snapshot(file), before) << c.what;
    // The folder must contain only the original name, with no temporary file left over.
    EXPECT_EQ(NamesIn(folder.path()), std::vector<std::string>{DESCRIPTION_FILE_NAME}) << c.what;
  }
}

TEST_F(DescriptionFile, AFolderOfManyFilesTakesNewEntries)
{
  std::string bytes;
  // 10000 lines, f0 to f9999, so the rewrite handles a large table.
  for (int i = 0; i < 10000; ++i)
    bytes += "f" + std::to_string(i) + " d\r\n";
  WriteBytes(File(), bytes);
  EXPECT_EQ(Update([](TExtDescription &d) { d.Describe(std::string("new"), std::string("x")); }), 0);
  TExtDescription d(dir.path(), false, true);
  // A fresh read-only object counts the 10000 old lines plus the new one.
  EXPECT_EQ(d.NameTable.Count(), 10001);
  std::string text;
  d.GetDescription(std::string("f9999"), text);
  EXPECT_EQ(text, "d");
  d.GetDescription(std::string("new"), text);
  EXPECT_EQ(text, "x");
}

TEST_F(DescriptionFile, AReadOnlyFileIsRefused)
{
  // Mode 0444 makes the write fail with EACCES, and that exact error must reach WriteErrno.
  WriteBytes(File(), ORIGINAL, 0444);
  TExtDescription d(dir.path(), false, false);
  d.Describe(std::string("new"), std::string("x"));
  d.Done();
  EXPECT_EQ(d.status, err_io_error);
  EXPECT_EQ(d.WriteErrno, EACCES);
  EXPECT_EQ(ReadBytes(File()), ORIGINAL);
  EXPECT_EQ(NamesIn(dir.path()), std::vector<std::string>{DESCRIPTION_FILE_NAME});  // no temporary file left
}

TEST_F(DescriptionFile, AReadOnlyFolderIsRefused)
{
  // root ignores folder permission bits, so the refusal this case expects cannot happen and the
  // case is skipped.
  if (::geteuid() == 0)
    GTEST_SKIP() << "permission bits of a folder do not stop root";
  WriteBytes(File(), ORIGINAL, 0666);
  // With mode 0555 nothing can be created or renamed in the folder.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
  EXPECT_EQ(Update([](TExtDescription &d) { d.Describe(std::string("new"), std::string("x")); }), err_io_error);
  ::chmod(dir.path().c_str(), 0755);
  EXPECT_EQ(ReadBytes(File()), ORIGINAL);
  EXPECT_EQ(NamesIn(dir.path()), std::vector<std::string>{DESCRIPTION_FILE_NAME});  // no temporary file left
}

// A folder that may be written and searched but not read cannot be opened
// for its lock: its description file, found by its exact name, is written
// under the process's lock alone, as before there was a lock.
TEST_F(DescriptionFile, AFolderThatCannotBeListedIsWrittenUnderTheProcessLock)
{
  WriteBytes(File(), ORIGINAL, 0666);
  ASSERT_TRUE(GiveNobodysGroup(File()));
  // Mode 0333 allows writing and searching the folder but not listing it.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0333), 0);
  int rc = InChild(
      [&] {
        TExtDescription d(dir.path(), false, false);
        d.Describe(std::string("new"), std::string("x"));
        d.Done();
        return d.status == 0;
      },
      true);
  ::chmod(dir.path().c_str(), 0755);
  EXPECT_EQ(rc, 0);
  // The new entry lands in sorted order between the kept lines, and the field bytes of other.txt
  // are kept.
  EXPECT_EQ(ReadBytes(File()), "keep.txt Kept\r\nnew x\r\nother.txt \x04\x10<packet/>\r\n");
  EXPECT_EQ(NamesIn(dir.path()), std::vector<std::string>{DESCRIPTION_FILE_NAME});
}

TEST_F(DescriptionFile, AFullDiskNeverReplacesTheOldFile)
{
  WriteBytes(File(), ORIGINAL);
  int rc = InChild([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    // 100 entries of a name, a blank, 100 x's and CRLF take over 10000 bytes, well past the
    // 4096-byte limit.
    struct rlimit lim = {4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    TExtDescription d(dir.path(), false, false);
    for (int i = 0; i < 100; ++i)
      d.Describe("file" + std::to_string(i), std::string(100, 'x'));
    d.Done();
    // The limit is told as the system tells it, not taken for a full disk.
    return d.status == err_io_error && d.WriteErrno == EFBIG &&
           d.WriteFailureText() == "The file would be larger than the file-size limit allows.";
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(ReadBytes(File()), ORIGINAL);
  EXPECT_EQ(NamesIn(dir.path()), std::vector<std::string>{DESCRIPTION_FILE_NAME});  // no temporary file left
}

// Writers in several threads never lose each other's entries. The folder is
// in memory where possible: every rewrite waits for the disk otherwise.
// Another program adds an entry to the description file in place (an
// append, as "echo ... >> DESCRIPT.ION" makes, taking no lock) after this
// writer read it: the write fails and says why, and the other's entry stays
// byte for byte. Written anew, from a fresh read, both entries are kept.
TEST_F(DescriptionFile, AnEntryAppendedAfterTheReadIsNeverLost)
{
  WriteBytes(File(), ORIGINAL);
  const struct timespec past[2] = {{1500000000, 0}, {1500000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, File().c_str(), past, 0), 0);  // a clock's grain never hides the append
  {
    TExtDescription d(dir.path(), false, false);
    // The append happens after the constructor has read the file and before Done writes, and no
    // lock is taken for it.
    std::ofstream(File(), std::ios::binary | std::ios::app) << "theirs.txt Theirs\r\n";
    d.Describe(std::string("new"), std::string("x"));
    d.Done();
    EXPECT_EQ(d.status, err_io_error);
    // ESTALE marks a file changed since it was read, and the message is the fixed
    // CHANGED_MEANWHILE_TEXT.
    EXPECT_EQ(d.WriteErrno, ESTALE);
    EXPECT_EQ(d.WriteFailureText(), CHANGED_MEANWHILE_TEXT);
  }
  EXPECT_EQ(ReadBytes(File()), ORIGINAL + "theirs.txt Theirs\r\n");
  EXPECT_EQ(NamesIn(dir.path()), std::vector<std::string>{DESCRIPTION_FILE_NAME});  // no temporary file left
  // A new Update reads the file again, so the appended line is part of its table and survives the
  // rewrite.
  EXPECT_EQ(Update([](TExtDescription &d) { d.Describe(std::string("new"), std::string("x")); }), 0);
  EXPECT_EQ(ReadBytes(File()), "keep.txt Kept\r\nnew x\r\nother.txt \x04\x10<packet/>\r\ntheirs.txt Theirs\r\n");
}

// Without /proc (a container may lack it) the description file is written
// as anywhere else, leaving no temporary file.
TEST_F(DescriptionFile, IsWrittenWithoutProc)
{
  WriteBytes(File(), ORIGINAL);
  // Descriptor paths are pointed at a path under the scratch folder that the test never creates.
  platform::UseDescriptorPathsForTests(dir.path() + "/no-proc");
  const int status = Update([](TExtDescription &d) { d.Describe(std::string("new"), std::string("x")); });
  // The default is restored before the expectations run, so a failed check cannot affect later
  // tests.
  platform::UseDescriptorPathsForTests("");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadBytes(File()), "keep.txt Kept\r\nnew x\r\nother.txt \x04\x10<packet/>\r\n");
  EXPECT_EQ(NamesIn(dir.path()), std::vector<std::string>{DESCRIPTION_FILE_NAME});
}

TEST(DescriptionFiles, ConcurrentWritersKeepEveryEntry)
{
  // 8 threads times 200 rounds should leave 1600 entries, each name unique.
  constexpr int THREADS = 8, ROUNDS = 200;
  // /dev/shm is in memory where it exists, so 1600 rewrites do not wait on a disk.
  ScratchFolder dir(Exists("/dev/shm") ? "/dev/shm" : "/tmp");
  ASSERT_FALSE(dir.path().empty());
  // The file keeps its mode, and a file of the user's named like a
  // temporary file is not touched.
  const std::string file = dir / DESCRIPTION_FILE_NAME;
  WriteBytes(file, "", 0640);
  WriteBytes(file + ".bak", "the user's own copy");
  std::vector<std::thread> threads;
  // Each thread counts only in its own slot, so the counters are never written by two threads.
  std::vector<int> failures(THREADS, 0);
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < ROUNDS; ++i) {
        // Each round reads, changes and writes through a new object, so every round overlaps with
        // the other threads' writes.
        TExtDescription d(dir.path(), false, false);
        std::string name = "t" + std::to_string(t) + "-" + std::to_string(i) + ".txt";
        d.Describe(name, "text of " + name);
        d.Done();
        failures[t] += d.status != 0;
      }
    });
  }
  for (std::thread &t : threads)
    t.join();
  EXPECT_EQ(failures, std::vector<int>(THREADS, 0));
  Entries entries = EntriesOf(TExtDescription(dir.path(), false, true).NameTable);
  ASSERT_EQ(entries.size(), static_cast<std::size_t>(THREADS * ROUNDS));
  for (const auto &[name, text] : entries)
    EXPECT_EQ(text, "text of " + name);
  EXPECT_EQ(ModeOf(file), 0640u);
  EXPECT_EQ(ReadBytes(file + ".bak"), "the user's own copy");
  // The folder holds only the description file and the user's .bak copy, so no temporary file
  // outlives its writer.
  EXPECT_EQ(NamesIn(dir.path()), (std::vector<std::string>{DESCRIPTION_FILE_NAME, DESCRIPTION_FILE_NAME + ".bak"}));
}

TEST(DescriptionBase, ErrorsAndWarningsStopTheProgram)
{
  ScratchFolder dir;
  // On the base TDescription, a Describe on a read-only object ends the process with a failed
  // assertion from describe. TExtDescription only sets warn_read_only here.
  EXPECT_DEATH(
      {
        TDescription d(dir.path(), false, true);
        d.Describe(std::string("a"), std::string("b"));
      },
      "Assertion failed \\(describe, line 443\\)");
}

// A writer that gives a new description file its access itself (a copy or
// move gives the access of the one its entries came from) has its call
// made on the new file while that is empty and its writer's alone, also
// where the file carries the lock as on NFS; the file keeps what the call
// gave it. A call that refuses fails the write, which leaves no file. A
// file that was there keeps its own access, and the call is not made.
TEST_F(DescriptionFile, ANewFileGetsTheAccessItsWriterGives)
{
  // Eight combinations: with or without an existing file, an accepting or refusing callback, and
  // with or without lock refusals injected.
  for (const bool existing : {false, true}) {
    for (const bool refusing : {false, true}) {
      for (const bool standIn : {false, true}) {
        SCOPED_TRACE(std::string(existing ? "a file there" : "no file") + (refusing ? ", refused" : "") +
                     (standIn ? ", folders not locked" : ""));
        ScratchFolder d;
        const std::string file = d / DESCRIPTION_FILE_NAME;
        if (existing)
          WriteBytes(file, "kept.txt Kept\r\n", 0644);
        int calls = 0;
        struct stat seen {};
        int status = 0, written = 0;
        {
          if (standIn)
            platform::InjectLockRefusalsForTests(0, EBADF, platform::RefusedDescriptors::NotOpenForWriting);
          TExtDescription desc(d.path(), false, false);
          // The callback records the file as it first sees it, and hands back either 0 or a
          // negated errno as its result.
          desc.MadeFileAccess = [&](int fd) {
            ++calls;
            if (::fstat(fd, &seen) != 0)
              return -errno;
            if (refusing)
              return -ENOTSUP;
            return ::fchmod(fd, 0640) == 0 ? 0 : -errno;
          };
          desc.Describe(std::string("a.txt"), "Title");
          desc.Done();
          // The injection is cleared right after Done, before the object's scope ends and before
          // any later case.
          platform::InjectLockRefusalsForTests(0, 0);
          status = desc.status;
          written = desc.WriteErrno;
        }
        struct stat now {};
        const bool there = ::stat(file.c_str(), &now) == 0;
        if (existing) {
          EXPECT_EQ(calls, 0);
          EXPECT_EQ(status, 0);
          EXPECT_EQ(now.st_mode & 07777, 0644U);
          EXPECT_EQ(ReadBytes(file), "a.txt Title\r\nkept.txt Kept\r\n");
          continue;
        }
        EXPECT_EQ(calls, 1);
        // The new file is created with mode 0600 and no bytes before the callback runs, so no
        // other user can read it first.
        EXPECT_EQ(seen.st_mode & 07777, 0600U);
        EXPECT_EQ(seen.st_size, 0);
        if (refusing) {
          EXPECT_NE(status, 0);
          // The callback's -ENOTSUP reaches WriteErrno as ENOTSUP, and the half-made file is
          // removed.
          EXPECT_EQ(written, ENOTSUP);
          EXPECT_FALSE(there);
          EXPECT_EQ(NamesIn(d.path()), std::vector<std::string>{});
        } else {
          EXPECT_EQ(status, 0);
          // The mode the callback set, 0640, is what the finished file keeps.
          EXPECT_EQ(now.st_mode & 07777, 0640U);
          EXPECT_EQ(ReadBytes(file), "a.txt Title\r\n");
          EXPECT_EQ(NamesIn(d.path()), std::vector<std::string>{DESCRIPTION_FILE_NAME});
        }
      }
    }
  }
}

}  // namespace
}  // namespace qiv
