#include "platform/xattr.h"

#include <cerrno>
#include <cstring>
#include <sys/xattr.h>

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

}  // namespace

int GetExtendedAttribute(const std::string &path, const std::string &name, std::string &value)
{
  value.clear();
  if (HoldsNul(path) || HoldsNul(name))
    return -ENOENT;
  // The value may change between asking its size and reading it, so no size
  // is asked: most values fit a small buffer, and only one that does not is
  // read again into the largest buffer any file system allows.
  for (std::size_t size : {SMALL_XATTR_VALUE, MAX_XATTR_VALUE}) {
    std::string buf(size, '\0');
    ssize_t n = ::getxattr(path.c_str(), name.c_str(), buf.data(), buf.size());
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

int SetExtendedAttribute(const std::string &path, const std::string &name, const std::string &value)
{
  if (HoldsNul(path) || HoldsNul(name))
    return -ENOENT;
  if (::setxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) != 0)
    return Normalised(errno);
  return 0;
}

}  // namespace qiv::platform
