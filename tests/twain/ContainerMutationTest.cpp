// The container-reading fuzz target over deterministic mutations of valid containers: cut
// short, counts overwritten, bytes flipped. Whatever a reader accepts must fit the block it
// came in (and under the sanitizer build any read outside it fails the run).
#include "TwainTestSupport.h"
#include "fuzz/ContainerFuzzTarget.h"

#include <cstring>
#include <random>

namespace {

using namespace twaintest;

// The container type is prepended as two bytes, low byte first, ahead of the container body.
std::vector<std::uint8_t> WithType(TW_UINT16 conType, const std::vector<std::uint8_t>& container) {
  std::vector<std::uint8_t> input = {static_cast<std::uint8_t>(conType & 0xFF),
                                     static_cast<std::uint8_t>(conType >> 8)};
  for (std::uint8_t byte : container) input.push_back(byte);
  return input;
}

ContainerFuzzOutcome ReadMutated(const std::vector<std::uint8_t>& input) {
  return RunContainerReading(input.data(), input.size());
}

// What a reader may accept from `input`: items that lie inside the block, by container type.
void ExpectInsideTheBlock(const std::vector<std::uint8_t>& input, const ContainerFuzzOutcome& o) {
  // Under two bytes there is no container type, so nothing may be reported read.
  if (input.size() < 2) {
    EXPECT_FALSE(o.doublesRead || o.integersRead || o.itemRead);
    return;
  }
  TW_UINT16 conType = 0;
  std::memcpy(&conType, input.data(), 2);
  // Only the bytes after the type word count towards the container's own size.
  const std::size_t bytes = input.size() - 2;
  switch (conType) {
    case TWON_ENUMERATION:
      if (o.doublesRead) {
        // The enumeration header is 14 bytes: ItemType 2, NumItems 4, CurrentIndex 4 and
        // DefaultIndex 4. Each FIX32 item adds 4 bytes and each UINT16 item adds 2. For example,
        // two FIX32 items need 22 bytes.
        EXPECT_LE(14u + 4u * o.doubleCount, bytes);
      }
      if (o.integersRead) {
        EXPECT_LE(14u + 2u * o.integerCount, bytes);
      }
      EXPECT_FALSE(o.itemRead);
      break;
    case TWON_ARRAY:
      if (o.doublesRead) {
        // The array header is ItemType 2 plus NumItems 4.
        EXPECT_LE(6u + 4u * o.doubleCount, bytes);
      }
      if (o.integersRead) {
        EXPECT_LE(6u + 2u * o.integerCount, bytes);
      }
      EXPECT_FALSE(o.itemRead);
      break;
    case TWON_ONEVALUE:
      if (o.doublesRead || o.integersRead || o.itemRead) {
        // A one-value needs ItemType 2 plus a 4-byte item.
        EXPECT_GE(bytes, 6u);
      }
      if (o.doublesRead) {
        EXPECT_EQ(o.doubleCount, 1);
      }
      break;
    case TWON_RANGE:
      if (o.doublesRead || o.integersRead) {
        // A range needs ItemType 2 plus five 4-byte fields, 22 bytes in all. It yields no list
        // items, so both counts must stay 0.
        EXPECT_GE(bytes, 22u);
      }
      EXPECT_EQ(o.doubleCount, 0);
      EXPECT_EQ(o.integerCount, 0);
      break;
    default:
      EXPECT_FALSE(o.doublesRead || o.integersRead || o.itemRead) << "container type " << conType;
  }
}

TEST(ContainerMutation, ValidContainersAreAccepted) {
  const ContainerFuzzOutcome enumeration = ReadMutated(WithType(TWON_ENUMERATION, EnumFix32({100, 200}, 1)));
  EXPECT_TRUE(enumeration.doublesRead);
  EXPECT_EQ(enumeration.doubleCount, 2);
  const ContainerFuzzOutcome one = ReadMutated(WithType(TWON_ONEVALUE, OneFix32(300)));
  EXPECT_TRUE(one.doublesRead && one.integersRead && one.itemRead);
}

TEST(ContainerMutation, CountsBeyondTheBlockAreRefused) {
  for (TW_UINT32 count : {3u, 1000u, 0x40000000u, 0xFFFFFFFFu}) {
    for (auto input : {WithType(TWON_ENUMERATION, EnumUInt16({1, 2}, 0)), WithType(TWON_ARRAY, ArrayUInt16({1, 2}))}) {
      // Offset 4 skips the type word and ItemType, so the count lands on NumItems. Values: 3
      // exceeds the two items present, 0x40000000 × 4 wraps to 0 in 32 bits, and 0xFFFFFFFF is the
      // maximum.
      std::memcpy(input.data() + 4, &count, 4);
      const ContainerFuzzOutcome o = ReadMutated(input);
      EXPECT_FALSE(o.doublesRead) << count;
      EXPECT_FALSE(o.integersRead) << count;
    }
  }
}

TEST(ContainerMutation, WhatIsAcceptedFromAMutatedContainerLiesInsideItsBlock) {
  const std::vector<std::vector<std::uint8_t>> seeds = {
      WithType(TWON_ENUMERATION, EnumFix32({50, 75, 100, 150}, 2)),
      WithType(TWON_ENUMERATION, EnumUInt16({0, 1, 2}, 2)),
      WithType(TWON_ARRAY, ArrayUInt16({1, 3, 5, 7})),
      WithType(TWON_RANGE, RangeFix32(-1000, 1000, 1, 0)),
      WithType(TWON_ONEVALUE, OneFix32(-1)),
  };
  // A fixed seed keeps the mutations the same from run to run.
  std::mt19937 random(11);
  for (const auto& seed : seeds) {
    // Every prefix of the seed is tried, from empty to whole.
    for (std::size_t cut = 0; cut <= seed.size(); ++cut) {
      const std::vector<std::uint8_t> input(seed.begin(), seed.begin() + static_cast<std::ptrdiff_t>(cut));
      ExpectInsideTheBlock(input, ReadMutated(input));
    }
    for (int i = 0; i < 300; ++i) {
      auto input = seed;
      const int flips = 1 + static_cast<int>(random() % 4);
      // Between one and four single-bit flips land at random positions. One input in three is also
      // cut to a random length from 0 to its full size.
      for (int f = 0; f < flips; ++f) input[random() % input.size()] ^= static_cast<std::uint8_t>(1u << (random() % 8));
      if (random() % 3 == 0) input.resize(random() % (input.size() + 1));
      ExpectInsideTheBlock(input, ReadMutated(input));
    }
  }
}

}  // namespace
