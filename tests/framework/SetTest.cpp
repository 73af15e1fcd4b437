/*
 * Exercises TSet over enums. Sets are built by chained Include and Exclude or from an initializer
 * list, then checked for membership, count, equality by members and the +, - and * operators. A
 * last test checks that ordinal 63 sets only the top bit of the 64-bit Bits() word.
 */
#include "framework/Set.h"

#include <gtest/gtest.h>

namespace {

enum TFruit { fApple, fPear, fPlum, fCherry };
// Ordinal 63 is the top bit of a 64-bit word, so the set must shift a 64-bit one to reach it.
enum class TWide : unsigned { first = 0, last = 63 };

TEST(TSet, IncludeExcludeContains) {
  TSet<TFruit> set;
  EXPECT_TRUE(set.Empty());
  set.Include(fPear).Include(fCherry);
  EXPECT_TRUE(set.Contains(fPear));
  EXPECT_TRUE(set.Contains(fCherry));
  EXPECT_FALSE(set.Contains(fApple));
  EXPECT_FALSE(set.Contains(fPlum));
  EXPECT_EQ(set.Count(), 2);
  set.Include(fPear);  // twice is once
  EXPECT_EQ(set.Count(), 2);
  set.Exclude(fPear).Exclude(fPlum);  // excluding a non-member changes nothing
  EXPECT_FALSE(set.Contains(fPear));
  EXPECT_TRUE(set.Contains(fCherry));
  EXPECT_EQ(set.Count(), 1);
}

TEST(TSet, EqualityIsByMembers) {
  const TSet<TFruit> a{fApple, fPlum};
  TSet<TFruit> b;
  b.Include(fPlum).Include(fApple);
  EXPECT_EQ(a, b);
  b.Include(fPear);
  EXPECT_NE(a, b);
  EXPECT_EQ(TSet<TFruit>{}, TSet<TFruit>{});
}

TEST(TSet, UnionDifferenceIntersection) {
  const TSet<TFruit> a{fApple, fPear};
  const TSet<TFruit> b{fPear, fPlum};
  EXPECT_EQ(a + b, (TSet<TFruit>{fApple, fPear, fPlum}));
  EXPECT_EQ(a - b, (TSet<TFruit>{fApple}));
  // From the expected sets, + is union, - is difference and * is intersection: {Apple, Pear} *
  // {Pear, Plum} gives {Pear}.
  EXPECT_EQ(a * b, (TSet<TFruit>{fPear}));
}

TEST(TSet, HighestOrdinalDoesNotTouchOthers) {
  TSet<TWide> set{TWide::last};
  EXPECT_TRUE(set.Contains(TWide::last));
  EXPECT_FALSE(set.Contains(TWide::first));
  EXPECT_EQ(set.Bits(), std::uint64_t{1} << 63);
}

}  // namespace
