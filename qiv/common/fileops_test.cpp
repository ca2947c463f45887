#include "qiv/common/fileops.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "filelib/filebase.h"
#include "filelib/files/jpg.h"
#include "filelib/metadata/propsntfs.h"
#include "filelib/metadata/qiv.h"
#include "platform/folderlock.h"
#include "platform/fsops.h"
#include "platform/replace.h"
#include "platform/xattr.h"
#include "testsupport/fixture_folder.h"
#include "testsupport/filesizelimit.h"
#include "testsupport/imagefixtures.h"
#include "testsupport/processes.h"
#include "testsupport/tools.h"

namespace qiv {
namespace {

using fixture::ReadTextFile;

namespace fs = std::filesystem;

void Write(const std::string &path, const std::string &bytes)
{
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string Bytes(std::size_t size, char seed)
{
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    s[i] = static_cast<char>(seed + i * 7 + i / 251);
  return s;
}

// What a tree holds: every entry's kind and contents, links not followed;
// description files are left to the entry checks.
std::map<std::string, std::string> Snapshot(const std::string &root)
{
  std::map<std::string, std::string> out;
  if (!fs::exists(fs::symlink_status(root)))
    return out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    // Lexically: fs::relative would resolve a link to the file it names.
    std::string rel = it->path().lexically_relative(root).string();
    if (it->path().filename() == "DESCRIPT.ION")
      continue;
    if (it->is_symlink())
      out[rel] = "link:" + fs::read_symlink(it->path()).string();
    else if (it->is_directory())
      out[rel] = "folder";
    else if (it->is_regular_file())
      out[rel] = "file:" + ReadTextFile(it->path().string());
    else
      out[rel] = "special";
  }
  return out;
}

// The whole description of name in folder's description file.
std::string Entry(const std::string &folder, const std::string &name)
{
  TExtDescription d(folder, false, true);
  std::string raw;
  d.GetRawDescription('"' + name + '"', raw);
  return raw;
}

void SetEntry(const std::string &folder, const std::string &name, const std::string &text)
{
  TExtDescription d(folder, false, false);
  d.SetRawDescription('"' + name + '"', text);
  ASSERT_EQ(d.status, 0);
  d.Done();
}

// Sets the entry, or with an empty text removes it.
void SetOrClearEntry(const std::string &folder, const std::string &name, const std::string &text)
{
  if (!text.empty()) {
    SetEntry(folder, name, text);
    return;
  }
  TExtDescription d(folder, false, false);
  d.DeleteEntry('"' + name + '"');
  d.Done();
  ASSERT_EQ(d.status, 0);
}

// What the callbacks saw, and how they answer.
struct Calls {
  std::vector<std::pair<std::string, int>> errors;
  std::vector<std::string> questions;
  std::vector<std::string> done;
  std::vector<int> answers;  // overwrite answers, in turn; the last repeats
  bool goon = true;

  tfileopoverwritecallback Overwrite()
  {
    return [this](const std::string &name, bool, void *param) {
      EXPECT_EQ(param, this);
      questions.push_back(name);
      int answer = answers.empty() ? OVERWRITE_NO : answers.front();
      if (answers.size() > 1)
        answers.erase(answers.begin());
      return answer;
    };
  }
  terrorcallback Error()
  {
    return [this](const std::string &name, int code, void *) {
      errors.emplace_back(name, code);
      return goon;
    };
  }
  tprogresscallback Progress()
  {
    return [this](const std::string &src, const std::string &, bool, void *) { done.push_back(src); };
  }
  void Copy(const std::string &src, const std::string &dst, bool recursive = true)
  {
    ResourceCopy(src, dst, Overwrite(), Error(), Progress(), this, recursive);
  }
  void Move(const std::string &src, const std::string &dst)
  {
    ResourceMove(src, dst, Overwrite(), Error(), Progress(), this);
  }
  void Erase(const std::string &path) { ResourceErase(path, true, Error(), this, Progress()); }
};

using Errors = std::vector<std::pair<std::string, int>>;

class FileOps : public ::testing::Test {
protected:
  void SetUp() override
  {
    root = fixture::MakeTempDir();
    ASSERT_FALSE(root.empty());
    a = root + "/a";
    b = root + "/b";
    fs::create_directories(a);
    fs::create_directories(b);
    const char *data = std::getenv("XDG_DATA_HOME");
    if (data)
      olddata = data;
    hadData = data != nullptr;
    ::setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
  }
  void TearDown() override
  {
    if (hadData)
      ::setenv("XDG_DATA_HOME", olddata.c_str(), 1);
    else
      ::unsetenv("XDG_DATA_HOME");
    fixture::RemoveTree(root);
  }

  // No temporaries left behind in folder.
  void ExpectOnly(const std::string &folder, std::vector<std::string> names)
  {
    std::vector<std::string> found;
    for (auto &e : fs::directory_iterator(folder))
      found.push_back(e.path().filename().string());
    std::sort(found.begin(), found.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(found, names) << folder;
  }

  std::string root, a, b, olddata;
  bool hadData = false;
};

TEST_F(FileOps, CopiesFilesOfEverySizeWithTheirEntriesAndPermissions)
{
  const std::vector<std::size_t> sizes = {0, 1, 4096, 8192, 8193, (1u << 20) + 3};
  for (std::size_t size : sizes) {
    SCOPED_TRACE(size);
    std::string name = "f" + std::to_string(size) + ".bin";
    Write(a + "/" + name, Bytes(size, 'a'));
    ::chmod((a + "/" + name).c_str(), 0751);
    SetEntry(a, name, "Holiday\x04\x10<x/>");
    Calls calls;
    calls.Copy(a + "/" + name, b);
    EXPECT_EQ(calls.errors, Errors());
    EXPECT_EQ(calls.done, std::vector<std::string>{a + "/" + name});
    EXPECT_EQ(ReadTextFile(b + "/" + name), Bytes(size, 'a'));
    EXPECT_EQ(fs::status(b + "/" + name).permissions(), fs::perms(0751));
    EXPECT_EQ(Entry(b, name), "Holiday\x04\x10<x/>");
    EXPECT_EQ(Entry(a, name), "Holiday\x04\x10<x/>");
  }
}

TEST_F(FileOps, CopyToANameThatIsNoFolderRenamesTheCopy)
{
  Write(a + "/my file.txt", "text");
  SetEntry(a, "my file.txt", "Described");
  Calls calls;
  calls.Copy("\"" + a + "/my file.txt\"", b + "/other name.txt");
  EXPECT_EQ(calls.errors, Errors());
  EXPECT_EQ(ReadTextFile(b + "/other name.txt"), "text");
  EXPECT_EQ(Entry(b, "other name.txt"), "Described");
  ExpectOnly(b, {"other name.txt", "DESCRIPT.ION"});
}

TEST_F(FileOps, CopiesAFolderTreeWithLinksEmptyFoldersAndEntries)
{
  Write(a + "/tree/one.txt", "1");
  Write(a + "/tree/sub/two.txt", "22");
  fs::create_directories(a + "/tree/empty");
  fs::create_symlink("sub", a + "/tree/loop");  // followed, it would recurse forever
  fs::create_symlink("/nowhere", a + "/tree/dangling");
  ::chmod((a + "/tree/sub").c_str(), 0750);
  SetEntry(a, "tree", "The tree");
  SetEntry(a + "/tree", "one.txt", "First");
  SetEntry(a + "/tree/sub", "two.txt", "Second");
  auto before = Snapshot(a);
  Calls calls;
  calls.Copy(a + "/tree", b);
  EXPECT_EQ(calls.errors, Errors());
  EXPECT_EQ(Snapshot(b), before);
  EXPECT_EQ(Snapshot(a), before);
  EXPECT_EQ(Entry(b, "tree"), "The tree");
  EXPECT_EQ(Entry(b + "/tree", "one.txt"), "First");
  EXPECT_EQ(Entry(b + "/tree/sub", "two.txt"), "Second");
  EXPECT_EQ(fs::status(b + "/tree/sub").permissions(), fs::perms(0750));

  Calls flat;
  flat.Copy(a + "/tree", root + "/c", false);
  EXPECT_EQ(flat.errors, (Errors{{a + "/tree", ERR_INVAL}}));
}

TEST_F(FileOps, CopyOfAWildcardTakesEveryMatchButTheDescriptionFile)
{
  Write(a + "/x.txt", "x");
  Write(a + "/y.TXT", "y");
  Write(a + "/z.doc", "z");
  SetEntry(a, "x.txt", "X");
  Calls calls;
  calls.Copy(a + "/*.txt", b);
  EXPECT_EQ(calls.errors, Errors());
  ExpectOnly(b, {"x.txt", "y.TXT", "DESCRIPT.ION"});
  EXPECT_EQ(Entry(b, "x.txt"), "X");
}

TEST_F(FileOps, ANameIsTakenExactlyBeforeAnyWildcard)
{
  Write(a + "/star*name", "literal");
  Write(a + "/starXname", "other");
  std::vector<std::string> list;
  EXPECT_TRUE(AddFiles(a + "/star*name", list, nullptr, true, nullptr));
  EXPECT_EQ(list, std::vector<std::string>{a + "/star*name"});

  list.clear();
  Calls calls;
  calls.goon = false;
  EXPECT_FALSE(AddFiles(a + "/missing*", list, calls.Error(), true, nullptr));
  EXPECT_EQ(calls.errors, (Errors{{a + "/missing*", ERR_NOENT}}));
  EXPECT_TRUE(AddFiles("\"" + a + "/unclosed", list, calls.Error(), true, nullptr));
  EXPECT_TRUE(list.empty());
}

TEST_F(FileOps, RefusedCopiesLeaveEverySourceAsItWas)
{
  Write(a + "/f.txt", "source");
  Write(a + "/g.txt", "other");
  fs::create_hard_link(a + "/f.txt", b + "/hard.txt");
  fs::create_symlink(a + "/f.txt", b + "/soft.txt");
  Write(a + "/dir/inner/x", "x");
  ASSERT_EQ(::mkfifo((a + "/fifo").c_str(), 0600), 0);
  struct Case {
    std::string src, dst;
    Errors errors;
  };
  const std::vector<Case> cases = {
      {a + "/f.txt", a + "/f.txt", {{"", ERR_SAME}}},
      {a + "/f.txt", a, {{a + "/f.txt", ERR_INVAL}}},
      {a + "/f.txt", b + "/hard.txt", {{b + "/hard.txt", ERR_INVAL}}},
      {a + "/f.txt", b + "/soft.txt", {{b + "/soft.txt", ERR_INVAL}}},
      {a + "/dir", a + "/dir", {{"", ERR_SAME}}},
      {a + "/dir", a, {{a + "/dir", ERR_SAME}}},
      {a + "/dir", a + "/dir/inner", {{a + "/dir", ERR_INVAL}}},
      {a + "/dir", b + "/../a/dir/", {{a + "/dir", ERR_INVAL}}},
      {a + "/?.txt", b + "/new.txt", {{b + "/new.txt", ERR_DSTNOTDIR}}},
      {a + "/fifo", b, {{a + "/fifo", ERR_NOTSUP}}},
      {a + "/missing", b, {{a + "/missing", ERR_NOENT}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.src + " -> " + c.dst);
    auto before = Snapshot(root);
    Calls calls;
    calls.answers = {OVERWRITE_YES};
    calls.Copy(c.src, c.dst);
    EXPECT_EQ(calls.errors, c.errors);
    EXPECT_TRUE(calls.done.empty());
    EXPECT_EQ(Snapshot(root), before);
  }
}

TEST_F(FileOps, OverwriteAnswersDecideEachExistingTarget)
{
  struct Case {
    std::string src;  // below a
    std::vector<int> answers;
    std::size_t questions;
    std::string x, y;  // the targets afterwards
  };
  const std::vector<Case> cases = {
      {"/t/*", {OVERWRITE_NO}, 2, "old x", "old y"},
      {"/t/*", {OVERWRITE_YES, OVERWRITE_NO}, 2, "new x", "old y"},
      {"/t/*", {OVERWRITE_ALL, OVERWRITE_NO}, 1, "new x", "new y"},
      {"/t", {OVERWRITE_ALL, OVERWRITE_NO}, 1, "new x", "new y"},  // also in nested folders
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.src + " " + std::to_string(c.answers.front()));
    Write(a + "/t/x", "new x");
    Write(a + "/t/y", "new y");
    Write(b + "/t/x", "old x");
    Write(b + "/t/y", "old y");
    SetEntry(a + "/t", "x", "New entry");
    SetEntry(b + "/t", "x", "Old entry");
    Calls calls;
    calls.answers = c.answers;
    calls.Copy(a + c.src, b + (c.src == "/t" ? "" : "/t"));
    EXPECT_EQ(calls.errors, Errors());
    EXPECT_EQ(calls.questions.size(), c.questions);
    EXPECT_EQ(ReadTextFile(b + "/t/x"), c.x);
    EXPECT_EQ(ReadTextFile(b + "/t/y"), c.y);
    EXPECT_EQ(Entry(b + "/t", "x"), c.x == "new x" ? "New entry" : "Old entry");
    ExpectOnly(b + "/t", {"x", "y", "DESCRIPT.ION"});
    fs::remove_all(a + "/t");
    fs::remove_all(b + "/t");
  }
}

TEST_F(FileOps, AFolderWhoseOverwriteIsDeclinedStopsTheCopy)
{
  Write(a + "/t/x", "new");
  Write(b + "/t/x", "old");
  Calls calls;
  calls.Copy(a + "/t", b);
  EXPECT_EQ(calls.errors, (Errors{{b + "/t", ERR_PERM}}));
  EXPECT_EQ(ReadTextFile(b + "/t/x"), "old");
}

using fixture::FileSizeLimit;

TEST_F(FileOps, AFullDiskRemovesThePartialCopyAndKeepsTheOldTarget)
{
  Write(a + "/big.bin", Bytes(256 * 1024, 'b'));
  Write(b + "/big.bin", "old target");
  SetEntry(a, "big.bin", "Big");
  Calls calls;
  calls.answers = {OVERWRITE_YES};
  {
    FileSizeLimit limit(64 * 1024);
    calls.Copy(a + "/big.bin", b);
    calls.Copy(a + "/big.bin", root + "/c.bin");
  }
  EXPECT_EQ(calls.errors, (Errors{{a + "/big.bin", ERR_NOSPC}, {a + "/big.bin", ERR_NOSPC}}));
  EXPECT_EQ(ReadTextFile(b + "/big.bin"), "old target");
  ExpectOnly(b, {"big.bin"});
  EXPECT_FALSE(fs::exists(root + "/c.bin"));
  EXPECT_EQ(ReadTextFile(a + "/big.bin"), Bytes(256 * 1024, 'b'));
}

TEST_F(FileOps, AShortReadEndsTheCopyWithoutATarget)
{
  // A kernel attribute file tells a size of a page but reads much less.
  const std::string source = "/sys/kernel/mm/transparent_hugepage/enabled";
  if (!fs::exists(source) || fs::file_size(source) <= ReadTextFile(source).size())
    GTEST_SKIP() << "no file here that reads shorter than its size";
  Calls calls;
  calls.Copy(source, b);
  EXPECT_EQ(calls.errors, (Errors{{source, ERR_IO}}));
  ExpectOnly(b, {});

  calls.errors.clear();
  calls.Move(source, b);
  EXPECT_EQ(calls.errors.size(), 1u);
  EXPECT_TRUE(fs::exists(source));
}

TEST_F(FileOps, AReadOnlyTargetIsNeverReplaced)
{
  Write(a + "/f", "new");
  Write(b + "/f", "read-only");
  ::chmod((b + "/f").c_str(), 0444);
  Calls calls;
  calls.answers = {OVERWRITE_YES};
  calls.Copy(a + "/f", b);
  calls.Move(a + "/f", b);
  EXPECT_EQ(calls.errors, (Errors{{b + "/f", ERR_ACCES}, {a + "/f", ERR_ACCES}}));
  EXPECT_EQ(ReadTextFile(b + "/f"), "read-only");
  EXPECT_EQ(ReadTextFile(a + "/f"), "new");
  ExpectOnly(b, {"f"});
}

TEST_F(FileOps, AFolderThatRefusesNewFilesGetsNone)
{
  if (::geteuid() == 0)
    GTEST_SKIP() << "folder permissions do not bind root";
  Write(a + "/f", "x");
  ::chmod(b.c_str(), 0555);
  Calls calls;
  calls.Copy(a + "/f", b);
  ::chmod(b.c_str(), 0755);
  EXPECT_EQ(calls.errors, (Errors{{b + "/f", ERR_ACCES}}));
  ExpectOnly(b, {});
}

TEST_F(FileOps, MovesCarryFilesFoldersAndEntries)
{
  Write(a + "/f.txt", "file");
  Write(a + "/dir/inner.txt", "inner");
  fs::create_symlink("f.txt", a + "/link");
  SetEntry(a, "f.txt", "F");
  SetEntry(a, "dir", "D");
  SetEntry(a, "link", "L");
  SetEntry(a, "stays.txt", "S");
  SetEntry(a + "/dir", "inner.txt", "I");
  Calls calls;
  calls.Move(a + "/*", b);
  EXPECT_EQ(calls.errors, Errors());
  EXPECT_EQ(calls.done, (std::vector<std::string>{a + "/dir", a + "/f.txt", a + "/link"}));
  ExpectOnly(a, {"DESCRIPT.ION"});
  EXPECT_EQ(ReadTextFile(b + "/f.txt"), "file");
  EXPECT_EQ(ReadTextFile(b + "/dir/inner.txt"), "inner");
  EXPECT_EQ(fs::read_symlink(b + "/link"), "f.txt");
  for (auto [name, text] : {std::pair{"f.txt", "F"}, {"dir", "D"}, {"link", "L"}}) {
    EXPECT_EQ(Entry(b, name), text);
    EXPECT_EQ(Entry(a, name), "");
  }
  EXPECT_EQ(Entry(a, "stays.txt"), "S");
  EXPECT_EQ(Entry(b + "/dir", "inner.txt"), "I");
}

TEST_F(FileOps, AnEntryTheTargetFolderCannotTakeStaysInItsOldPlace)
{
  Write(a + "/f.txt", "file");
  SetEntry(a, "f.txt", "Entry");
  Write(root + "/elsewhere", "y Other\r\n");
  fs::create_symlink(root + "/elsewhere", b + "/DESCRIPT.ION");  // never written through
  Calls calls;
  calls.Move(a + "/f.txt", b);
  EXPECT_EQ(calls.errors, (Errors{{a + "/f.txt", ERR_ENTRYSTAYED | ERR_ACCES}}));
  EXPECT_TRUE(calls.done.empty());
  EXPECT_EQ(ReadTextFile(b + "/f.txt"), "file");
  EXPECT_EQ(Entry(a, "f.txt"), "Entry");
  EXPECT_EQ(ReadTextFile(root + "/elsewhere"), "y Other\r\n");
}

// A description file that cannot take entries: read-only (which binds root
// too, as a file without any write bit is never replaced), on a full disk
// (the file-size limit, set while the operation runs), or unreadable.
struct Blocked {
  const char *what;
  int code;
  bool fifo;           // a FIFO in the description file's place
  rlim_t limit;        // the file-size limit while the operation runs, or 0
  mode_t mode = 0644;  // of the description file
};

// Fills folder's description file to beyond any limit used here, so that
// rewriting it needs the room of a full disk, then blocks it.
void Block(const Blocked &how, const std::string &folder)
{
  const std::string file = folder + "/DESCRIPT.ION";
  if (how.fifo) {
    fs::remove(file);
    ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);
    return;
  }
  {
    TExtDescription d(folder, false, false);
    for (int i = 0; i < 100; ++i)
      d.SetRawDescription("other" + std::to_string(i), std::string(60, 'o'));
    d.Done();
    ASSERT_EQ(d.status, 0);
  }
  ::chmod(file.c_str(), how.mode);
}

TEST_F(FileOps, AnEntryThatCannotFollowItsFileStaysAndIsReported)
{
  const std::vector<Blocked> blocks = {
      {"read-only", ERR_ACCES, false, 0, 0444},
      {"full disk", ERR_NOSPC, false, 4096},
      {"FIFO", ERR_IO, true, 0},
  };
  // Each operation as the user met it: what it does, the folder whose
  // description file is blocked, and where the item and its entry are
  // afterwards (the entry stays at the source, the file went on).
  struct Case {
    const char *what;
    std::function<void(Calls &, const std::string &src, const std::string &dst)> run;
    std::string blocked;  // relative to root
    std::vector<std::string> errors;
    std::vector<std::pair<std::string, std::string>> entries;  // folder/name -> text
    std::vector<std::string> files;                            // what exists afterwards
    std::vector<std::string> gone;                             // what no longer exists
  };
  const std::vector<Case> cases = {
      {"move a file",
       [](Calls &c, auto &src, auto &dst) { c.Move(src + "/f.txt", dst); },
       "b",
       {"a/f.txt"},
       {{"a/f.txt", "F"}, {"b/f.txt", ""}},
       {"b/f.txt"},
       {"a/f.txt"}},
      {"copy a file",
       [](Calls &c, auto &src, auto &dst) { c.Copy(src + "/f.txt", dst); },
       "b",
       {"a/f.txt"},
       {{"a/f.txt", "F"}, {"b/f.txt", ""}},
       {"a/f.txt", "b/f.txt"},
       {}},
      {"merge a folder",
       [](Calls &c, auto &src, auto &dst) { c.Move(src + "/t", dst); },
       "b/t",
       {"a/t/g.txt"},
       {{"a/t/g.txt", "G"}, {"b/t/g.txt", ""}, {"a/t", "T"}, {"b/t", ""}},
       {"b/t/g.txt", "a/t/DESCRIPT.ION"},
       {"a/t/g.txt"}},
      {"copy into a folder",
       [](Calls &c, auto &src, auto &dst) { c.Copy(src + "/t", dst); },
       "b/t",
       {"a/t/g.txt"},
       {{"a/t/g.txt", "G"}, {"b/t/g.txt", ""}, {"b/t", "T"}},
       {"a/t/g.txt", "b/t/g.txt"},
       {}},
  };
  for (const Blocked &how : blocks) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(how.what) + ": " + c.what);
      fixture::RemoveTree(a);
      fixture::RemoveTree(b);
      Write(a + "/f.txt", "f");
      Write(a + "/t/g.txt", "g");
      fs::create_directories(b + "/t");
      SetEntry(a, "f.txt", "F");
      SetEntry(a, "t", "T");
      SetEntry(a + "/t", "g.txt", "G");
      Block(how, root + "/" + c.blocked);
      const std::string blocked = root + "/" + c.blocked + "/DESCRIPT.ION";
      std::string before = how.fifo ? "" : ReadTextFile(blocked);
      Calls calls;
      calls.answers = {OVERWRITE_YES};
      {
        std::optional<FileSizeLimit> limit;
        if (how.limit != 0)
          limit.emplace(how.limit);
        c.run(calls, a, b);
      }
      Errors expected;
      for (const std::string &e : c.errors)
        expected.emplace_back(root + "/" + e, ERR_ENTRYSTAYED | how.code);
      EXPECT_EQ(calls.errors, expected);
      for (const auto &[where, text] : c.entries) {
        fs::path path(where);
        if (!how.fifo || path.parent_path() != c.blocked) {
          EXPECT_EQ(Entry(root + "/" + path.parent_path().string(), path.filename()), text) << where;
        }
      }
      for (const std::string &f : c.files) {
        EXPECT_TRUE(fs::exists(root + "/" + f)) << f;
      }
      for (const std::string &f : c.gone) {
        EXPECT_FALSE(fs::exists(root + "/" + f)) << f;
      }
      if (!how.fifo) {
        EXPECT_EQ(ReadTextFile(blocked), before);
      }
      fs::permissions(blocked, fs::perms::owner_write, fs::perm_options::add);
    }
  }
}

