/*
 * Tests for the value lists the TWAIN parameters use, run against integer and double lists. They
 * pin down how capacity grows under Add, SetCount, Insert, Delete and Assign. They check which
 * calls set the change marks (items, current value, range) and how writes and deletes outside the
 * list are ignored or refused. They also check that IndexOf compares stored bytes, that Sort
 * orders random input with and without duplicates, and that Clear returns a list to empty while
 * keeping its item size.
 */
#include "framework/OVException.h"
#include "twain/params/ValueLists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

TEST(ValueList, GrowingOneAtATimeDoublesTheCapacity) {
  TOVIntegerList list;
  std::vector<int> capacities;
  for (int i = 0; i < 9; ++i) {
    list.Add(i);
    capacities.push_back(list.Capacity());
  }
  // Add doubles a full block, starting from one item: the 1st item gives 1, the 2nd 2, the 3rd 4,
  // the 5th 8 and the 9th 16, while the 4th and the 6th to 8th fit in place.
  EXPECT_EQ(capacities, (std::vector<int>{1, 2, 4, 4, 8, 8, 8, 8, 16}));
  for (int i = 0; i < 9; ++i) EXPECT_EQ(list.Items(i), i);
}

TEST(ValueList, SetCountTakesTheLargerOfTwiceAndTheAskedCountAndShrinkingKeepsTheBlock) {
  TOVDoubleList list;
  list.SetCount(3);
  EXPECT_EQ(list.Capacity(), 3);
  list.SetCount(10);  // twice 3 is 6, less than 10
  EXPECT_EQ(list.Capacity(), 10);
  // Shrinking only lowers the count: the 10-item block stays, and the resize still marks the items
  // as changed.
  list.SetCount(2);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Capacity(), 10);
  EXPECT_TRUE(list.Changed().Contains(ovlItems));
}

TEST(ValueList, InsertAndDeleteLeaveTheCapacityEqualToTheCount) {
  TOVIntegerList list;
  for (int v : {10, 20, 30, 40, 50}) list.Add(v);  // capacity 8
  list.Insert(1, 15);
  // Insert reallocates to exactly count plus one, so five items in a block of 8 end in a block of
  // 6, and Delete then gives 5.
  EXPECT_EQ(list.Capacity(), 6);
  list.Delete(0);
  EXPECT_EQ(list.Capacity(), 5);
  std::vector<int> items;
  for (int i = 0; i < list.Count(); ++i) items.push_back(list.Items(i));
  EXPECT_EQ(items, (std::vector<int>{15, 20, 30, 40, 50}));

  list.Insert(99, 60);  // at or beyond the end appends (growth policy of Add)
  EXPECT_EQ(list.Items(list.Count() - 1), 60);
  // Both -1 and Count() lie outside the list, so the count stays at the five items plus the
  // appended 60.
  list.Delete(-1);
  list.Delete(list.Count());
  EXPECT_EQ(list.Count(), 6);  // outside indexes are ignored
}

TEST(ValueList, ItemWritesOutsideTheListAreIgnored) {
  TOVIntegerList list;
  list.Add(1);
  // The marks are cleared first so the test can see that the two ignored writes set none.
  list.SetChanged({});
  list.SetItems(1, 5);
  list.SetItems(-1, 5);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_TRUE(list.Changed().Empty());
  list.SetItems(0, 7);
  EXPECT_EQ(list.Items(0), 7);
  EXPECT_EQ(list.Changed(), TOVListChanges{ovlItems});
}

TEST(ValueList, CurrentValueMarksOnlyARealChange) {
  TOVDoubleList list;
  // 0.0 equals the value a new list starts with, so it is no change.
  list.SetCurrentValue(0.0);
  EXPECT_TRUE(list.Changed().Empty());
  list.SetCurrentValue(150.0);
  EXPECT_EQ(list.Changed(), TOVListChanges{ovlCurrentValue});
  list.SetChanged({});
  list.SetCurrentValue(150.0);
  EXPECT_TRUE(list.Changed().Empty());
  list.SetCurrentValue(std::nan(""));  // unordered: no change
  EXPECT_EQ(list.CurrentValue(), 150.0);
  EXPECT_TRUE(list.Changed().Empty());
  // Range setters set their own mark, ovlRange, not the current-value mark.
  list.SetRangeStep(2);
  EXPECT_EQ(list.Changed(), TOVListChanges{ovlRange});
}

TEST(ValueList, CurrentValueCallbacksSeeTheValue) {
  double seenBySetter = 0;
  // The setter callback sees the value passed in, and the getter callback overwrites what
  // CurrentValue returns, here with 42.
  TOVDoubleList list([](TOVList*, void* value) { *static_cast<double*>(value) = 42; },
                     [&](TOVList*, void* value) { seenBySetter = *static_cast<double*>(value); });
  list.SetCurrentValue(7);
  EXPECT_EQ(seenBySetter, 7);
  EXPECT_EQ(list.CurrentValue(), 42);  // the getter's owner fills the value in
}

