// Every store a save rewrites (the JPEG and MP3 files, the XMP sidecar, the
// PAD file, the description file, the INI settings) through one table: who
// may open the file after a save, and while it runs, and a user attribute
// another program sets or removes while the save runs; and who may open a
// file a copy or move makes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "filelib/metadata/pad.h"
#include "filelib/metadata/qiv.h"
#include "filelib/metadata/storeio.h"
#include "filelib/metadata/xmp.h"
#include "platform/folderlock.h"
#include "platform/fs.h"
#include "platform/replace.h"
#include "platform/xattr.h"
#include "qiv/common/fileops.h"
#include "qiv/common/inifile.h"
#include "qiv/common/save.h"
#include "testsupport/audiofixtures.h"
#include "testsupport/exiftool.h"
#include "testsupport/helperprocess.h"
#include "testsupport/imgfixtures.h"

namespace qiv {
namespace {

const char *const JPEG_FFID = "000001305-31-000JPEG";
const char *const MP3_FFID = "000000001-22-0011172";

// What a save answered: whether it stored, and why not, as its caller learns
// it (the text for the user where the store gives one).
struct Saved {
  bool ok = false;
  std::string why;
};

// A save of an embedded title by the editor's write-back.
Saved SaveEmbedded(const std::string &path, const char *ffid, const std::string &title)
{
  tmetadata md;
  md.data[FILE_METADATA_TITLE_INDEX] = title;
  const int status = save_info(path, ffid, md, tupdateterms{}.set(term_title), false);
  return {status == FILE_STATUS_OK, status == FILE_STATUS_OK ? "" : "status " + std::to_string(status)};
}

// A window's save of a store kept beside the file.
using TLangSetter = int (*)(tdhandle, const std::optional<std::string> &, const std::optional<std::string> &);
Saved SaveBeside(const std::string &path, xxx_open open, TLangSetter settitle,
                 int (*close)(tdhandle, int &, std::string_view &), const std::string &title)
{
  tdhandle fdh = open(path, FILE_OPEN_FLAGS_WRITE);
  if (fdh == nullptr || settitle(fdh, std::nullopt, title) != FILE_STATUS_OK)
    return {false, "not opened"};
  std::string_view why = "(not told)";
  const bool ok = CloseForItem(fdh, TItemCheck::MustExist, close, why) == FILE_STATUS_OK;
  return {ok, std::string(why)};
}

Saved SaveDescription(const std::string &dir, const std::string &title)
{
  TExtDescription desc(dir, false, false);
  desc.Describe(std::string("photo.jpg"), title);
  desc.status = 0;
  desc.Done();
  return {desc.status == 0, std::string(desc.WriteFailureText())};
}

Saved SaveSettings(const std::string &path, const std::string &title)
{
  TIniFile ini;
  platform::FileAsRead read;
  const TIniLoad load = LoadIniFile(path, ini, nullptr, &read);
  if (load != TIniLoad::loaded && load != TIniLoad::missing)
    return {false, "not loaded"};
  if (!ini.WriteString("Info", "name", title))
    return {false, "not set"};
  const int rc = SaveIniFile(path, ini, read);
  return {rc == 0, rc == 0 ? "" : "errno " + std::to_string(-rc)};
}

// A store: the file a save rewrites (in the folder, beside photo.jpg and
// song.mp3), whether a save makes it where there is none, its mode, how a
// save of a title goes, what its caller learns when another program
// changed the file meanwhile, and how another user's save of it goes: the
// test helper's name of the store, and the file it is given (in the
// folder).
struct Store {
  const char *name;
  const char *file;
  bool makesNew;
  mode_t mode;
  std::function<Saved(const std::string &dir, const std::string &title)> save;
  std::string changedMeanwhile;
  const char *helperStore;
  const char *helperItem;
};

const std::vector<Store> &Stores()
{
  static const std::vector<Store> stores = {
      {"JPEG", "photo.jpg", false, 0640,
       [](const std::string &d, const std::string &t) { return SaveEmbedded(d + "/photo.jpg", JPEG_FFID, t); },
       "status " + std::to_string(FILE_STATUS_UPDATE_DENIED), "jpeg", "photo.jpg"},
      {"MP3", "song.mp3", false, 0640,
       [](const std::string &d, const std::string &t) { return SaveEmbedded(d + "/song.mp3", MP3_FFID, t); },
       "status " + std::to_string(FILE_STATUS_UPDATE_DENIED), "mp3", "song.mp3"},
      {"sidecar", "photo.xmp", true, 0640,
       [](const std::string &d, const std::string &t) {
         return SaveBeside(d + "/photo.jpg", xmp_open, xmp_settitle, XmpCloseTelling, t);
       },
       std::string(CHANGED_MEANWHILE_TEXT), "xmp", "photo.jpg"},
      {"PAD file", "photo.jpg.xml", true, 0640,
       [](const std::string &d, const std::string &t) {
         return SaveBeside(d + "/photo.jpg", pad_open, pad_settitle, PadCloseTelling, t);
       },
       std::string(CHANGED_MEANWHILE_TEXT), "pad", "photo.jpg"},
      {"description file", "DESCRIPT.ION", true, 0664, SaveDescription, std::string(CHANGED_MEANWHILE_TEXT), "qiv",
       "photo.jpg"},
      {"settings", "qivscope.ini", true, 0600,
       [](const std::string &d, const std::string &t) { return SaveSettings(d + "/qivscope.ini", t); },
       "errno " + std::to_string(ESTALE), "settings", "qivscope.ini"},
  };
  return stores;
}

// A folder holding the files the stores describe.
class StoreFolder : public audiofixtures::TempFolder {
public:
  StoreFolder()
  {
    using namespace imgfixtures;
    Write("photo.jpg", imagefixtures::JpegFile(Photo({{JPEG_ID_APP0, Jfif(1, 1, 0, 1, 1)}, {JPEG_ID_COM, "old"}})));
    using namespace audiofixtures;
    Write("song.mp3", ID3Tag(3, ID3Text(3, "TIT2", "Old title")) + CbrRun(40));
  }
};

// The access list of path as getfacl shows it (numeric ids, no header).
std::string Facl(const std::string &path)
{
  std::string out;
  EXPECT_TRUE(fixture::Utf8ToolOutput("getfacl", {"-c", "-n", path}, out)) << "getfacl failed on " << path;
  return out;
}

void SetFacl(const std::vector<std::string> &args)
{
  ASSERT_TRUE(fixture::RunTool("setfacl", args)) << "setfacl failed: no access lists on the scratch folder?";
}

// Sets a test's look at every save's last moment, and ends it however the
// test leaves its scope.
class LastMoment {
public:
  explicit LastMoment(std::function<void(const std::string &)> hook)
  {
    platform::SetLastCheckHookForTests(std::move(hook));
  }
  ~LastMoment() { platform::SetLastCheckHookForTests(nullptr); }
  LastMoment(const LastMoment &) = delete;
  LastMoment &operator=(const LastMoment &) = delete;
};

// Another user, uid and gid 65534: the test helper, which gave up root at
// once and then tries, for each path it is given, to open it for reading
// and for writing. Meant for root, which may become that user.
class OtherUser {
public:
  OtherUser()
  {
    // Close-on-exec: no other program started meanwhile keeps an end open.
    int ask[2], answer[2];
    if (::pipe2(ask, O_CLOEXEC) != 0)
      return;
    if (::pipe2(answer, O_CLOEXEC) != 0) {
      ::close(ask[0]);
      ::close(ask[1]);
      return;
    }
    pid_ = fixture::SpawnHelper({"open-as-nobody"}, ask[0], answer[1]);
    ::close(ask[0]);
    ::close(answer[1]);
    ask_ = ask[1];
    answer_ = answer[0];
  }
  ~OtherUser()
  {
    ::close(ask_);
    ::close(answer_);
    int status = 0;
    if (pid_ > 0)
      ::waitpid(pid_, &status, 0);
  }
  OtherUser(const OtherUser &) = delete;
  OtherUser &operator=(const OtherUser &) = delete;

