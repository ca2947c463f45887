/*
 * Tests the qiv collection templates. Owning collections hold Tracked items whose destructors
 * write their names to a shared log string, so each test can see which items died and in what
 * order. Value collections of int32_t and strings are checked alongside sorted variants, which
 * supply a key hook and a Duplicates flag, and a stack that does not own its items. Death tests
 * check that index and overflow errors end the program with runtime error 213 or 214. A subclass
 * whose Error returns instead shows that a failed call leaves the collection unchanged.
 */
#include "common/collections.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using qiv::TCollection;
using qiv::TExtendedCollection;
using qiv::TExtendedSortedCollection;
using qiv::TExtendedSortedStringCollection;
using qiv::TExtendedStringCollection;
using qiv::TLongintCollection;
using qiv::TStack;
using qiv::ValueItems;

// An item that writes its name to a shared log when it dies.
struct Tracked {
  // Only a raw pointer to the log is kept, so the log string must outlive every Tracked aimed at
  // it; each test declares it before any item.
  Tracked(char n, std::string *log, int k = 0) : name(n), key(k), graveyard(log) {}
  // Appending rather than overwriting makes the log read as the order of deaths, e.g. "dcba" when
  // four items die last-first.
  ~Tracked() { *graveyard += name; }
  char name;
  int key;
  std::string *graveyard;
};

// Builds a one-character-per-item picture of the collection: "abxcd" means a at index 0 up to d at
// index 4.
template <typename C>
std::string Names(const C &c)
{
  std::string s;
  for (int32_t i = 0; i < c.Count(); ++i)
    s += c.At(i)->name;
  return s;
}

TEST(Collections, ExtendedOperationsKeepOrderAndOwnership)
{
  using Coll = TExtendedCollection<Tracked>;
  struct Case {
    const char *what;
    std::function<std::unique_ptr<Tracked>(Coll &, std::string &)> op;
    const char *items;      // names left, in order
    const char *destroyed;  // names that died during op
    // 0 means the operation must hand back null.
    char handedBack;        // name of the item returned to the caller, or 0
  };
  const Case cases[] = {
      {"AtInsert front", [](Coll &c, std::string &g) { c.AtInsert(0, std::make_unique<Tracked>('x', &g)); return nullptr; },
       "xabcd", "", 0},
      {"AtInsert middle", [](Coll &c, std::string &g) { c.AtInsert(2, std::make_unique<Tracked>('x', &g)); return nullptr; },
       "abxcd", "", 0},
      {"AtInsert end", [](Coll &c, std::string &g) { c.AtInsert(4, std::make_unique<Tracked>('x', &g)); return nullptr; },
       "abcdx", "", 0},
      {"AtDelete", [](Coll &c, std::string &) { return c.AtDelete(1); }, "acd", "", 'b'},
      {"Delete", [](Coll &c, std::string &) { return c.Delete(c.At(3)); }, "abc", "", 'd'},
      {"AtFree", [](Coll &c, std::string &) { c.AtFree(0); return nullptr; }, "bcd", "a", 0},
      {"Free", [](Coll &c, std::string &) { c.Free(c.At(2)); return nullptr; }, "abd", "c", 0},
      {"FreeAll frees the last first", [](Coll &c, std::string &) { c.FreeAll(); return nullptr; }, "", "dcba", 0},
  };
  // Each case starts from a fresh a,b,c,d collection and its own log; limit 4 with delta 4 means
  // the four inserts need no growth.
  for (const Case &tc : cases) {
    SCOPED_TRACE(tc.what);
    std::string graveyard;
    // Declared outside the inner block, so a handed-back item outlives the collection and dies
    // only at the end of the iteration, after the check below; that is why it never reaches the
    // log being compared.
    std::unique_ptr<Tracked> handed;
    {
      Coll c(4, 4);
      for (char n : std::string("abcd"))
        c.Insert(std::make_unique<Tracked>(n, &graveyard));
      handed = tc.op(c, graveyard);
      EXPECT_EQ(Names(c), tc.items);
      EXPECT_EQ(graveyard, tc.destroyed);
      if (tc.handedBack) {
        ASSERT_TRUE(handed);
        EXPECT_EQ(handed->name, tc.handedBack);
      } else {
        EXPECT_FALSE(handed);
      }
      // Separates deaths caused by the operation from deaths when c goes out of scope at the next
      // brace.
      graveyard.clear();
    }
    // The rest die with the collection, the last first; a handed-back item is the caller's.
    std::string rest = tc.items;
    // E.g. after "AtFree" the items are "bcd", so the log must read "dcb".
    EXPECT_EQ(graveyard, std::string(rest.rbegin(), rest.rend()));
  }
}