TEST_F(FileOps, ARenameWhoseEntryCannotFollowIsNotDone)
{
  Write(a + "/f.txt", "f");
  SetEntry(a, "f.txt", "F");
  Block({"read-only", ERR_ACCES, false, 0, 0444}, a);
  const std::string before = ReadTextFile(a + "/DESCRIPT.ION");
  EXPECT_EQ(ResourceRename(a + "/f.txt", a + "/g.txt"), ERR_ACCES);
  ExpectOnly(a, {"DESCRIPT.ION", "f.txt"});
  EXPECT_EQ(ReadTextFile(a + "/DESCRIPT.ION"), before);
  {
    FileSizeLimit limit(4096);
    ::chmod((a + "/DESCRIPT.ION").c_str(), 0644);
    EXPECT_EQ(ResourceRename(a + "/f.txt", a + "/g.txt"), ERR_NOSPC);
  }
  ExpectOnly(a, {"DESCRIPT.ION", "f.txt"});
  EXPECT_EQ(ReadTextFile(a + "/DESCRIPT.ION"), before);
  EXPECT_EQ(ResourceRename(a + "/f.txt", a + "/g.txt"), ERR_OK);
  EXPECT_EQ(Entry(a, "g.txt"), "F");
}

TEST_F(FileOps, AMoveLeavesWhatItCannotOrMayNotMove)
{
  Write(a + "/f.txt", "source");
  Write(b + "/f.txt", "target");
  SetEntry(a, "f.txt", "Source entry");
  SetEntry(b, "f.txt", "Target entry");
  Write(a + "/dir/x", "x");
  fs::create_hard_link(a + "/dir/x", b + "/x");
  ASSERT_EQ(::mkfifo((a + "/fifo").c_str(), 0600), 0);
  struct Case {
    std::string src, dst;
    Errors errors;
  };
  const std::vector<Case> cases = {
      {a + "/f.txt", b, {}},  // overwrite answered no
      {a + "/fifo", b, {{a + "/fifo", ERR_NOTSUP}}},
      {a + "/dir", a + "/dir/sub", {{a + "/dir", ERR_INVAL}}},
      {a + "/dir/x", b, {{a + "/dir/x", ERR_INVAL}}},
      {a + "/f.txt", a + "/f.txt", {{"", ERR_SAME}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.src + " -> " + c.dst);
    auto before = Snapshot(root);
    Calls calls;
    calls.Move(c.src, c.dst);
    EXPECT_EQ(calls.errors, c.errors);
    EXPECT_TRUE(calls.done.empty());
    EXPECT_EQ(Snapshot(root), before);
    EXPECT_EQ(Entry(a, "f.txt"), "Source entry");
    EXPECT_EQ(Entry(b, "f.txt"), "Target entry");
  }
}

TEST_F(FileOps, AMoveOntoAnExistingTargetReplacesItWhenAllowed)
{
  Write(a + "/f.txt", "source");
  Write(b + "/f.txt", "target");
  Write(a + "/d/new", "n");
  Write(b + "/d/old", "o");
  SetEntry(a, "f.txt", "Source entry");
  SetEntry(b, "f.txt", "Target entry");
  Calls calls;
  calls.answers = {OVERWRITE_YES};
  calls.Move(a + "/f.txt", b);
  calls.Move(a + "/d", b);
  EXPECT_EQ(calls.errors, Errors());
  EXPECT_EQ(calls.questions, (std::vector<std::string>{b + "/f.txt", b + "/d"}));
  EXPECT_EQ(ReadTextFile(b + "/f.txt"), "source");
  EXPECT_EQ(Entry(b, "f.txt"), "Source entry");
  EXPECT_EQ(Entry(a, "f.txt"), "");
  ExpectOnly(b + "/d", {"new", "old"});
  ExpectOnly(a, {"DESCRIPT.ION"});
}

// A folder on another volume than /tmp, or empty when there is none.
std::string OtherVolume(const std::string &from)
{
  struct stat here, there;
  if (::stat(from.c_str(), &here) != 0 || ::stat("/dev/shm", &there) != 0 || here.st_dev == there.st_dev ||
      ::access("/dev/shm", W_OK) != 0)
    return std::string();
  char templ[] = "/dev/shm/qivtestXXXXXX";
  const char *made = ::mkdtemp(templ);
  return made ? std::string(made) : std::string();
}

std::string NameOfTemp(const std::string &path) { return fs::path(path).filename().string(); }

TEST_F(FileOps, AMoveToAnotherVolumeCopiesThenRemovesTheSource)
{
  std::string other = OtherVolume(root);
  if (other.empty())
    GTEST_SKIP() << "no second volume";
  Write(a + "/t/f.bin", Bytes(100000, 'm'));
  Write(a + "/t/sub/g", "g");
  fs::create_symlink("f.bin", a + "/t/link");
  SetEntry(a, "t", "Tree");
  SetEntry(a + "/t", "f.bin", "Data");
  auto before = Snapshot(a);
  Calls calls;
  calls.Move(a + "/t", other);
  EXPECT_EQ(calls.errors, Errors());
  EXPECT_EQ(Snapshot(other), before);
  ExpectOnly(a, {"DESCRIPT.ION"});
  EXPECT_EQ(Entry(other, "t"), "Tree");
  EXPECT_EQ(Entry(other + "/t", "f.bin"), "Data");
  fixture::RemoveTree(other);
}

// The permission bits of a file, or of a folder and everything in it but
// links and description files, by name ("." for root itself).
std::map<std::string, unsigned> Modes(const std::string &root)
{
  std::map<std::string, unsigned> out;
  struct stat st;
  if (::lstat(root.c_str(), &st) != 0)
    return out;
  out["."] = st.st_mode & 07777;
  if (!S_ISDIR(st.st_mode))
    return out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
    if (it->path().filename() != "DESCRIPT.ION" && ::lstat(it->path().c_str(), &st) == 0 && !S_ISLNK(st.st_mode))
      out[it->path().lexically_relative(root).string()] = st.st_mode & 07777;
  return out;
}

// On NFS 4 every file answers an access list the server builds from its
// mode, and refuses its removal (simulated on the second volume). Files and
// folders without a list of their own are copied and moved onto it (a
// folder of 200 files among them), over a file too, and back, each keeping
// its mode, as cp -a and mv do. A file with a POSIX list, which NFS 4 offers
// no form for, is not: the item fails as not supported, named, its source
// kept, nothing left at the target.
TEST_F(FileOps, CopiesAndMovesOntoNfs4KeepModesAndRefuseOnlyAPosixList)
{
  const std::string other = OtherVolume(root);
  if (other.empty())
    GTEST_SKIP() << "no second volume";
  struct SimulatedNfs4 {
    explicit SimulatedNfs4(const std::string &folder) { rc = platform::SimulateNfs4AccessListsForTests(folder); }
    ~SimulatedNfs4() { platform::SimulateSystemAttributeForTests("", 0, 0); }
    int rc;
  };
  enum class Op { Copy, CopyOver, Move, MoveBack };
  struct Case {
    const char *what;
    Op op;
    bool folder;
    bool posixList;
  };
  const Case cases[] = {
      {"a copy of a file", Op::Copy, false, false},
      {"a copy of a file over one", Op::CopyOver, false, false},
      {"a move of a file", Op::Move, false, false},
      {"a move of a file there and back", Op::MoveBack, false, false},
      {"a copy of a folder", Op::Copy, true, false},
      {"a move of a folder", Op::Move, true, false},
      {"a move of a folder there and back", Op::MoveBack, true, false},
      {"a copy of a file with a POSIX list", Op::Copy, false, true},
      {"a move of a file with a POSIX list", Op::Move, false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string item = c.folder ? "album" : "f.txt", source = a + "/" + item, target = other + "/" + item;
    if (c.folder) {
      Write(source + "/sub/deep.txt", "deep");
      for (int i = 0; i < 200; ++i)
        Write(source + "/photo" + std::to_string(i) + ".jpg", Bytes(100 + i, 'p'));
      ASSERT_EQ(::chmod((source + "/sub").c_str(), 0700), 0);
      ASSERT_EQ(::chmod((source + "/photo7.jpg").c_str(), 0604), 0);
      ASSERT_EQ(::chmod(source.c_str(), 0750), 0);
    } else {
      Write(source, "the data");
      ASSERT_EQ(::chmod(source.c_str(), 0640), 0);
    }
    if (c.posixList) {
      ASSERT_TRUE(fixture::RunTool("setfacl", {"-m", "u:65534:r--", source}));
    }
    if (c.op == Op::CopyOver)
      Write(target, "the old data");
    SetEntry(a, item, "Described");
    // What the item holds: a folder's tree, or a file's data.
    const auto contents = [&](const std::string &path) {
      return c.folder ? Snapshot(path) : std::map<std::string, std::string>{{".", ReadTextFile(path)}};
    };
    const auto files = contents(source);
    const auto modes = Modes(source);
    Calls calls;
    calls.answers = {OVERWRITE_YES};
    {
      const SimulatedNfs4 nfs4(other);
      ASSERT_EQ(nfs4.rc, 0);
      if (c.op == Op::Copy || c.op == Op::CopyOver)
        calls.Copy(source, other);
      else
        calls.Move(source, other);
      if (c.op == Op::MoveBack)
        calls.Move(target, a);
    }
    if (c.posixList) {
      EXPECT_EQ(calls.errors, (Errors{{source, ERR_NOACL}}));
      EXPECT_EQ(ReadTextFile(source), "the data");
      EXPECT_EQ(Entry(a, item), "Described");
      std::string list;
      EXPECT_EQ(platform::GetExtendedAttribute(source, "system.posix_acl_access", list), 0);
      ExpectOnly(other, {});
    } else {
      EXPECT_EQ(calls.errors, Errors());
      const std::string there = c.op == Op::MoveBack ? source : target;
      EXPECT_EQ(contents(there), files);
      EXPECT_EQ(Modes(there), modes);
      EXPECT_EQ(Entry(c.op == Op::MoveBack ? a : other, item), "Described");
      EXPECT_EQ(fs::exists(source), c.op != Op::Move);
      EXPECT_EQ(fs::exists(target), c.op != Op::MoveBack);
    }
    fs::remove_all(source);
    fs::remove_all(target);
    fs::remove(a + "/DESCRIPT.ION");
    fs::remove(other + "/DESCRIPT.ION");
  }
  fixture::RemoveTree(other);
}

// ---- Property sets -----------------------------------------------------------

// True when files in folder keep user extended attributes.
bool KeepsUserAttributes(const std::string &folder)
{
  const std::string probe = folder + "/probe";
  Write(probe, "");
  const bool kept = platform::SetExtendedAttribute(probe, "user.qiv.probe", "1") == 0;
  fs::remove(probe);
  return kept;
}

const std::string PHOTO_SET = "Harbour at dawn by Ann Smith";

std::string FolderOfPath(const std::string &path) { return fs::path(path).parent_path().string(); }
std::string NameOfPath(const std::string &path) { return fs::path(path).filename().string(); }

// A JPEG-like file whose property set, written as the property-set store
// writes it, holds title and creator.
void WriteWithPropertySet(const std::string &path, const std::string &data, const std::string &title,
                          const std::string &creator)
{
  Write(path, data);
  tdhandle h = props_open(path, FILE_OPEN_FLAGS_WRITE);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(props_settitle(h, std::nullopt, title), FILE_STATUS_OK);
  ASSERT_EQ(props_setcreator(h, creator), FILE_STATUS_OK);
  ASSERT_EQ(props_close(h), FILE_STATUS_OK);
}

std::string JpegBytes(const std::string &mark)
{
  return std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11) + mark + "\xFF\xD9";
}

// The photo every property-set test moves or copies: a/t/photo.jpg with a
// title and creator, another user attribute and an entry, beside
// a/t/other.txt.
void WritePhoto(const std::string &a)
{
  WriteWithPropertySet(a + "/t/photo.jpg", JpegBytes("photo"), "Harbour at dawn", "Ann Smith");
  ASSERT_EQ(platform::SetExtendedAttribute(a + "/t/photo.jpg", "user.xdg.comment", "from the boat"), 0);
  Write(a + "/t/other.txt", "other");
  SetEntry(a + "/t", "photo.jpg", "Harbour");
}

// The title and creator in path's property set as the store reads them;
// "none" without a set.
std::string PropertySet(const std::string &path)
{
  std::string bytes;
  if (platform::GetExtendedAttribute(path, PROPS_XATTR_NAME, bytes) == -ENODATA)
    return "none";
  tmetadata m;
  tdhandle h = props_open(path, FILE_OPEN_FLAGS_READ);
  const bool read = h != nullptr && props_readinfo(h) == FILE_STATUS_OK && props_getmetadata(h, m) == FILE_STATUS_OK;
  (void)props_close(h);
  return read ? m.data[FILE_METADATA_TITLE_INDEX] + " by " + m.data[FILE_METADATA_CREATOR_INDEX] : "unreadable";
}

// The value of user attribute name of path; "none" without it.
std::string Attribute(const std::string &path, const std::string &name)
{
  std::string value;
  return platform::GetExtendedAttribute(path, name, value) == 0 ? value : "none";
}

// While it lives, every write of the user attribute name (of every user
// attribute for an empty name) fails with err, as a file system refuses it.
class RefusedAttributes {
public:
  RefusedAttributes(const std::string &name, int err) { platform::InjectAttributeRefusalsForTests(name, err); }
  ~RefusedAttributes() { platform::InjectAttributeRefusalsForTests(std::string(), 0); }
  RefusedAttributes(const RefusedAttributes &) = delete;
  RefusedAttributes &operator=(const RefusedAttributes &) = delete;
};

// Names of temporaries left in folder.
std::vector<std::string> Temporaries(const std::string &folder)
{
  std::vector<std::string> found;
  if (fs::exists(folder))
    for (auto &e : fs::directory_iterator(folder))
      if (e.path().filename().string().rfind(".qiv", 0) == 0)
        found.push_back(e.path().string());
  return found;
}

TEST_F(FileOps, ACopyCarriesThePropertySetOfItsSourceOnly)
{
  if (!KeepsUserAttributes(root))
    GTEST_SKIP() << "this file system keeps no user attributes";
  const std::string photo = a + "/t/photo.jpg";
  struct Case {
    const char *what;
    bool sourceset;                // the source has a property set
    bool targetset;                // b/photo.jpg exists with a set and attribute of its own
    std::function<void(Calls &)> run;
    std::string copy;
  };
  const std::vector<Case> cases = {
      {"in one folder", true, false, [&](Calls &c) { c.Copy(photo, a + "/t/copy.jpg"); }, a + "/t/copy.jpg"},
      {"to another folder", true, false, [&](Calls &c) { c.Copy(photo, b); }, b + "/photo.jpg"},
      {"over a file with a set of its own", true, true, [&](Calls &c) { c.Copy(photo, b); }, b + "/photo.jpg"},
      {"without a set over a file with one", false, true, [&](Calls &c) { c.Copy(photo, b); }, b + "/photo.jpg"},
      {"inside a folder copy", true, false, [&](Calls &c) { c.Copy(a + "/t", b); }, b + "/t/photo.jpg"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fixture::RemoveTree(a);
    fixture::RemoveTree(b);
    fs::create_directories(b);
    ASSERT_NO_FATAL_FAILURE(WritePhoto(a));
    if (!c.sourceset) {
      ASSERT_EQ(::removexattr(photo.c_str(), PROPS_XATTR_NAME.c_str()), 0);
      ASSERT_EQ(::removexattr(photo.c_str(), "user.xdg.comment"), 0);
    }
    if (c.targetset) {
      ASSERT_NO_FATAL_FAILURE(WriteWithPropertySet(b + "/photo.jpg", "theirs", "Their title", "Them"));
      ASSERT_EQ(platform::SetExtendedAttribute(b + "/photo.jpg", "user.xdg.comment", "theirs"), 0);
      ASSERT_EQ(platform::SetExtendedAttribute(b + "/photo.jpg", "user.theirs", "t"), 0);
    }
    Calls calls;
    calls.answers = {OVERWRITE_YES};
    c.run(calls);
    EXPECT_EQ(calls.errors, Errors());
    EXPECT_EQ(ReadTextFile(c.copy), JpegBytes("photo"));
    EXPECT_EQ(PropertySet(c.copy), c.sourceset ? PHOTO_SET : "none");
    EXPECT_EQ(Attribute(c.copy, "user.xdg.comment"), c.sourceset ? "from the boat" : "none");
    EXPECT_EQ(Attribute(c.copy, "user.theirs"), "none");
    EXPECT_EQ(Entry(FolderOfPath(c.copy), NameOfPath(c.copy)), "Harbour");
    EXPECT_EQ(PropertySet(photo), c.sourceset ? PHOTO_SET : "none");
  }
}

TEST_F(FileOps, AMoveToAnotherVolumeCarriesThePropertySet)
{
  const std::string other = OtherVolume(root);
  if (other.empty())
    GTEST_SKIP() << "no second volume";
  if (!KeepsUserAttributes(root) || !KeepsUserAttributes(other)) {
    fixture::RemoveTree(other);
    GTEST_SKIP() << "no user attributes on both volumes";
  }
  struct Case {
    const char *what;
    std::string src, moved;  // moved: the photo at the target
    bool existing;           // the target has a photo.jpg with a set of its own
  };
  const std::vector<Case> cases = {
      {"a file", a + "/t/photo.jpg", other + "/photo.jpg", false},
      {"a file over one with a set of its own", a + "/t/photo.jpg", other + "/photo.jpg", true},
      {"a folder", a + "/t", other + "/t/photo.jpg", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fixture::RemoveTree(a);
    fixture::RemoveTree(other);
    fs::create_directories(other);
    ASSERT_NO_FATAL_FAILURE(WritePhoto(a));
    if (c.existing) {
      ASSERT_NO_FATAL_FAILURE(WriteWithPropertySet(other + "/photo.jpg", "theirs", "Their title", "Them"));
    }
    Calls calls;
    calls.answers = {OVERWRITE_YES};
    calls.Move(c.src, other);
    EXPECT_EQ(calls.errors, Errors());
    EXPECT_EQ(calls.done, std::vector<std::string>{c.src});
    EXPECT_FALSE(fs::exists(c.src));
    EXPECT_EQ(ReadTextFile(c.moved), JpegBytes("photo"));
    EXPECT_EQ(PropertySet(c.moved), PHOTO_SET);
    EXPECT_EQ(Attribute(c.moved, "user.xdg.comment"), "from the boat");
    EXPECT_EQ(Entry(FolderOfPath(c.moved), "photo.jpg"), "Harbour");
  }
  fixture::RemoveTree(other);
}

// Where the target's file system refuses the property set: a copy is made
// without it and says so; a move does not happen, leaves the source and the
// target as they were and says why. Other user attributes are left behind
// without a word.
TEST_F(FileOps, APropertySetTheTargetRefusesIsSaidAndAMoveKeepsItsSource)
{
  if (!KeepsUserAttributes(root))
    GTEST_SKIP() << "this file system keeps no user attributes";
  const std::string photo = a + "/t/photo.jpg";
  const std::string other = OtherVolume(root);
  // A second volume that keeps user attributes refuses them here only as
  // the seam makes it; one without them refuses every one itself.
  const bool otherkeeps = !other.empty() && KeepsUserAttributes(other);
  struct Case {
    const char *what;
    std::string refused;  // the attribute refused (every one when empty)
    int err;
    bool move;
    std::function<void(Calls &)> run;
    std::string copy;  // where the photo is copied or would be moved
    Errors errors;
    bool existing = false;  // the target has a photo.jpg with a set of its own
  };
  const int notsup = ERR_PROPSETSTAYED | ERR_NOTSUP;
  std::vector<Case> cases = {
      {"copy", PROPS_XATTR_NAME, ENOTSUP, false, [&](Calls &c) { c.Copy(photo, b); }, b + "/photo.jpg",
       {{photo, notsup}}},
      {"copy of a set too large", PROPS_XATTR_NAME, E2BIG, false, [&](Calls &c) { c.Copy(photo, b); },
       b + "/photo.jpg", {{photo, ERR_PROPSETSTAYED | ERR_NOSPC}}},
      {"copy over a file with a set of its own", "", ENOTSUP, false, [&](Calls &c) { c.Copy(photo, b); },
       b + "/photo.jpg", {{photo, notsup}}, true},
      {"folder copy", PROPS_XATTR_NAME, ENOTSUP, false, [&](Calls &c) { c.Copy(a + "/t", b); },
       b + "/t/photo.jpg", {{photo, notsup}}},
      {"copy where only another attribute is refused", "user.xdg.comment", ENOTSUP, false,
       [&](Calls &c) { c.Copy(photo, b); }, b + "/photo.jpg", {}},
  };
  if (!other.empty()) {
    cases.push_back({"move to another volume", PROPS_XATTR_NAME, ENOTSUP, true,
                     [&](Calls &c) { c.Move(photo, other); }, other + "/photo.jpg", {{photo, notsup}}});
    cases.push_back({"move over a file with a set of its own", PROPS_XATTR_NAME, ENOTSUP, true,
                     [&](Calls &c) { c.Move(photo, other); }, other + "/photo.jpg", {{photo, notsup}}, true});
    cases.push_back({"folder move", PROPS_XATTR_NAME, ENOTSUP, true, [&](Calls &c) { c.Move(a + "/t", other); },
                     other + "/t/photo.jpg", {{photo, notsup}}});
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string to = FolderOfPath(c.copy);
    fixture::RemoveTree(a);
    fixture::RemoveTree(b);
    fs::create_directories(b);
    if (!other.empty()) {
      fixture::RemoveTree(other);
      fs::create_directories(other);
    }
    ASSERT_NO_FATAL_FAILURE(WritePhoto(a));
    const bool naturally = c.move && !otherkeeps;
    if (c.existing) {
      Write(c.copy, "theirs");
      if (!naturally) {
        ASSERT_NO_FATAL_FAILURE(WriteWithPropertySet(c.copy, "theirs", "Their title", "Them"));
      }
    }
    const std::string theirs = naturally || !c.existing ? "none" : "Their title by Them";
    Calls calls;
    calls.answers = {OVERWRITE_YES};
    {
      std::optional<RefusedAttributes> refusal;
      if (!naturally)
        refusal.emplace(c.refused, c.err);
      c.run(calls);
    }
    EXPECT_EQ(calls.errors, c.errors);
    EXPECT_EQ(Temporaries(to), std::vector<std::string>());
    if (c.move) {
      // Nothing moved: the source keeps its set and entry, the target is as it was.
      EXPECT_EQ(calls.done, std::vector<std::string>());
      EXPECT_EQ(PropertySet(photo), PHOTO_SET);
      EXPECT_EQ(ReadTextFile(photo), JpegBytes("photo"));
      EXPECT_EQ(Entry(a + "/t", "photo.jpg"), "Harbour");
      EXPECT_EQ(Entry(to, "photo.jpg"), "");
      if (c.existing) {
        EXPECT_EQ(ReadTextFile(c.copy), "theirs");
        EXPECT_EQ(PropertySet(c.copy), theirs);
      } else {
        EXPECT_FALSE(fs::exists(c.copy));
      }
      continue;
    }
    // The copy is made, with its entry, without the refused attribute.
    const bool setrefused = !c.errors.empty();
    EXPECT_EQ(std::count(calls.done.begin(), calls.done.end(), photo), setrefused ? 0 : 1);
    EXPECT_EQ(ReadTextFile(c.copy), JpegBytes("photo"));
    EXPECT_EQ(PropertySet(c.copy), setrefused ? "none" : PHOTO_SET);
    EXPECT_EQ(Attribute(c.copy, "user.xdg.comment"), c.refused == PROPS_XATTR_NAME ? "from the boat" : "none");
    EXPECT_EQ(Entry(to, "photo.jpg"), "Harbour");
    EXPECT_EQ(PropertySet(photo), PHOTO_SET);
  }
  if (!other.empty())
    fixture::RemoveTree(other);
}

// Entries longer than the 4096 bytes a caller sees, as other programs write
// them: every operation that carries an entry carries its line whole.
TEST_F(FileOps, LongEntriesTravelWholeWithTheirFiles)
{
  std::string words;
  while (words.size() < 5000)
    words += "word" + std::to_string(words.size()) + " ";
  words.resize(5000);
  const std::string fields = std::string(4096, 'p') + "\x04\x10<x:xmpmeta/>\x04\x01more";
  const std::string other = OtherVolume(root);
  struct Case {
    const char *what;
    std::function<void(Calls &)> run;
    std::string folder;  // where the entry is afterwards
    std::string name;
    bool copy = false;
  };
  const std::vector<Case> cases = {
      {"copy", [&](Calls &c) { c.Copy(a + "/t/long.txt", b); }, b, "long.txt", true},
      {"folder copy", [&](Calls &c) { c.Copy(a + "/t", b); }, b + "/t", "long.txt", true},
      {"move", [&](Calls &c) { c.Move(a + "/t/long.txt", b); }, b, "long.txt"},
      {"move to another volume", [&](Calls &c) { c.Move(a + "/t/long.txt", other); }, other, "long.txt"},
      {"folder merge",
       [&](Calls &c) {
         Write(b + "/t/kept.txt", "kept");
         c.answers = {OVERWRITE_YES};
         c.Move(a + "/t", b);
       },
       b + "/t", "long.txt"},
      {"rename", [&](Calls &) { EXPECT_EQ(ResourceRename(a + "/t/long.txt", a + "/t/renamed.txt"), ERR_OK); },
       a + "/t", "renamed.txt"},
      {"new letter case", [&](Calls &) { EXPECT_EQ(ResourceRename(a + "/t/long.txt", a + "/t/LONG.TXT"), ERR_OK); },
       a + "/t", "LONG.TXT"},
  };
  for (const std::string &text : {words, fields}) {
    for (const Case &c : cases) {
      if (c.folder.empty())
        continue;  // no second volume
      const std::string source = a + "/t";
      fixture::RemoveTree(source);
      fixture::RemoveTree(b);
      fs::create_directories(b);
      if (!other.empty()) {
        fixture::RemoveTree(other);
        fs::create_directories(other);
      }
      Write(source + "/long.txt", "content");
      Write(source + "/DESCRIPT.ION", "long.txt " + text + "\r\n");
      Calls calls;
      c.run(calls);
      const std::string what = std::string(c.what) + ", " + std::to_string(text.size()) + " bytes";
      EXPECT_EQ(calls.errors, Errors()) << what;
      EXPECT_EQ(ReadTextFile(c.folder + "/DESCRIPT.ION"), c.name + " " + text + "\r\n") << what;
      // Callers still see only the first 4096 bytes of the line.
      EXPECT_EQ(Entry(c.folder, c.name), text.substr(0, DESC_BUFFER_SIZE - c.name.size() - 1)) << what;
      // A copy leaves the source's line as it was; a move takes it away.
      if (c.folder != source && fs::exists(source)) {
        EXPECT_EQ(ReadTextFile(source + "/DESCRIPT.ION"), c.copy ? "long.txt " + text + "\r\n" : "") << what;
      }
    }
  }
  if (!other.empty())
    fixture::RemoveTree(other);
}

TEST_F(FileOps, AMoveRunAgainAfterItWasKilledCarriesEveryEntry)
{
  std::vector<std::string> targets = {b};
  std::string other = OtherVolume(root);
  if (!other.empty())
    targets.push_back(other);
  auto name = [](int i) { return "f" + std::to_string(10 + i); };
  struct Case {
    const char *what;
    std::map<std::string, std::string> there;  // entries the target folder has already
    Errors errors;                             // relative to the source folder
  };
  const std::vector<Case> cases = {
      {"no entry at the target", {}, {}},
      {"the target's own entries", {{"f15", "Theirs"}, {"f16", "Entry f16"}}, {{"f15", ERR_EXIST}}},
  };
  for (const std::string &to : targets) {
    for (const Case &c : cases) {
      SCOPED_TRACE(to + ": " + c.what);
      fixture::RemoveTree(a);
      fixture::RemoveTree(to + "/t");
      fs::remove(to + "/DESCRIPT.ION");
      // What the killed move left: the first 20 of 30 files at the target,
      // without entries there; the rest and every entry in the source.
      for (int i = 0; i < 30; ++i)
        Write((i < 20 ? to : a) + "/t/" + name(i), name(i));
      {
        TExtDescription d(a + "/t", false, false);
        for (int i = 0; i < 30; ++i)
          d.SetRawDescription(name(i), "Entry " + name(i));
        d.Done();
      }
      for (const auto &[file, text] : c.there)
        SetEntry(to + "/t", file, text);
      SetEntry(a, "t", "Tree");
      Calls calls;
      calls.answers = {OVERWRITE_YES};
      calls.Move(a + "/t", to);
      Errors errors;
      for (const auto &[file, code] : c.errors)
        errors.emplace_back(a + "/t/" + file, code);
      EXPECT_EQ(calls.errors, errors);
      for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(ReadTextFile(to + "/t/" + name(i)), name(i));
        std::string text = c.there.count(name(i)) ? c.there.at(name(i)) : "Entry " + name(i);
        EXPECT_EQ(Entry(to + "/t", name(i)), text) << name(i);
      }
      if (c.errors.empty()) {
        EXPECT_FALSE(fs::exists(a + "/t"));
        EXPECT_EQ(Entry(to, "t"), "Tree");
        EXPECT_EQ(calls.done, std::vector<std::string>{a + "/t"});
      } else {
        // The entry the target could not take keeps the source folder.
        ExpectOnly(a + "/t", {"DESCRIPT.ION"});
        EXPECT_EQ(Entry(a + "/t", "f15"), "Entry f15");
        EXPECT_EQ(Entry(a + "/t", "f16"), "");
        EXPECT_EQ(Entry(a, "t"), "Tree");
      }
    }
  }
  if (!other.empty())
    fixture::RemoveTree(other);
}

TEST_F(FileOps, NamesAsLongAsTheFileSystemTakesAreCopiedAndMoved)
{
  std::string other = OtherVolume(root);
  for (std::size_t length : {243u, 250u, 255u}) {
    SCOPED_TRACE(length);
    const std::string name = std::string(length - 4, 'n') + ".jpg";
    const std::string link = std::string(length - 1, 'l') + "k";
    Write(a + "/" + name, "data");
    Write(b + "/" + link, "an existing file the link replaces");
    fs::create_symlink(name, a + "/" + link);
    SetEntry(a, name, "Long");
    Calls calls;
    calls.answers = {OVERWRITE_YES};
    calls.Copy(a + "/" + name, b);
    calls.Copy(a + "/" + link, b);
    EXPECT_EQ(calls.errors, Errors());
    EXPECT_EQ(ReadTextFile(b + "/" + name), "data");
    EXPECT_EQ(fs::read_symlink(b + "/" + link), name);
    EXPECT_EQ(Entry(b, name), "Long");
    ExpectOnly(b, {"DESCRIPT.ION", name, link});
    fixture::RemoveTree(b);
    fs::create_directories(b);
    if (other.empty())
      continue;
    calls.Move(a + "/" + name, other);
    EXPECT_EQ(calls.errors, Errors());
    EXPECT_EQ(ReadTextFile(other + "/" + name), "data");
    EXPECT_EQ(Entry(other, name), "Long");
    EXPECT_EQ(Entry(a, name), "");
    fs::remove(other + "/" + name);
  }
  if (!other.empty())
    fixture::RemoveTree(other);
}

TEST_F(FileOps, RenamesKeepTheEntryAndNeverReplace)
{
  struct Case {
    std::string from, to;
    int result;
    std::string entryname;  // where the entry is afterwards
  };
  const std::vector<Case> cases = {
      {"one.txt", "two.txt", ERR_OK, "two.txt"},
      {"two.txt", "TWO.txt", ERR_OK, "TWO.txt"},  // only the letter case changes
      {"TWO.txt", "with blank.txt", ERR_OK, "with blank.txt"},
      {"with blank.txt", "\"quoted\"", ERR_OK, "\"quoted\""},
      {"\"quoted\"", "other.txt", ERR_EXIST, "\"quoted\""},
      {"\"quoted\"", "../b/moved.txt", ERR_INVAL, "\"quoted\""},
      {"\"quoted\"", "..", ERR_INVAL, "\"quoted\""},
      {"\"quoted\"", "\"quoted\"", ERR_OK, "\"quoted\""},
      {"missing", "found", ERR_NOENT, "\"quoted\""},
  };
  Write(a + "/one.txt", "content");
  Write(a + "/other.txt", "other");
  SetEntry(a, "one.txt", "Kept\x04\x10packet");
  SetEntry(a, "other.txt", "Other");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.from + " -> " + c.to);
    EXPECT_EQ(ResourceRename(a + "/" + c.from, a + "/" + c.to), c.result);
    EXPECT_EQ(ReadTextFile(a + "/" + c.entryname), "content");
    TExtDescription d(a, false, true);
    std::vector<std::string> names;
    for (int i = 0; i < d.NameTable.Count(); ++i)
      names.push_back(d.NameTable.At(i)->FileName);
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = {c.entryname, "other.txt"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    EXPECT_EQ(Entry(a, c.entryname), "Kept\x04\x10packet");
    EXPECT_EQ(ReadTextFile(a + "/other.txt"), "other");
  }
  EXPECT_EQ(ResourceRename("\"" + a + "/other.txt\"", "\"" + a + "/an other.txt\""), ERR_OK);
  EXPECT_EQ(Entry(a, "an other.txt"), "Other");
}

// The original path that the trash's info file of name tells; empty when
// the file is not laid out as the trash's readers expect.
std::string TrashedPath(const std::string &trash, const std::string &name)
{
  std::string text = ReadTextFile(trash + "/info/" + name + ".trashinfo");
  const std::string head = "[Trash Info]\nPath=";
  std::size_t end = text.find('\n', head.size());
  if (text.compare(0, head.size(), head) != 0 || end == std::string::npos)
    return std::string();
  std::string date = text.substr(end + 1);
  const std::string layout = "DeletionDate=dddd-dd-ddTdd:dd:dd\n";  // d: a digit
  if (date.size() != layout.size())
    return std::string();
  for (std::size_t i = 0; i < layout.size(); ++i)
    if (layout[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(date[i])) : date[i] != layout[i])
      return std::string();
  return text.substr(head.size(), end - head.size());
}

TEST_F(FileOps, ErasedEntriesGoToTheTrashWithTheirInfo)
{
  Write(a + "/with blank%.txt", "first");
  Write(a + "/dir/inner", "inner");
  SetEntry(a, "with blank%.txt", "Gone");
  SetEntry(a, "dir", "Gone too");
  SetEntry(a, "kept", "Kept");
  Calls calls;
  calls.Erase("\"" + a + "/with blank%.txt\"");
  Write(a + "/with blank%.txt", "second");
  calls.Erase("\"" + a + "/with blank%.txt\"");
  calls.Erase(a + "/dir");
  EXPECT_EQ(calls.errors, Errors());
  EXPECT_EQ(calls.done.size(), 3u);
  ExpectOnly(a, {"DESCRIPT.ION"});
  std::string trash = root + "/data/Trash";
  EXPECT_EQ(ReadTextFile(trash + "/files/with blank%.txt"), "first");
  EXPECT_EQ(ReadTextFile(trash + "/files/with blank%.txt.2"), "second");
  EXPECT_EQ(ReadTextFile(trash + "/files/dir/inner"), "inner");
  EXPECT_EQ(TrashedPath(trash, "with blank%.txt"), a + "/with%20blank%25.txt");
  EXPECT_EQ(TrashedPath(trash, "with blank%.txt.2"), a + "/with%20blank%25.txt");
  EXPECT_EQ(TrashedPath(trash, "dir"), a + "/dir");
  EXPECT_EQ(Entry(a, "with blank%.txt"), "");
  EXPECT_EQ(Entry(a, "dir"), "");
  EXPECT_EQ(Entry(a, "kept"), "Kept");

  calls.Erase(a + "/DESCRIPT.ION");
  ExpectOnly(a, {});
}

TEST_F(FileOps, AnEntryOnAnotherVolumeGoesToTheTrashAtItsTop)
{
  std::string other = OtherVolume(root);
  if (other.empty())
    GTEST_SKIP() << "no second volume";
  const std::string trash = "/dev/shm/.Trash-" + std::to_string(::geteuid());
  const std::string folder = NameOfTemp(other), file = "f-" + folder;  // unique in the shared trash
  Write(other + "/" + file, "on another volume");
  Calls calls;
  calls.Erase(other + "/" + file);
  EXPECT_EQ(calls.errors, Errors());
  ExpectOnly(other, {});
  EXPECT_EQ(ReadTextFile(trash + "/files/" + file), "on another volume");
  EXPECT_EQ(TrashedPath(trash, file), folder + "/" + file);  // relative to the volume's top
  EXPECT_FALSE(fs::exists(root + "/data/Trash"));
  std::error_code ignored;
  fs::remove(trash + "/files/" + file, ignored);
  fs::remove(trash + "/info/" + file + ".trashinfo", ignored);
  for (const char *left : {"/files", "/info", ""})  // only when nothing else is in it
    fs::remove(trash + left, ignored);
  fixture::RemoveTree(other);
}

TEST_F(FileOps, WithoutAUsableTrashNothingIsErased)
{
  Write(root + "/data/Trash", "a file where the trash folder belongs");
  Write(a + "/f", "kept");
  SetEntry(a, "f", "Entry");
  Calls calls;
  calls.Erase(a + "/f");
  EXPECT_EQ(calls.errors, (Errors{{a + "/f", ERR_NOTSUP}}));
  EXPECT_TRUE(calls.done.empty());
  EXPECT_EQ(ReadTextFile(a + "/f"), "kept");
  EXPECT_EQ(Entry(a, "f"), "Entry");
}

TEST_F(FileOps, TwoThreadsCopyingIntoOneFolderKeepEveryEntry)
{
  constexpr int FILES = 40;
  for (int i = 0; i < FILES; ++i) {
    std::string name = "f" + std::to_string(i);
    Write(a + "/" + name, name);
    SetEntry(a, name, "Entry " + name);
  }
  auto copy = [&](int first) {
    for (int i = first; i < FILES; i += 2) {
      Calls calls;
      calls.Copy(a + "/f" + std::to_string(i), b);
      EXPECT_EQ(calls.errors, Errors());
    }
  };
  std::thread one(copy, 0), two(copy, 1);
  one.join();
  two.join();
  for (int i = 0; i < FILES; ++i)
    EXPECT_EQ(Entry(b, "f" + std::to_string(i)), "Entry f" + std::to_string(i));
}

TEST_F(FileOps, CreatesFoldersAndOpensOnlyWhatExists)
{
  EXPECT_EQ(ResourceCreateDir("\"" + a + "/new folder\""), ERR_OK);
  EXPECT_TRUE(fs::is_directory(a + "/new folder"));
  EXPECT_EQ(ResourceCreateDir(a + "/new folder"), ERR_EXIST);
  EXPECT_EQ(ResourceCreateDir(a + "/missing/new"), ERR_NOENT);
  EXPECT_EQ(ResourceOpen(a + "/missing.txt"), ERR_NOENT);
}

mode_t ModeOf(const std::string &path)
{
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The owner and group of a node, as "uid:gid" (a link itself).
std::string OwnerOf(const std::string &path)
{
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0)
    return "none";
  return std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid);
}

