#include "common/objects.h"

#include <gtest/gtest.h>

#include "common/shortstring.h"
#include "common/system.h"

namespace {

TEST(ObjectsDeathTest, AbstractStopsWithRunError211)
{
  EXPECT_DEATH(qiv::Abstract(), "Runtime error 211");
}

TEST(ObjectsDeathTest, AssertNamesFileAndLine)
{
  qiv::Assert(true, "x.pas", 1);
  EXPECT_DEATH(qiv::Assert(false, "objects.pas", 42), "objects.pas, line 42");
}

TEST(ShortString, KeepsFirstNBytes)
{
  qiv::shortstring<4> s("abcdef");
  EXPECT_EQ(s.view(), "abcd");
  s.clear();
  s += "xy";
  s += "zw!";
  EXPECT_EQ(s.str(), "xyzw");
  qiv::shortstring<> full(std::string(300, 'a'));
  EXPECT_EQ(full.size(), 255u);
}

}  // namespace