TEST(Collections, IndexOfFindsTheItemItself)
{
  std::string graveyard;
  TCollection<Tracked> c(2, 2);
  Tracked foreign('z', &graveyard);
  for (char n : std::string("abc"))
    c.Insert(std::make_unique<Tracked>(n, &graveyard));
  // Matching is by address: the foreign 'z' and nullptr are not found and give -1.
  EXPECT_EQ(c.IndexOf(c.At(0)), 0);
  EXPECT_EQ(c.IndexOf(c.At(2)), 2);
  EXPECT_EQ(c.IndexOf(&foreign), -1);
  EXPECT_EQ(c.IndexOf(nullptr), -1);
  c.FreeAll();
  EXPECT_EQ(c.Count(), 0);
  // The foreign item is still alive here, so only the three freed items are logged, last first.
  EXPECT_EQ(graveyard, "cba");
}

TEST(Collections, LimitGrowsByDeltaWithinTheMaximum)
{
  struct Case {
    const char *what;
    int32_t limit, delta, inserts, setLimit;  // setLimit < 0: not called
    int32_t wantLimit;
    bool wantFull;
  };
  // Traces: limit 10 delta 5 grows once to 15 at the eleventh insert; 8190 plus 100 stops at 8192;
  // SetLimit 2 with six items is raised to 6. Full holds here only where Count has reached Limit
  // and no growth is left (delta 0, or Limit at 8192); six items at Limit 6 with delta 8 are not
  // Full.
  const Case cases[] = {
      {"grows once by delta", 10, 5, 11, -1, 15, false},
      {"empty array grows on first insert", 0, 4, 1, -1, 4, false},
      {"delta 0 never grows", 3, 0, 3, -1, 3, true},
      {"negative limit means none", -5, 2, 0, -1, 0, false},
      {"empty with delta 0 is full", 0, 0, 0, -1, 0, true},
      {"SetLimit is raised to Count", 8, 8, 6, 2, 6, false},
      {"SetLimit is lowered to the maximum", 8, 8, 0, 100000, 8192, false},
      {"SetLimit shrinks to what is asked", 64, 8, 3, 5, 5, false},
      {"grows up to the maximum only", 8190, 100, 8192, -1, 8192, true},
  };
  for (const Case &tc : cases) {
    SCOPED_TRACE(tc.what);
    TLongintCollection c(tc.limit, tc.delta);
    for (int32_t i = 0; i < tc.inserts; ++i)
      c.Insert(i);
    if (tc.setLimit >= 0)
      c.SetLimit(tc.setLimit);
    EXPECT_EQ(c.Limit(), tc.wantLimit);
    EXPECT_EQ(c.Full(), tc.wantFull);
    ASSERT_EQ(c.Count(), tc.inserts);
    // Growing or resizing must keep every value at its own index.
    for (int32_t i = 0; i < tc.inserts; ++i)
      ASSERT_EQ(c.At(i), i);
  }
}

