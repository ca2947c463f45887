#include "platform/xattr.h"

#include "platform/nfs4acl.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>

namespace qiv::platform {

namespace {

// Enough for the values stores keep; a larger one costs a second read.
constexpr std::size_t SMALL_XATTR_VALUE = 1024;

// A name the system would cut at a NUL byte names no file.
bool HoldsNul(const std::string &s)
{
  return s.find('\0') != std::string::npos;
}

// ENOTSUP and EOPNOTSUPP are one value on Linux; kept as one answer anyway.
int Normalised(int err)
{
  return err == EOPNOTSUPP ? -ENOTSUP : -err;
}

bool IsUserAttribute(std::string_view name) { return name.substr(0, 5) == "user."; }

// The refusal a test injected: which user attributes, and the error.
struct InjectedRefusal {
  std::mutex mutex;
  std::string name;
  int err = 0;
};

InjectedRefusal &Injected()
{
  static InjectedRefusal injected;
  return injected;
}

// The injected error for a write of attribute name, or 0.
int InjectedError(std::string_view name)
{
  InjectedRefusal &injected = Injected();
  std::lock_guard<std::mutex> guard(injected.mutex);
  if (injected.err == 0 || !IsUserAttribute(name) || !(injected.name.empty() || injected.name == name))
    return 0;
  return -injected.err;
}

// The system attributes a test simulates (SimulateSystemAttributeForTests).
struct SimulatedAttribute {
  int readerr = 0;
  int writeerr = 0;
  // Answered as NFS 4 answers its list: one built from the mode for a file
  // that was given none, and a removal refused.
  bool nfs4 = false;
  // Simulated only for the files of this file system, where one is given.
  std::optional<dev_t> device;
  std::map<std::pair<dev_t, ino_t>, std::string> values;  // by device and inode
};

struct SimulatedAttributes {
  std::mutex mutex;
  std::map<std::string, SimulatedAttribute, std::less<>> names;
};

SimulatedAttributes &Simulated()
{
  static SimulatedAttributes simulated;
  return simulated;
}

// Runs use(attribute, st) on the simulated attribute name of the file that
// look (a stat) finds as st and answers what it answers, with simulated set;
// where name is not simulated, or not for that file's file system,
// simulated is false and use is not called. A file look cannot find gives
// look's -errno.
template <typename Look, typename Use>
int OnSimulated(std::string_view name, Look look, Use use, bool &simulated)
{
  SimulatedAttributes &all = Simulated();
  std::lock_guard<std::mutex> guard(all.mutex);
  simulated = false;
  if (all.names.empty())
    return 0;
  auto it = all.names.find(name);
  if (it == all.names.end())
    return 0;
  struct stat st;
  if (look(st) != 0) {
    simulated = true;
    return -errno;
  }
  simulated = !it->second.device || *it->second.device == st.st_dev;
  return simulated ? use(it->second, st) : 0;
}

std::pair<dev_t, ino_t> FileOf(const struct stat &st) { return {st.st_dev, st.st_ino}; }

// A read of a simulated attribute, through look.
template <typename Look>
int GetSimulated(std::string_view name, Look look, std::string &value, bool &simulated)
{
  return OnSimulated(
      name, look,
      [&](SimulatedAttribute &attribute, const struct stat &st) {
        if (attribute.readerr != 0)
          return Normalised(attribute.readerr);
        auto found = attribute.values.find(FileOf(st));
        if (found != attribute.values.end())
          value = found->second;
        else if (attribute.nfs4)
          value = Nfs4ListOfMode(st.st_mode & 0777, S_ISDIR(st.st_mode));
        else
          return -ENODATA;
        return 0;
      },
      simulated);
}

// A write of a simulated attribute, through look.
template <typename Look>
int SetSimulated(std::string_view name, Look look, const std::string &value, bool &simulated)
{
  return OnSimulated(
      name, look,
      [&](SimulatedAttribute &attribute, const struct stat &st) {
        if (attribute.writeerr != 0)
          return Normalised(attribute.writeerr);
        attribute.values[FileOf(st)] = value;
        return 0;
      },
      simulated);
}

// A removal of a simulated attribute, through look.
template <typename Look>
int RemoveSimulated(std::string_view name, Look look, bool &simulated)
{
  return OnSimulated(
      name, look,
      [&](SimulatedAttribute &attribute, const struct stat &st) {
        if (attribute.writeerr != 0)
          return Normalised(attribute.writeerr);
        if (attribute.nfs4)
          return -EINVAL;
        return attribute.values.erase(FileOf(st)) == 0 ? -ENODATA : 0;
      },
      simulated);
}

// Fills names with the extended attribute names of path (not following a
// link), each ending in a 0 byte. A file system without them gives none.
int ListAttributes(const std::string &path, std::vector<char> &names)
{
  for (int attempt = 0; attempt < 8; ++attempt) {
    ssize_t size = ::llistxattr(path.c_str(), nullptr, 0);
    if (size < 0) {
      int err = errno;
      names.clear();
      return (err == ENOTSUP || err == ENOSYS) ? 0 : -err;
    }
    names.resize(static_cast<std::size_t>(size));
    if (size == 0)
      return 0;
    ssize_t got = ::llistxattr(path.c_str(), names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<std::size_t>(got));
      return 0;
    }
    if (errno != ERANGE)  // ERANGE: the list grew meanwhile, ask again
      return -errno;
  }
  return -EAGAIN;
}

// The value of attribute name of path (not following a link), whatever its size.
int ReadAttribute(const std::string &path, const char *name, std::vector<char> &value)
{
  for (int attempt = 0; attempt < 8; ++attempt) {
    ssize_t size = ::lgetxattr(path.c_str(), name, nullptr, 0);
    if (size < 0)
      return -errno;
    value.resize(static_cast<std::size_t>(size));
    ssize_t got = ::lgetxattr(path.c_str(), name, value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<std::size_t>(got));
      return 0;
    }
    if (errno != ERANGE)
      return -errno;
  }
  return -EAGAIN;
}

}  // namespace

