// Collections: growable lists with a fixed growth step and a hard maximum, and
// a small pointer stack.
//
// Two families share one design. `TCollection` grows to 4194304 items;
// `TExtendedCollection` holds at most 8192 (a collection that must hold
// whatever a file brings names a larger maximum) and has a sorted variant
// with binary search. A collection owns its items: an owned item dies when the collection
// frees it (`AtFree`, `Free`, `FreeAll`, destruction), while `AtDelete` and
// `Delete` hand it back to the caller. Value collections (`TLongintCollection`,
// the string collections) hold their items by value.
//
// An index outside the collection and an insert beyond its room are
// programming errors: they stop the program with run-time error 213 or 214.
// Code that fills a collection from file data asks `Full()` before inserting
// and turns a full collection into its own error status.
#pragma once

#include <algorithm>
#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/objects.h"
#include "common/system.h"

namespace qiv {

// Codes passed to a collection's `Error`; run-time error 212 - code follows.
constexpr int32_t coIndexError = -1;
constexpr int32_t coOverflow = -2;

// Item policy of a collection that owns heap items of type T.
//   Slot    - what the collection stores, takes in and hands back
//   Ref     - what `At` answers
//   Arg     - what `IndexOf`, `Delete` and `Free` look for (the item's address)
//   Refused - what a refusing `Insert` gives back (empty once the item is taken)
template <typename T>
struct OwnedItems {
  using Item = T;
  using Slot = std::unique_ptr<T>;
  using Ref = T *;
  using Arg = const T *;
  using Refused = std::unique_ptr<T>;

  static Ref Get(const Slot &s) { return s.get(); }
  static const T *Peek(const Slot &s) { return s.get(); }
  static const T *Address(Arg a) { return a; }
  static bool Matches(const Slot &s, Arg a) { return s.get() == a; }
  static Ref None() { return nullptr; }
};

// Item policy of a collection that holds values; items are found by equality.
template <typename V>
struct ValueItems {
  using Item = V;
  using Slot = V;
  using Ref = const V &;
  using Arg = const V &;
  using Refused = std::optional<V>;

  static Ref Get(const Slot &s) { return s; }
  static const V *Peek(const Slot &s) { return &s; }
  static const V *Address(Arg a) { return &a; }
  static bool Matches(const Slot &s, Arg a) { return s == a; }
  static Ref None()
  {
    static const V none{};
    return none;
  }
};

// Storage, growth and range checks shared by both families.
template <typename Items, int32_t Max>
class CollectionCore {
public:
  using Item = typename Items::Item;
  using Slot = typename Items::Slot;
  using Ref = typename Items::Ref;
  using Arg = typename Items::Arg;
  using Refused = typename Items::Refused;

  static constexpr int32_t MaxCollectionSize = Max;

  // Init: empty, then room for ALimit items.
  CollectionCore(int32_t ALimit, int32_t ADelta) : delta_(ADelta) { CollectionCore::SetLimit(ALimit); }
  // Done: frees every item.
  virtual ~CollectionCore() { FreeAll(); }
  CollectionCore(const CollectionCore &) = delete;
  CollectionCore &operator=(const CollectionCore &) = delete;

  // The first index whose item is Item, else -1.
  virtual int32_t IndexOf(Arg Item) const
  {
    for (int32_t i = 0; i < Count(); ++i)
      if (Items::Matches(slots_[i], Item))
        return i;
    return -1;
  }

  // Appends Item. Answers what it refused: always empty here.
  virtual Refused Insert(Slot Item)
  {
    AtInsert(Count(), std::move(Item));
    return Refused{};
  }

  // Capacity becomes ALimit, kept between Count and the family's maximum.
  virtual void SetLimit(int32_t ALimit)
  {
    const int32_t limit = std::clamp(ALimit, Count(), MaxCollectionSize);
    if (limit == limit_)
      return;
    // A failed allocation leaves the old array in place.
    std::vector<Slot> moved;
    moved.reserve(static_cast<std::size_t>(limit));
    for (Slot &s : slots_)
      moved.push_back(std::move(s));
    slots_.swap(moved);
    limit_ = limit;
  }