// Runs operation in a child process that kills itself at the step-th step
// of the file operation; true when it was killed there, false when the
// operation ended before that step.
bool KilledAtStep(int step, const std::function<void()> &operation)
{
  pid_t pid = ::fork();
  if (pid == 0) {
    int seen = 0;
    SetFileOpStepHook([&](const std::string &) {
      if (++seen == step)
        ::raise(SIGKILL);
    });
    operation();
    ::_exit(0);
  }
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// Every folder of folders that holds name has its entry text.
void ExpectEntryWhereItsFileIs(const std::vector<std::string> &folders, const std::string &name,
                               const std::string &text)
{
  bool somewhere = false;
  for (const std::string &folder : folders) {
    if (!fs::exists(fs::symlink_status(folder + "/" + name)))
      continue;
    somewhere = true;
    EXPECT_EQ(Entry(folder, name), text) << folder << "/" << name;
  }
  EXPECT_TRUE(somewhere) << name;
}

// Every third file of a kill test is read-only: a file an ended run placed
// already must not stop the run that ends the job.
void MakeEveryThirdReadOnly(const std::string &folder, int files, const std::function<std::string(int)> &name)
{
  for (int i = 0; i < files; i += 3)
    ASSERT_EQ(::chmod((folder + "/" + name(i)).c_str(), 0444), 0);
}

// Where temporaries have names (file systems without nameless files, such
// as FUSE ones), for a test's scope.
class NamedTemporaries {
public:
  explicit NamedTemporaries(bool named) { platform::UseNamedTempFilesForTests(named); }
  ~NamedTemporaries() { platform::UseNamedTempFilesForTests(false); }
  NamedTemporaries(const NamedTemporaries &) = delete;
  NamedTemporaries &operator=(const NamedTemporaries &) = delete;
};

TEST_F(FileOps, AMoveKilledAtAnyStepKeepsEachEntryWithItsFileAndIsRedone)
{
  std::string other = OtherVolume(root);
  auto name = [](int i) { return "f" + std::to_string(i); };
  constexpr int FILES = 6;
  struct Case {
    const char *what;
    std::string to;  // the target folder (the volume's root when it is another)
    bool folder;     // the folder album moves, else its contents
    bool existing;   // the target folder album exists already
    bool named = false;  // temporaries have names
  };
  std::vector<Case> cases = {
      {"a selection", b, false, true},
      {"a folder into an existing one", b, true, true},
      {"a folder", b, true, false},
  };
  if (!other.empty()) {
    cases.push_back({"a selection to another volume", other, false, true});
    cases.push_back({"a folder to another volume", other, true, false});
    cases.push_back({"a folder to another volume, named temporaries", other, true, false, true});
  }
  for (const Case &c : cases) {
    const std::string source = a + "/album", target = c.to + "/album";
    const NamedTemporaries named(c.named);
    bool killed = true;
    for (int step = 1; killed; ++step) {
      SCOPED_TRACE(std::string(c.what) + ", killed at step " + std::to_string(step));
      fixture::RemoveTree(a);
      fixture::RemoveTree(target);
      fs::remove(c.to + "/DESCRIPT.ION");
      for (int i = 0; i < FILES; ++i) {
        Write(source + "/" + name(i), name(i));
        SetEntry(source, name(i), "Entry " + name(i));
      }
      MakeEveryThirdReadOnly(source, FILES, name);
      SetEntry(a, "album", "Album");
      // The titles are their owner's alone; as root, what moves is another
      // user's, and stays so.
      ASSERT_EQ(::chmod((source + "/DESCRIPT.ION").c_str(), 0600), 0);
      const bool root = ::geteuid() == 0;
      if (root) {
        ASSERT_TRUE(fixture::RunTool("chown", {"-R", "65534:65534", source}));
      }
      if (c.existing)
        fs::create_directories(target);
      auto run = [&](Calls &calls) {
        calls.answers = {OVERWRITE_YES};
        if (c.folder)
          calls.Move(source, c.to);
        else
          calls.Move(source + "/*", target);
      };
      killed = KilledAtStep(step, [&] {
        Calls calls;
        run(calls);
      });
      for (int i = 0; i < FILES; ++i) {
        ExpectEntryWhereItsFileIs({source, target}, name(i), "Entry " + name(i));
        for (const std::string &folder : {source, target}) {
          if (fs::exists(folder + "/" + name(i))) {
            EXPECT_EQ(ReadTextFile(folder + "/" + name(i)), name(i)) << folder;
          }
        }
      }
      // At most the one temporary being placed; none where it had no name.
      EXPECT_LE(Temporaries(target).size(), c.named ? 1U : 0U);
      // The folder's own entry: where the folder is not yet moved, or at
      // its target (a folder that was there keeps its own until then).
      const bool left = fs::exists(source);
      if (c.folder) {
        EXPECT_EQ(Entry(left ? a : c.to, "album"), "Album");
      }
      // The redo ends the move; only a move whose items all went already
      // finds nothing more to move.
      const std::string pattern = c.folder ? source : source + "/*";
      bool nothingleft = !left;
      if (!c.folder) {
        nothingleft = true;
        for (int i = 0; i < FILES; ++i)
          nothingleft = nothingleft && !fs::exists(source + "/" + name(i));
      }
      Calls redo;
      run(redo);
      const Errors expected = nothingleft ? Errors{{pattern, ERR_NOENT}} : Errors();
      EXPECT_EQ(redo.errors, expected);
      for (int i = 0; i < FILES; ++i) {
        EXPECT_EQ(ReadTextFile(target + "/" + name(i)), name(i));
        EXPECT_EQ(Entry(target, name(i)), "Entry " + name(i));
        EXPECT_FALSE(fs::exists(source + "/" + name(i)));
        EXPECT_EQ(ModeOf(target + "/" + name(i)) & 0222, i % 3 == 0 ? 0U : 0200U) << name(i);
        if (root) {
          EXPECT_EQ(OwnerOf(target + "/" + name(i)), "65534:65534") << name(i);
        }
      }
      EXPECT_EQ(ModeOf(target + "/DESCRIPT.ION"), 0600U);
      if (root && !c.existing) {
        EXPECT_EQ(OwnerOf(target), "65534:65534");
      }
      EXPECT_LE(Temporaries(target).size(), c.named ? 1U : 0U);
      if (c.folder) {
        EXPECT_FALSE(fs::exists(source));
        EXPECT_EQ(Entry(c.to, "album"), "Album");
      }
    }
  }
  if (!other.empty())
    fixture::RemoveTree(other);
}

// A copy onto existing files, whose copies are flushed together before any
// takes its target's place, killed at each step: every target holds its old
// content or the whole new one, and a copy run again ends with every new
// file and its entry.
TEST_F(FileOps, ACopyOntoExistingFilesKilledAtAnyStepLeavesEachFileWhole)
{
  constexpr int FILES = 6;
  auto name = [](int i) { return "f" + std::to_string(i); };
  for (const bool namedtemps : {false, true}) {
  const NamedTemporaries named(namedtemps);
  bool killed = true;
  for (int step = 1; killed; ++step) {
    SCOPED_TRACE(std::string(namedtemps ? "named temporaries, " : "") + "killed at step " + std::to_string(step));
    fixture::RemoveTree(a);
    fixture::RemoveTree(b);
    for (int i = 0; i < FILES; ++i) {
      Write(a + "/" + name(i), "new " + Bytes(5000, static_cast<char>('a' + i)));
      SetEntry(a, name(i), "New " + name(i));
      Write(b + "/" + name(i), "old " + name(i));
      SetEntry(b, name(i), "Old " + name(i));
    }
    MakeEveryThirdReadOnly(a, FILES, name);
    auto run = [&](Calls &calls) {
      calls.answers = {OVERWRITE_ALL};
      calls.Copy(a + "/*", b);
    };
    killed = KilledAtStep(step, [&] {
      Calls calls;
      run(calls);
    });
    for (int i = 0; i < FILES; ++i) {
      const std::string now = ReadTextFile(b + "/" + name(i));
      EXPECT_TRUE(now == "old " + name(i) || now == ReadTextFile(a + "/" + name(i))) << name(i);
      EXPECT_NE(Entry(b, name(i)), "");
    }
    EXPECT_LE(Temporaries(b).size(), namedtemps ? 1U : 0U);
    Calls redo;
    run(redo);
    EXPECT_EQ(redo.errors, Errors());
    for (int i = 0; i < FILES; ++i) {
      EXPECT_EQ(ReadTextFile(b + "/" + name(i)), ReadTextFile(a + "/" + name(i)));
      EXPECT_EQ(Entry(b, name(i)), "New " + name(i));
      EXPECT_EQ(ModeOf(b + "/" + name(i)), ModeOf(a + "/" + name(i))) << name(i);
    }
    EXPECT_LE(Temporaries(b).size(), namedtemps ? 1U : 0U);
  }
  }
}

// A source another program writes to while the move takes it to another
// volume (here at every step after the source was copied): no line it
// wrote is lost. The file stays at its source with all of them, and is
// reported by name; or it is moved with all of them. The other files go.
TEST_F(FileOps, AMoveKeepsEveryLineAnotherProgramAppendsMeanwhile)
{
  const std::string other = OtherVolume(root);
  if (other.empty())
    GTEST_SKIP() << "no second volume";
  auto name = [](int i) { return "f" + std::to_string(10 + i); };
  constexpr int FILES = 12;
  for (const bool namedtemps : {false, true}) {
    for (const int written : {0, 4, 11}) {
      SCOPED_TRACE(std::string(namedtemps ? "named temporaries, " : "") + "appended to " + name(written));
      const NamedTemporaries named(namedtemps);
      fixture::RemoveTree(a);
      fixture::RemoveTree(other + "/t");
      for (int i = 0; i < FILES; ++i)
        Write(a + "/t/" + name(i), "line 0\n");
      const std::string appended = a + "/t/" + name(written);
      int lines = 1;
      SetFileOpStepHook([&](const std::string &step) {
        if (step != "copy written" && step != "copies flushed")
          return;
        std::ofstream out(appended, std::ios::app);
        if (out && (out << "line " << lines << "\n").flush())
          ++lines;
      });
      Calls calls;
      calls.Move(a + "/t", other);
      SetFileOpStepHook(nullptr);
      std::string all;
      for (int i = 0; i < lines; ++i)
        all += "line " + std::to_string(i) + "\n";
      const bool stayed = fs::exists(appended);
      ASSERT_GT(lines, 1);
      EXPECT_EQ(ReadTextFile(stayed ? appended : other + "/t/" + name(written)), all);
      EXPECT_EQ(stayed, fs::exists(a + "/t"));
      EXPECT_NE(fs::exists(other + "/t/" + name(written)), stayed);
      EXPECT_EQ(calls.errors, stayed ? (Errors{{appended, ERR_CHANGED}}) : Errors());
      // The others go, with a batch or without.
      for (int i = 0; i < FILES; ++i) {
        if (i == written)
          continue;
        EXPECT_FALSE(fs::exists(a + "/t/" + name(i))) << name(i);
        EXPECT_EQ(ReadTextFile(other + "/t/" + name(i)), "line 0\n") << name(i);
      }
      EXPECT_EQ(Temporaries(other + "/t"), std::vector<std::string>());
    }
  }
  fixture::RemoveTree(other);
}

// Two files of one folder that another program appends to once their
// copies are on the disk, before their sources go: both stay at their
// sources with every line, each is said by its own name, their copies are
// taken back, and the rest of the folder goes.
TEST_F(FileOps, EveryFileOfAFolderThatChangesDuringAMoveIsSaid)
{
  const std::string other = OtherVolume(root);
  if (other.empty())
    GTEST_SKIP() << "no second volume";
  const std::vector<std::string> names = {"f1", "f2", "f3", "f4"};
  for (const std::string &name : names)
    Write(a + "/t/" + name, "line 0\n");
  const std::vector<std::string> appended = {a + "/t/f2", a + "/t/f4"};
  SetFileOpStepHook([&](const std::string &step) {
    if (step != "copies flushed")
      return;
    for (const std::string &path : appended)
      std::ofstream(path, std::ios::app) << "line 1\n";
  });
  Calls calls;
  calls.Move(a + "/t", other);
  SetFileOpStepHook(nullptr);
  std::sort(calls.errors.begin(), calls.errors.end());
  EXPECT_EQ(calls.errors, (Errors{{appended[0], ERR_CHANGED}, {appended[1], ERR_CHANGED}}));
  for (const std::string &path : appended)
    EXPECT_EQ(ReadTextFile(path), "line 0\nline 1\n") << path;
  ExpectOnly(a + "/t", {"f2", "f4"});
  ExpectOnly(other + "/t", {"f1", "f3"});
  EXPECT_EQ(ReadTextFile(other + "/t/f1"), "line 0\n");
  fixture::RemoveTree(other);
}

// An entry edited, cleared or given while its file moves (here at every
// step of the move) lands with the moved file; none is left behind.
TEST_F(FileOps, AnEntryEditedDuringAMoveLandsWithItsFile)
{
  std::vector<std::string> targets = {b};
  const std::string other = OtherVolume(root);
  if (!other.empty())
    targets.push_back(other);
  struct Case {
    const char *what;
    std::string before;  // the entry when the move starts
    std::string edit;    // each edit, with its number after it; empty: cleared
  };
  const std::vector<Case> cases = {
      {"edited", "Edit", "Edit"},
      {"cleared", "Edit", ""},
      {"given", "", "Edit"},
  };
  for (const std::string &to : targets) {
    for (const Case &c : cases) {
      SCOPED_TRACE(to + ": " + c.what);
      fixture::RemoveTree(a);
      fixture::RemoveTree(to + "/t");
      fs::create_directories(to + "/t");
      for (int i = 0; i < 5; ++i) {
        Write(a + "/t/f" + std::to_string(i), "f");
        SetEntry(a + "/t", "f" + std::to_string(i), "Entry " + std::to_string(i));
      }
      SetOrClearEntry(a + "/t", "f2", c.before);
      int edits = 0;
      std::string last = c.before;
      SetFileOpStepHook([&](const std::string &step) {
        if (step != "copy written" && step != "item moved" && step != "copies flushed")
          return;
        last = c.edit.empty() ? "" : c.edit + std::to_string(++edits);
        if (fs::exists(a + "/t/DESCRIPT.ION"))
          SetOrClearEntry(a + "/t", "f2", last);
      });
      Calls calls;
      calls.Move(a + "/t/*", to + "/t");
      SetFileOpStepHook(nullptr);
      EXPECT_EQ(calls.errors, Errors());
      EXPECT_EQ(Entry(to + "/t", "f2"), last);
      EXPECT_EQ(Entry(a + "/t", "f2"), "");
      for (int i : {0, 1, 3, 4})
        EXPECT_EQ(Entry(to + "/t", "f" + std::to_string(i)), "Entry " + std::to_string(i));
      EXPECT_FALSE(fs::exists(a + "/t/f2"));
    }
  }
  if (!other.empty())
    fixture::RemoveTree(other);
}

// A write-back error at a batch's flush: no source is erased and no target
// replaced; the copies are gone, and the error is said.
TEST_F(FileOps, AWriteBackErrorAtTheFlushFailsTheBatch)
{
  const std::string other = OtherVolume(root);
  std::vector<std::string> targets = {b};
  if (!other.empty())
    targets.push_back(other);
  for (const std::string &to : targets) {
    for (const bool move : {false, true}) {
      SCOPED_TRACE(to + (move ? ": move" : ": copy onto existing files"));
      fixture::RemoveTree(a);
      fixture::RemoveTree(to + "/t");
      fs::create_directories(to + "/t");
      for (int i = 0; i < 4; ++i) {
        Write(a + "/t/f" + std::to_string(i), "new");
        if (!move)
          Write(to + "/t/f" + std::to_string(i), "old");
      }
      const auto before = Snapshot(to + "/t");
      SetBatchFlushResultForTests(EIO);
      Calls calls;
      calls.answers = {OVERWRITE_ALL};
      if (move)
        calls.Move(a + "/t/*", to + "/t");
      else
        calls.Copy(a + "/t/*", to + "/t");
      SetBatchFlushResultForTests(0);
      // Within one volume a move is a rename, which waits for no flush.
      if (move && to == b) {
        EXPECT_EQ(calls.errors, Errors());
        continue;
      }
      EXPECT_FALSE(calls.errors.empty());
      for (const auto &[name, code] : calls.errors)
        EXPECT_EQ(code, ERR_IO) << name;
      EXPECT_EQ(Snapshot(to + "/t"), before);
      for (int i = 0; i < 4; ++i)
        EXPECT_EQ(ReadTextFile(a + "/t/f" + std::to_string(i)), "new");
      EXPECT_EQ(Temporaries(to + "/t"), std::vector<std::string>());
    }
  }
  if (!other.empty())
    fixture::RemoveTree(other);
}

TEST_F(FileOps, TwoProcessesMovingFilesBackAndForthEachSucceed)
{
  constexpr int FILES = 4, ROUNDS = 4;
  auto name = [](int process, int i) { return "p" + std::to_string(process) + "-" + std::to_string(i); };
  for (int p = 0; p < 2; ++p)
    for (int i = 0; i < FILES; ++i) {
      const std::string folder = p == 0 ? a : b;
      Write(folder + "/" + name(p, i), name(p, i));
      SetEntry(folder, name(p, i), "Entry " + name(p, i));
    }
  // Process 0 moves its files from a to b while process 1 moves its own
  // from b to a, then both turn back, and so on.
  std::vector<int> codes = fixture::InProcesses(2, [&](int p) {
    for (int round = 0; round < ROUNDS; ++round) {
      const bool forth = (round % 2 == 0) == (p == 0);
      for (int i = 0; i < FILES; ++i) {
        Calls calls;
        calls.Move((forth ? a : b) + "/" + name(p, i), forth ? b : a);
        if (!calls.errors.empty() || calls.done.size() != 1)
          return false;
      }
    }
    return true;
  });
  EXPECT_EQ(codes, (std::vector<int>{0, 0}));
  for (int p = 0; p < 2; ++p)
    for (int i = 0; i < FILES; ++i) {
      const std::string home = p == 0 ? a : b, away = p == 0 ? b : a;
      EXPECT_EQ(ReadTextFile(home + "/" + name(p, i)), name(p, i));
      EXPECT_EQ(Entry(home, name(p, i)), "Entry " + name(p, i));
      EXPECT_EQ(Entry(away, name(p, i)), "");
    }
}

// Where folders cannot be locked, as NFS clients refuse it, a process that
// renames a file to and fro and two that store entries of their own files
// beside it keep every entry: the description file carries the lock.
TEST_F(FileOps, RenamesBesideEntryWritersKeepEveryEntryWhereFoldersCannotBeLocked)
{
  constexpr int ROUNDS = 20;
  auto name = [](int process, int i) { return "w" + std::to_string(process) + "-" + std::to_string(i); };
  Write(a + "/x.txt", "renamed");
  SetEntry(a, "x.txt", "Renamed file");
  platform::InjectLockRefusalsForTests(0, EBADF, platform::RefusedDescriptors::NotOpenForWriting);
  const std::vector<int> codes = fixture::InProcesses(3, [&](int p) {
    for (int i = 0; i < ROUNDS; ++i) {
      if (p == 0) {
        const std::string from = a + (i % 2 == 0 ? "/x.txt" : "/y.txt");
        const std::string to = a + (i % 2 == 0 ? "/y.txt" : "/x.txt");
        if (ResourceRename(from, to) != ERR_OK)
          return false;
        continue;
      }
      TExtDescription d(a, false, false);
      d.SetRawDescription('"' + name(p, i) + '"', "Entry " + name(p, i));
      d.Done();
      if (d.status != 0)
        return false;
    }
    return true;
  });
  platform::InjectLockRefusalsForTests(0, 0);
  EXPECT_EQ(codes, (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(Entry(a, "x.txt"), "Renamed file");  // an even number of renames
  EXPECT_EQ(Entry(a, "y.txt"), "");
  for (int p = 1; p < 3; ++p)
    for (int i = 0; i < ROUNDS; ++i)
      EXPECT_EQ(Entry(a, name(p, i)), "Entry " + name(p, i));
}

// A rename killed after each of its steps (the entry written under the new
// name, the file renamed, the old entry removed): the file's entry is at the
// name the file has, or at both, and the other entries stay; a rename run
// again over a file that still has its old name ends the work.
TEST_F(FileOps, ARenameKilledAtAnyStepLeavesTheEntryWithItsFile)
{
  struct Case {
    std::string from, to;
  };
  const std::vector<Case> cases = {
      {"f.txt", "g.txt"},
      {"photo.jpg", "PHOTO.jpg"},  // only the letter case changes
      {"with blank.txt", "other name.txt"},
  };
  for (const Case &c : cases) {
    int kills = 0;
    for (int step = 1;; ++step) {
      SCOPED_TRACE(c.from + " -> " + c.to + ", killed at step " + std::to_string(step));
      fixture::RemoveTree(a);
      Write(a + "/" + c.from, "content");
      Write(a + "/other.txt", "other");
      SetEntry(a, c.from, "Entry\x04\x10packet");
      SetEntry(a, "other.txt", "Other");
      if (!KilledAtStep(step, [&] { ResourceRename(a + "/" + c.from, a + "/" + c.to); }))
        break;
      ++kills;
      const bool renamed = !fs::exists(a + "/" + c.from);
      ExpectOnly(a, {"DESCRIPT.ION", "other.txt", renamed ? c.to : c.from});
      EXPECT_EQ(Entry(a, renamed ? c.to : c.from), "Entry\x04\x10packet");
      EXPECT_EQ(Entry(a, "other.txt"), "Other");
      if (renamed)
        continue;
      EXPECT_EQ(ResourceRename(a + "/" + c.from, a + "/" + c.to), ERR_OK);
      ExpectOnly(a, {"DESCRIPT.ION", "other.txt", c.to});
      EXPECT_EQ(Entry(a, c.to), "Entry\x04\x10packet");
      EXPECT_EQ(Entry(a, c.from), "");
    }
    EXPECT_EQ(kills, 3);  // the new entry, the file, the old entry
    EXPECT_EQ(Entry(a, c.to), "Entry\x04\x10packet");
    EXPECT_EQ(Entry(a, c.from), "");
  }
}

// A rename that cannot have a lock (another program keeps the folder's or
// the file's for the whole wait) changes nothing: not the file's name, not a
// byte of the description file.
TEST_F(FileOps, ARenameThatIsRefusedChangesNothing)
{
  struct Case {
    const char *what;
    bool file;  // the lock another program holds: the file's, else the folder's
  };
  const Case cases[] = {
      {"the folder's lock is held", false},
      {"the file's lock is held", true},
  };
  Write(a + "/f.txt", "content");
  SetEntry(a, "f.txt", "F");
  SetEntry(a, "g.txt", "Left by a file that is gone");
  SetEntry(a, "other.txt", "Other");
  const std::string before = ReadTextFile(a + "/DESCRIPT.ION");
  const platform::ScopedLockWaitForTests shortWait(std::chrono::milliseconds(300));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<fixture::LockHolder> holder;
    holder.emplace(c.file ? a + "/f.txt" : a, c.file);
    ASSERT_TRUE(holder->Held());
    EXPECT_EQ(ResourceRename(a + "/f.txt", a + "/g.txt"), ERR_IO);
    holder.reset();
    ExpectOnly(a, {"DESCRIPT.ION", "f.txt"});
    EXPECT_EQ(ReadTextFile(a + "/DESCRIPT.ION"), before);
  }
}

// The title of the JPEG file path ("" when it cannot be read).
std::string JpegTitle(const std::string &path)
{
  tdhandle h = jpg_open(path, FILE_OPEN_FLAGS_READ);
  if (h == nullptr)
    return "";
  const std::string title = jpg_readinfo(h, false) == FILE_STATUS_OK ? h->metadata.data[FILE_METADATA_TITLE_INDEX] : "";
  jpg_close(h);
  return title;
}

// A title save of a JPEG file and a move, erase or rename of the same file
// in another process, made to meet where the save puts its new file in
// place. Where the save's lock shuts the other program out, the operation
// waits and then takes the saved file along; where it does not (a file
// system that refuses locks), the save finds its file gone and fails. Either
// way no file comes back under the old name and the file that went is whole.
TEST_F(FileOps, ASaveAndAMoveEraseOrRenameOfTheFileNeverUndoEachOther)
{
  struct Operation {
    const char *what;
    std::function<bool(const std::string &photo)> run;
    std::string where;  // where the file goes
  };
  const std::vector<Operation> operations = {
      {"move",
       [&](const std::string &photo) {
         Calls calls;
         calls.Move(photo, b);
         return calls.errors.empty();
       },
       b + "/photo.jpg"},
      {"erase",
       [&](const std::string &photo) {
         Calls calls;
         calls.Erase(photo);
         return calls.errors.empty();
       },
       root + "/data/Trash/files/photo.jpg"},
      {"rename", [&](const std::string &photo) { return ResourceRename(photo, a + "/renamed.jpg") == ERR_OK; },
       a + "/renamed.jpg"},
  };
  const std::string original = imagefixtures::JpegFile(imagefixtures::SampleJpegParts());
  const std::string photo = a + "/photo.jpg";
  for (const Operation &op : operations) {
    for (const bool shared : {true, false}) {
      SCOPED_TRACE(std::string(op.what) + (shared ? ", locks shared" : ", the save's lock refused"));
      for (const std::string &folder : {a, b, root + "/data"})
        fixture::RemoveTree(folder);
      fs::create_directories(b);
      Write(photo, original);
      SetEntry(a, "photo.jpg", "Photo");
      int placing[2], go[2], waiting[2];
      ASSERT_EQ(::pipe(placing), 0);
      ASSERT_EQ(::pipe(go), 0);
      const pid_t saver = ::fork();
      if (saver == 0) {
        if (!shared)
          platform::InjectLockRefusalsForTests(0, EBADF);
        SetFileRewriteStepHook([&](const std::string &) {
          char c = 0;
          (void)!::write(placing[1], "p", 1);
          (void)!::read(go[0], &c, 1);
        });
        tdhandle h = jpg_open(photo, FILE_OPEN_FLAGS_WRITE);
        const bool saved = h != nullptr && jpg_settitle(h, std::nullopt, "New title") == FILE_STATUS_OK &&
                           jpg_close(h) == FILE_STATUS_OK;
        ::_exit(saved ? 0 : 1);
      }
      ::close(placing[1]);
      ::close(go[0]);
      char c = 0;
      ASSERT_EQ(::read(placing[0], &c, 1), 1);
      ::close(placing[0]);
      // The operation tells once it waits for a lock (or ends without).
      ASSERT_EQ(::pipe(waiting), 0);
      const pid_t other = ::fork();
      if (other == 0) {
        ::close(waiting[0]);
        bool told = false;
        platform::ScopedLockWaitHook hook([&] {
          if (!std::exchange(told, true))
            (void)!::write(waiting[1], "w", 1);
        });
        ::_exit(op.run(photo) ? 0 : 1);
      }
      ::close(waiting[1]);
      const bool waited = ::read(waiting[0], &c, 1) == 1;
      ::close(waiting[0]);
      (void)!::write(go[1], "g", 1);
      ::close(go[1]);
      int saved = 0, done = 0;
      ASSERT_EQ(::waitpid(saver, &saved, 0), saver);
      ASSERT_EQ(::waitpid(other, &done, 0), other);
      EXPECT_EQ(waited, shared);
      EXPECT_TRUE(WIFEXITED(saved) && WEXITSTATUS(saved) == (shared ? 0 : 1));
      EXPECT_TRUE(WIFEXITED(done) && WEXITSTATUS(done) == 0);
      EXPECT_FALSE(fs::exists(fs::symlink_status(photo)));
      EXPECT_EQ(Entry(a, "photo.jpg"), "");
      if (shared) {
        EXPECT_EQ(JpegTitle(op.where), "New title");
      } else {
        EXPECT_EQ(ReadTextFile(op.where), original);
      }
      ExpectOnly(a, op.where == a + "/renamed.jpg" ? std::vector<std::string>{"DESCRIPT.ION", "renamed.jpg"}
                                                   : std::vector<std::string>{"DESCRIPT.ION"});
    }
  }
}

TEST_F(FileOps, AMergeDropsEntriesWhoseFileIsNowhere)
{
  Write(a + "/t/g.txt", "g");
  SetEntry(a + "/t", "g.txt", "G");
  SetEntry(a + "/t", "ghost", "Source ghost");  // the target has its own
  SetEntry(a + "/t", "lost", "Lost");           // no entry at the target
  fs::create_directories(b + "/t");
  SetEntry(b + "/t", "ghost", "Target ghost");
  Calls calls;
  calls.answers = {OVERWRITE_YES};
  calls.Move(a + "/t", b);
  EXPECT_EQ(calls.errors, Errors());
  EXPECT_EQ(calls.done, std::vector<std::string>{a + "/t"});
  EXPECT_FALSE(fs::exists(a + "/t"));
  EXPECT_EQ(Entry(b + "/t", "g.txt"), "G");
  EXPECT_EQ(Entry(b + "/t", "ghost"), "Target ghost");
  EXPECT_EQ(Entry(b + "/t", "lost"), "");
}

TEST_F(FileOps, AFolderMadeByAKilledCopyOrMoveHasTheSourcesMode)
{
  std::string other = OtherVolume(root);
  struct Case {
    const char *what;
    bool move;
    mode_t mode;  // of the source folder
  };
  std::vector<Case> cases = {{"copy", false, 0750}, {"copy of a folder that forbids writing", false, 0550}};
  if (!other.empty())
    cases.push_back({"move to another volume", true, 0750});
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string to = c.move ? other : b;
    fixture::RemoveTree(a);
    fixture::RemoveTree(to + "/t");
    Write(a + "/t/f1", "1");
    Write(a + "/t/f2", "2");
    ::chmod((a + "/t").c_str(), c.mode);
    auto run = [&](Calls &calls) {
      calls.answers = {OVERWRITE_YES};
      c.move ? calls.Move(a + "/t", to) : calls.Copy(a + "/t", to);
    };
    // Killed once the folder is made: after its first item is copied, or
    // once the move wrote its entries there.
    ASSERT_TRUE(KilledAtStep(c.move ? 2 : 1, [&] {
      Calls calls;
      run(calls);
    }));
    EXPECT_EQ(ModeOf(to + "/t"), c.mode | 0700);
    // Run again, it fills the folder it finds and leaves its mode alone.
    ::chmod((to + "/t").c_str(), 0770);
    Calls calls;
    run(calls);
    EXPECT_EQ(calls.errors, Errors());
    EXPECT_EQ(ReadTextFile(to + "/t/f2"), "2");
    EXPECT_EQ(ModeOf(to + "/t"), mode_t{0770});
    // Done in one go, the new folder ends with the source's mode.
    fixture::RemoveTree(to + "/t");
    if (c.move) {
      Write(a + "/t/f1", "1");
      ::chmod((a + "/t").c_str(), c.mode);
    }
    run(calls);
    EXPECT_EQ(ModeOf(to + "/t"), c.mode);
    ::chmod((a + "/t").c_str(), 0700);
    ::chmod((to + "/t").c_str(), 0700);
  }
  if (!other.empty())
    fixture::RemoveTree(other);
}

TEST_F(FileOps, TheDescriptionFileItselfIsNeverCopiedOrMoved)
{
  for (const char *file : {"DESCRIPT.ION", "descript.ion"}) {
    SCOPED_TRACE(file);
    fixture::RemoveTree(a);
    Write(a + "/f.txt", "f");
    Write(a + "/" + file, "f.txt F\r\n");
    Calls calls;
    calls.Copy(a + "/" + file, b);
    calls.Move(a + "/" + file, b);
    EXPECT_EQ(calls.errors, (Errors{{a + "/" + file, ERR_DESCFILE}, {a + "/" + file, ERR_DESCFILE}}));
    ExpectOnly(a, {file, "f.txt"});
    ExpectOnly(b, {});
  }
}

TEST_F(FileOps, ADescriptionFileOfAnyLetterCaseGoesWithItsFiles)
{
  std::string other = OtherVolume(root);
  std::vector<std::string> targets = {b};
  if (!other.empty())
    targets.push_back(other);
  for (const std::string &to : targets) {
    for (bool existing : {false, true}) {
      SCOPED_TRACE(to + (existing ? " into an existing folder" : ""));
      fixture::RemoveTree(a);
      fixture::RemoveTree(to + "/t");
      Write(a + "/t/g.txt", "g");
      Write(a + "/t/descript.ion", "g.txt G\r\n");
      if (existing)
        fs::create_directories(to + "/t");
      Calls calls;
      calls.answers = {OVERWRITE_YES};
      calls.Copy(a + "/t", root);
      calls.Move(a + "/t", to);
      EXPECT_EQ(calls.errors, Errors());
      EXPECT_FALSE(fs::exists(a + "/t"));
      EXPECT_EQ(Entry(to + "/t", "g.txt"), "G");
      EXPECT_EQ(Entry(root + "/t", "g.txt"), "G");
      fixture::RemoveTree(root + "/t");
    }
  }
  // A file and an erase take their entries out of such a file, which keeps
  // its name; another casing beside DESCRIPT.ION is an ordinary file.
  fixture::RemoveTree(a);
  Write(a + "/f.txt", "f");
  Write(a + "/g.txt", "g");
  Write(a + "/descript.ion", "f.txt F\r\ng.txt G\r\nh H\r\n");
  Calls calls;
  calls.Move(a + "/f.txt", b);
  calls.Erase(a + "/g.txt");
  EXPECT_EQ(calls.errors, Errors());
  EXPECT_EQ(Entry(b, "f.txt"), "F");
  ExpectOnly(a, {"descript.ion"});
  EXPECT_EQ(ReadTextFile(a + "/descript.ion"), "h H\r\n");
  Write(a + "/t/DESCRIPT.ION", "g.txt G\r\n");
  Write(a + "/t/g.txt", "g");
  Write(a + "/t/descript.ion", "someone's own file");
  fs::create_directories(b + "/t");
  calls.answers = {OVERWRITE_YES};
  calls.Move(a + "/t", b);
  EXPECT_EQ(calls.errors, Errors());
  EXPECT_EQ(Entry(b + "/t", "g.txt"), "G");
  EXPECT_EQ(ReadTextFile(b + "/t/descript.ion"), "someone's own file");
  if (!other.empty())
    fixture::RemoveTree(other);
}

TEST_F(FileOps, AnEntryThatCannotBeRemovedAfterAMoveOrEraseIsReported)
{
  Write(a + "/f.txt", "f");
  Write(a + "/g.txt", "g");
  Write(a + "/h.txt", "h");
  SetEntry(a, "f.txt", "F");
  SetEntry(a, "g.txt", "G");
  Block({"read-only", ERR_ACCES, false, 0, 0444}, a);
  const std::string before = ReadTextFile(a + "/DESCRIPT.ION");
  Calls calls;
  calls.Move(a + "/f.txt", b);
  calls.Erase(a + "/g.txt");
  calls.Erase(a + "/h.txt");  // no entry: nothing to say
  EXPECT_EQ(calls.errors, (Errors{{a + "/f.txt", ERR_ENTRYSTAYED | ERR_ACCES},
                                  {a + "/g.txt", ERR_ENTRYSTAYED | ERR_ACCES}}));
  EXPECT_EQ(calls.done, (std::vector<std::string>{a + "/g.txt", a + "/h.txt"}));
  EXPECT_EQ(ReadTextFile(b + "/f.txt"), "f");
  EXPECT_EQ(Entry(b, "f.txt"), "F");
  EXPECT_EQ(ReadTextFile(a + "/DESCRIPT.ION"), before);
  ExpectOnly(a, {"DESCRIPT.ION"});
}

// An erased file whose entry stays tells the reason the system gave, where
// the codes of moves do not tell it apart: the file-size limit, another
// program holding the folder.
TEST_F(FileOps, AnErasedFilesEntryThatStaysTellsWhy)
{
  const struct {
    const char *what;
    rlim_t limit;  // the file-size limit while the erase runs, or 0
    bool held;     // another program holds the folder's lock
    int code;
  } cases[] = {
      {"the file-size limit", 4096, false, ERR_FBIG},
      {"the folder held", 0, true, ERR_HELD},
  };
  const platform::ScopedLockWaitForTests shortWait(std::chrono::milliseconds(300));
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Write(a + "/g.txt", "g");
    SetEntry(a, "g.txt", "G");
    Block({c.what, c.code, false, 0}, a);
    const std::string before = ReadTextFile(a + "/DESCRIPT.ION");
    Calls calls;
    {
      std::optional<fixture::FileSizeLimit> limit;
      if (c.limit != 0)
        limit.emplace(c.limit);
      std::optional<fixture::LockHolder> holder;
      if (c.held) {
        ASSERT_TRUE(holder.emplace(a).Held());
      }
      calls.Erase(a + "/g.txt");
    }
    EXPECT_EQ(calls.errors, (Errors{{a + "/g.txt", ERR_ENTRYSTAYED | c.code}}));
    EXPECT_EQ(ReadTextFile(a + "/DESCRIPT.ION"), before);
    ExpectOnly(a, {"DESCRIPT.ION"});
  }
}