TEST(ValueList, IndexOfComparesStoredBytes) {
  TOVDoubleList list;
  list.Add(0.0);
  list.Add(2.5);
  EXPECT_EQ(list.IndexOf(2.5), 1);
  EXPECT_EQ(list.IndexOf(-0.0), -1);  // equal as numbers, different as bytes
  const double nan = std::nan("");
  list.Add(nan);
  EXPECT_EQ(list.IndexOf(nan), 2);  // unequal as numbers, the same bytes
  EXPECT_EQ(list.IndexOf(3.0), -1);
}

TEST(ValueList, ExchangeItemsRejectsAnIndexOutsideTheList) {
  TOVIntegerList list;
  for (int v : {1, 2, 3}) list.Add(v);
  try {
    list.ExchangeItems(0, 5);
    FAIL() << "no exception";
  } catch (const EOVException& e) {
    // The message names the index that is out of bounds, 5, not the valid 0.
    EXPECT_STREQ(e.what(), "List index out of bounds (5)");
  }
  EXPECT_THROW(list.ExchangeItems(-1, 0), EOVException);
  list.ExchangeItems(0, 2);
  EXPECT_EQ(list.Items(0), 3);
  EXPECT_EQ(list.Items(2), 1);
}

TEST(ValueList, SortOrdersEveryInput) {
  // A fixed seed gives the same input on every run, so a failing size and range can be reproduced.
  std::mt19937 random(5);
  const auto ascending = [](const void* a, const void* b) {
    const int x = *static_cast<const int*>(a), y = *static_cast<const int*>(b);
    return x < y ? -1 : x > y ? 1 : 0;
  };
  for (int size : {0, 1, 2, 3, 7, 64, 257}) {
    for (int range : {3, 1000}) {  // many duplicates, then few
      TOVIntegerList list;
      std::vector<int> expected;
      for (int i = 0; i < size; ++i) {
        const int v = static_cast<int>(random() % range);
        list.Add(v);
        expected.push_back(v);
      }
      list.Sort(ascending);
      std::sort(expected.begin(), expected.end());
      std::vector<int> got;
      for (int i = 0; i < list.Count(); ++i) got.push_back(list.Items(i));
      EXPECT_EQ(got, expected) << "size " << size << " range " << range;
    }
  }
}

TEST(ValueList, AssignCopiesEverythingIntoABlockOfExactlyCount) {
  TOVDoubleList source;
  for (double v : {1.0, 2.0, 3.0}) source.Add(v);  // capacity 4
  source.SetRangeMin(1);
  source.SetRangeMax(9);
  source.SetCurrentValue(2);
  TOVDoubleList copy;
  // The copy gets a block of exactly the three items, not the source's capacity of 4.
  copy.Assign(&source);
  EXPECT_EQ(copy.Count(), 3);
  EXPECT_EQ(copy.Capacity(), 3);
  EXPECT_EQ(copy.Items(2), 3.0);
  EXPECT_EQ(copy.RangeMax(), 9);
  EXPECT_EQ(copy.CurrentValue(), 2);
  EXPECT_EQ(copy.Changed(), source.Changed());
  source.SetItems(0, 100);
  EXPECT_EQ(copy.Items(0), 1.0);  // its own block

  // A null source leaves the copy as it was.
  copy.Assign(nullptr);
  EXPECT_EQ(copy.Count(), 3);
  TOVIntegerList other;
  other.Add(5);
  copy.Assign(&other);  // 4-byte items would be misread as doubles: not copied
  EXPECT_EQ(copy.Count(), 3);
}

TEST(ValueList, ClearEmptiesItemsRangeCurrentValueAndMarks) {
  TOVIntegerList list;
  list.Add(4);
  list.SetRangeMax(8);
  list.SetCurrentValue(4);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Capacity(), 0);
  EXPECT_EQ(list.RangeMax(), 0);
  EXPECT_EQ(list.CurrentValue(), 0);
  EXPECT_TRUE(list.Changed().Empty());
  // Clear keeps the item size, 4 bytes for integer items, so the list can be refilled.
  EXPECT_EQ(list.ItemSize(), 4);
}

TEST(ValueList, NegativeCountIsRefused) {
  TOVIntegerList list;
  // A negative count throws and leaves the list unchanged.
  EXPECT_THROW(list.SetCount(-1), EOVException);
  EXPECT_EQ(list.Count(), 0);
}

}  // namespace
