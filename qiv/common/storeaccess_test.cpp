// Every store a save rewrites (the JPEG and MP3 files, the XMP sidecar, the
// PAD file, the description file, the INI settings) through one table: who
// may open the file after a save, and a user attribute another program sets
// or removes while the save runs.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "filelib/metadata/pad.h"
#include "filelib/metadata/qiv.h"
#include "filelib/metadata/storeio.h"
#include "filelib/metadata/xmp.h"
#include "platform/replace.h"
#include "platform/xattr.h"
#include "qiv/common/inifile.h"
#include "qiv/common/save.h"
#include "testsupport/audiofixtures.h"
#include "testsupport/exiftool.h"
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
// save of a title goes, and what its caller learns when another program
// changed the file meanwhile.
struct Store {
  const char *name;
  const char *file;
  bool makesNew;
  mode_t mode;
  std::function<Saved(const std::string &dir, const std::string &title)> save;
  std::string changedMeanwhile;
};

const std::vector<Store> &Stores()
{
  static const std::vector<Store> stores = {
      {"JPEG", "photo.jpg", false, 0640,
       [](const std::string &d, const std::string &t) { return SaveEmbedded(d + "/photo.jpg", JPEG_FFID, t); },
       "status " + std::to_string(FILE_STATUS_UPDATE_DENIED)},
      {"MP3", "song.mp3", false, 0640,
       [](const std::string &d, const std::string &t) { return SaveEmbedded(d + "/song.mp3", MP3_FFID, t); },
       "status " + std::to_string(FILE_STATUS_UPDATE_DENIED)},
      {"sidecar", "photo.xmp", true, 0640,
       [](const std::string &d, const std::string &t) {
         return SaveBeside(d + "/photo.jpg", xmp_open, xmp_settitle, XmpCloseTelling, t);
       },
       std::string(CHANGED_MEANWHILE_TEXT)},
      {"PAD file", "photo.jpg.xml", true, 0640,
       [](const std::string &d, const std::string &t) {
         return SaveBeside(d + "/photo.jpg", pad_open, pad_settitle, PadCloseTelling, t);
       },
       std::string(CHANGED_MEANWHILE_TEXT)},
      {"description file", "DESCRIPT.ION", true, 0664, SaveDescription, std::string(CHANGED_MEANWHILE_TEXT)},
      {"settings", "qivscope.ini", true, 0600,
       [](const std::string &d, const std::string &t) { return SaveSettings(d + "/qivscope.ini", t); },
       "errno " + std::to_string(ESTALE)},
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
// file's attributes to its new file and flushed it, just before the new file
// takes its place: the save fails, telling its caller that another program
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

}  // namespace
}  // namespace qiv