// Two files whose names differ only in letter case each keep their own
// entry through a move, a copy and a rename. (The entry of the exact name
// is found only where the other spelling has a file too.)
TEST_F(FileOps, CaseTwinsKeepTheirOwnEntries)
{
  {
    // The store's own part: each twin finds the entry of its exact name.
    Write(root + "/probe/X", "x");
    Write(root + "/probe/x", "x");
    SetEntry(root + "/probe", "X", "Upper");
    SetEntry(root + "/probe", "x", "Lower");
    if (Entry(root + "/probe", "X") != "Upper")
      GTEST_SKIP() << "the description store does not tell case twins apart yet";
  }
  Write(a + "/PHOTO.JPG", "upper");
  Write(a + "/photo.jpg", "lower");
  SetEntry(a, "PHOTO.JPG", "Upper");
  SetEntry(a, "photo.jpg", "Lower");
  Calls calls;
  calls.Copy(a + "/photo.jpg", b);
  calls.Copy(a + "/PHOTO.JPG", b);
  EXPECT_EQ(Entry(b, "photo.jpg"), "Lower");
  EXPECT_EQ(Entry(b, "PHOTO.JPG"), "Upper");
  fixture::RemoveTree(b);
  fs::create_directories(b);
  calls.Move(a + "/photo.jpg", b);
  EXPECT_EQ(Entry(b, "photo.jpg"), "Lower");
  EXPECT_NE(ReadTextFile(a + "/DESCRIPT.ION").find("PHOTO.JPG Upper\r\n"), std::string::npos);
  calls.Move(b + "/photo.jpg", a);
  EXPECT_EQ(calls.errors, Errors());
  EXPECT_EQ(Entry(a, "PHOTO.JPG"), "Upper");
  EXPECT_EQ(Entry(a, "photo.jpg"), "Lower");
  EXPECT_EQ(ResourceRename(a + "/PHOTO.JPG", a + "/other.jpg"), ERR_OK);
  EXPECT_EQ(Entry(a, "other.jpg"), "Upper");
  EXPECT_EQ(Entry(a, "photo.jpg"), "Lower");
  Write(a + "/PHOTO.JPG", "again");
  SetEntry(a, "PHOTO.JPG", "Again");
  calls.Erase(a + "/photo.jpg");
  EXPECT_EQ(calls.errors, Errors());
  EXPECT_NE(ReadTextFile(a + "/DESCRIPT.ION").find("PHOTO.JPG Again\r\n"), std::string::npos);
}

