#include "platform/trash.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/foldercache.h"
#include "platform/fs.h"
#include "platform/fsops.h"

namespace qiv::platform {

namespace {

bool HasNul(const std::string &path) { return path.find('\0') != std::string::npos; }

std::string ParentOf(const std::string &path)
{
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string &path)
{
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Join(const std::string &folder, const std::string &name)
{
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// Creates folder and its missing parents, each with mode.
int MakeFolders(const std::string &folder, mode_t mode)
{
  struct stat st;
  if (::lstat(folder.c_str(), &st) == 0)
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  if (errno != ENOENT)
    return errno;
  std::string parent = ParentOf(folder);
  if (parent != folder) {
    if (int err = MakeFolders(parent, mode))
      return err;
  }
  if (::mkdir(folder.c_str(), mode) != 0 && errno != EEXIST)
    return errno;
  return 0;
}

// The device of the nearest existing folder on the way up from path.
int DeviceOfNearest(std::string path, dev_t &dev)
{
  struct stat st;
  while (::stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT)
      return errno;
    std::string parent = ParentOf(path);
    if (parent == path)
      return ENOENT;
    path = parent;
  }
  dev = st.st_dev;
  return 0;
}

// The top of the volume of dev that holds folder (an absolute path without
// links): its highest ancestor on the same device.
std::string VolumeTop(std::string folder, dev_t dev)
{
  struct stat st;
  while (folder != "/") {
    std::string parent = ParentOf(folder);
    if (::stat(parent.c_str(), &st) != 0 || st.st_dev != dev)
      break;
    folder = parent;
  }
  return folder;
}

// A trash folder the user may use: a real folder (never a link) that the
// user owns, with its files/ and info/ folders; made when missing. ENOTSUP
// when something else is in its place.
int PrepareTrash(const std::string &trash)
{
  if (int err = MakeFolders(trash, 0700))
    return err == ENOTDIR ? ENOTSUP : err;
  struct stat st;
  if (::lstat(trash.c_str(), &st) != 0)
    return errno;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    return ENOTSUP;
  for (const char *sub : {"files", "info"}) {
    std::string folder = trash + '/' + sub;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
      return errno;
    if (::lstat(folder.c_str(), &st) != 0)
      return errno;
    if (!S_ISDIR(st.st_mode))
      return ENOTSUP;
  }
  return 0;
}

// A path as the trash info file keeps it: bytes other than the unreserved
// characters of URIs and '/' become %XX.
std::string EncodePath(std::string_view path)
{
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  for (char c : path) {
    unsigned char b = static_cast<unsigned char>(c);
    bool keep = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                std::string_view("-_.!~*'()/").find(c) != std::string_view::npos;
    if (keep) {
      out += c;
    } else {
      out += '%';
      out += HEX[b >> 4];
      out += HEX[b & 15];
    }
  }
  return out;
}

std::string LocalDeletionDate()
{
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

bool WriteAll(int fd, const std::string &text)
{
  IoResult r = WriteFile(fd, text.data(), text.size());
  return r.error == 0 && r.count == text.size();
}

// Names tried for an entry in the trash: its own, then with a number.
std::string TrashName(const std::string &base, int attempt)
{
  return attempt == 0 ? base : base + '.' + std::to_string(attempt + 1);
}

constexpr int NAME_ATTEMPTS = 10000;

// Writes the info file first (taking the name), then moves the entry in.
int PutInTrash(const std::string &path, const std::string &trash, const std::string &original)
{
  std::string base = BaseOf(path);
  std::string info = "[Trash Info]\nPath=" + EncodePath(original) +
                     "\nDeletionDate=" + LocalDeletionDate() + "\n";
  for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
    std::string name = TrashName(base, attempt);
    std::string infopath = trash + "/info/" + name + ".trashinfo";
    int fd = ::open(infopath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST)
        continue;
      return errno;
    }
    bool written = WriteAll(fd, info);
    if (::close(fd) != 0)
      written = false;
    int err = written ? RenameNoReplace(path, trash + "/files/" + name) : EIO;
    if (err == 0)
      return 0;
    ::unlink(infopath.c_str());
    if (err != EEXIST)
      return err;
  }
  return EEXIST;
}

}  // namespace

std::string HomeTrashFolder()
{
  const char *data = std::getenv("XDG_DATA_HOME");
  if (data && data[0] == '/')
    return Join(data, "Trash");
  std::string home = HomeDirectory();
  return home.empty() ? std::string() : Join(home, ".local/share/Trash");
}

int MoveToTrash(const std::string &path)
{
  const FolderChange change;
  if (HasNul(path))
    return ENOENT;
  std::string base = BaseOf(path);
  if (base.empty() || base == "." || base == "..")
    return EINVAL;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0)
    return errno;
  std::string folder;
  if (int err = CanonicalPath(ParentOf(path), folder))
    return err;
  std::string original = Join(folder, base);

  std::string home = HomeTrashFolder();
  dev_t homedev = 0;
  if (!home.empty() && DeviceOfNearest(home, homedev) == 0 && homedev == st.st_dev) {
    if (int err = PrepareTrash(home))
      return err;
    return PutInTrash(path, home, original);
  }
  // Another volume: the trash at its top, where the entry moves by a rename;
  // the path it keeps is relative to that top.
  std::string top = VolumeTop(folder, st.st_dev);
  std::string trash = Join(top, ".Trash-" + std::to_string(::geteuid()));
  if (int err = PrepareTrash(trash))
    return err;
  std::string relative = original.substr(top == "/" ? 1 : top.size() + 1);
  return PutInTrash(path, trash, relative);
}

}  // namespace qiv::platform