  // Stops the program with run-time error 213 (coIndexError) or 214
  // (coOverflow). A descendant that returns instead leaves the collection
  // unchanged: `At` then answers no item and an insert is dropped.
  virtual void Error(int32_t Code, [[maybe_unused]] int32_t Info) const { RunError(212 - Code); }

  Ref At(int32_t Index) const
  {
    if (!InRange(Index)) {
      Error(coIndexError, Index);
      return Items::None();
    }
    return Items::Get(slots_[Index]);
  }

  // Stores Item at Index (0 to Count); later items move up by one. A full
  // array grows by Delta up to the maximum.
  void AtInsert(int32_t Index, Slot Item)
  {
    if (Index < 0 || Index > Count()) {
      Error(coIndexError, Index);
      return;
    }
    if (Count() == limit_)
      SetLimit(static_cast<int32_t>(GrownLimit()));
    if (Count() >= limit_) {
      Error(coOverflow, Index);
      return;
    }
    slots_.insert(slots_.begin() + Index, std::move(Item));
  }

  // Frees every item, the last first.
  void FreeAll()
  {
    while (!slots_.empty())
      slots_.pop_back();
  }

  int32_t Count() const { return static_cast<int32_t>(slots_.size()); }
  int32_t Limit() const { return limit_; }
  int32_t Delta() const { return delta_; }

  // True when one more insert would overflow (run-time error 214).
  bool Full() const { return Count() >= limit_ && GrownLimit() <= Count(); }

protected:
  bool InRange(int32_t Index) const { return Index >= 0 && Index < Count(); }
  const Slot &SlotAt(int32_t Index) const { return slots_[Index]; }

  // Removes the item at a valid Index and hands it over.
  Slot TakeAt(int32_t Index)
  {
    Slot item = std::move(slots_[Index]);
    slots_.erase(slots_.begin() + Index);
    return item;
  }

private:
  // The capacity a full array grows to, within 0 and the maximum.
  int64_t GrownLimit() const { return std::clamp<int64_t>(int64_t{limit_} + delta_, 0, MaxCollectionSize); }

  std::vector<Slot> slots_;  // Count items; capacity at least Limit
  int32_t limit_ = 0;
  int32_t delta_ = 0;
};

// The object-based family: up to 4194304 items.
template <typename T, typename Items = OwnedItems<T>>
class TCollection : public TObject, public CollectionCore<Items, 4194304> {
public:
  using CollectionCore<Items, 4194304>::CollectionCore;
};

// The standalone family: up to Max items (8192 unless named), with removal.
template <typename T, typename Items = OwnedItems<T>, int32_t Max = 8192>
class TExtendedCollection : public CollectionCore<Items, Max> {
  using Core = CollectionCore<Items, Max>;

public:
  using typename Core::Arg;
  using typename Core::Slot;
  using Core::Core;

  // Removes the item at Index and hands it back; later items move down by one.
  Slot AtDelete(int32_t Index)
  {
    if (!this->InRange(Index)) {
      this->Error(coIndexError, Index);
      return Slot{};
    }
    return this->TakeAt(Index);
  }

  // Removes the item that `IndexOf` finds and hands it back.
  Slot Delete(Arg Item) { return AtDelete(this->IndexOf(Item)); }

  // Removes and frees the item at Index.
  void AtFree(int32_t Index) { AtDelete(Index); }

  // Removes and frees the item that `IndexOf` finds.
  void Free(Arg Item) { Delete(Item); }
};

// Sorted by `Compare` on `KeyOf`, found by binary search. K is the key type;
// by default the item itself is its key.
template <typename T, typename K = T, typename Items = OwnedItems<T>, int32_t Max = 8192>
class TExtendedSortedCollection : public TExtendedCollection<T, Items, Max> {
  using Base = TExtendedCollection<T, Items, Max>;

public:
  using typename Base::Arg;
  using typename Base::Refused;
  using typename Base::Slot;