namespace {

// Reads an attribute by get, a getxattr of one file, into value.
template <typename Get>
int GetAttribute(Get get, std::string &value)
{
  value.clear();
  // The value may change between asking its size and reading it, so no size
  // is asked: most values fit a small buffer, and only one that does not is
  // read again into the largest buffer any file system allows.
  for (std::size_t size : {SMALL_XATTR_VALUE, MAX_XATTR_VALUE}) {
    std::string buf(size, '\0');
    ssize_t n = get(buf.data(), buf.size());
    if (n >= 0) {
      buf.resize(static_cast<std::size_t>(n));
      value = std::move(buf);
      return 0;
    }
    if (errno != ERANGE)
      return Normalised(errno);
  }
  return Normalised(ERANGE);
}

}  // namespace

int GetExtendedAttribute(const std::string &path, const std::string &name, std::string &value)
{
  value.clear();
  if (HoldsNul(path) || HoldsNul(name))
    return -ENOENT;
  bool simulated = false;
  const int rc = GetSimulated(
      name, [&](struct stat &st) { return ::stat(path.c_str(), &st); }, value, simulated);
  if (simulated)
    return rc;
  return GetAttribute([&](char *buf, std::size_t size) { return ::getxattr(path.c_str(), name.c_str(), buf, size); },
                      value);
}

int GetExtendedAttribute(int fd, const std::string &name, std::string &value)
{
  value.clear();
  if (HoldsNul(name))
    return -ENOENT;
  bool simulated = false;
  const int rc = GetSimulated(
      name, [&](struct stat &st) { return ::fstat(fd, &st); }, value, simulated);
  if (simulated)
    return rc;
  return GetAttribute([&](char *buf, std::size_t size) { return ::fgetxattr(fd, name.c_str(), buf, size); }, value);
}

int SetExtendedAttribute(const std::string &path, const std::string &name, const std::string &value)
{
  if (HoldsNul(path) || HoldsNul(name))
    return -ENOENT;
  if (int injected = InjectedError(name); injected != 0)
    return injected;
  bool simulated = false;
  const int rc = SetSimulated(
      name, [&](struct stat &st) { return ::stat(path.c_str(), &st); }, value, simulated);
  if (simulated)
    return rc;
  if (::setxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) != 0)
    return Normalised(errno);
  return 0;
}

int SetExtendedAttribute(int fd, const std::string &name, const std::string &value)
{
  if (HoldsNul(name))
    return -ENOENT;
  if (int injected = InjectedError(name); injected != 0)
    return injected;
  bool simulated = false;
  const int rc = SetSimulated(
      name, [&](struct stat &st) { return ::fstat(fd, &st); }, value, simulated);
  if (simulated)
    return rc;
  if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0)
    return Normalised(errno);
  return 0;
}

int RemoveExtendedAttribute(int fd, const std::string &name)
{
  if (HoldsNul(name))
    return -ENOENT;
  bool simulated = false;
  const int rc = RemoveSimulated(
      name, [&](struct stat &st) { return ::fstat(fd, &st); }, simulated);
  if (simulated)
    return rc;
  if (::fremovexattr(fd, name.c_str()) != 0)
    return Normalised(errno);
  return 0;
}