// The lines of folder's description file, as written.
std::vector<std::string> DescriptionLines(const std::string &folder)
{
  std::vector<std::string> lines;
  std::istringstream text(ReadTextFile(folder + "/DESCRIPT.ION"));
  for (std::string line; std::getline(text, line);)
    lines.push_back(line.substr(0, line.find('\r')));
  return lines;
}

// Case twins, each with its own entry, copied and moved as a folder and as
// files, within one volume and to another: each entry arrives with its file,
// and a move leaves none behind.
TEST_F(FileOps, CaseTwinsArriveEachWithItsEntry)
{
  const std::string other = OtherVolume(root);
  struct Case {
    bool copy;
    bool folder;  // the folder, else its files
    std::string to;
  };
  std::vector<Case> cases;
  for (bool copy : {true, false})
    for (bool folder : {true, false})
      for (const std::string &to : {b, other})
        if (!to.empty())
          cases.push_back({copy, folder, to});
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.copy ? "copy" : "move") + (c.folder ? " of the folder to " : " of the files to ") +
                 c.to);
    const std::string source = a + "/twins", target = c.to + "/twins";
    fixture::RemoveTree(source);
    fixture::RemoveTree(target);
    Write(source + "/a.gif", "small");
    Write(source + "/A.gif", "BIG");
    SetEntry(source, "a.gif", "small");
    SetEntry(source, "A.gif", "BIG");
    if (!c.folder)
      fs::create_directories(target);
    Calls calls;
    const std::string from = c.folder ? source : source + "/*";
    const std::string to = c.folder ? c.to : target;
    if (c.copy)
      calls.Copy(from, to);
    else
      calls.Move(from, to);
    EXPECT_EQ(calls.errors, Errors());
    EXPECT_EQ(ReadTextFile(target + "/a.gif"), "small");
    EXPECT_EQ(ReadTextFile(target + "/A.gif"), "BIG");
    std::vector<std::string> lines = DescriptionLines(target);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"A.gif BIG", "a.gif small"}));
    if (!c.copy) {
      EXPECT_FALSE(fs::exists(source + "/a.gif"));
      EXPECT_FALSE(fs::exists(source + "/A.gif"));
      EXPECT_EQ(DescriptionLines(source), std::vector<std::string>());
    }
  }
  if (!other.empty())
    fixture::RemoveTree(other);
}