  TExtendedSortedCollection(int32_t ALimit, int32_t ADelta) : Base(ALimit, ADelta) {}

  // Equal keys are allowed when true.
  bool Duplicates = false;

  // -1 unless an item with Item's key is present. Without duplicates that
  // item's index; with duplicates the index of Item itself among or after
  // the equal keys, else -1.
  int32_t IndexOf(Arg Item) const override
  {
    const T *item = Items::Address(Item);
    int32_t index = 0;
    if (!item || !Search(KeyOf(*item), index))
      return -1;
    if (Duplicates)
      while (index < this->Count() && !Items::Matches(this->SlotAt(index), Item))
        ++index;
    return index < this->Count() ? index : -1;
  }

  // Inserts Item at its sorted place, before any equal keys. Without
  // duplicates an item whose key is present is refused and handed back.
  Refused Insert(Slot Item) override
  {
    const T *item = Items::Peek(Item);
    int32_t index = 0;
    if (!item)
      return Refused{};
    if (Search(KeyOf(*item), index) && !Duplicates)
      return Refused(std::move(Item));
    this->AtInsert(index, std::move(Item));
    return Refused{};
  }

  virtual const K &KeyOf(const T &Item) const
  {
    if constexpr (std::is_same_v<K, T> || std::is_base_of_v<K, T>)
      return Item;
    else
      Abstract();
  }

  // Negative, 0 or positive as Key1 sorts before, with or after Key2.
  virtual int Compare(const K &Key1, const K &Key2) const = 0;

  // True when an item has Key; Index is then the first such item, else the
  // place where Key would be inserted.
  virtual bool Search(const K &Key, int32_t &Index) const
  {
    bool found = false;
    int32_t low = 0;
    int32_t high = this->Count() - 1;
    while (low <= high) {
      const int32_t mid = (low + high) / 2;
      const int c = Compare(KeyOf(*Items::Peek(this->SlotAt(mid))), Key);
      if (c < 0) {
        low = mid + 1;
      } else {
        high = mid - 1;
        if (c == 0) {
          found = true;
          if (!Duplicates)
            low = mid;
        }
      }
    }
    Index = low;
    return found;
  }
};

// Strings, unsorted.
class TExtendedStringCollection : public TExtendedCollection<std::string, ValueItems<std::string>> {
public:
  using TExtendedCollection::TExtendedCollection;
};

// 32-bit integers.
class TLongintCollection : public TExtendedCollection<int32_t, ValueItems<int32_t>> {
public:
  using TExtendedCollection::TExtendedCollection;
};

// Strings sorted by byte value.
class TExtendedSortedStringCollection
    : public TExtendedSortedCollection<std::string, std::string, ValueItems<std::string>> {
public:
  using TExtendedSortedCollection::TExtendedSortedCollection;

  int Compare(const std::string &Key1, const std::string &Key2) const override
  {
    const auto order = Key1 <=> Key2;
    return order < 0 ? -1 : order > 0 ? 1 : 0;
  }
};

// A stack of pointers. It owns its nodes, never the data they point to.
template <typename T>
class TStack {
public:
  void push(T *p) { nodes_.push_back(p); }

  // Unlinks the top node and answers its data; nullptr when empty.
  T *pop()
  {
    if (nodes_.empty())
      return nullptr;
    T *data = nodes_.back();
    nodes_.pop_back();
    return data;
  }

  T *peek() const { return nodes_.empty() ? nullptr : nodes_.back(); }
  bool isEmpty() const { return nodes_.empty(); }

private:
  std::vector<T *> nodes_;  // bottom first
};

}  // namespace qiv
