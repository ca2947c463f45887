#include "platform/replace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/nfs4acl.h"
#include "platform/xattr.h"
#include "testsupport/tools.h"

namespace {

using namespace qiv::platform;

class ScratchDir {
public:
  explicit ScratchDir(const std::string &under = "/tmp")
  {
    std::string templ = under + "/qivreplaceXXXXXX";
    path_ = ::mkdtemp(templ.data());
  }
  ~ScratchDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  std::string operator/(const std::string &name) const { return path_ + "/" + name; }

private:
  std::string path_;
};

void WriteText(const std::string &name, const std::string &text)
{
  std::ofstream(name, std::ios::binary | std::ios::trunc) << text;
}

std::string ReadText(const std::string &name)
{
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The names in a folder, sorted; none when it does not exist.
std::vector<std::string> FolderNames(const std::string &folder)
{
  std::vector<std::string> names;
  if (DIR *d = ::opendir(folder.c_str())) {
    while (const dirent *e = ::readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
        names.emplace_back(e->d_name);
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Makes name's modification time long past, as a photo's is: a write into
// it now shows in its modification time whatever the clock's grain.
void AgeFile(const std::string &name)
{
  const struct timespec times[2] = {{1500000000, 0}, {1500000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, name.c_str(), times, 0), 0);
}

// Sets a seam of the replacement for a test, and undoes it however the test
// leaves its scope.
class Seam {
public:
  Seam(std::function<void()> set, std::function<void()> undo) : undo_(std::move(undo)) { set(); }
  ~Seam() { undo_(); }
  Seam(const Seam &) = delete;
  Seam &operator=(const Seam &) = delete;

private:
  std::function<void()> undo_;
};

TEST(ResolveLink, FollowsLinksToTheRealFile)
{
  ScratchDir dir;
  WriteText(dir / "file", "x");
  ASSERT_EQ(::symlink("file", (dir / "l1").c_str()), 0);
  ASSERT_EQ(::symlink("l1", (dir / "l2").c_str()), 0);
  ASSERT_EQ(::symlink("missing", (dir / "dangling").c_str()), 0);
  ASSERT_EQ(::symlink("loop", (dir / "loop").c_str()), 0);
  char *real = ::realpath((dir / "file").c_str(), nullptr);
  std::string realFile = real;
  std::free(real);

  struct Case {
    std::string path;
    int rc;
    std::string resolved;
    bool exists;
  };
  const Case cases[] = {
      {dir / "file", 0, dir / "file", true},  {dir / "l2", 0, realFile, true},
      {dir / "new", 0, dir / "new", false},   {dir / "dangling", -ENOENT, "", false},
      {dir / "loop", -ELOOP, "", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    std::string resolved;
    bool exists = !c.exists;
    EXPECT_EQ(ResolveLink(c.path, resolved, exists), c.rc);
    if (c.rc == 0) {
      EXPECT_EQ(resolved, c.resolved);
      EXPECT_EQ(exists, c.exists);
    }
  }
}

TEST(CreateTempFile, EveryCallGetsAFreshFileOfItsOwnAndNoFileIsTouched)
{
  ScratchDir dir;
  const std::string target = dir / "photo.jpg";
  WriteText(target, "picture");
  WriteText(target + ".bak", "the user's own copy");
  std::set<std::string> names;
  for (int i = 0; i < 20; ++i) {
    std::string name;
    int fd = CreateTempFile(target, 0600, name);
    ASSERT_GE(fd, 0);
    struct stat st;
    ASSERT_EQ(::fstat(fd, &st), 0);
    ::close(fd);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A short hidden name in the target's folder.
    EXPECT_EQ(name.rfind(dir / ".", 0), 0u) << name;
    EXPECT_EQ(name.find('/', (dir / "").size()), std::string::npos) << name;
    EXPECT_LE(name.size(), (dir / "").size() + 16) << name;
    EXPECT_TRUE(names.insert(name).second) << "a name given twice: " << name;
  }
  EXPECT_EQ(ReadText(target), "picture");
  EXPECT_EQ(ReadText(target + ".bak"), "the user's own copy");

  std::string name = "unchanged";
  EXPECT_EQ(CreateTempFile(dir / "nofolder/x", 0600, name), -ENOENT);
  EXPECT_EQ(name, "unchanged");
}

// A POSIX access control list as the system stores it: the owner may read
// and write, one other user read, the owning group nothing, with the mask
// (which the group permission bits show) at read.
std::string AccessList()
{
  std::string acl;
  auto put = [&](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
      acl += static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  put(2, 4);  // version
  const uint32_t none = 0xFFFFFFFF;
  const uint32_t entries[][3] = {{0x01, 6, none}, {0x02, 4, 4321}, {0x04, 0, none}, {0x10, 4, none}, {0x20, 0, none}};
  for (const auto &e : entries) {
    put(e[0], 2);
    put(e[1], 2);
    put(e[2], 4);
  }
  return acl;
}

TEST(ReplaceFile, TheReplacedFilesAccessListIsKept)
{
  ScratchDir dir;
  const std::string target = dir / "target";
  WriteText(target, "old");
  const std::string acl = AccessList();
  if (::setxattr(target.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
    GTEST_SKIP() << "no access control lists here: " << errno;
  std::string temp;
  int fd = CreateTempFile(target, 0600, temp);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "new", 3), 3);
  ::close(fd);
  ASSERT_EQ(ReplaceFile(temp, target, ""), 0);
  EXPECT_EQ(ReadText(target), "new");
  char got[256] = {};
  ssize_t size = ::getxattr(target.c_str(), "system.posix_acl_access", got, sizeof got);
  ASSERT_GT(size, 0) << errno;
  EXPECT_EQ(std::string(got, static_cast<std::size_t>(size)), acl);
  struct stat st;
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// Ends the access list simulations of a test, however it leaves its scope.
struct SimulatedAccessLists {
  SimulatedAccessLists(int posixread, int nfs4write)
  {
    SimulateSystemAttributeForTests("system.posix_acl_access", posixread, posixread);
    SimulateSystemAttributeForTests("system.nfs4_acl", 0, nfs4write);
  }
  ~SimulatedAccessLists() { SimulateSystemAttributeForTests("", 0, 0); }
};

// On NFS 4 a file's access list is offered as system.nfs4_acl alone (the
// POSIX form is not supported): the new file gets that list, after the mode,
// so a save neither drops who the list lets in nor widens the group's bits.
// A list that cannot be read or set fails the replacement before anything
// changes, with the target byte for byte and mode as it was.
TEST(ReplaceFile, AnNfs4AccessListIsCarriedOrTheReplacementFails)
{
  // The list as the client gives it (opaque here): user 1234 may read and write.
  const std::string nfs4 = std::string("\0\0\0\3", 4) + "OWNER@:rw 1234:rw GROUP@:r";
  struct Case {
    const char *what;
    int posixread;  // what reading the POSIX list answers (0: no list)
    int nfs4write;  // what setting the NFS 4 list answers
    int answer;
  };
  const Case cases[] = {
      {"carried", EOPNOTSUPP, 0, 0},
      {"refused by the new file", EOPNOTSUPP, EINVAL, -ENOTSUP},
      {"not permitted on the new file", EOPNOTSUPP, EPERM, -ENOTSUP},
      {"a POSIX list that cannot be read", EIO, 0, -ENOTSUP},
  };
  for (const Case &c : cases) {
    for (const bool named : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (named ? ", a named temporary" : ""));
      const Seam kind([&] { UseNamedTempFilesForTests(named); }, [] { UseNamedTempFilesForTests(false); });
      ScratchDir dir;
      const std::string target = dir / "photo.jpg";
      WriteText(target, "old photo");
      ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
      const SimulatedAccessLists lists(c.posixread, 0);
      ASSERT_EQ(SetExtendedAttribute(target, "system.nfs4_acl", nfs4), 0);
      SimulateSystemAttributeForTests("system.nfs4_acl", 0, c.nfs4write);
      int placed = 0;
      {
        TempFile temp(target, 0600);
        ASSERT_GE(temp.Descriptor(), 0);
        ASSERT_EQ(::write(temp.Descriptor(), "new photo", 9), 9);
        placed = temp.Place("");
      }
      EXPECT_EQ(placed, c.answer);
      EXPECT_EQ(ReadText(target), c.answer == 0 ? "new photo" : "old photo");
      struct stat st;
      ASSERT_EQ(::stat(target.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0640u);
      std::string got;
      EXPECT_EQ(GetExtendedAttribute(target, "system.nfs4_acl", got), 0);
      EXPECT_EQ(got, nfs4);
      EXPECT_EQ(FolderNames(dir / ""), std::vector<std::string>{"photo.jpg"});
    }
  }
}

// Simulates NFS 4 on the file system of a folder for a test, however the
// test leaves its scope (SimulateNfs4AccessListsForTests).
struct SimulatedNfs4 {
  explicit SimulatedNfs4(const std::string &folder) : rc(SimulateNfs4AccessListsForTests(folder)) {}
  ~SimulatedNfs4() { SimulateSystemAttributeForTests("", 0, 0); }
  SimulatedNfs4(const SimulatedNfs4 &) = delete;
  SimulatedNfs4 &operator=(const SimulatedNfs4 &) = delete;
  int rc;
};

// An NFS 4 list of a 0640 file that also lets user 1234 read and write (or
// only read): a list of its own, not the one NFS 4 builds from the mode.
std::string Nfs4ListNaming1234(bool write = true)
{
  std::string list = Nfs4ListOfMode(0640, false);
  ++list[3];  // one entry more: allow, no flags, read (and write) data, "1234"
  const char entry[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, static_cast<char>(write ? 7 : 1), 0, 0, 0, 4, '1', '2', '3', '4'};
  return list.append(entry, sizeof entry);
}

// On NFS 4 every file answers a list built from its mode and refuses a
// list's removal (simulated): a save keeps the file's mode and list, be it
// the one its mode gives (with entries that deny, for 0604) or one of its
// own, whatever list the new file took from its folder.
TEST(TempFile, ASaveOnNfs4KeepsTheFilesModeAndList)
{
  struct Case {
    const char *what;
    unsigned mode;
    bool own;        // the file has a list of its own
    bool inherited;  // the new file took one from its folder
  };
  const Case cases[] = {
      {"the list of its mode", 0640, false, false},
      {"the list of a mode that denies the group", 0604, false, false},
      {"a list of its own", 0640, true, false},
      {"a list the new file took from its folder", 0644, false, true},
  };
  for (const Case &c : cases) {
    for (const bool named : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (named ? ", a named temporary" : ""));
      const Seam kind([&] { UseNamedTempFilesForTests(named); }, [] { UseNamedTempFilesForTests(false); });
      ScratchDir dir;
      const std::string target = dir / "photo.jpg";
      WriteText(target, "old photo");
      ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
      const SimulatedNfs4 nfs4(dir / "");
      ASSERT_EQ(nfs4.rc, 0);
      if (c.own) {
        ASSERT_EQ(SetExtendedAttribute(target, "system.nfs4_acl", Nfs4ListNaming1234()), 0);
      }
      int placed = 0;
      {
        TempFile temp(target, 0600);
        ASSERT_GE(temp.Descriptor(), 0);
        ASSERT_EQ(::write(temp.Descriptor(), "new photo", 9), 9);
        if (c.inherited) {
          ASSERT_EQ(SetExtendedAttribute(temp.Descriptor(), "system.nfs4_acl", Nfs4ListNaming1234()), 0);
        }
        placed = temp.Place("");
      }
      EXPECT_EQ(placed, 0);
      EXPECT_EQ(ReadText(target), "new photo");
      struct stat st;
      ASSERT_EQ(::stat(target.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, c.mode);
      std::string got;
      EXPECT_EQ(GetExtendedAttribute(target, "system.nfs4_acl", got), 0);
      EXPECT_EQ(got, c.own ? Nfs4ListNaming1234() : Nfs4ListOfMode(c.mode, false));
      EXPECT_EQ(FolderNames(dir / ""), std::vector<std::string>{"photo.jpg"});
    }
  }
}

// Whether a copy has its source's access lists, one or both of them on NFS
// 4 (simulated on /dev/shm, beside a local disk): the list NFS 4 builds from
// the mode is none, a list of NFS 4 the copy's file system cannot keep is
// left (the mode standing for it), any other must be the same.
TEST(SameAccessLists, AListThatOnlyRestatesTheModeIsNone)
{
  ScratchDir disk, shm("/dev/shm");
  struct stat d, m;
  if (::stat((disk / "").c_str(), &d) != 0 || ::stat((shm / "").c_str(), &m) != 0 || d.st_dev == m.st_dev)
    GTEST_SKIP() << "no /dev/shm beside the disk";
  enum class List { None, Named, NamedReadOnly, Posix };
  struct Case {
    const char *what;
    bool sourceOnNfs4;
    bool copyOnNfs4;
    List source;
    List copy;
    bool same;
  };
  const Case cases[] = {
      {"none to NFS 4", false, true, List::None, List::None, true},
      {"none to NFS 4, where the copy has one", false, true, List::None, List::Named, false},
      {"a POSIX list to NFS 4", false, true, List::Posix, List::None, false},
      {"none from NFS 4", true, false, List::None, List::None, true},
      {"a list of NFS 4 to a local disk, left", true, false, List::Named, List::None, true},
      {"a list of NFS 4 to NFS 4", true, true, List::Named, List::Named, true},
      {"a list of NFS 4 to NFS 4, where the copy has another", true, true, List::Named, List::NamedReadOnly, false},
      {"a list of NFS 4 to NFS 4, where the copy has none", true, true, List::Named, List::None, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string source = (c.sourceOnNfs4 ? shm : disk) / "source", copy = (c.copyOnNfs4 ? shm : disk) / "copy";
    const SimulatedNfs4 nfs4(shm / "");
    ASSERT_EQ(nfs4.rc, 0);
    for (const auto &[path, list] : {std::pair{source, c.source}, std::pair{copy, c.copy}}) {
      WriteText(path, "the data");
      ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
      if (list == List::Posix && SetExtendedAttribute(path, "system.posix_acl_access", AccessList()) != 0)
        GTEST_SKIP() << "no access control lists here";
      if (list == List::Named || list == List::NamedReadOnly) {
        ASSERT_EQ(SetExtendedAttribute(path, "system.nfs4_acl", Nfs4ListNaming1234(list == List::Named)), 0);
      }
    }
    EXPECT_EQ(SameAccessLists(source, copy), c.same);
    ASSERT_EQ(::unlink(source.c_str()), 0);
    ASSERT_EQ(::unlink(copy.c_str()), 0);
  }
}

// The POSIX access list of path as the system stores it, with the answer of
// its read (-ENODATA: no list).
std::pair<int, std::string> PosixList(const std::string &path)
{
  std::string value;
  const int rc = GetExtendedAttribute(path, "system.posix_acl_access", value);
  return {rc, value};
}

// Runs setfacl with args (the acl package, which the test scripts install).
void SetFacl(const std::vector<std::string> &args)
{
  ASSERT_TRUE(qiv::fixture::RunTool("setfacl", args)) << "setfacl failed: no access lists on the scratch folder?";
}

// A save leaves who may open the file as it was, whatever list its folder
// gives new files: no list before, none after (the list the new file took
// from the folder's default one goes, and the group bits are the mode's
// again, not that list's mask); a list before, the same list after; mode,
// owner and group as before. For every kind of new file.
TEST(ReplaceFile, TheFileKeepsItsAccessWhateverItsFoldersDefaultList)
{
  enum class Kind { Named, NamedTempFile, NamelessTempFile };
  for (const Kind kind : {Kind::Named, Kind::NamedTempFile, Kind::NamelessTempFile}) {
    for (const bool fileList : {false, true}) {
      for (const bool folderDefault : {false, true}) {
        SCOPED_TRACE(std::string(kind == Kind::Named ? "ReplaceFile" : "TempFile") +
                     (kind == Kind::NamedTempFile ? " (named)" : "") + (fileList ? ", a list" : ", no list") +
                     (folderDefault ? ", a folder's default list" : ""));
        ScratchDir dir;
        const std::string target = dir / "photo.jpg";
        WriteText(target, "old photo");
        ASSERT_EQ(::chmod(target.c_str(), 0664), 0);
        if (fileList)
          SetFacl({"-m", "u:65533:r--", target});
        if (folderDefault)
          SetFacl({"-d", "-m", "u:65533:rwx", dir / ""});
        const std::pair<int, std::string> list = PosixList(target);
        ASSERT_EQ(list.first, fileList ? 0 : -ENODATA);
        struct stat before;
        ASSERT_EQ(::stat(target.c_str(), &before), 0);

        int placed = 0;
        if (kind == Kind::Named) {
          std::string temp;
          const int fd = CreateTempFile(target, 0600, temp);
          ASSERT_GE(fd, 0);
          ASSERT_EQ(::write(fd, "new photo", 9), 9);
          ::close(fd);
          placed = ReplaceFile(temp, target, "");
        } else {
          const Seam named([&] { UseNamedTempFilesForTests(kind == Kind::NamedTempFile); },
                           [] { UseNamedTempFilesForTests(false); });
          TempFile temp(target, 0600);
          ASSERT_GE(temp.Descriptor(), 0);
          ASSERT_EQ(::write(temp.Descriptor(), "new photo", 9), 9);
          placed = temp.Place("");
        }
        ASSERT_EQ(placed, 0);
        EXPECT_EQ(ReadText(target), "new photo");
        EXPECT_EQ(PosixList(target), list);
        struct stat after;
        ASSERT_EQ(::stat(target.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
      }
    }
  }
}

// Where there was no file, the new one takes its folder's default list as
// any file made there does.
TEST(TempFile, ANewFileTakesItsFoldersDefaultList)
{
  ScratchDir dir;
  SetFacl({"-d", "-m", "u:65533:rwx", dir / ""});
  const int fd = ::open((dir / "plain").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  ASSERT_GE(fd, 0);
  ::close(fd);
  const std::pair<int, std::string> inherited = PosixList(dir / "plain");
  ASSERT_EQ(inherited.first, 0);
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named" : "nameless");
    const Seam kind([&] { UseNamedTempFilesForTests(named); }, [] { UseNamedTempFilesForTests(false); });
    const std::string target = dir / (named ? "named" : "nameless");
    TempFile temp(target, 0666);
    ASSERT_GE(temp.Descriptor(), 0);
    ASSERT_EQ(temp.Place(""), 0);
    EXPECT_EQ(PosixList(target), inherited);
  }
}

// A new file that replaces one is given its name before the last check, so
// that only the rename follows that check: a user attribute another program
// sets or removes at that moment fails the save (it is not lost), and the
// new file goes with its name. Nameless and named temporaries alike.
TEST(TempFile, TheNewFileIsNamedBeforeTheLastCheck)
{
  for (const bool named : {false, true}) {
    for (const bool set : {true, false}) {
      SCOPED_TRACE(std::string(named ? "named" : "nameless") + (set ? ", an attribute set" : ", one removed"));
      const Seam kind([&] { UseNamedTempFilesForTests(named); }, [] { UseNamedTempFilesForTests(false); });
      ScratchDir dir;
      const std::string target = dir / "photo.jpg";
      WriteText(target, "old photo");
      if (SetExtendedAttribute(target, "user.tag", "mine") == -ENOTSUP)
        GTEST_SKIP() << "the scratch folder's file system keeps no user attributes";
      std::vector<std::string> atCheck;
      std::string newData;
      const Seam hook(
          [&] {
            SetLastCheckHookForTests([&](const std::string &) {
              atCheck = FolderNames(dir / "");
              for (const std::string &name : atCheck)
                if (IsTempFileName(name))
                  newData = ReadText(dir / name);
              if (set)
                EXPECT_EQ(SetExtendedAttribute(target, "user.rating", "5"), 0);
              else
                EXPECT_EQ(::removexattr(target.c_str(), "user.tag"), 0);
            });
          },
          [] { SetLastCheckHookForTests(nullptr); });
      int placed = 0;
      {
        TempFile temp(target, 0600);
        ASSERT_GE(temp.Descriptor(), 0);
        ASSERT_EQ(::write(temp.Descriptor(), "new photo", 9), 9);
        placed = temp.Place("");
      }
      EXPECT_EQ(placed, -ESTALE);
      ASSERT_EQ(atCheck.size(), 2u);
      EXPECT_EQ(newData, "new photo");
      EXPECT_EQ(ReadText(target), "old photo");
      std::string got;
      EXPECT_EQ(GetExtendedAttribute(target, "user.tag", got), set ? 0 : -ENODATA);
      EXPECT_EQ(GetExtendedAttribute(target, "user.rating", got), set ? 0 : -ENODATA);
      EXPECT_EQ(FolderNames(dir / ""), std::vector<std::string>{"photo.jpg"});
    }
  }
}

// Where the list the new file inherited cannot be removed, the save fails
// as for a list that cannot be carried, before anything changes: the file
// byte for byte and mode as it was, and no temporary file left. A new file
// that inherited none is saved where the removal would be refused (a FUSE
// file system that keeps no lists may refuse it). (Simulated: a test cannot
// mount a file system that refuses the removal.)
TEST(TempFile, AnInheritedListThatCannotBeRemovedFailsTheSave)
{
  for (const bool inherited : {true, false}) {
    for (const bool named : {false, true}) {
      SCOPED_TRACE(std::string(inherited ? "a list inherited" : "none inherited") + (named ? ", named" : ""));
      const Seam kind([&] { UseNamedTempFilesForTests(named); }, [] { UseNamedTempFilesForTests(false); });
      ScratchDir dir;
      const std::string target = dir / "photo.jpg";
      WriteText(target, "old photo");
      ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
      const SimulatedAccessLists lists(0, 0);
      int placed = 0;
      {
        TempFile temp(target, 0600);
        ASSERT_GE(temp.Descriptor(), 0);
        ASSERT_EQ(::write(temp.Descriptor(), "new photo", 9), 9);
        if (inherited) {
          ASSERT_EQ(SetExtendedAttribute(temp.Descriptor(), "system.posix_acl_access", "the folder's default"), 0);
        }
        SimulateSystemAttributeForTests("system.posix_acl_access", 0, EPERM);
        placed = temp.Place("");
      }
      EXPECT_EQ(placed, inherited ? -ENOTSUP : 0);
      EXPECT_EQ(ReadText(target), inherited ? "old photo" : "new photo");
      struct stat st;
      ASSERT_EQ(::stat(target.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0640u);
      std::string got;
      EXPECT_EQ(GetExtendedAttribute(target, "system.posix_acl_access", got), -ENODATA);
      EXPECT_EQ(FolderNames(dir / ""), std::vector<std::string>{"photo.jpg"});
    }
  }
}

// Another program sets, changes or removes a user attribute of the target
// after the new file took the target's attributes, just before it would take
// its place (here: while the caller's check runs). For a rewrite the new
// file would drop the change; for a copy, it would replace what nobody chose
// to replace. Either way nothing is replaced: the target keeps its bytes and
// the attributes as that program left them, and the new file stays. Left
// alone, the replacement goes ahead.
TEST(ReplaceFile, AUserAttributeChangedAtTheLastMomentStays)
{
  struct Case {
    const char *what;
    std::function<void(const std::string &)> other;
    std::string tag, rating;  // what the target then has ("" for none)
  };
  const Case cases[] = {
      {"set", [](const std::string &t) { ASSERT_EQ(SetExtendedAttribute(t, "user.rating", "5"), 0); }, "mine", "5"},
      {"changed", [](const std::string &t) { ASSERT_EQ(SetExtendedAttribute(t, "user.tag", "theirs"), 0); }, "theirs",
       ""},
      {"removed", [](const std::string &t) { ASSERT_EQ(::removexattr(t.c_str(), "user.tag"), 0); }, "", ""},
      {"left alone", [](const std::string &) {}, "", ""},
  };
  for (const UserAttributes attributes : {UserAttributes::OfReplaced, UserAttributes::OfTemp}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.what) + (attributes == UserAttributes::OfTemp ? ", a copy" : ", a rewrite"));
      ScratchDir dir;
      const std::string target = dir / "target", temp = dir / "temp";
      WriteText(target, "old");
      WriteText(temp, "new");
      if (SetExtendedAttribute(target, "user.tag", "mine") == -ENOTSUP)
        GTEST_SKIP() << "the scratch folder's file system keeps no user attributes";
      ASSERT_EQ(SetExtendedAttribute(temp, "user.tag", "the copy's"), 0);
      const bool alone = std::string(c.what) == "left alone";
      EXPECT_EQ(ReplaceFile(temp, target, "", attributes,
                            [&] {
                              c.other(target);
                              return true;
                            }),
                alone ? 0 : -ESTALE);
      EXPECT_EQ(ReadText(target), alone ? "new" : "old");
      const std::string tag = !alone ? c.tag : attributes == UserAttributes::OfTemp ? "the copy's" : "mine";
      std::string got;
      EXPECT_EQ(GetExtendedAttribute(target, "user.tag", got), tag.empty() ? -ENODATA : 0);
      EXPECT_EQ(got, tag);
      EXPECT_EQ(GetExtendedAttribute(target, "user.rating", got), c.rating.empty() ? -ENODATA : 0);
      EXPECT_EQ(got, c.rating);
      EXPECT_EQ(ReadText(temp), alone ? "" : "new");
    }
  }
}

// A rewrite keeps the replaced file's user attributes, over the temporary's
// own of the same names; a copy keeps its own and none of the replaced
// file's. An attribute the rewrite cannot keep fails it before anything
// changes.
TEST(ReplaceFile, TheNewFileCarriesTheUserAttributesItIsToldTo)
{
  struct Case {
    const char *what;
    UserAttributes attributes;
    std::string shared, onlytarget, onlytemp;  // the values kept ("" for none)
  };
  const Case cases[] = {
      {"rewrite", UserAttributes::OfReplaced, "target's", "t", "temp's own"},
      {"copy", UserAttributes::OfTemp, "temp's", "", "temp's own"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const std::string target = dir / "target", temp = dir / "temp";
    WriteText(target, "old");
    WriteText(temp, "new");
    if (SetExtendedAttribute(target, "user.shared", "target's") == -ENOTSUP)
      GTEST_SKIP() << "the scratch folder's file system keeps no user attributes";
    ASSERT_EQ(SetExtendedAttribute(target, "user.onlytarget", "t"), 0);
    ASSERT_EQ(SetExtendedAttribute(temp, "user.shared", "temp's"), 0);
    ASSERT_EQ(SetExtendedAttribute(temp, "user.onlytemp", "temp's own"), 0);

    // A refusal of the replaced file's attribute fails only the rewrite.
    InjectAttributeRefusalsForTests("user.onlytarget", ENOSPC);
    const int refused = ReplaceFile(temp, target, "", c.attributes);
    InjectAttributeRefusalsForTests("", 0);
    if (c.attributes == UserAttributes::OfReplaced) {
      EXPECT_EQ(refused, -ENOSPC);
      EXPECT_EQ(ReadText(target), "old");
      ASSERT_EQ(ReplaceFile(temp, target, "", c.attributes), 0);
    } else {
      ASSERT_EQ(refused, 0);
    }
    EXPECT_EQ(ReadText(target), "new");
    for (const auto &[name, value] : {std::pair<std::string, std::string>{"user.shared", c.shared},
                                      {"user.onlytarget", c.onlytarget},
                                      {"user.onlytemp", c.onlytemp}}) {
      std::string got;
      EXPECT_EQ(GetExtendedAttribute(target, name, got), value.empty() ? -ENODATA : 0) << name;
      EXPECT_EQ(got, value) << name;
    }
  }
}

TEST(CreateTempFile, ATargetWithTheLongestNameIsRewritten)
{
  ScratchDir dir;
  const std::string target = dir / std::string(255, 'n');
  WriteText(target, "old");
  std::string temp;
  int fd = CreateTempFile(target, 0600, temp);
  ASSERT_GE(fd, 0) << -fd;
  ASSERT_EQ(::write(fd, "new", 3), 3);
  ::close(fd);
  EXPECT_EQ(ReplaceFile(temp, target, ""), 0);
  EXPECT_EQ(ReadText(target), "new");
}

TEST(ReplaceFile, ABackupNameThatIsALinkIsReplacedNotFollowed)
{
  ScratchDir dir;
  WriteText(dir / "target", "old");
  WriteText(dir / "temp", "new");
  WriteText(dir / "victim", "precious");
  ASSERT_EQ(::symlink((dir / "victim").c_str(), (dir / "target.ba1").c_str()), 0);
  EXPECT_EQ(ReplaceFile(dir / "temp", dir / "target", dir / "target.ba1"), 0);
  EXPECT_EQ(ReadText(dir / "target"), "new");
  EXPECT_EQ(ReadText(dir / "target.ba1"), "old");
  EXPECT_EQ(ReadText(dir / "victim"), "precious");
  struct stat st;
  ASSERT_EQ(::lstat((dir / "target.ba1").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST(ReplaceFile, ATemporaryFileThatIsALinkIsRefused)
{
  ScratchDir dir;
  WriteText(dir / "target", "old");
  WriteText(dir / "other", "new");
  ASSERT_EQ(::symlink((dir / "other").c_str(), (dir / "temp").c_str()), 0);
  EXPECT_EQ(ReplaceFile(dir / "temp", dir / "target", ""), -ELOOP);
  EXPECT_EQ(ReadText(dir / "target"), "old");
}

TEST(ReplaceFile, NamesWithANulByteNeverReachTheFileBeforeIt)
{
  // The system sees such a name only up to the NUL byte, which names another
  // file: removing, replacing or resolving it would touch that file instead.
  using namespace std::string_literals;
  ScratchDir dir;
  const std::string cut = dir / "file";
  const std::string named = cut + "\0.bak"s;
  struct Case {
    const char *what;
    int (*call)(const std::string &named, const ScratchDir &dir);
  } cases[] = {
      {"resolve", [](const std::string &n, const ScratchDir &) {
         std::string resolved;
         bool exists = false;
         return ResolveLink(n, resolved, exists);
       }},
      {"create", [](const std::string &n, const ScratchDir &) {
         std::string temp;
         int fd = CreateTempFile(n, 0600, temp);
         if (fd >= 0)
           ::close(fd);
         return fd;
       }},
      {"replace target", [](const std::string &n, const ScratchDir &d) {
         return ReplaceFile(d / "temp", n, "");
       }},
      {"replace from temp", [](const std::string &n, const ScratchDir &d) {
         return ReplaceFile(n, d / "other", "");
       }},
      {"backup name", [](const std::string &n, const ScratchDir &d) {
         return ReplaceFile(d / "temp", d / "other", n);
       }},
  };
  for (const Case &c : cases) {
    WriteText(cut, "keep");
    WriteText(dir / "temp", "new");
    WriteText(dir / "other", "other");
    EXPECT_EQ(c.call(named, dir), -ENOENT) << c.what;
    EXPECT_EQ(ReadText(cut), "keep") << c.what;
    EXPECT_EQ(ReadText(dir / "temp"), "new") << c.what;
    EXPECT_EQ(ReadText(dir / "other"), "other") << c.what;
  }
}

// Another program acts on the target at the last moment, once the new file
// has the target's attributes and is on the disk, just before it would take
// the target's place (here: while the caller's check runs): whatever that
// program put there stays, byte for byte, nothing is replaced, no backup is
// left, and the new file stays for its writer to remove.
TEST(ReplaceFile, WhatAnotherProgramPutInTheTargetsPlaceAtTheLastMomentStays)
{
  struct Case {
    const char *what;
    bool exists;  // whether there is a target to replace
    std::function<void(const ScratchDir &)> other;
    const char *kept;
  };
  const Case cases[] = {
      {"moved onto it (rename)", true,
       [](const ScratchDir &d) {
         WriteText(d / "other", "moved in");
         ASSERT_EQ(::rename((d / "other").c_str(), (d / "target").c_str()), 0);
       },
       "moved in"},
      {"moved onto it by mv -f", true,
       [](const ScratchDir &d) {
         WriteText(d / "other", "moved in by mv");
         ASSERT_TRUE(qiv::fixture::RunTool("mv", {"-f", d / "other", d / "target"}));
       },
       "moved in by mv"},
      {"copied onto it by cp", true,
       [](const ScratchDir &d) {
         WriteText(d / "other", "copied in");
         ASSERT_TRUE(qiv::fixture::RunTool("cp", {d / "other", d / "target"}));
       },
       "copied in"},
      {"written into, as long as it was", true,
       [](const ScratchDir &d) {
         const int fd = ::open((d / "target").c_str(), O_WRONLY);
         ASSERT_GE(fd, 0);
         EXPECT_EQ(::pwrite(fd, "OLD", 3, 0), 3);
         ::close(fd);
       },
       "OLD"},
      {"made where there was none", false, [](const ScratchDir &d) { WriteText(d / "target", "made meanwhile"); },
       "made meanwhile"},
  };
  for (const Case &c : cases) {
    for (const bool backup : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (backup ? ", with a backup" : ""));
      ScratchDir dir;
      if (c.exists)
        WriteText(dir / "target", "old");
      WriteText(dir / "temp", "new");
      bool checked = false;
      EXPECT_EQ(ReplaceFile(dir / "temp", dir / "target", backup ? dir / "target.ba1" : "", UserAttributes::OfReplaced,
                            [&] {
                              checked = true;
                              c.other(dir);
                              return true;
                            }),
                -ESTALE);
      EXPECT_TRUE(checked);
      EXPECT_EQ(ReadText(dir / "target"), c.kept);
      EXPECT_EQ(ReadText(dir / "temp"), "new");
      EXPECT_EQ(::access((dir / "target.ba1").c_str(), F_OK), -1);
    }
  }
}

// A reader that puts back the access time it found (identifying a file
// does) changes nothing a rewrite would lose: the replacement goes ahead.
TEST(ReplaceFile, AnAccessTimePutBackMeanwhileDoesNotStopIt)
{
  ScratchDir dir;
  WriteText(dir / "target", "old");
  WriteText(dir / "temp", "new");
  EXPECT_EQ(ReplaceFile(dir / "temp", dir / "target", "", UserAttributes::OfReplaced,
                        [&] {
                          const struct timespec times[2] = {{12345, 0}, {0, UTIME_OMIT}};
                          return ::utimensat(AT_FDCWD, (dir / "target").c_str(), times, 0) == 0;
                        }),
            0);
  EXPECT_EQ(ReadText(dir / "target"), "new");
}

// A caller's check that says no stops the replacement as well.
TEST(ReplaceFile, ACheckThatSaysNoReplacesNothing)
{
  ScratchDir dir;
  WriteText(dir / "target", "old");
  WriteText(dir / "temp", "new");
  EXPECT_EQ(
      ReplaceFile(dir / "temp", dir / "target", dir / "target.ba1", UserAttributes::OfReplaced, [] { return false; }),
      -ESTALE);
  EXPECT_EQ(ReadText(dir / "target"), "old");
  EXPECT_EQ(::access((dir / "target.ba1").c_str(), F_OK), -1);
  EXPECT_EQ(
      ReplaceFile(dir / "temp", dir / "target", dir / "target.ba1", UserAttributes::OfReplaced, [] { return true; }),
      0);
  EXPECT_EQ(ReadText(dir / "target"), "new");
  EXPECT_EQ(ReadText(dir / "target.ba1"), "old");
}

// The nameless temporary file, and the named one of file systems without
// nameless files, each in turn.
class TempFileKinds : public ::testing::TestWithParam<bool> {
protected:
  void SetUp() override { UseNamedTempFilesForTests(GetParam()); }
  void TearDown() override { UseNamedTempFilesForTests(false); }
};

INSTANTIATE_TEST_SUITE_P(Kinds, TempFileKinds, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Named" : "Nameless"; });

// A temporary file replaces its target as ReplaceFile does, keeping the
// target's mode and a backup, or makes a new file; one not put in place
// leaves nothing behind.
TEST_P(TempFileKinds, ReplacesItsTargetOrLeavesNothing)
{
  ScratchDir dir;
  WriteText(dir / "target", "old");
  ASSERT_EQ(::chmod((dir / "target").c_str(), 0640), 0);
  {
    TempFile temp(dir / "target", 0600);
    ASSERT_GE(temp.Descriptor(), 0) << -temp.Descriptor();
    EXPECT_EQ(FolderNames(dir / "").size(), GetParam() ? 2u : 1u);
    ASSERT_EQ(::write(temp.Descriptor(), "new", 3), 3);
    EXPECT_EQ(temp.Place(dir / "target.ba1"), 0);
  }
  EXPECT_EQ(ReadText(dir / "target"), "new");
  EXPECT_EQ(ReadText(dir / "target.ba1"), "old");
  struct stat st;
  ASSERT_EQ(::stat((dir / "target").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  {
    TempFile temp(dir / "new", 0644);
    ASSERT_GE(temp.Descriptor(), 0);
    ASSERT_EQ(::write(temp.Descriptor(), "made", 4), 4);
    EXPECT_EQ(temp.Place(""), 0);
  }
  EXPECT_EQ(ReadText(dir / "new"), "made");
  {
    TempFile temp(dir / "target", 0600);
    ASSERT_EQ(::write(temp.Descriptor(), "dropped", 7), 7);
  }
  EXPECT_EQ(FolderNames(dir / ""), (std::vector<std::string>{"new", "target", "target.ba1"}));
  EXPECT_EQ(ReadText(dir / "target"), "new");
  TempFile none(dir / "nofolder/x", 0600);
  EXPECT_EQ(none.Descriptor(), -ENOENT);
  EXPECT_EQ(none.Place(""), -ENOENT);
}

// The folder of a rewrite is moved while the rewrite is under way (renamed,
// or moved to another file system, which copies what it holds): the
// rewrite fails, and its temporary file is nowhere, neither under the old
// folder's name nor in the moved folder. A temporary file with a name is
// carried by a copy of its folder: only a nameless one escapes that, while
// it is written. At the last moment it has its name (only the rename
// follows the last check), so such a copy then may carry it, as the one
// file of that shape, which no copy or move of ours takes for a user's.
TEST_P(TempFileKinds, AFolderMovedDuringARewriteKeepsNoTemporaryFile)
{
  ScratchDir elsewhere("/dev/shm");
  struct Case {
    const char *what;
    bool otherFileSystem;
  };
  for (const Case &c : {Case{"renamed", false}, Case{"moved to another file system", true}}) {
    if (c.otherFileSystem && GetParam())
      continue;
    for (const bool placing : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (placing ? ", as the file takes its place" : ", while it is written"));
      ScratchDir dir;
      ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0755), 0);
      WriteText(dir / "folder/photo.jpg", "old");
      const std::string moved = c.otherFileSystem ? elsewhere / "moved" : dir / "moved";
      const auto move = [&] {
        if (c.otherFileSystem) {
          ASSERT_TRUE(qiv::fixture::RunTool("mv", {dir / "folder", moved}));
        } else {
          ASSERT_EQ(::rename((dir / "folder").c_str(), moved.c_str()), 0);
        }
      };
      {
        TempFile temp(dir / "folder/photo.jpg", 0600);
        ASSERT_GE(temp.Descriptor(), 0);
        ASSERT_EQ(::write(temp.Descriptor(), "new", 3), 3);
        if (placing) {
          EXPECT_EQ(temp.Place("",
                               [&] {
                                 move();
                                 return true;
                               }),
                    -ESTALE);
        } else {
          move();
          // The true reason: the folder is gone, not a permission.
          EXPECT_EQ(temp.Place(""), -ENOENT);
        }
      }
      EXPECT_EQ(FolderNames(dir / "folder"), std::vector<std::string>{});
      std::vector<std::string> names = FolderNames(moved);
      const auto carried =
          std::remove_if(names.begin(), names.end(), [](const std::string &n) { return IsTempFileName(n); });
      EXPECT_EQ(names.end() - carried, placing && c.otherFileSystem ? 1 : 0);
      names.erase(carried, names.end());
      EXPECT_EQ(names, std::vector<std::string>{"photo.jpg"});
      EXPECT_EQ(ReadText(moved + "/photo.jpg"), "old");
      ASSERT_EQ(std::system(("rm -rf '" + moved + "'").c_str()), 0);
    }
  }
}

// Another program acts on the target after the rewrite read it, before the
// new file takes the target's attributes: the replacement compares the
// target with the file as read (not as it is when its attributes are
// taken), so it fails and whatever that program put there stays, byte for
// byte, with no backup left. A file replaced before the read is the file
// read, and is replaced.
TEST_P(TempFileKinds, OnlyTheFileAsReadIsReplaced)
{
  struct Case {
    const char *what;
    bool exists;      // whether there is a target to replace
    bool beforeRead;  // whether the other program acts before the read
    std::function<void(const ScratchDir &)> other;
    const char *kept;
  };
  const auto moveOnto = [](const ScratchDir &d) {
    WriteText(d / "other", "moved in");
    ASSERT_EQ(::rename((d / "other").c_str(), (d / "target").c_str()), 0);
  };
  const Case cases[] = {
      {"written into, as long as it was", true, false,
       [](const ScratchDir &d) {
         const int fd = ::open((d / "target").c_str(), O_WRONLY);
         ASSERT_GE(fd, 0);
         EXPECT_EQ(::pwrite(fd, "OLD", 3, 0), 3);
         ::close(fd);
       },
       "OLD photo"},
      {"appended to", true, false,
       [](const ScratchDir &d) { std::ofstream(d / "target", std::ios::binary | std::ios::app) << " and more"; },
       "old photo and more"},
      {"copied onto by cp", true, false,
       [](const ScratchDir &d) {
         WriteText(d / "copy", "copied in");
         ASSERT_TRUE(qiv::fixture::RunTool("cp", {d / "copy", d / "target"}));
         ASSERT_EQ(::unlink((d / "copy").c_str()), 0);
       },
       "copied in"},
      {"moved onto it", true, false, moveOnto, "moved in"},
      {"made where there was none", false, false, [](const ScratchDir &d) { WriteText(d / "target", "made"); }, "made"},
      {"moved onto it before the read", true, true, moveOnto, "new"},
  };
  for (const Case &c : cases) {
    for (const bool backup : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (backup ? ", with a backup" : ""));
      ScratchDir dir;
      const std::string target = dir / "target";
      if (c.exists) {
        WriteText(target, "old photo");
        AgeFile(target);
      }
      int placed = 0;
      {
        TempFile temp(target, 0600);
        ASSERT_GE(temp.Descriptor(), 0);
        ASSERT_EQ(::write(temp.Descriptor(), "new", 3), 3);
        if (c.beforeRead)
          c.other(dir);
        // As a rewrite reads it: through the descriptor it reads by, where
        // there is a file.
        FileAsRead read;
        const int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(fd >= 0 ? LookAsRead(fd, read) : LookAsRead(target, read), 0);
        if (fd >= 0)
          ::close(fd);
        EXPECT_EQ(read.exists, c.exists);
        if (!c.beforeRead)
          c.other(dir);
        placed = temp.Place(backup ? dir / "target.ba1" : "", {}, UserAttributes::OfReplaced, read);
      }
      const bool replaced = std::string(c.kept) == "new";
      EXPECT_EQ(placed, replaced ? 0 : -ESTALE);
      EXPECT_EQ(ReadText(target), c.kept);
      std::vector<std::string> names{"target"};
      if (replaced && backup)
        names.push_back("target.ba1");
      EXPECT_EQ(FolderNames(dir / ""), names);
    }
  }
}

// Without /proc a nameless temporary file could never be given a name: the
// rewrite makes a named one from the start instead, which takes the
// target's place as always, or goes when it is not placed.
TEST(TempFile, WithoutProcItHasANameAndStillTakesItsPlace)
{
  ScratchDir dir;
  const std::string target = dir / "target";
  WriteText(target, "old");
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  const Seam noproc([&] { UseDescriptorPathsForTests(dir / "no-proc"); }, [] { UseDescriptorPathsForTests(""); });
  {
    TempFile temp(target, 0600);
    ASSERT_GE(temp.Descriptor(), 0) << -temp.Descriptor();
    EXPECT_EQ(FolderNames(dir / "").size(), 2u);
    ASSERT_EQ(::write(temp.Descriptor(), "new", 3), 3);
    EXPECT_EQ(temp.Place(dir / "target.ba1"), 0);
  }
  {
    TempFile dropped(target, 0600);
    ASSERT_GE(dropped.Descriptor(), 0);
    ASSERT_EQ(::write(dropped.Descriptor(), "dropped", 7), 7);
  }
  EXPECT_EQ(ReadText(target), "new");
  EXPECT_EQ(ReadText(dir / "target.ba1"), "old");
  struct stat st;
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(FolderNames(dir / ""), (std::vector<std::string>{"target", "target.ba1"}));
}

// On a file system without hard links the target is kept as its backup by a
// rename; when the final rename then fails (here: the new file was taken
// away), the backup goes back to the target's name, also where
// RENAME_NOREPLACE is refused: a failed save never leaves the name empty.
TEST(ReplaceFile, ABackupMovedAsideGoesBackWhenTheRenameFails)
{
  for (const bool withoutFlag : {false, true}) {
    SCOPED_TRACE(withoutFlag ? "without hard links and RENAME_NOREPLACE" : "with both");
    const Seam refused([&] { RefuseLinksAndNoReplaceForTests(withoutFlag); },
                       [] { RefuseLinksAndNoReplaceForTests(false); });
    ScratchDir dir;
    const std::string target = dir / "target";
    WriteText(target, "old");
    WriteText(dir / "temp", "new");
    EXPECT_EQ(ReplaceFile(dir / "temp", target, target + ".ba1", UserAttributes::OfReplaced,
                          [&] { return ::rename((dir / "temp").c_str(), (dir / "away").c_str()) == 0; }),
              -ENOENT);
    EXPECT_EQ(ReadText(target), "old");
    EXPECT_EQ(FolderNames(dir / ""), (std::vector<std::string>{"away", "target"}));
    // Where nothing fails, the backup is made and the new file put in place.
    EXPECT_EQ(ReplaceFile(dir / "away", target, target + ".ba1"), 0);
    EXPECT_EQ(ReadText(target), "new");
    EXPECT_EQ(ReadText(target + ".ba1"), "old");
  }
}

}  // namespace
