// Tagged memory blocks: the first byte says which allocator made the block, so one free
// routine serves both.
#include <algorithm>
#include <cstdlib>
#include <new>

#include "bitmap/Bitmap.h"
#include "bitmap/internal/AllocationLimit.h"
#include "bitmap/internal/RowStorage.h"

namespace {
constexpr std::size_t kSystemThreshold = 1048576;
constexpr std::size_t kHeadRoom = 16;
constexpr std::uint8_t kFromFramework = 0, kFromSystem = 1;
constexpr std::int64_t kFragmentFloorBytes = 10485760;
std::size_t gBlockLimit = 0;
}  // namespace

void OVSetBlockLimitForTesting(std::size_t bytes) { gBlockLimit = bytes; }
bool OVBlockAllowed(std::size_t bytes) { return gBlockLimit == 0 || bytes <= gBlockLimit; }

void* OVAutoAlloc(bool forceSystem, std::size_t size) {
  // The tag sits in the byte before the returned address; 16 bytes of head room keep the
  // address as aligned as the allocator's, so rows of words and floats are aligned too.
  if (size > SIZE_MAX - kHeadRoom || !OVBlockAllowed(size)) return nullptr;
  std::uint8_t* block = nullptr;
  std::uint8_t tag = kFromSystem;
  if (!forceSystem && size < kSystemThreshold) {
    block = static_cast<std::uint8_t*>(::operator new(size + kHeadRoom, std::nothrow));
    tag = kFromFramework;
  }
  if (!block) {
    // Large blocks bypass the framework's manager and come from the C library, which maps
    // them from the system or hands back one it still holds. They are not zeroed: a fresh image's pixels are undefined
    // by contract, and a zeroing pass would double the cost of every page-sized allocation.
    block = static_cast<std::uint8_t*>(std::malloc(size + kHeadRoom));
    tag = kFromSystem;
  }
  if (!block) return nullptr;
  block[kHeadRoom - 1] = tag;
  return block + kHeadRoom;
}

void OVAutoFree(void* p) {
  if (!p) return;
  std::uint8_t* block = static_cast<std::uint8_t*>(p) - kHeadRoom;
  if (block[kHeadRoom - 1] == kFromSystem) {
    std::free(block);
  } else {
    ::operator delete(block);
  }
}

std::int64_t OVRowLenFor(int width, int bitCount, int bitAlignment) {
  const std::int64_t bits = static_cast<std::int64_t>(width) * bitCount;
  if (bits >= (std::int64_t{1} << 31) - 64) return -1;
  if (bitAlignment == 32 || bitAlignment <= 0) return ((bits + 31) >> 5) * 4;
  const std::int64_t align = bitAlignment;
  const std::int64_t bytesPerUnit = std::max<std::int64_t>(1, align / 8);
  return ((bits + align - 1) / align) * bytesPerUnit;
}

int OVAllocateFragments(int height, std::int64_t rowLen, std::vector<std::uint8_t*>& fragments) {
  fragments.clear();
  for (int n = 4;; n *= 2) {
    const int rowsPerFragment = (height + n - 1) / n;
    const std::int64_t fragmentSize = static_cast<std::int64_t>(rowsPerFragment) * rowLen;
    if (fragmentSize < kFragmentFloorBytes && n > 4) return 0;
    fragments.assign(static_cast<std::size_t>(n), nullptr);
    bool all = true;
    for (auto& fragment : fragments) {
      fragment = static_cast<std::uint8_t*>(OVAutoAlloc(true, static_cast<std::size_t>(fragmentSize)));
      if (!fragment) {
        all = false;
        break;
      }
    }
    if (all) return rowsPerFragment;
    for (auto* fragment : fragments) OVAutoFree(fragment);
    fragments.clear();
    if (height <= n * 2) return 0;
  }
}

TColor OVResolveColor(TColor color) {
  if (!IsSystemColor(color)) return color & 0xFFFFFF;
  // The default desktop scheme: the colours a fresh system paints with.
  switch (color & 0xFF) {
    case 5:
      return 0xFFFFFF;  // window
    case 8:
      return 0x000000;  // window text
    case 15:
      return 0xF0F0F0;  // button face
    case 16:
      return 0xA0A0A0;  // button shadow
    case 20:
      return 0xFFFFFF;  // button highlight
    case 21:
      return 0x696969;  // dark shadow
    default:
      return 0x000000;
  }
}
