#include "platform/tempfile.h"

#include <cerrno>
#include <cstdio>
#include <random>
#include <fcntl.h>
#include <unistd.h>

#include "platform/foldercache.h"

namespace qiv::platform {

namespace {

// A name with a NUL byte would reach the system cut short: another file.
bool HasNul(const std::string &path) { return path.find('\0') != std::string::npos; }

// Twelve random lower-case letters and digits; RENAME_NOREPLACE, not the randomness,
// is what keeps a name from ever clashing.
std::string RandomSuffix()
{
  static constexpr char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 engine{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof digits - 2);
  std::string suffix;
  for (int i = 0; i < 12; ++i)
    suffix += digits[pick(engine)];
  return suffix;
}

constexpr int MAX_ATTEMPTS = 100;

}  // namespace

int RenameAside(const std::string &path, const std::string &tag, std::string &aside)
{
  const FolderChange change;
  aside.clear();
  if (HasNul(path) || HasNul(tag))
    return -ENOENT;
  for (int attempt = 0; attempt < MAX_ATTEMPTS; ++attempt) {
    std::string name = path + tag + RandomSuffix();
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0) {
      aside = name;
      return 0;
    }
    if (errno != EEXIST)
      return -errno;
  }
  return -EEXIST;
}

}  // namespace qiv::platform