TEST(CollectionsDeathTest, IndexAndOverflowErrorsStopTheProgram)
{
  struct Case {
    const char *what;
    std::function<void()> run;
    const char *message;
  };
  const Case cases[] = {
      {"At below 0", [] { TLongintCollection c(4, 4); c.Insert(1); c.At(-1); }, "Runtime error 213"},
      {"At Count", [] { TLongintCollection c(4, 4); c.Insert(1); c.At(1); }, "Runtime error 213"},
      {"AtInsert past Count", [] { TLongintCollection c(4, 4); c.AtInsert(1, 7); }, "Runtime error 213"},
      {"AtDelete on empty", [] { TExtendedStringCollection c(4, 4); c.AtDelete(0); }, "Runtime error 213"},
      {"Delete of an item not held",
       [] {
         std::string g;
         Tracked foreign('z', &g);
         TExtendedCollection<Tracked> c(4, 4);
         c.Delete(&foreign);
       },
       "Runtime error 213"},
      {"first insert without room or delta", [] { TLongintCollection c(0, 0); c.Insert(1); }, "Runtime error 214"},
      {"insert into a full collection with delta 0",
       [] { TLongintCollection c(2, 0); c.Insert(1); c.Insert(2); c.AtInsert(0, 3); }, "Runtime error 214"},
      {"8193rd item of the standalone family",
       [] {
         TLongintCollection c(16, 16);
         // i runs from 0 to 8192, so 8193 inserts, one more than the 8192 limit seen in the table
         // above.
         for (int32_t i = 0; i <= 8192; ++i)
           c.Insert(i);
       },
       "Runtime error 214"},
      {"item beyond the maximum of the object family",
       [] {
         // A TCollection with ValueItems is the other family: it grows in steps of 1048576 slots,
         // and 4194305 inserts are expected to overflow it.
         TCollection<int32_t, ValueItems<int32_t>> c(0, 1 << 20);
         for (int32_t i = 0; i <= 4194304; ++i)
           c.Insert(i);
       },
       "Runtime error 214"},
  };
  for (const Case &tc : cases) {
    SCOPED_TRACE(tc.what);
    // EXPECT_DEATH runs each lambda in a child process, so the collections it builds never reach
    // this process.
    EXPECT_DEATH(tc.run(), tc.message);
  }
}

// A collection whose Error records instead of stopping: nothing changes.
class QuietCollection : public TExtendedCollection<Tracked> {
public:
  using TExtendedCollection::TExtendedCollection;
  // Error is a const override, hence the mutable log. Because it returns, each failing call below
  // takes its no-change path.
  void Error(int32_t Code, int32_t Info) const override { errors.push_back({Code, Info}); }
  mutable std::vector<std::pair<int32_t, int32_t>> errors;
};

TEST(Collections, ReplacedErrorLeavesTheCollectionUnchanged)
{
  std::string graveyard;
  // Limit 1 with delta 0: after 'a' there is no room and no growth, so the last Insert overflows.
  QuietCollection c(1, 0);
  c.Insert(std::make_unique<Tracked>('a', &graveyard));
  EXPECT_EQ(c.At(5), nullptr);
  EXPECT_EQ(c.AtDelete(-2), nullptr);
  // Index 3 is past Count 1, so this is an index error, not an overflow, and 'b' is dropped.
  c.AtInsert(3, std::make_unique<Tracked>('b', &graveyard));
  c.Insert(std::make_unique<Tracked>('c', &graveyard));
  // For index errors the info is the bad index; the overflow reports 1.
  const std::vector<std::pair<int32_t, int32_t>> want = {
      {qiv::coIndexError, 5}, {qiv::coIndexError, -2}, {qiv::coIndexError, 3}, {qiv::coOverflow, 1}};
  EXPECT_EQ(c.errors, want);
  EXPECT_EQ(Names(c), "a");
  EXPECT_EQ(graveyard, "bc");  // the dropped inserts die; nothing leaks
}

// Sorted by an int key held in the item.
class KeyedCollection : public TExtendedSortedCollection<Tracked, int> {
public:
  using TExtendedSortedCollection::TExtendedSortedCollection;
  const int &KeyOf(const Tracked &Item) const override { return Item.key; }
  // Three-way result built from comparisons, so extreme ints give -1, 0 or 1 without the overflow
  // a subtraction could hit.
  int Compare(const int &Key1, const int &Key2) const override { return Key1 < Key2 ? -1 : Key1 > Key2 ? 1 : 0; }
};

