#include "qiv/qivscope/exinfo.h"

#include <bit>
#include <cstring>
#include <unordered_map>

namespace qiv {

TResourceCounts ResourceCounts;

std::string_view CutAtCharacter(std::string_view s, std::size_t max)
{
  if (s.size() <= max)
    return s;
  std::size_t end = max;
  // Back over the continuation bytes of the sequence that the cut would split.
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80)
    --end;
  return s.substr(0, end);
}

// ---- TSharedText ----------------------------------------------------------------

std::shared_ptr<const std::string> ShareText(std::string_view s)
{
  // The texts made lately on this thread, each keyed by a view of itself. A
  // listing worker makes the items of one folder in a row: one folder, a few
  // owners, four texts for each of some dozens of formats. The table is
  // emptied when it grows beyond that, so that it never holds much.
  constexpr std::size_t RECENT = 1024;
  thread_local std::unordered_map<std::string_view, std::shared_ptr<const std::string>> recent;
  if (const auto found = recent.find(s); found != recent.end())
    return found->second;
  if (recent.size() >= RECENT)
    recent.clear();
  auto made = std::make_shared<const std::string>(s);
  recent.emplace(*made, made);
  return made;
}

// ---- TCompactMetadata ----------------------------------------------------------

namespace {

constexpr int FIELD_SLOTS = FILE_MAX_METADATA_ELEMENTS + 1;
// The language variants follow the fields, in this order.
constexpr tlanguagearray tmetadata::*VARIANTS[] = {&tmetadata::title_extra, &tmetadata::shortdescription_extra,
                                                    &tmetadata::eula_extra, &tmetadata::description_extra};
constexpr int SLOTS = FIELD_SLOTS + static_cast<int>(std::size(VARIANTS)) * FILE_MAX_LANG;
// The record's own deleted flag, after the fields' flags.
constexpr int DELETED_BIT = FIELD_SLOTS;
static_assert(SLOTS <= 64 && DELETED_BIT < 32, "the slots and flags fit their bit sets");

constexpr std::size_t WORD = sizeof(std::size_t);

// The text of a slot in a full record (const or not).
template <typename Record>
auto &TextOf(Record &record, int slot)
{
  if (slot < FIELD_SLOTS)
    return record.data[static_cast<std::size_t>(slot)];
  const int variant = slot - FIELD_SLOTS;
  return (record.*VARIANTS[variant / FILE_MAX_LANG])[static_cast<std::size_t>(variant % FILE_MAX_LANG)];
}

}  // namespace

TCompactMetadata::TCompactMetadata(const TCompactMetadata &other)
    : present_(other.present_), deleted_(other.deleted_), rating_(other.rating_)
{
  if (other.texts_) {
    const std::size_t words = other.Words();
    texts_ = std::make_unique<std::size_t[]>(words);
    std::memcpy(texts_.get(), other.texts_.get(), words * WORD);
  }
}

TCompactMetadata &TCompactMetadata::operator=(const TCompactMetadata &other)
{
  if (this != &other)
    *this = TCompactMetadata(other);
  return *this;
}

void TCompactMetadata::Assign(const tmetadata &record)
{
  uint64_t present = 0;
  std::size_t count = 0;
  std::size_t bytes = 0;
  for (int slot = 0; slot < SLOTS; ++slot) {
    const std::string &text = TextOf(record, slot);
    if (!text.empty()) {
      present |= uint64_t{1} << slot;
      ++count;
      bytes += text.size();
    }
  }
  std::unique_ptr<std::size_t[]> texts;
  if (count > 0) {
    texts = std::make_unique<std::size_t[]>(count + (bytes + WORD - 1) / WORD);
    char *out = reinterpret_cast<char *>(texts.get() + count);
    std::size_t end = 0;
    std::size_t kept = 0;
    for (int slot = 0; slot < SLOTS; ++slot) {
      const std::string &text = TextOf(record, slot);
      if (text.empty())
        continue;
      std::memcpy(out + end, text.data(), text.size());
      end += text.size();
      texts[kept++] = end;
    }
  }
  uint32_t deleted = record.deleted ? uint32_t{1} << DELETED_BIT : 0;
  for (int field = 0; field < FIELD_SLOTS; ++field) {
    if (record.data_deleted[static_cast<std::size_t>(field)])
      deleted |= uint32_t{1} << field;
  }
  present_ = present;
  deleted_ = deleted;
  rating_ = record.rating;
  texts_ = std::move(texts);
}

std::size_t TCompactMetadata::Words() const
{
  const auto count = static_cast<std::size_t>(std::popcount(present_));
  return count == 0 ? 0 : count + (texts_[count - 1] + WORD - 1) / WORD;
}

std::string_view TCompactMetadata::Slot(int slot) const
{
  if (((present_ >> slot) & 1) == 0)
    return {};
  const auto before = static_cast<std::size_t>(std::popcount(present_ & ((uint64_t{1} << slot) - 1)));
  const std::size_t begin = before == 0 ? 0 : texts_[before - 1];
  const char *base = reinterpret_cast<const char *>(texts_.get() + std::popcount(present_));
  return {base + begin, texts_[before] - begin};
}

std::string_view TCompactMetadata::Field(int index) const
{
  return index < 0 || index >= FIELD_SLOTS ? std::string_view() : Slot(index);
}

tmetadata TCompactMetadata::Record() const
{
  tmetadata record;
  for (int slot = 0; slot < SLOTS; ++slot) {
    if ((present_ >> slot) & 1)
      TextOf(record, slot) = Slot(slot);
  }
  record.deleted = ((deleted_ >> DELETED_BIT) & 1) != 0;
  for (int field = 0; field < FIELD_SLOTS; ++field)
    record.data_deleted[static_cast<std::size_t>(field)] = ((deleted_ >> field) & 1) != 0;
  record.rating = rating_;
  return record;
}

}  // namespace qiv