int OpenForAttributes(const std::string &path)
{
  if (HoldsNul(path))
    return -ENOENT;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0)
    return -errno;
  struct stat st;
  const int err = ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : S_ISREG(st.st_mode) ? 0 : ENXIO;
  if (err == 0)
    return fd;
  ::close(fd);
  return -err;
}

bool NamesOpenFile(const std::string &path, int fd)
{
  struct stat named, opened;
  return !HoldsNul(path) && ::lstat(path.c_str(), &named) == 0 && ::fstat(fd, &opened) == 0 &&
         named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

namespace {

// Calls give(name, value) for each user attribute of path, with its value;
// an attribute removed meanwhile is passed over. One that cannot be read, or
// whose give answers -errno, goes to refused. 0, or -errno when path's
// attributes cannot be listed.
template <class Give>
int GiveUserAttributes(const std::string &path, std::vector<AttributeRefusal> &refused, Give give)
{
  if (HoldsNul(path))
    return -ENOENT;
  std::vector<char> names;
  if (int rc = ListAttributes(path, names); rc != 0)
    return rc;
  std::vector<char> value;
  for (std::size_t pos = 0; pos < names.size();) {
    std::string_view name(names.data() + pos);
    pos += name.size() + 1;
    if (!IsUserAttribute(name))
      continue;
    int rc = ReadAttribute(path, name.data(), value);
    if (rc == -ENODATA)  // removed meanwhile
      continue;
    if (rc == 0)
      rc = give(name, value);
    if (rc != 0)
      refused.push_back({std::string(name), rc});
  }
  return 0;
}

}  // namespace

int ReadUserAttributes(const std::string &path, UserAttributeValues &values)
{
  values.clear();
  std::vector<AttributeRefusal> unread;
  const int rc = GiveUserAttributes(path, unread, [&](std::string_view name, const std::vector<char> &value) {
    values.emplace(name, std::string(value.data(), value.size()));
    return 0;
  });
  return rc != 0 ? rc : unread.empty() ? 0 : unread.front().error;
}

int CopyUserAttributes(const std::string &path, int fd, std::vector<AttributeRefusal> &refused)
{
  return GiveUserAttributes(path, refused, [&](std::string_view name, const std::vector<char> &value) {
    if (int rc = InjectedError(name); rc != 0)
      return rc;
    return ::fsetxattr(fd, name.data(), value.data(), value.size(), 0) == 0 ? 0 : Normalised(errno);
  });
}

int AddMissingUserAttributes(const std::string &path, int fd, std::vector<std::string> &differing,
                             std::vector<AttributeRefusal> &refused)
{
  std::string held;
  return GiveUserAttributes(path, refused, [&](std::string_view name, const std::vector<char> &value) {
    // Only a name fd lacks is set, and never over one that fd gains
    // meanwhile: that one is compared as fd's own.
    int rc = GetExtendedAttribute(fd, std::string(name), held);
    if (rc == -ENODATA) {
      rc = InjectedError(name);
      if (rc == 0 && ::fsetxattr(fd, name.data(), value.data(), value.size(), XATTR_CREATE) == 0)
        return 0;
      if (rc == 0)
        rc = errno == EEXIST ? GetExtendedAttribute(fd, std::string(name), held) : Normalised(errno);
    }
    if (rc == 0 && held != std::string_view(value.data(), value.size()))
      differing.emplace_back(name);
    return rc;
  });
}

void SimulateSystemAttributeForTests(const std::string &name, int readerr, int writeerr)
{
  SimulatedAttributes &all = Simulated();
  std::lock_guard<std::mutex> guard(all.mutex);
  if (name.empty()) {
    all.names.clear();
    return;
  }
  SimulatedAttribute &attribute = all.names[name];
  attribute.readerr = readerr;
  attribute.writeerr = writeerr;
}

int SimulateNfs4AccessListsForTests(const std::string &folder)
{
  struct stat st;
  if (HoldsNul(folder) || ::stat(folder.c_str(), &st) != 0)
    return -ENOENT;
  SimulatedAttributes &all = Simulated();
  std::lock_guard<std::mutex> guard(all.mutex);
  SimulatedAttribute nfs4;
  nfs4.nfs4 = true;
  nfs4.device = st.st_dev;
  all.names["system.nfs4_acl"] = nfs4;
  SimulatedAttribute posix;
  posix.readerr = ENOTSUP;
  posix.writeerr = ENOTSUP;
  posix.device = st.st_dev;
  all.names["system.posix_acl_access"] = posix;
  all.names["system.posix_acl_default"] = posix;
  return 0;
}

void InjectAttributeRefusalsForTests(const std::string &name, int err)
{
  InjectedRefusal &injected = Injected();
  std::lock_guard<std::mutex> guard(injected.mutex);
  injected.name = name;
  injected.err = err;
}

}  // namespace qiv::platform