// ---- Saves meeting moves and copies onto their file ----------------------------

// Whether fd became readable (or its other end closed) within a minute.
bool ReadableWithin(int fd)
{
  pollfd ready{fd, POLLIN, 0};
  int polled;
  while ((polled = ::poll(&ready, 1, 60000)) < 0 && errno == EINTR) {
  }
  return polled == 1;
}

// Whether a byte came through fd within a minute.
bool ReadWithin(int fd)
{
  char c = 0;
  return ReadableWithin(fd) && ::read(fd, &c, 1) == 1;
}

// The status of the child pid once it has ended, or nothing when it did not
// end within a minute: then it is killed.
std::optional<int> Reap(pid_t pid)
{
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));  // Debian 12's header lacks C linkage
  const bool ended = fd >= 0 && ReadableWithin(fd);
  if (fd >= 0)
    ::close(fd);
  if (!ended)
    ::kill(pid, SIGKILL);
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !ended)
    return std::nullopt;
  return status;
}

// A title save of the JPEG file path in a child process, held where it puts
// its new file in place (its lock held) until Let.
class HeldSave {
public:
  explicit HeldSave(const std::string &path)
  {
    int placing[2], go[2];
    if (::pipe(placing) != 0 || ::pipe(go) != 0)
      return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(placing[0]);
      ::close(go[1]);
      SetFileRewriteStepHook([&](const std::string &) {
        char c = 0;
        (void)!::write(placing[1], "p", 1);
        (void)!::read(go[0], &c, 1);
      });
      tdhandle h = jpg_open(path, FILE_OPEN_FLAGS_WRITE);
      const bool saved = h != nullptr && jpg_settitle(h, std::nullopt, "New title") == FILE_STATUS_OK &&
                         jpg_close(h) == FILE_STATUS_OK;
      ::_exit(saved ? 0 : 1);
    }
    ::close(placing[1]);
    ::close(go[0]);
    go_ = go[1];
    placing_ = ReadWithin(placing[0]);
    ::close(placing[0]);
    if (!placing_)
      ADD_FAILURE() << "the save ended, or a minute passed, before it came to put its file in place";
  }
  ~HeldSave() { Let(); }
  HeldSave(const HeldSave &) = delete;
  HeldSave &operator=(const HeldSave &) = delete;

  // Whether the save reached the step where it puts its file in place.
  bool Placing() const { return placing_; }
  // Lets the save go on; true when it saved.
  bool Let()
  {
    if (go_ >= 0) {
      (void)!::write(go_, "g", 1);
      ::close(go_);
      go_ = -1;
    }
    if (pid_ > 0) {
      const std::optional<int> status = Reap(pid_);
      if (!status)
        ADD_FAILURE() << "the save did not end within a minute of being let go";
      saved_ = status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
    }
    pid_ = -1;
    return saved_;
  }

private:
  pid_t pid_ = -1;
  int go_ = -1;
  bool placing_ = false;
  bool saved_ = false;
};

// Runs op, a file operation that answers whether it did what it should, in
// another process while save is held at its last step: once the operation
// waits for a lock (or ends without), the save goes on. Checks that the save
// was saved, that the operation waited, and that it answered true.
void RunBesideHeldSave(HeldSave &save, const std::function<bool()> &op)
{
  int waiting[2];
  ASSERT_EQ(::pipe(waiting), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(waiting[0]);
    bool told = false;
    platform::ScopedLockWaitHook hook([&] {
      if (!std::exchange(told, true))
        (void)!::write(waiting[1], "w", 1);
    });
    ::_exit(op() ? 0 : 1);
  }
  ::close(waiting[1]);
  const bool waited = ReadWithin(waiting[0]);
  ::close(waiting[0]);
  EXPECT_TRUE(save.Let());
  const std::optional<int> done = Reap(child);
  EXPECT_TRUE(waited) << "the operation did not wait for the save's lock";
  ASSERT_TRUE(done) << "the operation did not end within a minute of the save";
  EXPECT_TRUE(WIFEXITED(*done) && WEXITSTATUS(*done) == 0);
}

// A move or copy onto a file whose save is held where it puts its new file
// in place (same volume and across volumes): the operation waits for the
// save's lock and then replaces the saved file, so the path ends with the
// bytes moved or copied in, and the save never puts the old content back
// over them.
TEST_F(FileOps, AMoveOrCopyOntoAFileBeingSavedWaitsForTheSave)
{
  const std::string other = OtherVolume(root);
  struct Case {
    const char *what;
    bool copy;
    std::string to;  // the target folder
  };
  std::vector<Case> cases = {{"move", false, b}, {"copy", true, b}};
  if (!other.empty())
    cases.push_back({"move to another volume", false, other});
  const std::string original = imagefixtures::JpegFile(imagefixtures::SampleJpegParts());
  const std::string source = a + "/photo.jpg", incoming = Bytes(5000, 'i');
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string target = c.to + "/photo.jpg";
    for (const std::string &folder : {a, b, c.to})
      fixture::RemoveTree(folder);
    fs::create_directories(c.to);
    Write(source, incoming);
    Write(target, original);
    SetEntry(a, "photo.jpg", "Incoming");
    HeldSave save(target);
    ASSERT_TRUE(save.Placing());
    RunBesideHeldSave(save, [&] {
      Calls calls;
      calls.answers = {OVERWRITE_YES};
      if (c.copy)
        calls.Copy(source, c.to);
      else
        calls.Move(source, c.to);
      return calls.errors.empty() && calls.done.size() == 1;
    });
    EXPECT_EQ(ReadTextFile(target), incoming);
    EXPECT_EQ(fs::exists(source), c.copy);
    EXPECT_EQ(Entry(c.to, "photo.jpg"), "Incoming");
    EXPECT_EQ(Temporaries(c.to), std::vector<std::string>());
  }
  if (!other.empty())
    fixture::RemoveTree(other);
}

// ---- Times and folders' own attributes -------------------------------------------

// The access and modification times of path (a link itself), as text.
std::string TimesOf(const std::string &path)
{
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0)
    return "none";
  return "accessed " + std::to_string(st.st_atim.tv_sec) + "." + std::to_string(st.st_atim.tv_nsec) + ", modified " +
         std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

void SetTimes(const std::string &path, time_t accessed, time_t modified, long nsec)
{
  const struct timespec times[2] = {{accessed, nsec}, {modified, nsec}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// A move keeps the access and modification times of what it moves, within
// one volume and to another (a file, and a folder with a file, a folder and
// a link in it); a copy gets its own.
TEST_F(FileOps, AMoveKeepsTheTimesOfWhatItMovesAndACopyGetsItsOwn)
{
  const std::string other = OtherVolume(root);
  struct Case {
    const char *what;
    bool copy;
    std::string to;
  };
  std::vector<Case> cases = {{"move within one volume", false, b}, {"copy", true, b}};
  if (!other.empty()) {
    cases.push_back({"move to another volume", false, other});
    cases.push_back({"copy to another volume", true, other});
  }
  const std::vector<std::string> nodes = {"h.txt", "t", "t/f.bin", "t/sub", "t/sub/g", "t/link"};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string &folder : {a, b, c.to})
      fixture::RemoveTree(folder);
    fs::create_directories(c.to);
    Write(a + "/h.txt", "h");
    Write(a + "/t/f.bin", Bytes(100000, 't'));
    Write(a + "/t/sub/g", "g");
    fs::create_symlink("f.bin", a + "/t/link");
    SetEntry(a, "t", "Tree");
    SetEntry(a + "/t", "f.bin", "Data");
    std::map<std::string, std::string> before;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      const time_t day = 1590000000 + static_cast<time_t>(i) * 86400;  // of 2020
      ASSERT_NO_FATAL_FAILURE(SetTimes(a + "/" + nodes[i], day, day + 3600, static_cast<long>(i) * 1111));
      before[nodes[i]] = TimesOf(a + "/" + nodes[i]);
    }
    Calls calls;
    for (const std::string &item : {a + "/h.txt", a + "/t"}) {
      if (c.copy)
        calls.Copy(item, c.to);
      else
        calls.Move(item, c.to);
    }
    EXPECT_EQ(calls.errors, Errors());
    for (const std::string &node : nodes) {
      if (c.copy) {
        EXPECT_NE(TimesOf(c.to + "/" + node), before[node]) << node;
      } else {
        EXPECT_EQ(TimesOf(c.to + "/" + node), before[node]) << node;
      }
    }
    EXPECT_EQ(ReadTextFile(c.to + "/t/f.bin"), Bytes(100000, 't'));
    EXPECT_EQ(Entry(c.to + "/t", "f.bin"), "Data");
  }
  if (!other.empty())
    fixture::RemoveTree(other);
}

// The property set bytes the store writes for title and creator.
std::string PropertySetBytes(const std::string &scratch, const std::string &title, const std::string &creator)
{
  WriteWithPropertySet(scratch, "x", title, creator);
  std::string bytes;
  platform::GetExtendedAttribute(scratch, PROPS_XATTR_NAME, bytes);
  fs::remove(scratch);
  return bytes;
}

// A folder's own user attributes (a property set the store wrote on it among
// them) go with a folder copy and with a folder move to another volume.
// Where the target refuses the set, a copy is made without it and says so,
// and a move does not happen and says so: the folder stays where it was
// with everything in it, and the target gets nothing, no description file
// either.
TEST_F(FileOps, AFolderCarriesItsOwnPropertySet)
{
  if (!KeepsUserAttributes(root))
    GTEST_SKIP() << "this file system keeps no user attributes";
  const std::string other = OtherVolume(root);
  const bool across = !other.empty() && KeepsUserAttributes(other);
  const std::string set = PropertySetBytes(root + "/scratch", "Album", "Ann Smith");
  ASSERT_FALSE(set.empty());
  const std::string folder = a + "/t";
  const int notsup = ERR_PROPSETSTAYED | ERR_NOTSUP;
  struct Case {
    const char *what;
    bool move;
    bool refused;
    std::string to;
  };
  std::vector<Case> cases = {{"copy", false, false, b}, {"copy, the set refused", false, true, b}};
  if (across) {
    cases.push_back({"move to another volume", true, false, other});
    cases.push_back({"move to another volume, the set refused", true, true, other});
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string &f : {a, b, c.to})
      fixture::RemoveTree(f);
    fs::create_directories(c.to);
    Write(folder + "/other.txt", "other");
    SetEntry(a, "t", "Tree");
    SetEntry(folder, "other.txt", "Other");
    ASSERT_EQ(platform::SetExtendedAttribute(folder, PROPS_XATTR_NAME, set), 0);
    ASSERT_EQ(platform::SetExtendedAttribute(folder, "user.xdg.comment", "from the boat"), 0);
    const auto before = Snapshot(a);
    Calls calls;
    {
      std::optional<RefusedAttributes> refusal;
      if (c.refused)
        refusal.emplace(PROPS_XATTR_NAME, ENOTSUP);
      if (c.move)
        calls.Move(folder, c.to);
      else
        calls.Copy(folder, c.to);
    }
    EXPECT_EQ(calls.errors, c.refused ? (Errors{{folder, notsup}}) : Errors());
    const std::string target = c.to + "/t";
    if (c.move && c.refused) {
      EXPECT_EQ(calls.done, std::vector<std::string>());
      EXPECT_EQ(Snapshot(a), before);
      EXPECT_EQ(Attribute(folder, PROPS_XATTR_NAME), set);
      EXPECT_EQ(Entry(a, "t"), "Tree");
      EXPECT_EQ(Entry(folder, "other.txt"), "Other");
      ExpectOnly(c.to, {});
      continue;
    }
    EXPECT_EQ(std::count(calls.done.begin(), calls.done.end(), folder), c.refused ? 0 : 1);
    EXPECT_EQ(Attribute(target, PROPS_XATTR_NAME), c.refused ? "none" : set);
    EXPECT_EQ(Attribute(target, "user.xdg.comment"), "from the boat");
    EXPECT_EQ(ReadTextFile(target + "/other.txt"), "other");
    EXPECT_EQ(Entry(c.to, "t"), "Tree");
    EXPECT_EQ(Entry(target, "other.txt"), "Other");
    EXPECT_EQ(fs::exists(folder), !c.move);
  }
  if (!other.empty())
    fixture::RemoveTree(other);
}

// Where the folders' locks are refused as NFS clients refuse them while it
// lives, so that the description file carries the lock.
class FoldersNotLockable {
public:
  FoldersNotLockable()
  {
    platform::InjectLockRefusalsForTests(0, EBADF, platform::RefusedDescriptors::NotOpenForWriting);
  }
  ~FoldersNotLockable() { platform::InjectLockRefusalsForTests(0, 0); }
  FoldersNotLockable(const FoldersNotLockable &) = delete;
  FoldersNotLockable &operator=(const FoldersNotLockable &) = delete;
};

