/*
 * Reads the kernel's mountinfo table into MountPoint records and tells which paths lie on pseudo
 * file systems. ParseMountInfo cuts the text into lines, and ParseLine splits each one with
 * SplitBlanks, finds the "-" separator and decodes mount point, type and source with Unescape.
 * IsOnPseudoFileSystem uses Holds to pick the longest mount point over a path, then checks that
 * mount's type against IsPseudoFileSystem's fixed list.
 */
#include "platform/volumes.h"

#include <cerrno>
#include <fstream>
#include <sys/stat.h>
#include <sstream>

namespace qiv::platform {

namespace {

// Decodes the kernel's octal escapes (\040 blank, \011 tab, \012 line end,
// \134 backslash); any other backslash stays as it is.
std::string Unescape(std::string_view field)
{
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    // An escape needs three characters after the backslash, and a first digit of 0 to 3 keeps the
    // value within a byte; for \040 the value is 0*64 + 4*8 + 0 = 32, a blank.
    const bool octal = field[i] == '\\' && i + 3 < field.size();
    if (octal && field[i + 1] >= '0' && field[i + 1] <= '3' && field[i + 2] >= '0' && field[i + 2] <= '7' &&
        field[i + 3] >= '0' && field[i + 3] <= '7') {
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

// Splits on spaces only; a run of them counts as one, and no empty field is produced.
std::vector<std::string_view> SplitBlanks(std::string_view line)
{
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ')
      ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ')
      ++i;
    if (i > start)
      fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

// One line: "id parent major:minor root mountpoint options [optional...] - type source superoptions".
bool ParseLine(std::string_view line, MountPoint &mount)
{
  const std::vector<std::string_view> fields = SplitBlanks(line);
  // The six fixed fields, the "-", the type and the source make nine; super options are not
  // required.
  if (fields.size() < 9)
    return false;
  // The search starts after the six fixed fields and skips any optional ones. Without a "-", dash
  // ends at fields.size() and the line is refused, as is one with no type or source after it.
  std::size_t dash = 6;
  while (dash < fields.size() && fields[dash] != "-")
    ++dash;
  if (dash + 2 >= fields.size())
    return false;
  mount.path = Unescape(fields[4]);
  mount.fstype = Unescape(fields[dash + 1]);
  mount.source = Unescape(fields[dash + 2]);
  return !mount.path.empty() && mount.path[0] == '/';
}

// True when folder holds path: equal, or path continues below it.
bool Holds(std::string_view folder, std::string_view path)
{
  if (path.substr(0, folder.size()) != folder)
    return false;
  // Folder "/proc" holds "/proc/1" but not "/processes", where the character after the prefix is
  // 'e'; "/" ends in '/', so it holds every absolute path.
  return path.size() == folder.size() || folder.back() == '/' || path[folder.size()] == '/';
}

}  // namespace

std::vector<MountPoint> ParseMountInfo(std::string_view text)
{
  std::vector<MountPoint> mounts;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos)
      end = text.size();
    MountPoint mount;
    if (ParseLine(text.substr(start, end - start), mount))
      mounts.push_back(std::move(mount));
    // A last line without '\n' ends at text.size(), and start then passes the end.
    start = end + 1;
  }
  return mounts;
}

std::vector<MountPoint> MountPoints()
{
  std::ifstream in("/proc/self/mountinfo");
  if (!in)
    return {};
  std::ostringstream text;
  text << in.rdbuf();
  return ParseMountInfo(text.str());
}

bool IsPseudoFileSystem(std::string_view fstype)
{
  static constexpr std::string_view pseudo[] = {
      "proc",      "sysfs",  "devtmpfs", "devpts",     "cgroup",     "cgroup2", "debugfs", "tracefs",
      "securityfs", "pstore", "bpf",      "configfs",   "fusectl",    "mqueue",  "hugetlbfs",
      "binfmt_misc", "autofs", "efivarfs", "rpc_pipefs", "nsfs"};
  for (std::string_view name : pseudo) {
    // Exact match only, so "tmpfs" or "fuse.sshfs" is not pseudo.
    if (fstype == name)
      return true;
  }
  return false;
}

bool IsOnPseudoFileSystem(const std::vector<MountPoint> &mounts, std::string_view path)
{
  // The kernel's own folders, whatever a container mounted there.
  for (std::string_view folder : {"/proc", "/sys", "/dev"}) {
    if (Holds(folder, path))
      return true;
  }
  const MountPoint *best = nullptr;
  for (const MountPoint &mount : mounts) {
    // A later mount on the same point hides the earlier, hence >=.
    if (Holds(mount.path, path) && (best == nullptr || mount.path.size() >= best->path.size()))
      best = &mount;
  }
  // With mounts "/", "/run/cg" (cgroup2) and "/run/cg/data" (ext4), all three hold
  // "/run/cg/data/y"; the longest is ext4, so the answer is false.
  return best != nullptr && IsPseudoFileSystem(best->fstype);
}

int FileIdentity(const std::string &path, uint64_t &dev, uint64_t &ino)
{
  if (path.find('\0') != std::string::npos)
    return ENOENT;
  struct stat st {};
  // stat follows links; on failure dev and ino stay unchanged, and errno is returned as a positive
  // value.
  if (stat(path.c_str(), &st) != 0)
    return errno;
  dev = static_cast<uint64_t>(st.st_dev);
  ino = static_cast<uint64_t>(st.st_ino);
  return 0;
}

}  // namespace qiv::platform
