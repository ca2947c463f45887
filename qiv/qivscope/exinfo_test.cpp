/*
 * Tests the pieces a list item is made of: the batch list's ownership and nil entries, cutting at
 * UTF-8 boundaries, the sharing and length limits of shared texts, and the compact metadata
 * record. The compact record tests build a record with every text filled and distinct, reshape it
 * for each case, pack it, then unpack it and compare it member by member, so a text given back
 * cut, lost or in the wrong slot shows. The copy tests check that each copy owns its own
 * allocation.
 */
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "qiv/qivscope/exinfo.h"

namespace qiv {
namespace {

TEST(ResourceList, ClearSkipsNilEntriesAndEmptiesTheList)
{
  TResourceList list;
  auto item = std::make_unique<TResourceItem>();
  item->FileName = "a";
  tmetadata metadata;
  // A thousand-byte title gives the item a texts allocation, so Clear has a record holding memory
  // to release, not an empty one.
  metadata.data[FILE_METADATA_TITLE_INDEX] = std::string(1000, 't');
  item->metadata = metadata;
  list.Add(std::move(item));
  list.Add(nullptr);
  list.Add(std::make_unique<TResourceItem>());
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Items(0)->FileName, "a");
  EXPECT_EQ(list.Items(1), nullptr);
  // Extract moves the item out and leaves a nil entry in its place, so index 0 then reads null
  // while the list keeps its three entries.
  std::unique_ptr<TResourceItem> taken = list.Extract(0);
  EXPECT_EQ(taken->FileName, "a");
  EXPECT_EQ(list.Items(0), nullptr);
  // Clear destroys the one item left; the two nil entries have nothing to release.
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
  // For the three-byte character cut at 3, s[3] and s[2] are continuation bytes, so the end backs
  // to 1 and only "a" is kept; for the four-byte one cut at 2, s[2] and s[1] are continuation
  // bytes, so the end backs to 0 and nothing is kept.
  for (const Case &c : cases)
    EXPECT_EQ(CutAtCharacter(c.in, c.max), c.out) << c.in << ' ' << c.max;
}

TEST(SharedText, EqualTextsAreSharedAndKeptApartFromOthers)
{
  TResourceItem a, b, c;
  a.PathName = std::string("/home/user/Pictures/2019/");
  b.PathName = std::string("/home/user/Pictures/2019/");
  c.PathName = std::string("/home/user/Pictures/2020/");
  // Both assignments go through ShareText on this thread, which finds the first text in its table
  // of recent texts and hands back the same string, so the addresses match.
  EXPECT_EQ(&a.PathName.str(), &b.PathName.str());  // one folder text for both
  EXPECT_EQ(a.PathName, b.PathName);
  EXPECT_FALSE(a.PathName == c.PathName);
  // Reassigning b points it at another shared string; a still holds the old one, since a shared
  // string is never changed in place.
  b.PathName = "/elsewhere/";  // the other item keeps its text
  EXPECT_EQ(a.PathName.view(), "/home/user/Pictures/2019/");
  EXPECT_EQ(a.PathName + "photo.jpg", "/home/user/Pictures/2019/photo.jpg");
  // Texts made on another thread are as good as this thread's.
  std::thread([&] { AssignText(c.Mime, "image/jpeg"); }).join();
  AssignText(a.Mime, "image/jpeg");
  // The other thread's table made its own string, so the two texts may be separate objects;
  // equality compares the views, not the addresses.
  EXPECT_EQ(a.Mime, c.Mime);
  // An empty assignment drops the pointer instead of sharing a string, and str() then returns the
  // one static empty string.
  a.Mime.assign("");
  EXPECT_TRUE(a.Mime.empty());
  EXPECT_EQ(a.Mime.str(), "");
  EXPECT_EQ(c.Mime.view(), "image/jpeg");
}

TEST(SharedText, LimitsCutAsTheirLengthPrefixedTextsDidButPathsNever)
{
  TResourceItem item;
  const std::string path = "/" + std::string(5000, 'p') + "/";
  // PathName's limit is npos, so substr keeps the whole 5002-byte path.
  item.PathName = path;
  EXPECT_EQ(item.PathName.str(), path);
  // assign cuts with substr at N, here 20 of 25 bytes, without regard for characters.
  item.ffid.assign("0123456789012345678901234");
  EXPECT_EQ(item.ffid.view(), "01234567890123456789");
  // The text is 17 bytes; cut at 16, s[16] is the second byte of the two-byte character, so the
  // end backs to 15 and the whole character is dropped.
  AssignText(item.FileExtensions, "abcdefghijklmno\xC3\xA9");  // no half character at the cut
  EXPECT_EQ(item.FileExtensions.view(), "abcdefghijklmno");
  // 31 bytes fit owner's limit exactly, so nothing is cut.
  AssignText(item.owner, std::string(31, 'o'));
  EXPECT_EQ(item.owner.size(), 31u);
}

// Every member of two full records, with where they differ.
void ExpectSameRecord(const tmetadata &got, const tmetadata &want)
{
  EXPECT_EQ(got.deleted, want.deleted);
  EXPECT_EQ(got.rating, want.rating);
  for (std::size_t i = 0; i < want.data.size(); ++i) {
    EXPECT_EQ(got.data[i], want.data[i]) << "field " << i;
    EXPECT_EQ(got.data_deleted[i], want.data_deleted[i]) << "deleted flag " << i;
  }
  // The variants are reached through member pointers in the order the compact record stores them,
  // and each mismatch names its member and index.
  const std::pair<const tlanguagearray tmetadata::*, const char *> variants[] = {
      {&tmetadata::title_extra, "title"},
      {&tmetadata::shortdescription_extra, "short description"},
      {&tmetadata::eula_extra, "EULA"},
      {&tmetadata::description_extra, "description"}};
  for (const auto &[member, name] : variants)
    for (std::size_t i = 0; i < FILE_MAX_LANG; ++i)
      EXPECT_EQ((got.*member)[i], (want.*member)[i]) << name << " variant " << i;
}

// Every text of a record filled, each different (some long, some with
// multi-byte characters and NUL bytes), so that a text given back in the
// wrong place shows.
tmetadata FullRecord()
{
  tmetadata record;
  for (std::size_t i = 0; i < record.data.size(); ++i)
    record.data[i] = "field " + std::to_string(i) + std::string(i * 37, static_cast<char>('a' + i));
  // A one-MiB description makes the end offsets and the allocation far larger than one word.
  record.data[FILE_METADATA_DESCRIPTION_INDEX] = std::string(1 << 20, 'd') + "end";
  // The explicit length 13 keeps the NUL byte inside the text; Assign copies by size with memcpy,
  // so the NUL must come back.
  record.data[FILE_METADATA_CREATOR_INDEX] = std::string("J\xC3\xB6rg\0M\xC3\xBCller", 13);
  int n = 0;
  for (tlanguagearray *variants :
       {&record.title_extra, &record.shortdescription_extra, &record.eula_extra, &record.description_extra})
    for (std::string &variant : *variants) {
      // Variant n holds its number and n copies of 'v', so each variant's length grows with its
      // position.
      variant = "l" + std::to_string(n) + "=" + std::string(static_cast<std::size_t>(n), 'v');
      ++n;
    }
  record.rating = 5;
  return record;
}

TEST(CompactMetadata, EveryTextFlagAndRatingComesBackWhole)
{
  struct Case {
    const char *name;
    std::function<void(tmetadata &)> shape;
  } cases[] = {
      {"every text", [](tmetadata &) {}},
      {"nothing", [](tmetadata &r) { r = tmetadata{}; }},
      {"odd fields only",
       [](tmetadata &r) {
         // Keeping only odd fields leaves gaps in the present bits, so Slot must count the set
         // bits below a slot to find where its text begins.
         const tmetadata full = r;
         r = tmetadata{};
         for (std::size_t i = 1; i < r.data.size(); i += 2)
           r.data[i] = full.data[i];
       }},
      {"last variant only",
       [](tmetadata &r) {
         // Only the last slot is kept, so its text is the first and only one: no bits below it,
         // beginning at offset 0.
         const std::string last = r.description_extra.back();
         r = tmetadata{};
         r.description_extra.back() = last;
       }},
      {"deleted and empty",
       [](tmetadata &r) {
         r.deleted = true;
         r.rating = -1;
         // The title is emptied yet flagged deleted, and the EULA keeps its text while flagged:
         // flags are kept apart from the texts, so both must come back.
         r.data[FILE_METADATA_TITLE_INDEX].clear();
         r.data_deleted[FILE_METADATA_TITLE_INDEX] = true;
         r.data_deleted[FILE_METADATA_EULA_INDEX] = true;  // deleted, yet holding a text
         r.data_deleted[0] = true;
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    tmetadata record = FullRecord();
    c.shape(record);
    const TCompactMetadata compact(record);
    ExpectSameRecord(compact.Record(), record);
    // FILE_MAX_METADATA_ELEMENTS is itself a valid index, since the fields run to FIELD_SLOTS, one
    // past it.
    for (int index = 0; index <= FILE_MAX_METADATA_ELEMENTS; ++index)
      EXPECT_EQ(compact.Field(index), record.data[static_cast<std::size_t>(index)]) << index;
  }
}

TEST(CompactMetadata, FieldsApartFromTheirLanguageVariantsAndOutOfRange)
{
  tmetadata record;
  record.title_extra[3] = "de=Titel";
  record.data[FILE_METADATA_DATE_INDEX] = "2004-05-06";
  const TCompactMetadata compact(record);
  // The title is empty though its variant 3 is set: Field reads only the field slots, and variants
  // sit in slots past FIELD_SLOTS.
  EXPECT_EQ(compact.Field(FILE_METADATA_TITLE_INDEX), "");
  EXPECT_EQ(compact.Field(FILE_METADATA_DATE_INDEX), "2004-05-06");
  EXPECT_EQ(compact.Record().title_extra[3], "de=Titel");
  // Field returns empty for any index outside the fields before reading the bits, so 64 and 1000
  // never shift past the 64-bit mask.
  for (int index : {-1, FILE_MAX_METADATA_ELEMENTS + 1, 64, 1000})
    EXPECT_EQ(compact.Field(index), "") << index;
  // A default record has no allocation; Slot returns empty on the clear present bit before texts_
  // is read.
  EXPECT_EQ(TCompactMetadata().Field(FILE_METADATA_TITLE_INDEX), "");
  ExpectSameRecord(TCompactMetadata().Record(), tmetadata{});
}

TEST(CompactMetadata, CopiesAndReassignmentsStandAlone)
{
  const tmetadata full = FullRecord();
  TCompactMetadata original(full);
  TCompactMetadata copy(original);
  TCompactMetadata assigned;
  assigned = original;
  TCompactMetadata &self = assigned;
  // Assigning a record to itself takes the this check and leaves it as it was.
  assigned = self;
  tmetadata other;
  other.data[FILE_METADATA_TITLE_INDEX] = "other";
  // Reassigning original replaces its allocation; copy and assigned still read theirs, since the
  // copy constructor copied the words into new arrays.
  original = other;  // the copies keep their own texts
  ExpectSameRecord(copy.Record(), full);
  ExpectSameRecord(assigned.Record(), full);
  EXPECT_EQ(original.Field(FILE_METADATA_TITLE_INDEX), "other");
  TCompactMetadata moved(std::move(copy));
  ExpectSameRecord(moved.Record(), full);
  original = TCompactMetadata();
  ExpectSameRecord(original.Record(), tmetadata{});
  // An item copied by value (as the list's rows are) copies its record.
  TResourceItem item;
  item.metadata = full;
  const TResourceItem row = item;
  // Clearing the item's record after the copy shows the row holds its own million-byte
  // description.
  item.metadata = TCompactMetadata();
  EXPECT_EQ(row.metadata.Field(FILE_METADATA_DESCRIPTION_INDEX).size(), (1u << 20) + 3);
}

}  // namespace
}  // namespace qiv