  // What it may do with path: 1 when it opens it for reading, 2 for
  // writing (3 both); -1 when it could not become that user.
  int MayOpen(const std::string &path) const
  {
    const std::string line = path + '\n';
    char may = 0;
    if (pid_ <= 0 || ::write(ask_, line.data(), line.size()) != static_cast<ssize_t>(line.size()) ||
        ::read(answer_, &may, 1) != 1)
      return -1;
    return may;
  }

private:
  pid_t pid_ = -1;
  int ask_ = -1, answer_ = -1;
};

// Another user trying to open every temporary file of ours in folders at
// every step of its making (each change of its access, the copy's data
// written, the last check), in each of them that exists then, as long as
// it lives: granted gathers what it
// could do with any of them (as OtherUser::MayOpen), looks counts the
// temporaries it tried. Temporaries are made with names meanwhile, as on a
// file system without nameless ones, where another user could reach them.
class OtherUserAtEveryStep {
public:
  // paths: ones tried besides the temporaries, whenever they exist (a
  // folder being made).
  OtherUserAtEveryStep(const OtherUser &user, std::vector<std::string> folders,
                       std::vector<std::string> paths = {})
      : user_(user), folders_(std::move(folders)), paths_(std::move(paths))
  {
    platform::UseNamedTempFilesForTests(true);
    platform::SetAccessStepHookForTests([this](const std::string &) { Try(); });
    platform::SetLastCheckHookForTests([this](const std::string &) { Try(); });
    SetFileOpStepHook([this](const std::string &) { Try(); });
  }
  ~OtherUserAtEveryStep()
  {
    SetFileOpStepHook(nullptr);
    platform::SetLastCheckHookForTests(nullptr);
    platform::SetAccessStepHookForTests(nullptr);
    platform::UseNamedTempFilesForTests(false);
  }
  OtherUserAtEveryStep(const OtherUserAtEveryStep &) = delete;
  OtherUserAtEveryStep &operator=(const OtherUserAtEveryStep &) = delete;

  int granted = 0;
  int looks = 0;

private:
  void Try()
  {
    for (const std::string &folder : folders_)
      for (const std::string &name : ::access(folder.c_str(), F_OK) == 0 ? fixture::FolderNames(folder)
                                                                         : std::vector<std::string>{})
        if (platform::IsTempFileName(name)) {
          ++looks;
          granted |= user_.MayOpen(folder + "/" + name);
        }
    for (const std::string &path : paths_)
      if (::access(path.c_str(), F_OK) == 0) {
        ++looks;
        granted |= user_.MayOpen(path);
      }
  }

