// Mounted volumes: what is mounted where, and which mounts hold no files of
// their own but views of the kernel (/proc, /sys, /dev and their kin).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qiv::platform {

// One mounted file system.
struct MountPoint {
  std::string path;    // where it is mounted, never cut, escapes decoded
  std::string fstype;  // the file-system type ("ext4", "proc", "fuse.sshfs")
  std::string source;  // what is mounted ("/dev/sda1", "tmpfs", a share)
};

// Parses the text of a mountinfo table (one mount a line: ids, root, mount
// point, options, optional fields up to "-", then type and source). Lines
// that do not have that shape are skipped. Octal escapes (\040 for a blank)
// are decoded.
std::vector<MountPoint> ParseMountInfo(std::string_view text);

// The mounts of this process, in the order the kernel lists them (a later
// mount on the same point hides an earlier one). Empty when the table cannot
// be read.
std::vector<MountPoint> MountPoints();

// True for file-system types that show kernel state rather than stored
// files: reading their entries is endless or has side effects (proc, sysfs,
// devtmpfs, cgroup, debugfs...).
bool IsPseudoFileSystem(std::string_view fstype);

// True when path lies in /proc, /sys or /dev, or on a pseudo file system by
// the mount table (the longest mount point that holds path decides).
bool IsOnPseudoFileSystem(const std::vector<MountPoint> &mounts, std::string_view path);

// The device and inode of what path names, links followed: two paths with
// the same identity are the same folder. Returns 0 or an errno value.
int FileIdentity(const std::string &path, uint64_t &dev, uint64_t &ino);

}  // namespace qiv::platform
