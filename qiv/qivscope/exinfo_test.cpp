#include <gtest/gtest.h>

#include "qiv/qivscope/exinfo.h"

namespace qiv {
namespace {

TEST(ResourceList, ClearSkipsNilEntriesAndEmptiesTheList)
{
  TResourceList list;
  auto item = std::make_unique<TResourceItem>();
  item->FileName = "a";
  item->metadata.data[FILE_METADATA_TITLE_INDEX] = std::string(1000, 't');
  list.Add(std::move(item));
  list.Add(nullptr);
  list.Add(std::make_unique<TResourceItem>());
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Items(0)->FileName, "a");
  EXPECT_EQ(list.Items(1), nullptr);
  std::unique_ptr<TResourceItem> taken = list.Extract(0);
  EXPECT_EQ(taken->FileName, "a");
  EXPECT_EQ(list.Items(0), nullptr);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

TEST(ResourceItem, CutAtCharacter)
{
  struct Case {
    std::string_view in;
    std::size_t max;
    std::string_view out;
  } cases[] = {
      {"abc", 5, "abc"},
      {"abc", 3, "abc"},
      {"abc", 2, "ab"},
      {"a\xE2\x82\xAC", 3, "a"},        // a three-byte character does not fit
      {"a\xE2\x82\xAC", 4, "a\xE2\x82\xAC"},
      {"\xF0\x9F\x98\x80x", 2, ""},
      {"", 0, ""},
  };
  for (const Case &c : cases)
    EXPECT_EQ(CutAtCharacter(c.in, c.max), c.out) << c.in << ' ' << c.max;
}

}  // namespace
}  // namespace qiv