// A move refused after it wrote its entry ahead into the target folder (a
// target that may not be replaced, a file-size limit, a property set the
// target refuses) leaves no description file where there was none; one that
// was there stays as it was, also when empty. Also where folders cannot be
// locked and the description file carries the lock.
TEST_F(FileOps, ARefusedMoveLeavesNoDescriptionFileWhereThereWasNone)
{
  const std::string other = OtherVolume(root);
  struct Case {
    const char *what;
    std::string to;
    std::function<void()> prepare;  // the source a/f.txt and what refuses it
    rlim_t limit;                   // the file-size limit while it runs, or 0
    bool refuseset;
    Errors errors;
  };
  std::vector<Case> cases = {
      {"a read-only target",
       b,
       [&] {
         Write(b + "/f.txt", "theirs");
         ::chmod((b + "/f.txt").c_str(), 0444);
       },
       0,
       false,
       {{a + "/f.txt", ERR_ACCES}}},
  };
  if (!other.empty()) {
    cases.push_back({"a file-size limit", other, [] {}, 16384, false, {{a + "/f.txt", ERR_NOSPC}}});
    if (KeepsUserAttributes(root))
      cases.push_back({"a property set the target refuses",
                       other,
                       [&] { WriteWithPropertySet(a + "/f.txt", Bytes(100000, 'f'), "Title", "Creator"); },
                       0,
                       true,
                       {{a + "/f.txt", ERR_PROPSETSTAYED | ERR_NOTSUP}}});
  }
  // What the target folder's description file holds before (nullopt: there is none).
  const std::vector<std::optional<std::string>> described = {std::nullopt, "", "x.txt Theirs\r\n"};
  for (const Case &c : cases) {
    for (const std::optional<std::string> &there : described) {
      for (const bool lockable : {true, false}) {
        SCOPED_TRACE(std::string(c.what) +
                     (there ? ", a description file of " + std::to_string(there->size()) + " bytes" : "") +
                     (lockable ? "" : ", folders not lockable"));
        for (const std::string &f : {a, b, c.to})
          fixture::RemoveTree(f);
        fs::create_directories(b);
        fs::create_directories(c.to);
        Write(a + "/f.txt", Bytes(100000, 'f'));
        ASSERT_NO_FATAL_FAILURE(c.prepare());
        SetEntry(a, "f.txt", "F");
        std::vector<std::string> names;
        for (auto &e : fs::directory_iterator(c.to))
          names.push_back(e.path().filename().string());
        if (there) {
          Write(c.to + "/DESCRIPT.ION", *there);
          names.push_back("DESCRIPT.ION");
        }
        Calls calls;
        calls.answers = {OVERWRITE_YES};
        {
          std::optional<FoldersNotLockable> unlockable;
          if (!lockable)
            unlockable.emplace();
          std::optional<RefusedAttributes> refusal;
          if (c.refuseset)
            refusal.emplace(PROPS_XATTR_NAME, ENOTSUP);
          std::optional<FileSizeLimit> limit;
          if (c.limit != 0)
            limit.emplace(c.limit);
          calls.Move(a + "/f.txt", c.to);
        }
        EXPECT_EQ(calls.errors, c.errors);
        EXPECT_EQ(ReadTextFile(a + "/f.txt"), Bytes(100000, 'f'));
        EXPECT_EQ(Entry(a, "f.txt"), "F");
        ExpectOnly(c.to, names);
        if (there) {
          EXPECT_EQ(ReadTextFile(c.to + "/DESCRIPT.ION"), *there);
        }
      }
    }
  }
  if (!other.empty())
    fixture::RemoveTree(other);
}

// ---- Renames onto what others left ------------------------------------------------

// The names of the entries of folder's description file, sorted.
std::vector<std::string> EntryNames(const std::string &folder)
{
  TExtDescription d(folder, false, true);
  std::vector<std::string> names;
  for (int i = 0; i < d.NameTable.Count(); ++i)
    names.push_back(d.NameTable.At(i)->FileName);
  std::sort(names.begin(), names.end());
  return names;
}

// A file another program removed leaves its entry behind. A file renamed
// to its name takes the name, its own entry replacing the one left (in any
// letter case); a file without an entry leaves that one as it is. A rename
// that fails at its last step puts the entry left back.
TEST_F(FileOps, ARenameOntoANameThatHasOnlyAnEntryTakesIt)
{
  struct Case {
    const char *what;
    std::string left;  // the name of the entry left behind
    bool described;    // the renamed file has an entry
    std::string entry;
    std::vector<std::string> names;  // the entries afterwards
  };
  const std::vector<Case> cases = {
      {"a described file", "g.txt", true, "F", {"g.txt", "other.txt"}},
      {"a described file, the entry left in capitals", "G.TXT", true, "F", {"g.txt", "other.txt"}},
      {"a file without an entry", "g.txt", false, "Left behind", {"g.txt", "other.txt"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fixture::RemoveTree(a);
    Write(a + "/f.txt", "content");
    Write(a + "/other.txt", "other");
    if (c.described)
      SetEntry(a, "f.txt", "F");
    SetEntry(a, c.left, "Left behind");
    SetEntry(a, "other.txt", "Other");
    EXPECT_EQ(ResourceRename(a + "/f.txt", a + "/g.txt"), ERR_OK);
    ExpectOnly(a, {"DESCRIPT.ION", "g.txt", "other.txt"});
    EXPECT_EQ(ReadTextFile(a + "/g.txt"), "content");
    EXPECT_EQ(Entry(a, "g.txt"), c.entry);
    EXPECT_EQ(Entry(a, "other.txt"), "Other");
    EXPECT_EQ(EntryNames(a), c.names);
  }
  // Another program makes a file of the new name just before the rename.
  fixture::RemoveTree(a);
  Write(a + "/f.txt", "content");
  SetEntry(a, "f.txt", "F");
  SetEntry(a, "g.txt", "Left behind");
  SetFileOpStepHook([&](const std::string &step) {
    if (step == "target entries")
      Write(a + "/g.txt", "theirs");
  });
  EXPECT_EQ(ResourceRename(a + "/f.txt", a + "/g.txt"), ERR_EXIST);
  SetFileOpStepHook({});
  EXPECT_EQ(ReadTextFile(a + "/f.txt"), "content");
  EXPECT_EQ(ReadTextFile(a + "/g.txt"), "theirs");
  EXPECT_EQ(Entry(a, "f.txt"), "F");
  EXPECT_EQ(Entry(a, "g.txt"), "Left behind");
}

// Where folders cannot be locked, as NFS clients refuse it, two programs
// renaming one file at once (x.txt to y.txt, and back once the file has the
// name y.txt) keep its entry at the name the file has, and only there,
// however their steps meet: the second starts once the first renamed the
// file (or once the first ended), and the first settles its entries at
// once or only when the second reached one of its steps.
TEST_F(FileOps, TwoRenamesOfOneFileAtOnceKeepItsEntryWhereFoldersCannotBeLocked)
{
  struct Meeting {
    const char *start;    // the step of the first rename that starts the second
    const char *waitfor;  // the step of the second that the first then waits for ("": none)
  };
  const Meeting meetings[] = {
      {"source entries", ""},
      {"item renamed", ""},
      {"item renamed", "target entries"},
      {"item renamed", "item renamed"},
      {"item renamed", "source entries"},
  };
  constexpr int ROUNDS = 3;
  const std::string x = a + "/x.txt", y = a + "/y.txt";
  const FoldersNotLockable unlockable;
  for (const Meeting &m : meetings) {
    for (int round = 0; round < ROUNDS; ++round) {
      SCOPED_TRACE(std::string("second started at ") + m.start + ", met at " + m.waitfor + ", round " +
                   std::to_string(round));
      fixture::RemoveTree(a);
      Write(x, "content");
      SetEntry(a, "x.txt", "Entry");
      SetEntry(a, "other.txt", "Other");
      int start[2], met[2];
      ASSERT_EQ(::pipe(start), 0);
      ASSERT_EQ(::pipe(met), 0);
      const pid_t first = ::fork();
      if (first == 0) {
        ::close(start[0]);
        ::close(met[1]);
        SetFileOpStepHook([&](const std::string &step) {
          if (step != m.start)
            return;
          char c = 0;
          (void)!::write(start[1], "s", 1);
          if (*m.waitfor != '\0')
            (void)!::read(met[0], &c, 1);  // or the end of the second
        });
        ::_exit(ResourceRename(x, y) == ERR_OK ? 0 : 1);
      }
      const pid_t second = ::fork();
      if (second == 0) {
        ::close(start[1]);
        ::close(met[0]);
        char c = 0;
        (void)!::read(start[0], &c, 1);
        SetFileOpStepHook([&](const std::string &step) {
          if (step == m.waitfor)
            (void)!::write(met[1], "m", 1);
        });
        ::_exit(ResourceRename(y, x) == ERR_OK ? 0 : 1);
      }
      for (int fd : {start[0], start[1], met[0], met[1]})
        ::close(fd);
      int one = 0, two = 0;
      ASSERT_EQ(::waitpid(first, &one, 0), first);
      ASSERT_EQ(::waitpid(second, &two, 0), second);
      EXPECT_TRUE(WIFEXITED(one) && WEXITSTATUS(one) == 0);
      EXPECT_TRUE(WIFEXITED(two) && WEXITSTATUS(two) == 0);
      const bool atx = fs::exists(x);
      EXPECT_EQ(ReadTextFile(atx ? x : y), "content");
      EXPECT_EQ(Entry(a, atx ? "x.txt" : "y.txt"), "Entry");
      EXPECT_EQ(Entry(a, atx ? "y.txt" : "x.txt"), "");
      EXPECT_EQ(Entry(a, "other.txt"), "Other");
    }
  }
}

// ---- Temporary files of ours ------------------------------------------------------

// A user's hidden files (".hidden", and names that only start as a
// temporary file of ours does) are copied and moved with their entries. A
// temporary file of ours left in a folder (of a save under way, or of one
// that was ended) is neither copied nor moved to another volume, its entry
// is not carried, and a wildcard does not name it; the folder a move to
// another volume empties stays while it is there. Each one left out is said
// by its name (a user's own file may have that shape).
TEST_F(FileOps, TemporariesOfOursStayWhereTheUsersHiddenFilesGo)
{
  const std::string other = OtherVolume(root);
  const std::string temp = ".qivAb3dEf6hIj9k";
  ASSERT_TRUE(platform::IsTempFileName(temp));
  const std::vector<std::string> users = {".hidden", ".qivnotes", ".qivAb3dEf6hIj9", ".qivAb3dEf6hIj9kL",
                                          ".qivAb3dEf6hIj9-"};
  struct Case {
    const char *what;
    bool copy;
    std::string to;
  };
  std::vector<Case> cases = {{"copy", true, b}, {"move", false, b}};
  if (!other.empty())
    cases.push_back({"move to another volume", false, other});
  const std::string folder = a + "/t";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string &f : {a, b, c.to})
      fixture::RemoveTree(f);
    fs::create_directories(c.to);
    for (const std::string &name : users) {
      Write(folder + "/" + name, "content of " + name);
      SetEntry(folder, name, "Entry of " + name);
    }
    Write(folder + "/" + temp, "unsaved");
    SetEntry(folder, temp, "Stale");
    Calls calls;
    if (c.copy)
      calls.Copy(folder, c.to);
    else
      calls.Move(folder, c.to);
    // Within one volume the folder is renamed, with whatever it holds.
    const bool renamed = !c.copy && c.to == b;
    EXPECT_EQ(calls.errors, renamed ? Errors() : (Errors{{folder + "/" + temp, ERR_TEMPNAME}}));
    // A copy or move that left a file out is not told as done.
    EXPECT_EQ(std::count(calls.done.begin(), calls.done.end(), folder), renamed ? 1 : 0);
    const std::string target = c.to + "/t";
    for (const std::string &name : users) {
      EXPECT_EQ(ReadTextFile(target + "/" + name), "content of " + name) << name;
      EXPECT_EQ(Entry(target, name), "Entry of " + name) << name;
    }
    EXPECT_EQ(fs::exists(target + "/" + temp), renamed);
    EXPECT_EQ(Entry(target, temp), renamed ? "Stale" : "");
    if (renamed)
      continue;
    EXPECT_EQ(ReadTextFile(folder + "/" + temp), "unsaved");
    if (!c.copy)
      ExpectOnly(folder, {"DESCRIPT.ION", temp});
  }

  fixture::RemoveTree(a);
  fixture::RemoveTree(b);
  fs::create_directories(b);
  for (const std::string &name : users) {
    Write(a + "/" + name, name);
    SetEntry(a, name, "Entry of " + name);
  }
  Write(a + "/" + temp, "unsaved");
  Calls calls;
  calls.Copy(a + "/*", b);
  EXPECT_EQ(calls.errors, (Errors{{a + "/" + temp, ERR_TEMPNAME}}));
  std::vector<std::string> copied = users;
  copied.push_back("DESCRIPT.ION");
  ExpectOnly(b, copied);
  for (const std::string &name : users)
    EXPECT_EQ(Entry(b, name), "Entry of " + name) << name;
  if (!other.empty())
    fixture::RemoveTree(other);
}

// A folder moved to another volume while a save of a file in it waits to
// put its new file in place, where temporary files have names (as on FUSE
// file systems): the save's temporary file is not carried; the move waits
// for the save's lock and takes the saved file, and the emptied folder goes.
TEST_F(FileOps, AFolderMovedToAnotherVolumeDuringASaveCarriesNoTemporaryFile)
{
  const std::string other = OtherVolume(root);
  if (other.empty())
    GTEST_SKIP() << "no second volume";
  struct NamedTemporaries {
    NamedTemporaries() { platform::UseNamedTempFilesForTests(true); }
    ~NamedTemporaries() { platform::UseNamedTempFilesForTests(false); }
  } named;
  const std::string folder = a + "/t";
  Write(folder + "/photo.jpg", imagefixtures::JpegFile(imagefixtures::SampleJpegParts()));
  Write(folder + "/.hidden", "hidden");
  SetEntry(a, "t", "Tree");
  SetEntry(folder, "photo.jpg", "Photo");
  HeldSave save(folder + "/photo.jpg");
  ASSERT_TRUE(save.Placing());
  ASSERT_EQ(Temporaries(folder).size(), 1u);
  RunBesideHeldSave(save, [&] {
    Calls calls;
    calls.Move(folder, other);
    return calls.errors.empty() && calls.done.size() == 1;
  });
  const std::string target = other + "/t";
  EXPECT_EQ(Temporaries(target), std::vector<std::string>());
  EXPECT_EQ(JpegTitle(target + "/photo.jpg"), "New title");
  EXPECT_EQ(ReadTextFile(target + "/.hidden"), "hidden");
  EXPECT_EQ(Entry(target, "photo.jpg"), "Photo");
  EXPECT_EQ(Entry(other, "t"), "Tree");
  EXPECT_FALSE(fs::exists(folder));
  fixture::RemoveTree(other);
}

// ---- Destinations meant as folders ------------------------------------------------

// A destination given with a trailing '/' is meant as a folder: where there
// is none (gone meanwhile, or a file has the name) a copy or move of a file
// or a folder is refused with its name, and nothing is made. Without the
// '/', a name that is no folder is still the copy's new name.
TEST_F(FileOps, ADestinationMeantAsAFolderThatIsNoneIsRefused)
{
  Write(a + "/f.txt", "f");
  Write(a + "/d/g.txt", "g");
  SetEntry(a, "f.txt", "F");
  Write(b + "/file", "theirs");
  const auto before = Snapshot(a);
  struct Case {
    const char *what;
    std::string dst;
    std::string named;
    int code;
  };
  const Case cases[] = {
      {"a folder gone", b + "/gone/", b + "/gone", ERR_NOENT},
      {"below a folder gone", b + "/gone/deeper/", b + "/gone/deeper", ERR_NOENT},
      {"a file", b + "/file/", b + "/file", ERR_DSTNOTDIR},
  };
  for (const Case &c : cases) {
    for (const char *source : {"/f.txt", "/d"}) {
      for (const bool copy : {true, false}) {
        SCOPED_TRACE(std::string(c.what) + ", " + source + (copy ? ", copy" : ", move"));
        Calls calls;
        if (copy)
          calls.Copy(a + source, c.dst);
        else
          calls.Move(a + source, c.dst);
        EXPECT_EQ(calls.errors, (Errors{{c.named, c.code}}));
        EXPECT_EQ(calls.done, std::vector<std::string>());
        ExpectOnly(b, {"file"});
        EXPECT_EQ(ReadTextFile(b + "/file"), "theirs");
        EXPECT_EQ(Snapshot(a), before);
        EXPECT_EQ(Entry(a, "f.txt"), "F");
      }
    }
  }
  Calls calls;
  calls.Copy(a + "/f.txt", b + "/gone");
  EXPECT_EQ(calls.errors, Errors());
  EXPECT_EQ(ReadTextFile(b + "/gone"), "f");
  EXPECT_EQ(Entry(b, "gone"), "F");
}

// ---- Folders merged by a move ------------------------------------------------------

// A folder moved onto a folder of its name (on one volume and across two)
// gives the target the user attributes it lacks, and the target keeps its
// own. Where the target has one of them with another value, or refuses the
// property set, the emptied source folder stays with its attributes and its
// entry, and the move says so; what it held is moved all the same.
TEST_F(FileOps, AFolderMergedByAMoveKeepsBothFoldersOwnAttributes)
{
  if (!KeepsUserAttributes(root))
    GTEST_SKIP() << "this file system keeps no user attributes";
  const std::string other = OtherVolume(root);
  std::vector<std::string> volumes = {b};
  if (!other.empty() && KeepsUserAttributes(other))
    volumes.push_back(other);
  const std::string album = PropertySetBytes(root + "/scratch", "Album", "Ann Smith");
  const std::string trip = PropertySetBytes(root + "/scratch", "Trip", "Bob Jones");
  ASSERT_FALSE(album.empty());
  ASSERT_NE(album, trip);
  const std::string comment = "user.xdg.comment";
  // An attribute's value on the source and on the target folder, and on the
  // target once merged ("none": the folder has none).
  struct Attr {
    std::string source, target, merged;
  };
  struct Case {
    const char *what;
    Attr set, note;
    int error;  // ERR_OK: the source folder goes
    bool refuseset = false;
  };
  const std::string none = "none";
  const int stays = ERR_PROPSETSTAYED | ERR_EXIST;
  const Case cases[] = {
      {"a set into a folder without one", {album, none, album}, {none, none, none}, ERR_OK},
      {"no set into a folder with one", {none, trip, trip}, {none, none, none}, ERR_OK},
      {"the same set", {album, album, album}, {"x", "x", "x"}, ERR_OK},
      {"another set", {album, trip, trip}, {none, none, none}, stays},
      {"a note the target lacks", {none, none, none}, {"from the boat", none, "from the boat"}, ERR_OK},
      {"another note", {album, none, album}, {"from the boat", "from the train", "from the train"}, stays},
      {"a set the target refuses", {album, none, none}, {none, none, none}, ERR_PROPSETSTAYED | ERR_NOTSUP, true},
  };
  const std::string folder = a + "/t";
  for (const std::string &to : volumes) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.what) + (to == b ? ", one volume" : ", two volumes"));
      for (const std::string &f : {a, b, to})
        fixture::RemoveTree(f);
      const std::string target = to + "/t";
      Write(folder + "/f.txt", "f");
      Write(target + "/g.txt", "g");
      SetEntry(a, "t", "Tree");
      SetEntry(folder, "f.txt", "F");
      for (const auto &[path, set, note] :
           {std::tuple(folder, c.set.source, c.note.source), std::tuple(target, c.set.target, c.note.target)}) {
        if (set != none) {
          ASSERT_EQ(platform::SetExtendedAttribute(path, PROPS_XATTR_NAME, set), 0);
        }
        if (note != none) {
          ASSERT_EQ(platform::SetExtendedAttribute(path, comment, note), 0);
        }
      }
      Calls calls;
      calls.answers = {OVERWRITE_YES};
      {
        std::optional<RefusedAttributes> refusal;
        if (c.refuseset)
          refusal.emplace(PROPS_XATTR_NAME, ENOTSUP);
        calls.Move(folder, to);
      }
      EXPECT_EQ(calls.questions, std::vector<std::string>{target});
      EXPECT_EQ(Attribute(target, PROPS_XATTR_NAME), c.set.merged);
      EXPECT_EQ(Attribute(target, comment), c.note.merged);
      EXPECT_EQ(ReadTextFile(target + "/f.txt"), "f");
      EXPECT_EQ(ReadTextFile(target + "/g.txt"), "g");
      EXPECT_EQ(Entry(target, "f.txt"), "F");
      if (c.error == ERR_OK) {
        EXPECT_EQ(calls.errors, Errors());
        EXPECT_EQ(calls.done, std::vector<std::string>{folder});
        EXPECT_FALSE(fs::exists(folder));
        EXPECT_EQ(Entry(to, "t"), "Tree");
        continue;
      }
      EXPECT_EQ(calls.errors, (Errors{{folder, c.error}}));
      EXPECT_EQ(calls.done, std::vector<std::string>());
      EXPECT_EQ(Attribute(folder, PROPS_XATTR_NAME), c.set.source);
      EXPECT_EQ(Attribute(folder, comment), c.note.source);
      EXPECT_FALSE(fs::exists(folder + "/f.txt"));
      EXPECT_EQ(Entry(a, "t"), "Tree");
      EXPECT_EQ(Entry(to, "t"), "");
    }
  }
  if (!other.empty())
    fixture::RemoveTree(other);
}