TEST(Collections, SortedInsertOrdersAndRefusesDuplicateKeys)
{
  struct Case {
    bool duplicates;
    const char *order;    // names after all inserts
    const char *refused;  // names handed back, in insert order
  };
  // Without duplicates, c, e and f meet an existing key and are refused. With them, each equal key
  // goes in front: e before b, f before c, c before a.
  const Case cases[] = {
      {false, "bda", "cef"},
      // An equal key goes before the items that have it.
      {true, "ebdfca", ""},
  };
  struct Add {
    int key;
    char name;
  };
  const Add adds[] = {{3, 'a'}, {1, 'b'}, {3, 'c'}, {2, 'd'}, {1, 'e'}, {3, 'f'}};
  for (const Case &tc : cases) {
    SCOPED_TRACE(tc.duplicates);
    std::string graveyard;
    std::string refused;
    {
      KeyedCollection c(2, 2);
      c.Duplicates = tc.duplicates;
      for (const Add &a : adds) {
        // A refused item comes back as a unique_ptr; null means the collection kept it.
        auto back = c.Insert(std::make_unique<Tracked>(a.name, &graveyard, a.key));
        if (back) {
          EXPECT_EQ(back->key, a.key);
          refused += back->name;
        }
      }
      EXPECT_EQ(Names(c), tc.order);
      EXPECT_EQ(refused, tc.refused);
      // Refused items stayed alive with the caller until handed back and dropped here.
      EXPECT_EQ(graveyard, tc.refused);
      EXPECT_EQ(c.Insert(nullptr), nullptr);
      EXPECT_EQ(Names(c), tc.order);
    }
  }
}

TEST(Collections, SearchFindsTheFirstEqualKey)
{
  struct Case {
    int key;
    bool found;
    int32_t index;
  };
  // Keys 1 1 2 3 3 3 with duplicates; keys 1 2 3 without.
  const Case withDuplicates[] = {{0, false, 0}, {1, true, 0}, {2, true, 2}, {3, true, 3}, {4, false, 6}};
  const Case unique[] = {{0, false, 0}, {1, true, 0}, {2, true, 1}, {3, true, 2}, {4, false, 3}};
  std::string graveyard;
  for (bool duplicates : {true, false}) {
    SCOPED_TRACE(duplicates);
    KeyedCollection c(8, 8);
    c.Duplicates = duplicates;
    for (int key : {3, 1, 3, 2, 1, 3})
      c.Insert(std::make_unique<Tracked>('k', &graveyard, key));
    // A conditional between two arrays would decay to pointers, so each table is copied into a
    // vector to loop over it.
    for (const Case &tc : duplicates ? std::vector<Case>(std::begin(withDuplicates), std::end(withDuplicates))
                                     : std::vector<Case>(std::begin(unique), std::end(unique))) {
      SCOPED_TRACE(tc.key);
      int32_t index = -1;
      EXPECT_EQ(c.Search(tc.key, index), tc.found);
      EXPECT_EQ(index, tc.index);
    }
  }
}

TEST(Collections, SortedIndexOfGoesByKeyThenByItem)
{
  std::string graveyard;
  struct Case {
    bool duplicates;
    int32_t probeIndex;  // IndexOf of a foreign item with key 3
  };
  // Keys 1,3,3,5: without duplicates the second 3 is refused, leaving 1,3,5.
  for (const Case tc : {Case{false, 1}, Case{true, -1}}) {
    SCOPED_TRACE(tc.duplicates);
    KeyedCollection c(8, 8);
    c.Duplicates = tc.duplicates;
    for (int key : {1, 3, 3, 5})
      c.Insert(std::make_unique<Tracked>('k', &graveyard, key));
    for (int32_t i = 0; i < c.Count(); ++i)
      EXPECT_EQ(c.IndexOf(c.At(i)), i);
    Tracked probe('p', &graveyard, 3);
    Tracked absent('q', &graveyard, 4);
    // Without duplicates a foreign item with a held key is found at that key's index; with
    // duplicates the key is matched and then the item's address, so it is not found.
    EXPECT_EQ(c.IndexOf(&probe), tc.probeIndex);
    EXPECT_EQ(c.IndexOf(&absent), -1);
    EXPECT_EQ(c.IndexOf(nullptr), -1);
  }
}