  const OtherUser &user_;
  std::vector<std::string> folders_;
  std::vector<std::string> paths_;
};

// The access lists of the tables below: a file's own (an entry for
// setfacl -m, or none), with the mode it has, and a folder's default one
// naming 65534, the user who tries to open the temporaries.
struct FileList {
  const char *what;
  mode_t mode;
  const char *entry;
};
const FileList FILE_LISTS[] = {
    {"no list", 0640, nullptr},
    {"a list naming another user", 0640, "u:65533:r--"},
    {"a list shutting 65534 out", 0644, "u:65534:---"},
};
const char *const FOLDER_DEFAULT = "u:65534:rw-";

// Whether this process may act as another user (root may).
bool MayBecomeAnotherUser()
{
  return ::geteuid() == 0;
}

// Makes folder reachable by every user (a scratch folder is its maker's
// alone), so that only a file's own access keeps another user out.
void OpenToAll(const std::string &folder)
{
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
}

// Nobody whom a store's file would refuse opens its save's temporary at any
// step, whatever the file's list and its folder's default one (which the
// temporary takes when it is made): the temporary is its writer's alone until
// it has the file's list, or lost the folder's, and only then gets the
// file's mode. Afterwards the file has its list, mode, owner and group as
// before. (Another user needs root to be played; as a normal user it is
// skipped. The lists themselves are checked for every user above.)
TEST(StoreAccess, NobodyTheFileRefusesOpensASavesTemporary)
{
  if (!MayBecomeAnotherUser())
    GTEST_SKIP() << "playing another user needs root";
  const OtherUser nobody;
  for (const Store &store : Stores()) {
    for (const FileList &list : FILE_LISTS) {
      for (const bool folderDefault : {false, true}) {
        SCOPED_TRACE(std::string(store.name) + ", " + list.what +
                     (folderDefault ? ", a folder's default list naming 65534" : ""));
        StoreFolder folder;
        OpenToAll(folder.dir);
        const std::string file = folder.dir + "/" + store.file;
        const Saved first = store.save(folder.dir, "First");
        ASSERT_TRUE(first.ok) << first.why;
        ASSERT_EQ(::chmod(file.c_str(), list.mode), 0);
        if (list.entry)
          SetFacl({"-m", list.entry, file});
        if (folderDefault) {
          SetFacl({"-d", "-m", FOLDER_DEFAULT, folder.dir});
          // The folder's list does let 65534 into a new file of that mode.
          const std::string plain = folder.Write("plain", "x");
          ASSERT_EQ(::chmod(plain.c_str(), list.mode), 0);
          ASSERT_EQ(nobody.MayOpen(plain), 1);
          ASSERT_EQ(::unlink(plain.c_str()), 0);
        }
        const std::string before = Facl(file);
        struct stat was;
        ASSERT_EQ(::stat(file.c_str(), &was), 0);
        const int may = nobody.MayOpen(file);
        ASSERT_GE(may, 0);
        const int refused = 3 & ~may;

        Saved second;
        int granted = 0, looks = 0;
        {
          OtherUserAtEveryStep other(nobody, {folder.dir});
          second = store.save(folder.dir, "Second");
          granted = other.granted;
          looks = other.looks;
        }
        ASSERT_TRUE(second.ok) << second.why;
        EXPECT_GT(looks, 0);
        EXPECT_EQ(granted & refused, 0) << "65534 opened a temporary (1 read, 2 write): " << granted;
        EXPECT_EQ(3 & ~nobody.MayOpen(file), refused);
        EXPECT_EQ(Facl(file), before);
        struct stat is;
        ASSERT_EQ(::stat(file.c_str(), &is), 0);
        EXPECT_EQ(is.st_mode & 07777, was.st_mode & 07777);
        EXPECT_EQ(is.st_uid, was.st_uid);
        EXPECT_EQ(is.st_gid, was.st_gid);
      }
    }
  }
}

// A save of each store leaves who may open its file as it was, whatever
// list the folder gives new files: no list before, none after; a list
// naming another user before, the same list after; mode, owner and group as
// before. (A folder's default list naming another user, which the new file
// of every save takes when it is made, must not let that user in.)
TEST(StoreAccess, ASaveLeavesWhoMayOpenTheFileAsItWas)
{
  for (const Store &store : Stores()) {
    for (const bool fileList : {false, true}) {
      for (const bool folderDefault : {false, true}) {
        SCOPED_TRACE(std::string(store.name) + (fileList ? ", a list naming another user" : ", no list") +
                     (folderDefault ? ", a folder's default list naming another user" : ""));
        StoreFolder folder;
        const std::string file = folder.dir + "/" + store.file;
        const Saved first = store.save(folder.dir, "First");
        ASSERT_TRUE(first.ok) << first.why;
        ASSERT_EQ(::chmod(file.c_str(), store.mode), 0);
        if (fileList)
          SetFacl({"-m", "u:65533:r--", file});
        if (folderDefault)
          SetFacl({"-d", "-m", "u:65533:rwx", folder.dir});
        const std::string list = Facl(file), bytes = audiofixtures::TempFolder::Read(file);
        EXPECT_EQ(list.find("user:65533:") != std::string::npos, fileList) << list;
        struct stat before;
        ASSERT_EQ(::stat(file.c_str(), &before), 0);

        const Saved second = store.save(folder.dir, "Second");
        ASSERT_TRUE(second.ok) << second.why;
        EXPECT_NE(audiofixtures::TempFolder::Read(file), bytes);  // it was rewritten
        EXPECT_EQ(Facl(file), list);
        struct stat after;
        ASSERT_EQ(::stat(file.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
      }
    }
  }
}

// A store's first save makes a new file, which takes its folder's default
// list as any new file does.
TEST(StoreAccess, AStoresNewFileTakesItsFoldersDefaultList)
{
  for (const Store &store : Stores()) {
    if (!store.makesNew)
      continue;
    SCOPED_TRACE(store.name);
    StoreFolder folder;
    SetFacl({"-d", "-m", "u:65533:rwx", folder.dir});
    const Saved first = store.save(folder.dir, "First");
    ASSERT_TRUE(first.ok) << first.why;
    const std::string list = Facl(folder.dir + "/" + store.file);
    EXPECT_NE(list.find("user:65533:rwx"), std::string::npos) << list;
  }
}

// Another program sets a user attribute of the store's file (a file
// manager's tag or rating), or removes one, once the save has carried the
// file's attributes to its new file, flushed it and given it a name, just
// before the new file takes its place: the save fails, telling its caller that another program
// changed the file, and the file keeps its bytes, with the attributes as
// that program left them; no temporary file stays. Left alone, a save
// carries the file's attributes.
TEST(StoreAccess, AUserAttributeChangedDuringASaveIsNotLost)
{
  struct Case {
    const char *what;
    std::function<void(const std::string &)> other;
    std::string tag, rating;  // what the file then has ("" for none)
  };
  const Case cases[] = {
      {"set", [](const std::string &f) { ASSERT_EQ(platform::SetExtendedAttribute(f, "user.rating", "5"), 0); }, "mine",
       "5"},
      {"removed", [](const std::string &f) { ASSERT_EQ(::removexattr(f.c_str(), "user.tag"), 0); }, "", ""},
      {"left alone", nullptr, "mine", ""},
  };
  for (const Store &store : Stores()) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(store.name) + ", an attribute " + c.what);
      StoreFolder folder;
      const std::string file = folder.dir + "/" + store.file;
      const Saved first = store.save(folder.dir, "First");
      ASSERT_TRUE(first.ok) << first.why;
      if (platform::SetExtendedAttribute(file, "user.tag", "mine") == -ENOTSUP)
        GTEST_SKIP() << "the scratch folder's file system keeps no user attributes";
      const std::string bytes = audiofixtures::TempFolder::Read(file);
      const std::vector<std::string> names = folder.Names();
      int met = 0;
      Saved second;
      {
        const LastMoment moment([&](const std::string &target) {
          if (c.other && target.substr(target.rfind('/') + 1) == store.file) {
            ++met;
            // Only the rename is left: the new file already has its name.
            const std::vector<std::string> now = folder.Names();
            EXPECT_TRUE(std::any_of(now.begin(), now.end(), platform::IsTempFileName)) << "no named new file";
            c.other(target);
          }
        });
        second = store.save(folder.dir, "Second");
      }
      if (c.other) {
        EXPECT_EQ(met, 1);
        EXPECT_FALSE(second.ok);
        EXPECT_EQ(second.why, store.changedMeanwhile);
        EXPECT_EQ(audiofixtures::TempFolder::Read(file), bytes);
      } else {
        EXPECT_TRUE(second.ok) << second.why;
        EXPECT_NE(audiofixtures::TempFolder::Read(file), bytes);
      }
      EXPECT_EQ(folder.Names(), names);
      std::string got;
      EXPECT_EQ(platform::GetExtendedAttribute(file, "user.tag", got), c.tag.empty() ? -ENODATA : 0);
      EXPECT_EQ(got, c.tag);
      EXPECT_EQ(platform::GetExtendedAttribute(file, "user.rating", got), c.rating.empty() ? -ENODATA : 0);
      EXPECT_EQ(got, c.rating);
    }
  }
}

// A folder on the tmpfs of /dev/shm: another volume than the scratch
// folders on /tmp.
class ShmFolder {
public:
  ShmFolder()
  {
    char templ[] = "/dev/shm/qivaccessXXXXXX";
    const char *made = ::mkdtemp(templ);
    dir = made ? made : "";
  }
  ~ShmFolder()
  {
    if (!dir.empty())
      std::filesystem::remove_all(dir);
  }
  ShmFolder(const ShmFolder &) = delete;
  ShmFolder &operator=(const ShmFolder &) = delete;
  std::string dir;
};

void WriteFile(const std::string &path, const std::string &bytes)
{
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The callbacks of a copy or move: every error, overwrites allowed.
struct Answers {
  std::vector<std::pair<std::string, int>> errors;
  void Copy(const std::string &src, const std::string &dst)
  {
    ResourceCopy(src, dst, Overwrite(), Error(), Progress(), this, true);
  }
  void Move(const std::string &src, const std::string &dst)
  {
    ResourceMove(src, dst, Overwrite(), Error(), Progress(), this);
  }

private:
  static tfileopoverwritecallback Overwrite()
  {
    return [](const std::string &, bool, void *) { return OVERWRITE_YES; };
  }
  terrorcallback Error()
  {
    return [this](const std::string &name, int code, void *) {
      errors.emplace_back(name, code);
      return true;
    };
  }
  static tprogresscallback Progress()
  {
    return [](const std::string &, const std::string &, bool, void *) {};
  }
};

enum class Operation { Copy, CopyOver, Move };

const char *Named(Operation op)
{
  return op == Operation::Copy ? "a copy" : op == Operation::CopyOver ? "a copy over a file" : "a move";
}

// A copy or a move keeps who may open the file as cp -a and mv do: its own
// list, or none where it had none, whatever list the target folder gives
// new files, and its mode; in one volume and to another (a tmpfs beside the
// disk), to a free name and over a file (whose own list goes with its
// content). As root another user also tries to open the temporary at every
// step: never where the new file refuses it.
TEST(StoreAccess, ACopyOrMoveKeepsTheFilesAccess)
{
  std::optional<OtherUser> nobody;
  if (MayBecomeAnotherUser())
    nobody.emplace();
  for (const Operation op : {Operation::Copy, Operation::CopyOver, Operation::Move}) {
    for (const bool otherVolume : {false, true}) {
      for (const FileList &list : FILE_LISTS) {
        for (const bool folderDefault : {false, true}) {
          SCOPED_TRACE(std::string(Named(op)) + (otherVolume ? " to another volume, " : " in one volume, ") +
                       list.what + (folderDefault ? ", a target folder's default list naming 65534" : ""));
          audiofixtures::TempFolder disk;
          ShmFolder shm;
          ASSERT_FALSE(shm.dir.empty()) << "no scratch folder on /dev/shm";
          const std::string from = (otherVolume ? shm.dir : disk.dir) + "/from", to = disk.dir + "/to";
          ASSERT_EQ(::mkdir(from.c_str(), 0755), 0);
          ASSERT_EQ(::mkdir(to.c_str(), 0755), 0);
          OpenToAll(disk.dir);
          OpenToAll(shm.dir);
          const std::string source = from + "/f.txt", target = to + "/f.txt";
          WriteFile(source, "the data");
          ASSERT_EQ(::chmod(source.c_str(), list.mode), 0);
          if (list.entry)
            SetFacl({"-m", list.entry, source});
          if (op == Operation::CopyOver) {
            // The file replaced has a list of its own, which must not stay.
            WriteFile(target, "the old data");
            SetFacl({"-m", "u:65534:rw-", target});
          }
          if (folderDefault)
            SetFacl({"-d", "-m", FOLDER_DEFAULT, to});
          const std::string expected = Facl(source);
          struct stat was;
          ASSERT_EQ(::stat(source.c_str(), &was), 0);
          if (op != Operation::Move) {  // as cp -a gives it
            ASSERT_TRUE(fixture::RunTool("cp", {"-a", source, to + "/cp-a"}));
            EXPECT_EQ(Facl(to + "/cp-a"), expected);
            ASSERT_EQ(::unlink((to + "/cp-a").c_str()), 0);
          }

          Answers answers;
          int granted = 0, looks = 0;
          {
            std::optional<OtherUserAtEveryStep> other;
            if (nobody)
              other.emplace(*nobody, std::vector<std::string>{to});
            if (op == Operation::Move)
              answers.Move(source, to);
            else
              answers.Copy(source, to);
            if (other) {
              granted = other->granted;
              looks = other->looks;
            }
          }
          EXPECT_TRUE(answers.errors.empty()) << answers.errors.front().first << " " << answers.errors.front().second;
          EXPECT_EQ(::access(source.c_str(), F_OK) == 0, op != Operation::Move);
          ASSERT_EQ(audiofixtures::TempFolder::Read(target), "the data");
          EXPECT_EQ(Facl(target), expected);
          struct stat is;
          ASSERT_EQ(::stat(target.c_str(), &is), 0);
          EXPECT_EQ(is.st_mode & 07777, was.st_mode & 07777);
          EXPECT_EQ(fixture::FolderNames(to), std::vector<std::string>{"f.txt"});
          if (nobody) {
            const int may = nobody->MayOpen(target);
            ASSERT_GE(may, 0);
            EXPECT_EQ(granted & ~may, 0) << "65534 opened a temporary (1 read, 2 write): " << granted;
            if (op != Operation::Move || otherVolume) {
              EXPECT_GT(looks, 0);
            }
          }
        }
      }
    }
  }
}

// The lists of the folder table below: the folder's own access list (an
// entry for setfacl -m, or none) and its default list (or none).
struct FolderList {
  const char *what;
  const char *entry;
  const char *defaults;
};
const FolderList FOLDER_LISTS[] = {
    {"no list", nullptr, nullptr},
    {"a list naming another user", "u:65533:r-x", nullptr},
    {"a list shutting 65534 out", "u:65534:---", nullptr},
    {"no list but a default one", nullptr, "u:65533:rwx"},
    {"a list naming another user and a default one", "u:65533:r-x", "u:65534:r--"},
    {"a list shutting 65534 out and a default one", "u:65534:---", "u:65533:rw-"},
};

// A folder a copy or a move makes keeps its source folder's access list and
// default list, or none where it had none, whatever default list the target's
// parent gives new folders, as cp -a and mv keep them: in one volume and
// from and to another (a tmpfs beside the disk). The file inside keeps its
// own (none). As root another user also tries to open the folder at every
// step: never where the final folder refuses it.
TEST(StoreAccess, AFolderACopyOrMoveMakesKeepsItsLists)
{
  std::optional<OtherUser> nobody;
  if (MayBecomeAnotherUser())
    nobody.emplace();
  enum class Where { OneVolume, FromOther, ToOther };
  for (const bool move : {false, true}) {
    for (const Where where : {Where::OneVolume, Where::FromOther, Where::ToOther}) {
      for (const FolderList &list : FOLDER_LISTS) {
        for (const bool parentDefault : {false, true}) {
          SCOPED_TRACE(std::string(move ? "a move" : "a copy") +
                       (where == Where::OneVolume  ? " in one volume, "
                        : where == Where::FromOther ? " from another volume, "
                                                    : " to another volume, ") +
                       list.what + (parentDefault ? ", a target parent's default list naming 65534" : ""));
          audiofixtures::TempFolder disk;
          ShmFolder shm;
          ASSERT_FALSE(shm.dir.empty()) << "no scratch folder on /dev/shm";
          OpenToAll(disk.dir);
          OpenToAll(shm.dir);
          const std::string from = (where == Where::FromOther ? shm.dir : disk.dir) + "/from";
          const std::string to = (where == Where::ToOther ? shm.dir : disk.dir) + "/to";
          ASSERT_EQ(::mkdir(from.c_str(), 0755), 0);
          ASSERT_EQ(::mkdir(to.c_str(), 0755), 0);
          const std::string source = from + "/d", target = to + "/d";
          ASSERT_EQ(::mkdir(source.c_str(), 0750), 0);
          ASSERT_EQ(::chmod(source.c_str(), 0750), 0);
          WriteFile(source + "/f.txt", "the data");
          if (list.entry)
            SetFacl({"-m", list.entry, source});
          if (list.defaults)
            SetFacl({"-d", "-m", list.defaults, source});
          if (parentDefault)
            SetFacl({"-d", "-m", FOLDER_DEFAULT, to});
          const std::string expected = Facl(source), expectedFile = Facl(source + "/f.txt");
          if (!move) {  // as cp -a gives it
            ASSERT_TRUE(fixture::RunTool("cp", {"-a", source, to + "/cp-a"}));
            EXPECT_EQ(Facl(to + "/cp-a"), expected);
            std::filesystem::remove_all(to + "/cp-a");
          }

          Answers answers;
          int granted = 0;
          {
            std::optional<OtherUserAtEveryStep> other;
            if (nobody)
              other.emplace(*nobody, std::vector<std::string>{to}, std::vector<std::string>{target});
            if (move)
              answers.Move(source, to);
            else
              answers.Copy(source, to);
            if (other)
              granted = other->granted;
          }
          EXPECT_TRUE(answers.errors.empty()) << answers.errors.front().first << " " << answers.errors.front().second;
          EXPECT_EQ(::access(source.c_str(), F_OK) == 0, !move);
          EXPECT_EQ(Facl(target), expected);
          EXPECT_EQ(Facl(target + "/f.txt"), expectedFile);
          EXPECT_EQ(audiofixtures::TempFolder::Read(target + "/f.txt"), "the data");
          if (nobody) {
            const int may = nobody->MayOpen(target);
            ASSERT_GE(may, 0);
            EXPECT_EQ(granted & ~may, 0) << "65534 opened the folder (1 read, 2 write): " << granted;
          }
        }
      }
    }
  }
}

// What a getfacl listing grants each one it names ("user::", "user:65533:",
// "group::", "other::"...): its entry's permissions, with the mask applied
// to those it bounds.
std::map<std::string, std::string> Grants(const std::string &facl)
{
  std::map<std::string, std::string> grants;
  std::optional<std::string> mask;
  std::istringstream lines(facl);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (line.empty() || line[0] == '#' || second == std::string::npos)
      continue;
    const std::string who = line.substr(0, second + 1), perms = line.substr(second + 1, 3);
    if (who == "mask::")
      mask = perms;
    else
      grants[who] = perms;
  }
  for (auto &[who, perms] : grants)
    if (mask && who != "user::" && who != "other::")
      for (std::size_t i = 0; i < perms.size(); ++i)
        if ((*mask)[i] == '-')
          perms[i] = '-';
  return grants;
}

// What the listing wider grants that the listing narrower does not, to
// anyone either names (one a listing does not name gets its others'
// permissions), said as "who perms > perms"; empty when nothing.
std::string WiderThan(const std::string &wider, const std::string &narrower)
{
  const std::map<std::string, std::string> w = Grants(wider), n = Grants(narrower);
  auto of = [](const std::map<std::string, std::string> &grants, const std::string &who) {
    const auto found = grants.find(who);
    return found != grants.end() ? found->second : grants.count("other::") ? grants.at("other::") : "---";
  };
  std::string said;
  std::map<std::string, std::string> everyone = w;
  everyone.insert(n.begin(), n.end());
  for (const auto &[who, unused] : everyone) {
    const std::string a = of(w, who), b = of(n, who);
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
      if (a[i] != '-' && b[i] == '-') {
        said += who + " " + a + " > " + b + "; ";
        break;
      }
  }
  return said;
}

mode_t PermissionsOf(const std::string &path)
{
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 07777;
}

// The permissions a new file asking for 0666 gets in folder (its default
// list, or the umask, takes some away).
mode_t NewFileMode(const std::string &folder)
{
  const std::string path = folder + "/new";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  EXPECT_GE(fd, 0) << path;
  ::close(fd);
  const mode_t mode = PermissionsOf(path);
  ::unlink(path.c_str());
  return mode;
}

void Describe(const std::string &folder, const std::string &name, const std::string &text)
{
  TExtDescription description(folder, false, false);
  description.Describe(name, text);
  description.Done();
  ASSERT_EQ(description.status, 0) << folder;
}

std::string DescriptionOf(const std::string &folder, const std::string &name)
{
  TExtDescription description(folder, false, true);
  std::string text;
  description.GetDescription(name, text);
  return text;
}

// Where folders cannot be locked as NFS clients refuse it, so that the
// description file itself, made empty first, carries the lock; for a
// test's scope.
class FolderLocksRefused {
public:
  explicit FolderLocksRefused(bool refused)
  {
    if (refused)
      platform::InjectLockRefusalsForTests(0, EBADF, platform::RefusedDescriptors::NotOpenForWriting);
  }
  ~FolderLocksRefused() { platform::InjectLockRefusalsForTests(0, 0); }
  FolderLocksRefused(const FolderLocksRefused &) = delete;
  FolderLocksRefused &operator=(const FolderLocksRefused &) = delete;
};

// The description files the entries come from in the table below: their
// mode and access list (an entry for setfacl -m, or none).
const FileList DESCRIPTION_LISTS[] = {
    {"600", 0600, nullptr},
    {"640 with a list naming another user", 0640, "u:65533:r--"},
    {"644", 0644, nullptr},
    {"644 with a list shutting 65534 out", 0644, "u:65534:---"},
};

// A description file that a copy or move makes is never more open than the
// one its entries came from, whatever default list the target folder gives
// new files, in one volume and to another (a tmpfs beside the disk), where
// folders can be locked and where the description file itself carries the
// lock (as on NFS): for a folder copied or moved whole it has that file's
// mode and list, as cp -a gives them; gathered into a folder that was
// there it grants nobody more than that file does, with a mode no wider
// than a new file's there; a save keeps them. As root, 65534 also tries to
// open it, and every temporary, at every step: never where that file
// refused it.
TEST(StoreAccess, ADescriptionFileACopyOrMoveMakesIsNeverMoreOpenThanItsSource)
{
  std::optional<OtherUser> nobody;
  if (MayBecomeAnotherUser())
    nobody.emplace();
  for (const bool move : {false, true}) {
    for (const bool whole : {false, true}) {
      for (const bool otherVolume : {false, true}) {
        for (const FileList &list : DESCRIPTION_LISTS) {
          for (const bool folderDefault : {false, true}) {
            for (const bool standIn : {false, true}) {
              SCOPED_TRACE(std::string(move ? "a move" : "a copy") + (whole ? " of a folder" : " of a file") +
                           (otherVolume ? " to another volume, " : " in one volume, ") + list.what +
                           (folderDefault ? ", a target folder's default list naming 65534" : "") +
                           (standIn ? ", folders not locked" : ""));
              audiofixtures::TempFolder disk;
              ShmFolder shm;
              ASSERT_FALSE(shm.dir.empty()) << "no scratch folder on /dev/shm";
              OpenToAll(disk.dir);
              OpenToAll(shm.dir);
              const std::string folder = disk.dir + "/d", to = (otherVolume ? shm.dir : disk.dir) + "/to";
              ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
              ASSERT_EQ(::mkdir(to.c_str(), 0755), 0);
              // A private file too: 65534 opens none of its temporaries.
              WriteFile(folder + "/f.txt", "the data");
              ASSERT_EQ(::chmod((folder + "/f.txt").c_str(), 0600), 0);
              Describe(folder, "f.txt", "A private title");
              const std::string source = folder + "/DESCRIPT.ION";
              ASSERT_EQ(::chmod(source.c_str(), list.mode), 0);
              if (list.entry)
                SetFacl({"-m", list.entry, source});
              if (folderDefault)
                SetFacl({"-d", "-m", FOLDER_DEFAULT, to});
              const std::string expected = Facl(source);
              const mode_t mode = PermissionsOf(source);
              const int refused = nobody ? 3 & ~nobody->MayOpen(source) : 0;
              // What cp -a gives a folder's description file.
              std::string cpa;
              mode_t cpamode = 0;
              if (whole) {
                ASSERT_TRUE(fixture::RunTool("cp", {"-a", folder, to + "/cp-a"}));
                cpa = Facl(to + "/cp-a/DESCRIPT.ION");
                cpamode = PermissionsOf(to + "/cp-a/DESCRIPT.ION");
                std::filesystem::remove_all(to + "/cp-a");
              }
              const mode_t fresh = NewFileMode(to);
              const std::string item = whole ? folder : folder + "/f.txt";
              const std::string into = whole ? to + "/d" : to, made = into + "/DESCRIPT.ION";

              Answers answers;
              int granted = 0;
              {
                const FolderLocksRefused locks(standIn);
                std::optional<OtherUserAtEveryStep> other;
                if (nobody)
                  other.emplace(*nobody, std::vector<std::string>{to, into}, std::vector<std::string>{made});
                if (move)
                  answers.Move(item, to);
                else
                  answers.Copy(item, to);
                if (other)
                  granted = other->granted;
              }
              EXPECT_TRUE(answers.errors.empty()) << answers.errors.front().first << " " << answers.errors.front().second;
              EXPECT_EQ(DescriptionOf(into, "f.txt"), "A private title");
              if (whole) {
                EXPECT_EQ(Facl(made), cpa);
                EXPECT_EQ(PermissionsOf(made), cpamode);
                EXPECT_EQ(cpa, expected);
              } else {
                EXPECT_EQ(WiderThan(Facl(made), expected), "") << Facl(made) << "from\n" << expected;
                EXPECT_EQ(PermissionsOf(made), mode & fresh);
              }
              if (nobody) {
                EXPECT_EQ(granted & refused, 0) << "65534 opened it or a temporary (1 read, 2 write): " << granted;
                EXPECT_EQ(nobody->MayOpen(made) & refused, 0);
              }
              // A save keeps what it was given.
              const std::string given = Facl(made);
              const mode_t givenmode = PermissionsOf(made);
              Describe(into, "f.txt", "Another title");
              EXPECT_EQ(DescriptionOf(into, "f.txt"), "Another title");
              EXPECT_EQ(Facl(made), given);
              EXPECT_EQ(PermissionsOf(made), givenmode);
            }
          }
        }
      }
    }
  }
}

// A description file that was there keeps its own mode and list when a
// copy or move gathers entries into it from one that is more private.
TEST(StoreAccess, ADescriptionFileThatWasThereKeepsItsOwnAccess)
{
  for (const bool move : {false, true}) {
    SCOPED_TRACE(move ? "a move" : "a copy");
    audiofixtures::TempFolder disk;
    ShmFolder shm;
    ASSERT_FALSE(shm.dir.empty()) << "no scratch folder on /dev/shm";
    const std::string from = disk.dir + "/from", to = shm.dir + "/to";
    ASSERT_EQ(::mkdir(from.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(to.c_str(), 0755), 0);
    WriteFile(from + "/f.txt", "the data");
    Describe(from, "f.txt", "A private title");
    ASSERT_EQ(::chmod((from + "/DESCRIPT.ION").c_str(), 0600), 0);
    WriteFile(to + "/g.txt", "more data");
    Describe(to, "g.txt", "A shared title");
    ASSERT_EQ(::chmod((to + "/DESCRIPT.ION").c_str(), 0664), 0);
    SetFacl({"-m", "u:65533:rw-", to + "/DESCRIPT.ION"});
    const std::string kept = Facl(to + "/DESCRIPT.ION");
    Answers answers;
    if (move)
      answers.Move(from + "/f.txt", to);
    else
      answers.Copy(from + "/f.txt", to);
    EXPECT_TRUE(answers.errors.empty());
    EXPECT_EQ(DescriptionOf(to, "f.txt"), "A private title");
    EXPECT_EQ(DescriptionOf(to, "g.txt"), "A shared title");
    EXPECT_EQ(Facl(to + "/DESCRIPT.ION"), kept);
    EXPECT_EQ(PermissionsOf(to + "/DESCRIPT.ION"), 0664U);
  }
}

// A description file a copy gathers entries into is no wider than the
// umask lets a new file be, however open the one they came from is.
TEST(StoreAccess, AGatheredDescriptionFileFollowsTheUmask)
{
  struct Umask {
    mode_t previous = ::umask(027);
    ~Umask() { ::umask(previous); }
  } restored;
  audiofixtures::TempFolder disk;
  const std::string from = disk.dir + "/from", to = disk.dir + "/to";
  ASSERT_EQ(::mkdir(from.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(to.c_str(), 0755), 0);
  WriteFile(from + "/f.txt", "the data");
  Describe(from, "f.txt", "A title");
  ASSERT_EQ(::chmod((from + "/DESCRIPT.ION").c_str(), 0666), 0);
  Answers answers;
  answers.Copy(from + "/f.txt", to);
  EXPECT_TRUE(answers.errors.empty());
  EXPECT_EQ(DescriptionOf(to, "f.txt"), "A title");
  EXPECT_EQ(PermissionsOf(to + "/DESCRIPT.ION"), 0640U);
}

// The owner and group of a node, as "uid:gid" (a link itself).
std::string OwnerOf(const std::string &path)
{
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0)
    return "none";
  return std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid);
}

// A move to another volume keeps the owner and group of each file, folder
// and link it makes, and their modes (a set-user-ID bit too, with its
// owner), as mv does, from the disk to a tmpfs and back, also in place of
// another user's file; so does the description file of a folder moved
// whole. A copy gives them to its maker (a copy onto a file, that file's
// owner), without set-id bits. (Giving files away needs root.)
TEST(StoreAccess, AMoveToAnotherVolumeKeepsOwnerAndGroup)
{
  if (!MayBecomeAnotherUser())
    GTEST_SKIP() << "giving files to another user needs root";
  for (const std::string owner : {"65534:65534", "1000:1000"}) {
    for (const bool back : {false, true}) {
      for (const bool move : {false, true}) {
        SCOPED_TRACE(std::string(move ? "a move" : "a copy") + " of " + owner + "'s" +
                     (back ? " from the tmpfs to the disk" : " from the disk to the tmpfs"));
        audiofixtures::TempFolder disk;
        ShmFolder shm;
        ASSERT_FALSE(shm.dir.empty()) << "no scratch folder on /dev/shm";
        const std::string from = (back ? shm.dir : disk.dir) + "/from", to = (back ? disk.dir : shm.dir) + "/to";
        ASSERT_EQ(::mkdir(from.c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(to.c_str(), 0755), 0);
        const std::string d = from + "/d";
        ASSERT_EQ(::mkdir(d.c_str(), 0750), 0);
        WriteFile(d + "/f.txt", "the data");
        Describe(d, "f.txt", "A private title");
        WriteFile(d + "/run", "#!/bin/sh\n");
        ASSERT_EQ(::symlink("f.txt", (d + "/link").c_str()), 0);
        WriteFile(from + "/over.txt", "new data");
        WriteFile(to + "/over.txt", "old data");
        ASSERT_TRUE(fixture::RunTool("chown", {"-h", "-R", owner, from}));
        ASSERT_TRUE(fixture::RunTool("chown", {"65533:65533", to + "/over.txt"}));
        ASSERT_EQ(::chmod((d + "/f.txt").c_str(), 0640), 0);
        ASSERT_EQ(::chmod((d + "/run").c_str(), 04750), 0);
        ASSERT_EQ(::chmod((d + "/DESCRIPT.ION").c_str(), 0600), 0);
        ASSERT_EQ(::chmod((from + "/over.txt").c_str(), 0640), 0);
        struct Made {
          std::string name;
          mode_t mode;  // as a move keeps it
        };
        const Made made[] = {{"d", 0750}, {"d/f.txt", 0640}, {"d/run", 04750}, {"d/DESCRIPT.ION", 0600},
                             {"over.txt", 0640}};

        Answers answers;
        if (move) {
          answers.Move(d, to);
          answers.Move(from + "/over.txt", to);
        } else {
          answers.Copy(d, to);
          answers.Copy(from + "/over.txt", to);
        }
        EXPECT_TRUE(answers.errors.empty()) << answers.errors.front().first << " " << answers.errors.front().second;
        EXPECT_EQ(::access(d.c_str(), F_OK) == 0, !move);
        for (const Made &m : made) {
          const std::string path = to + "/" + m.name;
          SCOPED_TRACE(m.name);
          EXPECT_EQ(OwnerOf(path), move ? owner : m.name == "over.txt" ? "65533:65533" : "0:0");
          EXPECT_EQ(PermissionsOf(path), move ? m.mode : m.mode & 0777);
        }
        EXPECT_EQ(OwnerOf(to + "/d/link"), move ? owner : "0:0");
        EXPECT_EQ(DescriptionOf(to + "/d", "f.txt"), "A private title");
        EXPECT_EQ(audiofixtures::TempFolder::Read(to + "/over.txt"), "new data");
      }
    }
  }
}

// A second run of a killed move takes a target on another volume alike in
// all but its owner for that copy only when the copy could have that owner:
// the source's, or the mover's own; another user's file is theirs to
// replace or keep (here kept), and the source stays. (Root only: a file of
// another user.)
TEST(StoreAccess, AMoveRunAgainTakesNoOtherUsersFileForItsCopy)
{
  if (!MayBecomeAnotherUser())
    GTEST_SKIP() << "a file of another user needs root";
  struct Case {
    const char *owner;  // the target's
    bool placed;
  };
  for (const Case c : {Case{"65534:65534", true}, Case{"0:0", true}, Case{"65533:65533", false}}) {
    SCOPED_TRACE(c.owner);
    audiofixtures::TempFolder disk;
    ShmFolder shm;
    ASSERT_FALSE(shm.dir.empty()) << "no scratch folder on /dev/shm";
    const std::string source = disk.dir + "/f.txt", target = shm.dir + "/f.txt";
    WriteFile(source, "the data");
    ASSERT_TRUE(fixture::RunTool("chown", {"65534:65534", source}));
    ASSERT_TRUE(fixture::RunTool("cp", {"-a", source, target}));
    ASSERT_TRUE(fixture::RunTool("chown", {c.owner, target}));
    std::vector<std::string> asked;
    ResourceMove(
        source, shm.dir,
        [&](const std::string &name, bool, void *) {
          asked.push_back(name);
          return OVERWRITE_NO;
        },
        {}, {}, nullptr);
    EXPECT_EQ(asked, c.placed ? std::vector<std::string>{} : std::vector<std::string>{target});
    EXPECT_EQ(::access(source.c_str(), F_OK) == 0, !c.placed);
    EXPECT_EQ(OwnerOf(target), c.owner);
  }
}

// Where the target's file system cannot keep a folder's default list, a
// copy or a move of the folder fails, said as a list the target cannot
// keep, and the source stays as it was, with nothing left at the target.
// (Simulated, as below.)
TEST(StoreAccess, AFolderWhoseDefaultListTheTargetCannotKeepIsNotCopiedOrMoved)
{
  for (const bool move : {false, true}) {
    SCOPED_TRACE(move ? "a move" : "a copy");
    audiofixtures::TempFolder disk;
    ShmFolder shm;
    ASSERT_FALSE(shm.dir.empty()) << "no scratch folder on /dev/shm";
    const std::string source = shm.dir + "/d", to = disk.dir + "/to";
    ASSERT_EQ(::mkdir(to.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(source.c_str(), 0755), 0);
    WriteFile(source + "/f.txt", "the data");
    struct Simulated {
      Simulated() { platform::SimulateSystemAttributeForTests("system.posix_acl_default", 0, 0); }
      ~Simulated() { platform::SimulateSystemAttributeForTests("", 0, 0); }
    } simulated;
    ASSERT_EQ(platform::SetExtendedAttribute(source, "system.posix_acl_default", "the folder's list"), 0);
    platform::SimulateSystemAttributeForTests("system.posix_acl_default", 0, EOPNOTSUPP);
    Answers answers;
    if (move)
      answers.Move(source, to);
    else
      answers.Copy(source, to);
    EXPECT_EQ(answers.errors, (std::vector<std::pair<std::string, int>>{{source, ERR_NOACL}}));
    EXPECT_EQ(audiofixtures::TempFolder::Read(source + "/f.txt"), "the data");
    std::string list;
    EXPECT_EQ(platform::GetExtendedAttribute(source, "system.posix_acl_default", list), 0);
    EXPECT_EQ(list, "the folder's list");
    EXPECT_EQ(fixture::FolderNames(to), std::vector<std::string>{});
  }
}

// A second run of a killed move takes a target on another volume that holds
// what the copy would as that copy, and erases the source unasked; a target
// alike in all but its access list is no such copy: it is the user's to
// replace or keep (here kept), and the source stays.
TEST(StoreAccess, AMoveRunAgainTakesOnlyATargetWithTheSourcesListAsItsCopy)
{
  struct Case {
    const char *what;
    const char *source;  // the source's list entry, or none
    const char *target;  // the target's, or none
    bool placed;
  };
  const Case cases[] = {
      {"neither has a list", nullptr, nullptr, true},
      {"the same list", "u:65533:r--", "u:65533:r--", true},
      {"another list", "u:65533:r--", "u:65533:rw-", false},
      {"a list the target lacks", "u:65533:r--", nullptr, false},
      {"a list the source lacks", nullptr, "u:65534:---", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    audiofixtures::TempFolder disk;
    ShmFolder shm;
    ASSERT_FALSE(shm.dir.empty()) << "no scratch folder on /dev/shm";
    const std::string source = disk.dir + "/f.txt", target = shm.dir + "/f.txt";
    WriteFile(source, "the data");
    ASSERT_EQ(::chmod(source.c_str(), 0640), 0);
    if (c.source)
      SetFacl({"-m", c.source, source});
    ASSERT_TRUE(fixture::RunTool("cp", {"-a", source, target}));
    if (c.target)
      SetFacl({"-m", c.target, target});
    else
      SetFacl({"-b", target});
    const std::string kept = Facl(target);
    std::vector<std::string> asked;
    std::vector<std::pair<std::string, int>> errors;
    ResourceMove(
        source, shm.dir,
        [&](const std::string &name, bool, void *) {
          asked.push_back(name);
          return OVERWRITE_NO;
        },
        [&](const std::string &name, int code, void *) {
          errors.emplace_back(name, code);
          return true;
        },
        {}, nullptr);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(asked, c.placed ? std::vector<std::string>{} : std::vector<std::string>{target});
    EXPECT_EQ(::access(source.c_str(), F_OK) == 0, !c.placed);
    EXPECT_EQ(audiofixtures::TempFolder::Read(target), "the data");
    EXPECT_EQ(Facl(target), kept);
  }
}

// Where the target's file system cannot keep the file's list, a copy or a
// move to it fails, said as a list the target cannot keep, and the source
// stays as it was, with nothing left at the target. (Simulated: a test
// cannot mount a file system that keeps no lists.)
TEST(StoreAccess, ACopyOrMoveWhoseTargetCannotKeepTheListFails)
{
  for (const Operation op : {Operation::Copy, Operation::Move}) {
    SCOPED_TRACE(Named(op));
    audiofixtures::TempFolder disk;
    ShmFolder shm;
    ASSERT_FALSE(shm.dir.empty()) << "no scratch folder on /dev/shm";
    const std::string source = shm.dir + "/f.txt", to = disk.dir + "/to";
    ASSERT_EQ(::mkdir(to.c_str(), 0755), 0);
    WriteFile(source, "the data");
    struct Simulated {
      Simulated() { platform::SimulateSystemAttributeForTests("system.posix_acl_access", 0, 0); }
      ~Simulated() { platform::SimulateSystemAttributeForTests("", 0, 0); }
    } simulated;
    ASSERT_EQ(platform::SetExtendedAttribute(source, "system.posix_acl_access", "the file's list"), 0);
    platform::SimulateSystemAttributeForTests("system.posix_acl_access", 0, EOPNOTSUPP);
    Answers answers;
    if (op == Operation::Move)
      answers.Move(source, to);
    else
      answers.Copy(source, to);
    EXPECT_EQ(answers.errors, (std::vector<std::pair<std::string, int>>{{source, ERR_NOACL}}));
    EXPECT_EQ(audiofixtures::TempFolder::Read(source), "the data");
    std::string list;
    EXPECT_EQ(platform::GetExtendedAttribute(source, "system.posix_acl_access", list), 0);
    EXPECT_EQ(list, "the file's list");
    EXPECT_EQ(fixture::FolderNames(to), std::vector<std::string>{});
  }
}

// A save of store run by another program as the user uid with the groups
// gids (the first its own): the test helper, started, never a forked copy
// of this test. Whether it saved, and why not as its caller learns it.
Saved SaveAs(uid_t uid, const std::vector<gid_t> &gids, const Store &store, const std::string &dir,
             const std::string &title)
{
  std::string groups;
  for (const gid_t gid : gids)
    groups += (groups.empty() ? "" : ",") + std::to_string(gid);
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0)
    return {false, "no pipe"};
  const pid_t pid = fixture::SpawnHelper(
      {"save-title-as", std::to_string(uid), groups, store.helperStore, dir + "/" + store.helperItem, title}, -1,
      out[1]);
  ::close(out[1]);
  std::string said;
  char buffer[256];
  for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;)
    said.append(buffer, static_cast<std::size_t>(got));
  ::close(out[0]);
  int status = 0;
  if (pid <= 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
    return {false, "the helper did not end by itself"};
  if (WEXITSTATUS(status) > 1)
    return {false, "the helper failed with " + std::to_string(WEXITSTATUS(status))};
  return {WEXITSTATUS(status) == 0, said};
}

// A save keeps the file's group, or is refused. A user outside the file's
// group (its owner, after an administrator gave the file to another group
// or the user left it; another user whom the others' bits let write it)
// cannot give the new file that group, whose mode would then open the file
// to another group: the save is refused and says why, and the file keeps
// its bytes, owner, group and mode, with no temporary left. A member of the
// group saves, and the group stays (another user than the owner becomes
// the owner, as a replacement by a new file makes it). On the disk and on a
// tmpfs. (Other users need root to be played.)
TEST(StoreAccess, ASaveKeepsTheFilesGroupOrIsRefused)
{
  if (!MayBecomeAnotherUser())
    GTEST_SKIP() << "playing another user needs root";
  constexpr uid_t WRITER = 2000, OWNER = 2001;
  constexpr gid_t OWN = 2000, GROUP = 5000;
  struct Case {
    const char *what;
    uid_t owner;
    mode_t mode;
    bool member;  // the writer is a member of the file's group
  };
  const Case cases[] = {
      {"its owner, outside its group", WRITER, 0640, false},
      {"its owner, a member of its group", WRITER, 0640, true},
      {"another user whom the others' bits let write, outside its group", OWNER, 0646, false},
      {"another user, a member of its group, which may write", OWNER, 0660, true},
  };
  for (const bool tmpfs : {false, true}) {
    for (const Store &store : Stores()) {
      for (const Case &c : cases) {
        SCOPED_TRACE(std::string(store.name) + " saved by " + c.what + (tmpfs ? ", on a tmpfs" : ", on the disk"));
        StoreFolder disk;
        std::optional<ShmFolder> shm;
        if (tmpfs) {
          ASSERT_FALSE(shm.emplace().dir.empty()) << "no scratch folder on /dev/shm";
          for (const char *name : {"photo.jpg", "song.mp3"})
            std::filesystem::copy_file(disk.dir + "/" + name, shm->dir + "/" + name);
        }
        const std::string dir = tmpfs ? shm->dir : disk.dir;
        ASSERT_EQ(::chown(dir.c_str(), WRITER, OWN), 0);
        ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
        const std::string file = dir + "/" + store.file;
        const Saved first = store.save(dir, "First");
        ASSERT_TRUE(first.ok) << first.why;
        ASSERT_EQ(::chown(file.c_str(), c.owner, GROUP), 0);
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        const std::string bytes = audiofixtures::TempFolder::Read(file);
        const std::vector<std::string> names = fixture::FolderNames(dir);

        const Saved second = SaveAs(WRITER, c.member ? std::vector<gid_t>{OWN, GROUP} : std::vector<gid_t>{OWN},
                                    store, dir, "Second");
        struct stat after;
        ASSERT_EQ(::stat(file.c_str(), &after), 0);
        EXPECT_EQ(after.st_gid, GROUP);
        EXPECT_EQ(after.st_mode & 07777, c.mode);
        EXPECT_EQ(fixture::FolderNames(dir), names);  // no temporary left, no backup
        if (c.member) {
          EXPECT_TRUE(second.ok) << second.why;
          EXPECT_NE(audiofixtures::TempFolder::Read(file), bytes);
          EXPECT_EQ(after.st_uid, WRITER);
          continue;
        }
        EXPECT_FALSE(second.ok);
        const std::string why =
            std::string(store.helperStore) == "settings"
                ? "errno " + std::to_string(platform::GROUP_NOT_KEPT)
                : "The file " + std::string(store.file) + " belongs to the group \"" + platform::FileGroup(file) +
                      "\": only a member of that group or an administrator can save it without changing its "
                      "group, so it was left as it was.";
        EXPECT_EQ(second.why, why);
        EXPECT_EQ(audiofixtures::TempFolder::Read(file), bytes);
        EXPECT_EQ(after.st_uid, c.owner);
      }
    }
  }
}

}  // namespace
}  // namespace qiv
