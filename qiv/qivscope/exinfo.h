// The entries of the explorer's file list.
//
// The listing worker fills one TResourceItem per file or folder; the list
// keeps a copy of it per row, and the columns, commands, properties dialog,
// search and reports read it. A TResourceList carries one batch of items from
// the worker to the GUI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/dates.h"
#include "common/files.h"
#include "filelib/filebase.h"

namespace qiv {

// s cut to at most max bytes without splitting a UTF-8 sequence.
std::string_view CutAtCharacter(std::string_view s, std::size_t max);

// A text equal to s, shared with the texts made lately on this thread that
// equal it (the ten thousand items of a folder name one folder, one owner and
// a few dozen formats); never empty.
std::shared_ptr<const std::string> ShareText(std::string_view s);

// A text of a list item that items holding the same value share; immutable
// once made (assigning makes or shares another). Holds at most N bytes:
// assign cuts as a length-prefixed string does. An empty text holds nothing.
template <std::size_t N = std::string::npos>
class TSharedText {
public:
  static constexpr std::size_t capacity = N;

  TSharedText() = default;
  TSharedText &operator=(std::string_view s)
  {
    assign(s);
    return *this;
  }
  void assign(std::string_view s) { text_ = s.empty() ? nullptr : ShareText(s.substr(0, N)); }

  const std::string &str() const { return text_ ? *text_ : Empty(); }
  std::string_view view() const { return str(); }
  operator std::string_view() const { return view(); }
  std::size_t size() const { return str().size(); }
  bool empty() const { return text_ == nullptr; }

  friend bool operator==(const TSharedText &a, const TSharedText &b) { return a.view() == b.view(); }
  friend bool operator==(const TSharedText &a, std::string_view b) { return a.view() == b; }
  friend std::string operator+(const TSharedText &a, std::string_view b)
  {
    std::string joined;
    joined.reserve(a.size() + b.size());
    return joined.append(a.view()).append(b);
  }

private:
  static const std::string &Empty()
  {
    static const std::string empty;
    return empty;
  }

  std::shared_ptr<const std::string> text_;
};

// Assigns s to a shared text, cut at a character boundary when it does not
// fit.
template <std::size_t N>
void AssignText(TSharedText<N> &dest, std::string_view s)
{
  dest.assign(CutAtCharacter(s, N));
}

// The descriptive record of a list item, kept small: a folder of ten
// thousand files keeps ten thousand of them, and nearly every field of a
// tmetadata is empty. Only the non-empty texts are kept, one after the other
// in a single allocation (none when every text is empty); the deleted flags
// and the rating are kept beside them. Texts are kept whole, never cut.
class TCompactMetadata {
public:
  TCompactMetadata() = default;
  explicit TCompactMetadata(const tmetadata &record) { Assign(record); }
  TCompactMetadata(const TCompactMetadata &other);
  TCompactMetadata(TCompactMetadata &&other) noexcept = default;
  TCompactMetadata &operator=(const TCompactMetadata &other);
  TCompactMetadata &operator=(TCompactMetadata &&other) noexcept = default;
  TCompactMetadata &operator=(const tmetadata &record)
  {
    Assign(record);
    return *this;
  }

  // The text of a field (a FILE_METADATA_*_INDEX); empty when the field is
  // empty or the index is none.
  std::string_view Field(int index) const;
  // The full record, for the writers and the properties dialog.
  tmetadata Record() const;

private:
  void Assign(const tmetadata &record);
  // A text by its slot: the fields by index, then the language variants.
  std::string_view Slot(int slot) const;
  // Words of the allocation: the end offset of every kept text, then the
  // texts' bytes.
  std::size_t Words() const;

  uint64_t present_ = 0;  // one bit per slot whose text is kept
  uint32_t deleted_ = 0;  // data_deleted by field index, then tmetadata::deleted
  int32_t rating_ = 0;
  std::unique_ptr<std::size_t[]> texts_;
};

// One list item; copied by value into each row of the list.
struct TResourceItem {
  std::string FileName;              // the entry's name without folder (UTF-8)
  TSharedText<> PathName;            // the entry's folder, ending in '/'
  TSharedText<95> FileComment;       // the format description
  TSharedText<31> owner;             // the owner account
  TSharedText<32> Mime;              // the MIME type
  TSharedText<16> FileExtensions;    // comma-separated extensions of the format
  TSharedText<20> ffid;              // the format identifier
  tcrcinfo Crc_info;                 // CRC-32 of the content, when computed
  TDatetime ModificationDate = 0;    // Julian days; 0 when unknown
  TDatetime LastAccessDate = 0;
  TDatetime CreationDate = 0;
  bool DatesUTC = false;             // the three dates are UTC
  uint64_t FileSize = 0;             // bytes (64 bits: files beyond 4 GiB keep their size)
  tresourceattributes Attributes;
  TCompactMetadata metadata;         // the descriptive record
};
using PResourceItem = TResourceItem *;

// A batch of items; it owns the items it still holds. A nil entry is allowed
// and skipped by Clear.
class TResourceList {
public:
  TResourceList() = default;
  TResourceList(const TResourceList &) = delete;
  TResourceList &operator=(const TResourceList &) = delete;
  ~TResourceList() { Clear(); }

  void Add(std::unique_ptr<TResourceItem> item) { items_.push_back(std::move(item)); }
  // Releases every item and empties the list.
  void Clear() { items_.clear(); }
  int Count() const { return static_cast<int>(items_.size()); }
  // The item at index, nil for a nil entry.
  TResourceItem *Items(int index) const { return items_.at(static_cast<std::size_t>(index)).get(); }
  // Takes the item at index out of the list, leaving a nil entry.
  std::unique_ptr<TResourceItem> Extract(int index) { return std::move(items_.at(static_cast<std::size_t>(index))); }

private:
  std::vector<std::unique_ptr<TResourceItem>> items_;
};

// The counts the status bar shows.
struct TResourceCounts {
  int FileCount = 0;
  int DirCount = 0;
};

// The counts of the folder listed now; guarded by the listing lock.
extern TResourceCounts ResourceCounts;

}  // namespace qiv