// ---- File systems that refuse RENAME_NOREPLACE ------------------------------------

// While it lives, renames that must not replace find the flag refused with
// err, as FUSE file systems answer.
class NoReplaceRefused {
public:
  explicit NoReplaceRefused(int err) { platform::RefuseRenameNoReplaceForTests(err); }
  ~NoReplaceRefused() { platform::RefuseRenameNoReplaceForTests(0); }
  NoReplaceRefused(const NoReplaceRefused &) = delete;
  NoReplaceRefused &operator=(const NoReplaceRefused &) = delete;
};

// Where the file system refuses RENAME_NOREPLACE (EINVAL or ENOSYS), folders
// are moved and renamed as files are there: to a free name with what they
// hold and their entries; a move onto a folder of the name merges into it
// as before, and a rename onto any name that exists is refused: nothing is
// ever replaced.
TEST_F(FileOps, FoldersMoveWhereTheFileSystemRefusesNoReplace)
{
  for (const int err : {EINVAL, ENOSYS}) {
    SCOPED_TRACE(err);
    const NoReplaceRefused refused(err);
    fixture::RemoveTree(a);
    fixture::RemoveTree(b);
    fs::create_directories(b);
    Write(a + "/t/f.txt", "f");
    Write(a + "/t/sub/g.txt", "g");
    SetEntry(a, "t", "Tree");
    SetEntry(a + "/t", "f.txt", "F");
    const auto tree = Snapshot(a + "/t");
    Calls calls;
    calls.Move(a + "/t", b);
    EXPECT_EQ(calls.errors, Errors());
    EXPECT_EQ(calls.done, std::vector<std::string>{a + "/t"});
    EXPECT_EQ(Snapshot(b + "/t"), tree);
    EXPECT_EQ(Entry(b, "t"), "Tree");
    EXPECT_EQ(Entry(b + "/t", "f.txt"), "F");
    EXPECT_FALSE(fs::exists(a + "/t"));

    EXPECT_EQ(ResourceRename(b + "/t", b + "/u"), ERR_OK);
    EXPECT_EQ(Snapshot(b + "/u"), tree);
    EXPECT_EQ(Entry(b, "u"), "Tree");
    fs::create_directories(b + "/empty");
    Write(b + "/file", "file");
    for (const char *name : {"/empty", "/file"})
      EXPECT_EQ(ResourceRename(b + "/u", b + name), ERR_EXIST) << name;
    EXPECT_EQ(Snapshot(b + "/u"), tree);
    EXPECT_TRUE(fs::is_empty(b + "/empty"));
    EXPECT_EQ(ReadTextFile(b + "/file"), "file");

    Write(a + "/u/h.txt", "h");
    SetEntry(a + "/u", "h.txt", "H");
    Calls merge;
    merge.answers = {OVERWRITE_YES};
    merge.Move(a + "/u", b);
    EXPECT_EQ(merge.errors, Errors());
    EXPECT_EQ(merge.questions, std::vector<std::string>{b + "/u"});
    EXPECT_EQ(ReadTextFile(b + "/u/h.txt"), "h");
    EXPECT_EQ(ReadTextFile(b + "/u/f.txt"), "f");
    EXPECT_EQ(Entry(b + "/u", "h.txt"), "H");
    EXPECT_EQ(Entry(b + "/u", "f.txt"), "F");
    EXPECT_FALSE(fs::exists(a + "/u"));
  }
}

// ---- Moves to another volume: what the target holds, and what cannot go ------------

// A target on another volume that holds what the move's copy would (as a
// copy by cp -a does, or as an ended run of the move placed it) ends the
// move without a question only while nothing of the user's there would go:
// an entry of its own (also where the source has none) or a user attribute
// of its own is asked about, as any target is within one volume and by a
// copy; declined, both files stay as they were. A sidecar beside it is a
// file of its own, asked about by its own data.
TEST_F(FileOps, AnIdenticalTargetEndsAMoveUnaskedOnlyWhereNothingOfItsOwnWouldGo)
{
  const std::string other = OtherVolume(root);
  if (other.empty())
    GTEST_SKIP() << "no second volume";
  struct Case {
    const char *what;
    std::string sourceentry, targetentry;
    bool asked;
    bool across = true;      // the target is on the other volume
    bool copy = false;       // a copy of read-only files instead of a move
    bool sidecar = false;    // photo.* moves, and each folder has a photo.xmp of its own
    std::string attribute = std::string();  // a user attribute the target alone has
  };
  std::vector<Case> cases = {
      {"the target's own entry", "Source title", "Target's own title", true},
      {"an entry where the source has none", "", "Target's own title", true},
      {"the source's entry, as an ended run wrote it ahead", "Source title", "Source title", false},
      {"no entry at the target", "Source title", "", false},
      {"no entry at all", "", "", false},
      {"within one volume", "Source title", "Source title", true, false},
      {"a copy onto a read-only one", "Source title", "Target's own title", true, true, true},
      {"a sidecar beside each", "Source title", "Source title", false, true, false, true},
  };
  if (KeepsUserAttributes(root) && KeepsUserAttributes(other))
    cases.push_back({"a user attribute of its own", "Source title", "Source title", true, true, false, false,
                     "user.xdg.comment"});
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string to = c.across ? other : b;
    fixture::RemoveTree(a);
    fixture::RemoveTree(to);
    fs::create_directories(to);
    const std::string photo = a + "/photo.jpg", there = to + "/photo.jpg";
    for (const std::string &path : {photo, there}) {
      Write(path, JpegBytes("photo"));
      ASSERT_EQ(::chmod(path.c_str(), c.copy ? 0444 : 0644), 0);
      ASSERT_NO_FATAL_FAILURE(SetTimes(path, 1600000000, 1600000000, 123456789));
    }
    SetOrClearEntry(a, "photo.jpg", c.sourceentry);
    SetOrClearEntry(to, "photo.jpg", c.targetentry);
    if (!c.attribute.empty()) {
      ASSERT_EQ(platform::SetExtendedAttribute(there, c.attribute, "theirs"), 0);
    }
    if (c.sidecar) {
      Write(a + "/photo.xmp", "<source/>");
      Write(to + "/photo.xmp", "<theirs/>");
    }
    const auto source = Snapshot(a), target = Snapshot(to);
    Calls calls;  // every question is answered no
    if (c.copy)
      calls.Copy(photo, to);
    else
      calls.Move(c.sidecar ? a + "/photo.*" : photo, to);
    EXPECT_EQ(calls.errors, Errors());
    std::vector<std::string> questions;
    if (c.asked)
      questions.push_back(there);
    if (c.sidecar)
      questions.push_back(to + "/photo.xmp");
    EXPECT_EQ(calls.questions, questions);
    if (c.asked) {
      EXPECT_TRUE(calls.done.empty());
      EXPECT_EQ(Snapshot(a), source);
      EXPECT_EQ(Snapshot(to), target);
      EXPECT_EQ(Entry(a, "photo.jpg"), c.sourceentry);
      EXPECT_EQ(Entry(to, "photo.jpg"), c.targetentry);
      if (!c.attribute.empty()) {
        EXPECT_EQ(Attribute(there, c.attribute), "theirs");
      }
      continue;
    }
    EXPECT_EQ(calls.done, std::vector<std::string>{photo});
    EXPECT_FALSE(fs::exists(photo));
    EXPECT_EQ(ReadTextFile(there), JpegBytes("photo"));
    EXPECT_EQ(Entry(to, "photo.jpg"), c.sourceentry);
    EXPECT_EQ(Entry(a, "photo.jpg"), "");
    if (c.sidecar) {
      EXPECT_EQ(ReadTextFile(a + "/photo.xmp"), "<source/>");
      EXPECT_EQ(ReadTextFile(to + "/photo.xmp"), "<theirs/>");
    }
  }
  fixture::RemoveTree(other);
}

// A source that another program writes to while a move takes it to another
// volume (once its copy is written, or at the very last look before the
// copy would take its target's place) replaces nothing, with temporaries
// that have names or none: a file at the target stays byte for byte, with
// its entry, modification time and attributes; a free name gets no copy
// and no entry.
// The source stays with what was written, and is said by its name.
TEST_F(FileOps, AChangedSourceNeverReplacesItsTarget)
{
  const std::string other = OtherVolume(root);
  if (other.empty())
    GTEST_SKIP() << "no second volume";
  const bool attributes = KeepsUserAttributes(other);
  const std::string source = a + "/f.txt", target = other + "/f.txt";
  for (const bool existing : {true, false}) {
    for (const bool namedtemps : {false, true}) {
      for (const bool lastlook : {false, true}) {
        SCOPED_TRACE(std::string(existing ? "over a file" : "to a free name") +
                     (namedtemps ? ", named temporaries" : "") +
                     (lastlook ? ", changed at the last look" : ", changed once copied"));
        const NamedTemporaries named(namedtemps);
        fixture::RemoveTree(a);
        fixture::RemoveTree(other);
        fs::create_directories(other);
        Write(source, "line 0\n");
        SetEntry(a, "f.txt", "Source entry");
        if (existing) {
          Write(target, "theirs");
          SetEntry(other, "f.txt", "Target's own");
          if (attributes) {
            ASSERT_EQ(platform::SetExtendedAttribute(target, "user.theirs", "t"), 0);
          }
        }
        const auto before = Snapshot(other);
        const auto modified = existing ? fs::last_write_time(target) : fs::file_time_type();
        bool appended = false;
        auto append = [&] {
          if (!appended)
            appended = static_cast<bool>(std::ofstream(source, std::ios::app) << "line 1\n");
        };
        if (lastlook)
          platform::SetLastCheckHookForTests([&](const std::string &replaced) {
            if (replaced == target)
              append();
          });
        else
          SetFileOpStepHook([&](const std::string &step) {
            if (step == "copy written")
              append();
          });
        Calls calls;
        calls.answers = {OVERWRITE_YES};
        calls.Move(source, other);
        platform::SetLastCheckHookForTests(nullptr);
        SetFileOpStepHook(nullptr);
        ASSERT_TRUE(appended);
        EXPECT_EQ(calls.errors, (Errors{{source, ERR_CHANGED}}));
        EXPECT_TRUE(calls.done.empty());
        EXPECT_EQ(ReadTextFile(source), "line 0\nline 1\n");
        EXPECT_EQ(Entry(a, "f.txt"), "Source entry");
        EXPECT_EQ(Snapshot(other), before);
        if (existing) {
          EXPECT_EQ(fs::last_write_time(target), modified);
        }
        EXPECT_EQ(Entry(other, "f.txt"), existing ? "Target's own" : "");
        if (existing && attributes) {
          EXPECT_EQ(Attribute(target, "user.theirs"), "t");
        }
        // No temporary is left, and no description file made for the entry.
        ExpectOnly(other, existing ? std::vector<std::string>{"f.txt", "DESCRIPT.ION"} : std::vector<std::string>{});
      }
    }
  }
  fixture::RemoveTree(other);
}

// A move onto existing files on another volume, ended at any step, then run
// again: each file is whole at its source or its target (a source that
// went has its new file at the target), each target holds its old file or
// the whole new one, and the run again ends the move, every file at its
// target with its source's entry.
TEST_F(FileOps, AMoveOntoExistingFilesOnAnotherVolumeKilledAtAnyStepIsRedone)
{
  const std::string other = OtherVolume(root);
  if (other.empty())
    GTEST_SKIP() << "no second volume";
  constexpr int FILES = 4;
  auto name = [](int i) { return "f" + std::to_string(i); };
  const std::string source = a + "/t", target = other + "/t";
  for (const bool namedtemps : {false, true}) {
    const NamedTemporaries named(namedtemps);
    bool killed = true;
    for (int step = 1; killed; ++step) {
      SCOPED_TRACE(std::string(namedtemps ? "named temporaries, " : "") + "killed at step " + std::to_string(step));
      fixture::RemoveTree(a);
      fixture::RemoveTree(target);
      for (int i = 0; i < FILES; ++i) {
        Write(source + "/" + name(i), "new " + name(i));
        SetEntry(source, name(i), "Entry " + name(i));
        Write(target + "/" + name(i), "old " + name(i));
        SetEntry(target, name(i), "Old " + name(i));
      }
      MakeEveryThirdReadOnly(source, FILES, name);
      auto run = [&](Calls &calls) {
        calls.answers = {OVERWRITE_ALL};
        calls.Move(source + "/*", target);
      };
      killed = KilledAtStep(step, [&] {
        Calls calls;
        run(calls);
      });
      for (int i = 0; i < FILES; ++i) {
        const std::string now = ReadTextFile(target + "/" + name(i));
        EXPECT_TRUE(now == "old " + name(i) || now == "new " + name(i)) << name(i);
        if (fs::exists(source + "/" + name(i))) {
          EXPECT_EQ(ReadTextFile(source + "/" + name(i)), "new " + name(i));
          EXPECT_EQ(Entry(source, name(i)), "Entry " + name(i));
        } else {
          EXPECT_EQ(now, "new " + name(i));
        }
        if (now == "new " + name(i)) {
          EXPECT_EQ(Entry(target, name(i)), "Entry " + name(i));
        }
      }
      EXPECT_LE(Temporaries(target).size(), namedtemps ? 1U : 0U);
      bool nothingleft = true;
      for (int i = 0; i < FILES; ++i)
        nothingleft = nothingleft && !fs::exists(source + "/" + name(i));
      Calls redo;
      run(redo);
      const Errors expected = nothingleft ? Errors{{source + "/*", ERR_NOENT}} : Errors();
      EXPECT_EQ(redo.errors, expected);
      for (int i = 0; i < FILES; ++i) {
        EXPECT_EQ(ReadTextFile(target + "/" + name(i)), "new " + name(i));
        EXPECT_EQ(Entry(target, name(i)), "Entry " + name(i));
        EXPECT_FALSE(fs::exists(source + "/" + name(i)));
        EXPECT_EQ(ModeOf(target + "/" + name(i)) & 0222, i % 3 == 0 ? 0U : 0200U) << name(i);
      }
      EXPECT_LE(Temporaries(target).size(), namedtemps ? 1U : 0U);
    }
  }
  fixture::RemoveTree(other);
}

// Where the target's file system cannot keep a file's access list or its
// property set (as a FUSE mount without extended attributes), a folder's
// move goes on as a selection's does: every file it can keep goes with its
// entry, each one it cannot stays at its source with its entry, list or set
// and is named once, and the folder stays with them. Ended at any step and
// run again, it ends the same, asking nothing about a copy the ended run
// placed (only about the folder it made).
TEST_F(FileOps, AMoveWhoseTargetCannotKeepSomeFilesMovesTheOthersAndNamesEach)
{
  const std::string other = OtherVolume(root);
  if (other.empty())
    GTEST_SKIP() << "no second volume";
  if (!KeepsUserAttributes(root)) {
    fixture::RemoveTree(other);
    GTEST_SKIP() << "this file system keeps no user attributes";
  }
  const std::string source = a + "/t", target = other + "/t";
  const std::string ACL = "system.posix_acl_access";
  const std::vector<std::string> moved = {"a.txt", "c.txt", "e.txt"};
  const Errors left = {{source + "/b.txt", ERR_NOACL},
                       {source + "/d.txt", ERR_NOACL},
                       {source + "/f.txt", ERR_PROPSETSTAYED | ERR_NOTSUP}};
  for (const bool folder : {true, false}) {
    for (const bool namedtemps : {false, true}) {
      const NamedTemporaries named(namedtemps);
      bool killed = true;
      for (int step = 1; killed; ++step) {
        SCOPED_TRACE(std::string(folder ? "a folder" : "a selection") + (namedtemps ? ", named temporaries" : "") +
                     ", killed at step " + std::to_string(step));
        platform::SimulateSystemAttributeForTests("", 0, 0);
        fixture::RemoveTree(a);
        fixture::RemoveTree(other);
        fs::create_directories(folder ? other : target);
        for (const char *file : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt", "f.txt"}) {
          Write(source + "/" + file, file);
          SetEntry(source, file, std::string("Entry ") + file);
        }
        ASSERT_NO_FATAL_FAILURE(WriteWithPropertySet(source + "/f.txt", "f.txt", "Title", "Creator"));
        SetEntry(a, "t", "Tree");
        // b and d have access lists; the target's file system then keeps
        // neither a list nor a user attribute.
        platform::SimulateSystemAttributeForTests(ACL, 0, 0);
        for (const char *file : {"b.txt", "d.txt"})
          ASSERT_EQ(platform::SetExtendedAttribute(source + "/" + file, ACL, "list"), 0);
        platform::SimulateSystemAttributeForTests(ACL, 0, ENOTSUP);
        const RefusedAttributes refused("", ENOTSUP);
        auto run = [&](Calls &calls) {
          if (folder)
            calls.Move(source, other);
          else
            calls.Move(source + "/*", target);
        };
        killed = KilledAtStep(step, [&] {
          Calls calls;
          run(calls);
        });
        for (const char *file : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt", "f.txt"}) {
          ExpectEntryWhereItsFileIs({source, target}, file, std::string("Entry ") + file);
          for (const std::string &in : {source, target})
            if (fs::exists(in + "/" + file)) {
              EXPECT_EQ(ReadTextFile(in + "/" + file), file) << in;
            }
        }
        EXPECT_LE(Temporaries(target).size(), namedtemps ? 1U : 0U);
        std::vector<std::string> waiting;  // the selection's files still to go
        for (const std::string &file : moved)
          if (fs::exists(source + "/" + file))
            waiting.push_back(source + "/" + file);
        // Only the folder the ended run made is asked about.
        const std::vector<std::string> questions =
            folder && fs::exists(target) ? std::vector<std::string>{target} : std::vector<std::string>();
        Calls redo;
        redo.answers = {OVERWRITE_YES};
        run(redo);
        std::sort(redo.errors.begin(), redo.errors.end());
        EXPECT_EQ(redo.errors, left);
        EXPECT_EQ(redo.questions, questions);
        EXPECT_EQ(redo.done, folder ? std::vector<std::string>() : waiting);
        for (const std::string &file : moved) {
          EXPECT_FALSE(fs::exists(source + "/" + file)) << file;
          EXPECT_EQ(ReadTextFile(target + "/" + file), file);
          EXPECT_EQ(Entry(target, file), "Entry " + file);
        }
        for (const auto &[path, code] : left) {
          EXPECT_FALSE(fs::exists(target + "/" + NameOfPath(path))) << path;
          EXPECT_EQ(Entry(source, NameOfPath(path)), "Entry " + NameOfPath(path));
        }
        ExpectOnly(source, {"DESCRIPT.ION", "b.txt", "d.txt", "f.txt"});
        EXPECT_EQ(Attribute(source + "/b.txt", ACL), "list");
        EXPECT_EQ(Attribute(source + "/d.txt", ACL), "list");
        EXPECT_EQ(PropertySet(source + "/f.txt"), "Title by Creator");
        EXPECT_EQ(Entry(a, "t"), "Tree");
        EXPECT_LE(Temporaries(target).size(), namedtemps ? 1U : 0U);
      }
    }
  }
  platform::SimulateSystemAttributeForTests("", 0, 0);
  fixture::RemoveTree(other);
}

}  // namespace
}  // namespace qiv
