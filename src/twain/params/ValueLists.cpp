/*
 * Implements the byte-level storage behind value lists: items of fItemSize bytes in one heap
 * block, with fCapacity slots of which fCount are in use. Appends grow the block through SetCount
 * and ReplaceBlock, while insert and delete rebuild it at exactly the new count. Every item edit
 * marks ovlItems in fChanged. Searching and sorting compare raw item bytes, reached through
 * ItemAddress.
 */
#include "twain/params/ValueLists.h"

#include "framework/OVException.h"

#include <algorithm>
#include <vector>

namespace {

[[noreturn]] void RaiseIndexError(int idx) {
  throw EOVException("List index out of bounds (" + std::to_string(idx) + ")");
}

}  // namespace

TOVList::TOVList(int itemSize, TOVListCurrentValueEvent onGet, TOVListCurrentValueEvent onSet)
    : fOnGetCurrentValue(std::move(onGet)), fOnSetCurrentValue(std::move(onSet)), fItemSize(itemSize) {
  TOVList::Clear();
}

// Allocates room for newCapacity items and copies the first itemsToKeep from the old block; a
// capacity of 0 leaves fData null.
void TOVList::ReplaceBlock(int newCapacity, int itemsToKeep) {
  std::unique_ptr<std::uint8_t[]> block;
  if (newCapacity > 0) block.reset(new std::uint8_t[static_cast<std::size_t>(newCapacity) * fItemSize]);
  if (itemsToKeep > 0) std::memcpy(block.get(), fData.get(), static_cast<std::size_t>(itemsToKeep) * fItemSize);
  fData = std::move(block);
  fCapacity = newCapacity;
}

void TOVList::SetCount(int n) {
  // A negative count is a caller's bug; growing by it would wrap the allocation size.
  if (n < 0) RaiseIndexError(n);
  // Example: capacity 4 and n 5 give 8 slots keeping 4 items; capacity 0 and n 1 give 1 slot.
  if (fCapacity < n) ReplaceBlock(std::max(fCapacity * 2, n), std::min(fCount, n));
  fCount = n;
  fChanged.Include(ovlItems);
}

int TOVList::AddBytes(const void* value) {
  SetCount(fCount + 1);
  std::memcpy(ItemAddress(fCount - 1), value, fItemSize);
  fChanged.Include(ovlItems);
  return fCount - 1;
}

void TOVList::InsertBytes(int idx, const void* value) {
  if (idx >= fCount) {
    AddBytes(value);
    return;
  }
  if (idx < 0) idx = 0;
  const int newCount = fCount + 1;
  // Rebuilds at exactly newCount items: those before idx, the value, then the rest one slot later.
  // For example, count 3 and idx 1 give item 0, the value, item 1, item 2.
  std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[static_cast<std::size_t>(newCount) * fItemSize]);
  const std::size_t before = static_cast<std::size_t>(idx) * fItemSize;
  const std::size_t after = static_cast<std::size_t>(fCount - idx) * fItemSize;
  std::memcpy(block.get(), fData.get(), before);
  std::memcpy(block.get() + before, value, fItemSize);
  std::memcpy(block.get() + before + fItemSize, fData.get() + before, after);
  fData = std::move(block);
  fCapacity = fCount = newCount;
  fChanged.Include(ovlItems);
}

void TOVList::Delete(int idx) {
  if (idx < 0 || idx >= fCount) return;
  const int newCount = fCount - 1;
  std::unique_ptr<std::uint8_t[]> block;
  // Removing the only item leaves fData null and capacity 0, as after Clear, but ovlItems is still
  // marked.
  if (newCount > 0) {
    block.reset(new std::uint8_t[static_cast<std::size_t>(newCount) * fItemSize]);
    const std::size_t before = static_cast<std::size_t>(idx) * fItemSize;
    std::memcpy(block.get(), fData.get(), before);
    std::memcpy(block.get() + before, fData.get() + before + fItemSize,
                static_cast<std::size_t>(newCount - idx) * fItemSize);
  }
  fData = std::move(block);
  fCapacity = fCount = newCount;
  fChanged.Include(ovlItems);
}

void TOVList::WriteItemBytes(int idx, const void* value) {
  if (idx < 0 || idx >= fCount) return;
  std::memcpy(ItemAddress(idx), value, fItemSize);
  fChanged.Include(ovlItems);
}

int TOVList::IndexOfBytes(const void* value) const {
  for (int i = 0; i < fCount; ++i) {
    if (std::memcmp(ItemAddress(i), value, fItemSize) == 0) return i;
  }
  return -1;
}

void TOVList::Clear() {
  fData.reset();
  fCapacity = 0;
  fCount = 0;
  fChanged = {};
}

// The item size is taken over first so ReplaceBlock sizes the new block in the source's units.
void TOVList::Assign(const TOVList* Source) {
  if (Source == nullptr || Source == this) return;
  fItemSize = Source->fItemSize;
  ReplaceBlock(Source->fCount, 0);
  if (Source->fCount > 0) {
    std::memcpy(fData.get(), Source->fData.get(), static_cast<std::size_t>(Source->fCount) * fItemSize);
  }
  fCount = Source->fCount;
  fChanged = Source->fChanged;
}

void TOVList::ExchangeItems(int idx1, int idx2) {
  if (idx1 < 0 || idx1 >= fCount) RaiseIndexError(idx1);
  if (idx2 < 0 || idx2 >= fCount) RaiseIndexError(idx2);
  if (idx1 == idx2) return;
  // Swaps in place and sets no change mark, so Sort alone leaves fChanged as it was.
  std::swap_ranges(ItemAddress(idx1), ItemAddress(idx1) + fItemSize, ItemAddress(idx2));
}

void TOVList::Sort(const TOVListCompare& Compare) {
  if (fCount < 2) return;
  QuickSort(0, fCount - 1, Compare);
}

// Hoare partition around the middle item, which is copied out because exchanges can move it.
void TOVList::QuickSort(int low, int high, const TOVListCompare& Compare) {
  // The pivot is copied out: exchanges move the item it was taken from.
  std::vector<std::uint8_t> pivot(fItemSize);
  int i = low;
  do {
    i = low;
    int j = high;
    std::memcpy(pivot.data(), ItemAddress(low + (high - low) / 2), fItemSize);
    do {
      while (Compare(ItemAddress(i), pivot.data()) < 0) ++i;
      while (Compare(ItemAddress(j), pivot.data()) > 0) --j;
      if (i <= j) {
        if (i != j) ExchangeItems(i, j);
        ++i;
        --j;
      }
    } while (i <= j);
    // Recurses into the left part, then loops on the right part with low moved to i.
    if (low < j) QuickSort(low, j, Compare);
    low = i;
  } while (i < high);
}
