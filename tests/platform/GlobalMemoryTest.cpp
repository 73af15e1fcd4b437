/*
 * Checks the global-memory handle calls from allocation to free. Each block comes from
 * GlobalAlloc, is read and written through the pointer GlobalLock returns (the handle itself), is
 * released with GlobalUnlock and ends with GlobalFree, which returns null on success. Lock counts
 * nest, and unlocking stops at zero. Null, stack, ordinary heap, freed and interior pointers are
 * refused by every call without harming a live neighbour. Sizes that cannot be met fail, and a
 * zero size still yields a handle.
 */
#include "platform/GlobalMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace platform;

TEST(GlobalMemory, BlocksAreZeroedSizedAndRoundTripTheirContents) {
  // Zeroed contents are required for all four flag sets, not only those whose names suggest
  // zeroing.
  for (std::uint32_t flags : {GHND, GPTR, GMEM_MOVEABLE, GMEM_FIXED}) {
    SCOPED_TRACE(flags);
    // Dirty the heap first so that zeroing is not an accident of fresh pages.
    std::vector<unsigned char*> dirt;
    for (int i = 0; i < 8; ++i) {
      dirt.push_back(new unsigned char[100]);
      std::memset(dirt.back(), 0xAB, 100);
    }
    // Freeing the dirtied blocks lets the allocator hand that memory to the GlobalAlloc below, so
    // an all-zero block proves zeroing.
    for (unsigned char* d : dirt) delete[] d;

    const HGLOBAL block = GlobalAlloc(flags, 100);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(IsGlobalHandle(block));
    EXPECT_EQ(GlobalSize(block), 100u);
    auto* bytes = static_cast<unsigned char*>(GlobalLock(block));
    ASSERT_EQ(bytes, block);  // lock hands back the handle itself
    EXPECT_TRUE(std::all_of(bytes, bytes + 100, [](unsigned char b) { return b == 0; }));
    for (int i = 0; i < 100; ++i) bytes[i] = static_cast<unsigned char>(i);
    // One lock followed by one unlock brings the count back to 0, and an unlock that reaches zero
    // returns false.
    EXPECT_FALSE(GlobalUnlock(block));  // count back at 0

    const auto* again = static_cast<const unsigned char*>(GlobalLock(block));
    for (int i = 0; i < 100; ++i) ASSERT_EQ(again[i], i);
    EXPECT_FALSE(GlobalUnlock(block));
    EXPECT_EQ(GlobalFree(block), nullptr);
    EXPECT_FALSE(IsGlobalHandle(block));
  }
}

TEST(GlobalMemory, LockCountsNestAndUnlockNeverGoesBelowZero) {
  const HGLOBAL block = GlobalAlloc(GHND, 16);
  ASSERT_NE(block, nullptr);
  // Trace: the count is 0, so unlock returns false; two locks give 2; unlock gives 1 (true);
  // unlock gives 0 (false); a further unlock stays at 0 (false).
  EXPECT_FALSE(GlobalUnlock(block));  // never locked
  GlobalLock(block);
  GlobalLock(block);
  EXPECT_TRUE(GlobalUnlock(block));   // one lock left
  EXPECT_FALSE(GlobalUnlock(block));  // none left
  EXPECT_FALSE(GlobalUnlock(block));
  EXPECT_NE(GlobalLock(block), nullptr);  // still usable after the extra unlock
  EXPECT_EQ(GlobalFree(block), nullptr);
}

TEST(GlobalMemory, ForeignAndFreedHandlesAreRefused) {
  int onStack = 0;
  std::vector<char> heap(32);
  const HGLOBAL freed = GlobalAlloc(GHND, 8);
  ASSERT_EQ(GlobalFree(freed), nullptr);
  const HGLOBAL live = GlobalAlloc(GHND, 8);
  ASSERT_NE(live, nullptr);
  // One byte into a live block: it lies inside allocated memory but is not a handle, so it must be
  // refused.
  const HGLOBAL interior = static_cast<char*>(live) + 1;

  for (HGLOBAL foreign : {HGLOBAL{nullptr}, HGLOBAL{&onStack}, HGLOBAL{heap.data()}, freed, interior}) {
    SCOPED_TRACE(foreign);
    EXPECT_FALSE(IsGlobalHandle(foreign));
    EXPECT_EQ(GlobalLock(foreign), nullptr);
    EXPECT_FALSE(GlobalUnlock(foreign));
    EXPECT_EQ(GlobalSize(foreign), 0u);
    EXPECT_EQ(GlobalFree(foreign), foreign);  // refused, not freed
  }
  EXPECT_EQ(GlobalSize(live), 8u);  // the neighbour survived all of that
  EXPECT_EQ(GlobalFree(live), nullptr);
}

TEST(GlobalMemory, ImpossibleSizesFailAndEmptyBlocksAreStillHandles) {
  // The largest size_t must come back as null.
  EXPECT_EQ(GlobalAlloc(GHND, static_cast<std::size_t>(-1)), nullptr);
  // A zero-byte request still gives a distinct handle that can be checked, sized at 0 and freed.
  const HGLOBAL empty = GlobalAlloc(GHND, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(IsGlobalHandle(empty));
  EXPECT_EQ(GlobalSize(empty), 0u);
  EXPECT_EQ(GlobalFree(empty), nullptr);
}