TEST(Collections, ValueCollectionsHoldValues)
{
  TLongintCollection longs(2, 2);
  for (int32_t v : {7, INT32_MIN, INT32_MAX, 0, 7})
    longs.Insert(v);
  // The list is unsorted and keeps insert order; IndexOf gives the first match, so 7 is at 0, not
  // 4.
  EXPECT_EQ(longs.IndexOf(7), 0);
  EXPECT_EQ(longs.IndexOf(INT32_MAX), 2);
  EXPECT_EQ(longs.IndexOf(5), -1);
  EXPECT_EQ(longs.AtDelete(1), INT32_MIN);
  // Free takes a value here: it removes the 0 at index 2, not the item at index 0, leaving 7,
  // INT32_MAX, 7.
  longs.Free(0);
  EXPECT_EQ(longs.Count(), 3);
  EXPECT_EQ(longs.At(0), 7);
  EXPECT_EQ(longs.At(1), INT32_MAX);
  EXPECT_EQ(longs.At(2), 7);

  TExtendedStringCollection strings(1, 1);
  for (const char *s : {"KERNEL", "USER", "", "GDI"})
    strings.Insert(s);
  EXPECT_EQ(strings.IndexOf("USER"), 1);
  EXPECT_EQ(strings.IndexOf(""), 2);
  // Matching is case-sensitive, and the empty string is held and found like any other.
  EXPECT_EQ(strings.IndexOf("user"), -1);
  EXPECT_EQ(strings.Delete("USER"), "USER");
  EXPECT_EQ(strings.At(1), "");
  EXPECT_EQ(strings.At(2), "GDI");
}

TEST(Collections, SortedStringsCompareBytes)
{
  struct Case {
    bool duplicates;
    std::vector<std::string> want;
    std::vector<std::string> refused;
  };
  // Plain byte order puts "" first and upper case before lower: "" < "B" < "a" < "ab" < "b".
  // Without duplicates the second "a" and "B" are refused.
  const Case cases[] = {
      {false, {"", "B", "a", "ab", "b"}, {"a", "B"}},
      {true, {"", "B", "B", "a", "a", "ab", "b"}, {}},
  };
  for (const Case &tc : cases) {
    SCOPED_TRACE(tc.duplicates);
    TExtendedSortedStringCollection c(4, 4);
    c.Duplicates = tc.duplicates;
    std::vector<std::string> refused;
    for (const char *s : {"b", "a", "B", "ab", "", "a", "B"})
      if (auto back = c.Insert(s))
        refused.push_back(*back);
    std::vector<std::string> got;
    for (int32_t i = 0; i < c.Count(); ++i)
      got.push_back(c.At(i));
    EXPECT_EQ(got, tc.want);
    EXPECT_EQ(refused, tc.refused);
    // "ab" sits after both "a"s with duplicates (index 5), after one without (index 3).
    EXPECT_EQ(c.IndexOf("ab"), tc.duplicates ? 5 : 3);
  }
}

TEST(Collections, StackIsLastInFirstOutAndNeverFreesData)
{
  std::string graveyard;
  Tracked a('a', &graveyard), b('b', &graveyard), c('c', &graveyard);
  {
    TStack<Tracked> s;
    EXPECT_TRUE(s.isEmpty());
    // An empty stack answers pop and peek with null rather than failing.
    EXPECT_EQ(s.pop(), nullptr);
    EXPECT_EQ(s.peek(), nullptr);
    s.push(&a);
    s.push(&b);
    s.push(nullptr);
    s.push(&c);
    EXPECT_EQ(s.peek(), &c);
    EXPECT_EQ(s.pop(), &c);
    // A returned null does not by itself mean empty: isEmpty is the test.
    EXPECT_EQ(s.pop(), nullptr);  // a held nil comes back as it was pushed
    EXPECT_FALSE(s.isEmpty());
    EXPECT_EQ(s.pop(), &b);
    s.push(&c);
    // The stack dies holding a and c; neither is freed.
  }
  // The stack holds only pointers: it dies holding a and c, yet nothing is logged until the three
  // locals die after this check.
  EXPECT_EQ(graveyard, "");
}

}  // namespace
