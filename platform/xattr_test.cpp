/*
 * Tests the extended attribute calls of platform/xattr.h against real files in a fresh folder
 * under /tmp, and they skip when that file system keeps no user attributes. The first test writes
 * values of growing sizes through the path calls and reads each back. The second copies two user
 * attributes onto a new file through its descriptor while InjectAttributeRefusalsForTests makes
 * writes fail, then checks which names were reported as refused and which values reached the copy.
 * Each test removes its folder with rm -rf at the end.
 */
#include "platform/xattr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using namespace qiv::platform;

// Makes a unique folder with mkdtemp, writes the single byte "x" to a file named f in it, and
// returns that file's path; the caller removes the folder.
std::string ScratchFile()
{
  char templ[] = "/tmp/qivxattrXXXXXX";
  std::string folder = ::mkdtemp(templ);
  std::ofstream(folder + "/f") << "x";
  return folder + "/f";
}

// Values of every size up to the largest come back whole, whether they fit
// the first, small read or need the second.
TEST(ExtendedAttribute, ValuesOfEverySizeReadBackWhole)
{
  const std::string file = ScratchFile();
  std::string none;
  // Reading an attribute that was never set tells a file system without user attributes (-ENOTSUP)
  // from one that simply lacks this name (-ENODATA).
  const int missing = GetExtendedAttribute(file, "user.qiv.test", none);
  if (missing == -ENOTSUP)
    GTEST_SKIP() << "the scratch folder's file system keeps no user attributes";
  EXPECT_EQ(missing, -ENODATA);
  EXPECT_TRUE(none.empty());
  for (std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(1024), std::size_t(1025), std::size_t(3000),
                           std::size_t(60000)}) {
    std::string written(size, 'v');
    // Cycles through a..z so a shifted or truncated read differs from what was written; for
    // example, byte 27 is 'b'.
    for (std::size_t i = 0; i < size; ++i)
      written[i] = static_cast<char>('a' + i % 26);
    const int set = SetExtendedAttribute(file, "user.qiv.test", written);
    // A size the file system cannot hold is skipped, not failed.
    if (set == -E2BIG || set == -ENOSPC)
      continue;  // the file system keeps no value that large
    ASSERT_EQ(set, 0) << size;
    // Starting from "stale" makes a read that leaves the value untouched fail the comparison.
    std::string read = "stale";
    ASSERT_EQ(GetExtendedAttribute(file, "user.qiv.test", read), 0) << size;
    EXPECT_EQ(read, written) << size;
  }
  std::system(("rm -rf '" + file.substr(0, file.rfind('/')) + "'").c_str());
}

// Every user attribute goes to the copy, whatever its size; one the target
// refuses (as the test seam makes it) is named and the others still go.
TEST(CopyUserAttributes, EveryUserAttributeGoesAndARefusedOneIsNamed)
{
  const std::string source = ScratchFile();
  const std::string folder = source.substr(0, source.rfind('/'));
  const std::string large(3000, 'L');
  if (SetExtendedAttribute(source, "user.small", "s") == -ENOTSUP)
    GTEST_SKIP() << "the scratch folder's file system keeps no user attributes";
  ASSERT_EQ(SetExtendedAttribute(source, "user.large", large), 0);
  struct Case {
    const char *what;
    std::string refused;  // the attribute refused, every one when empty
    int err;              // 0: none refused
    std::vector<std::pair<std::string, int>> expected;
  };
  // Each case names the attribute to refuse (every one when empty) and the error; expected lists
  // the refusals sorted by name.
  const Case cases[] = {
      {"nothing refused", "", 0, {}},
      {"one refused", "user.large", ENOSPC, {{"user.large", -ENOSPC}}},
      {"every one refused", "", ENOTSUP, {{"user.large", -ENOTSUP}, {"user.small", -ENOTSUP}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string copy = folder + "/copy";
    ::unlink(copy.c_str());
    // The copy was unlinked just before, so O_EXCL gives each case a new file with no attributes.
    const int fd = ::open(copy.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    InjectAttributeRefusalsForTests(c.refused, c.err);
    std::vector<AttributeRefusal> refused;
    EXPECT_EQ(CopyUserAttributes(source, fd, refused), 0);
    // Shows that the injection also reaches path writes: with err 0 this expects 0, otherwise the
    // injected -err.
    EXPECT_EQ(SetExtendedAttribute(copy, c.refused.empty() ? "user.other" : c.refused, "x"), -c.err);
    // The injection is cleared before the copy is read back, so those reads see the file system
    // itself.
    InjectAttributeRefusalsForTests("", 0);
    ::close(fd);
    std::vector<std::pair<std::string, int>> named;
    for (const AttributeRefusal &r : refused)
      named.emplace_back(r.name, r.error);
    // The expected lists are already in this order ("user.large" before "user.small").
    std::sort(named.begin(), named.end());
    EXPECT_EQ(named, c.expected);
    for (const auto &[name, value] : {std::pair<std::string, std::string>{"user.small", "s"}, {"user.large", large}}) {
      // For example, in "one refused" this is true for user.large, which must be absent, and false
      // for user.small, which must arrive.
      const bool wasrefused = c.err != 0 && (c.refused.empty() || c.refused == name);
      std::string got;
      EXPECT_EQ(GetExtendedAttribute(copy, name, got), wasrefused ? -ENODATA : 0) << name;
      EXPECT_EQ(got, wasrefused ? "" : value) << name;
    }
  }
  std::system(("rm -rf '" + folder + "'").c_str());
}

}  // namespace
