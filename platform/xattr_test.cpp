#include "platform/xattr.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using namespace qiv::platform;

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
  const int missing = GetExtendedAttribute(file, "user.qiv.test", none);
  if (missing == -ENOTSUP)
    GTEST_SKIP() << "the scratch folder's file system keeps no user attributes";
  EXPECT_EQ(missing, -ENODATA);
  EXPECT_TRUE(none.empty());
  for (std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(1024), std::size_t(1025), std::size_t(3000),
                           std::size_t(60000)}) {
    std::string written(size, 'v');
    for (std::size_t i = 0; i < size; ++i)
      written[i] = static_cast<char>('a' + i % 26);
    const int set = SetExtendedAttribute(file, "user.qiv.test", written);
    if (set == -E2BIG || set == -ENOSPC)
      continue;  // the file system keeps no value that large
    ASSERT_EQ(set, 0) << size;
    std::string read = "stale";
    ASSERT_EQ(GetExtendedAttribute(file, "user.qiv.test", read), 0) << size;
    EXPECT_EQ(read, written) << size;
  }
  std::system(("rm -rf '" + file.substr(0, file.rfind('/')) + "'").c_str());
}

}  // namespace
