/*
 * Tests identifier building, class lookup in both languages, and the comma-separated reader,
 * including how its index moves past the end.
 */
#include "common/ffid.h"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace qiv {
namespace {

// The organisation is padded to nine decimal digits and the class to two uppercase hex digits.
TEST(Ffid, FileMakeFFID)
{
  struct Case {
    std::int32_t org, category;
    std::string_view number;
    std::string_view ffid;
  };
  const Case cases[] = {
      {1, 96, "0015930", "000000001-60-0015930"},
      {0, 0, "0000000", "000000000-00-0000000"},
      {123456789, FILE_CLASS_GENERIC_DER, "ABCDEFG", "123456789-FB-ABCDEFG"},
      {42, FILE_CLASS_PALETTE, "0000001", "000000042-0E-0000001"},
      {1, 96, "00159301", "000000001-60-0015930"},  // the number holds seven characters
  };
  for (const Case &c : cases) {
    std::string ffid = FileMakeFFID(c.org, c.category, c.number);
    EXPECT_EQ(ffid, c.ffid);
    // Every identifier built must have the database's fixed length.
    EXPECT_EQ(ffid.size(), static_cast<std::size_t>(MAGICDB_FFID_LENGTH));
  }
}

TEST(Ffid, FileGetMajorCategoryAndCategory)
{
  struct Case {
    std::string_view ffid;
    int major;
    std::string_view name_en, name_fr;
  };
  // Cases cover lowercase hex digits, class bytes within a row's high-nibble range, bytes that
  // match no row, unreadable digits and identifiers too short to hold a class.
  const Case cases[] = {
      {"000000001-31-0000001", FILE_CLASS_IMAGE, "image", "image"},
      {"000000001-0E-0000001", FILE_CLASS_PALETTE, "palette", "palette"},
      {"000000001-0F-0000001", FILE_CLASS_FILESYSTEM, "file system", "système de fichiers"},
      {"000000001-00-0000001", FILE_CLASS_UNKNOWN, "unknown", "inconnue"},
      {"000000001-13-0000001", FILE_CLASS_CODE, "code", "code éxécutable"},
      {"000000001-60-0015930", FILE_CLASS_TEXT, "text", "text"},
      {"000000001-82-0000001", FILE_CLASS_VIDEO, "video", "vidéo"},
      {"000000001-b2-0000001", FILE_CLASS_PIM, "pim", "gip"},
      {"000000001-F3-0000001", FILE_CLASS_GENERIC_IFF, "generic", "générique"},
      {"000000001-FF-0000001", FILE_CLASS_GENERIC_IFF, "generic", "générique"},
      // Classes that belong to no row.
      {"000000001-05-0000001", 0, "", ""},
      {"000000001-01-0000001", 0, "", ""},
      {"000000001-C0-0000001", 0, "", ""},
      {"000000001-EF-0000001", 0, "", ""},
      // Invalid digits read as class 0.
      {"000000001-ZZ-0000001", 0, "unknown", "inconnue"},
      // Identifiers too short to hold a class.
      {"", 0, "", ""},
      {"000000001-3", 0, "", ""},
      // The class alone is enough.
      {"000000001-31", FILE_CLASS_IMAGE, "image", "image"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(FileGetMajorCategory(c.ffid), c.major) << c.ffid;
    EXPECT_EQ(FileGetCategory("en", c.ffid), c.name_en) << c.ffid;
    EXPECT_EQ(FileGetCategory("fr", c.ffid), c.name_fr) << c.ffid;
  }
  // Only "fr" selects French.
  EXPECT_EQ(FileGetCategory("de", "000000001-30-0000001"), "image");
  // Matching is case-sensitive: "FR" gives English.
  EXPECT_EQ(FileGetCategory("FR", "000000001-0F-0000001"), "file system");
  EXPECT_EQ(FileGetCategory("", "000000001-0F-0000001"), "file system");
}

// All values of a list, as a caller's loop reads them; stops a runaway loop.
std::vector<std::string> ReadAll(std::string_view list, std::size_t start = 0)
{
  std::vector<std::string> values;
  std::size_t idx = start;
  while (idx <= list.size()) {
    // Preset so a call that fails to write value shows up.
    std::string value = "stale";
    GetNextCommaSeparatedValue(list, idx, value);
    values.push_back(value);
    // A list of n characters holds at most n+1 items, so more than n+2 means the index is not
    // advancing.
    if (values.size() > list.size() + 2) {
      ADD_FAILURE() << "the reader does not move on in '" << list << "'";
      break;
    }
  }
  return values;
}

// Reads lists as a caller's loop would, from several start positions.
TEST(Ffid, GetNextCommaSeparatedValue)
{
  struct Case {
    std::string_view list;
    std::size_t start;
    std::vector<std::string> values;
  };
  // A trailing comma adds an empty item, and "" yields one. Starting at the end yields one empty
  // item, while starting beyond it yields none, since the loop condition fails at once.
  const Case cases[] = {
      {"a, b ,,c", 0, {"a", "b", "", "c"}},
      {"jpg,jpe,jpeg", 0, {"jpg", "jpe", "jpeg"}},
      {"jpg,", 0, {"jpg", ""}},
      {"jpg", 0, {"jpg"}},
      {" \tjpe\r\n, x ", 0, {"jpe", "x"}},
      {",", 0, {"", ""}},
      {"", 0, {""}},
      {"jpg,jpe", 4, {"jpe"}},
      {"jpg", 3, {""}},
      {"jpg", 99, {}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ReadAll(c.list, c.start), c.values) << "'" << c.list << "' from " << c.start;
}

// Each exhausted call must clear value and leave idx greater than the length.
TEST(Ffid, GetNextCommaSeparatedValueMovesPastTheEndWhenNothingIsLeft)
{
  struct Case {
    std::string_view list;
    std::size_t idx;
  };
  // Starts at and beyond the end, including an empty list, all of which must push idx past the
  // length.
  const Case cases[] = {{"jpg,", 4}, {"", 0}, {"abc", 3}, {"abc", 50}};
  for (const Case &c : cases) {
    std::size_t idx = c.idx;
    std::string value = "stale";
    GetNextCommaSeparatedValue(c.list, idx, value);
    EXPECT_EQ(value, "");
    EXPECT_GT(idx, c.list.size()) << "'" << c.list << "' from " << c.idx;
  }
}

}  // namespace
}  // namespace qiv
