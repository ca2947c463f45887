/*
 * Feeds ParseMountInfo hand-written tables to check field choice, escape decoding and skipped
 * lines. Checks IsOnPseudoFileSystem path by path, then reads this process's own mount table and
 * file identities.
 */
#include "platform/volumes.h"

#include <gtest/gtest.h>

namespace qiv::platform {
namespace {

TEST(Volumes, ParsesMountInfoLines)
{
  const std::string text =
      "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "23 22 0:5 / /proc rw,nosuid - proc proc rw\n"
      "40 22 8:17 / /media/me/USB\\040Stick rw master:2 shared:9 - vfat /dev/sdb1 rw\n"
      "garbage line\n"
      "41 22 0:44 / /mnt/no-dash rw ext4 /dev/sdc1 rw\n"
      "42 22 0:45 / /srv/share rw - fuse.sshfs me@host:/x rw";
  const std::vector<MountPoint> mounts = ParseMountInfo(text);
  // Six lines give four mounts: "garbage line" has fewer than nine fields and /mnt/no-dash has no
  // "-". The last line counts even without a trailing '\n'.
  ASSERT_EQ(mounts.size(), 4u);
  EXPECT_EQ(mounts[0].path, "/");
  EXPECT_EQ(mounts[0].fstype, "ext4");
  EXPECT_EQ(mounts[0].source, "/dev/sda1");
  EXPECT_EQ(mounts[1].fstype, "proc");
  // The source's \\040 is the text \040, decoded to a blank; this line also carries two optional
  // fields before "-".
  EXPECT_EQ(mounts[2].path, "/media/me/USB Stick");
  EXPECT_EQ(mounts[2].fstype, "vfat");
  EXPECT_EQ(mounts[3].path, "/srv/share");
  EXPECT_EQ(mounts[3].fstype, "fuse.sshfs");
}

TEST(Volumes, TellsPseudoFileSystems)
{
  const std::vector<MountPoint> mounts = ParseMountInfo(
      "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
      "2 1 0:5 / /run/cg rw - cgroup2 cgroup rw\n"
      "3 2 8:2 / /run/cg/data rw - ext4 /dev/sda2 rw\n"
      "4 1 0:6 / /dev rw - tmpfs tmpfs rw\n");
  struct Case {
    const char *path;
    bool pseudo;
  };
  // /dev is tmpfs here and thus not in the pseudo list, so "/dev/shm" is pseudo only through the
  // fixed /dev folder; "/processes" and "/run/cgx" merely share a prefix.
  for (const Case &c : {Case{"/home/me", false}, Case{"/proc", true}, Case{"/proc/1/fd", true},
                        Case{"/processes", false}, Case{"/sys/kernel", true}, Case{"/dev/shm", true},
                        Case{"/run/cg", true}, Case{"/run/cg/x", true}, Case{"/run/cg/data/y", false},
                        Case{"/run/cgx", false}}) {
    EXPECT_EQ(IsOnPseudoFileSystem(mounts, c.path), c.pseudo) << c.path;
  }
}

TEST(Volumes, ThisProcessHasARootMount)
{
  bool root = false;
  for (const MountPoint &mount : MountPoints())
    root = root || mount.path == "/";
  EXPECT_TRUE(root);
}

TEST(Volumes, IdentityFollowsLinks)
{
  uint64_t dev1 = 0, ino1 = 0, dev2 = 0, ino2 = 0;
  ASSERT_EQ(FileIdentity("/", dev1, ino1), 0);
  // "/." names the same folder as "/", so device and inode match.
  ASSERT_EQ(FileIdentity("/.", dev2, ino2), 0);
  EXPECT_EQ(dev1, dev2);
  EXPECT_EQ(ino1, ino2);
  EXPECT_NE(FileIdentity("/no/such/folder", dev1, ino1), 0);
}

}  // namespace
}  // namespace qiv::platform
