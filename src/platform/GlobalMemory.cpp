#include "platform/GlobalMemory.h"

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

namespace platform {
namespace {

struct Block {
  std::size_t bytes = 0;
  unsigned locks = 0;
};

struct BlockTable {
  std::mutex mutex;
  std::unordered_map<void*, Block> blocks;
};

// Never destroyed: blocks may be freed by static objects torn down at process exit.
BlockTable& Blocks() {
  static auto* table = new BlockTable;
  return *table;
}

}  // namespace

HGLOBAL GlobalAlloc(std::uint32_t /*flags*/, std::size_t bytes) {
  // Every block is zeroed, movable or not: peers of the TWAIN conventions rely on it, and a
  // data source reading a container we filled partly must never see stale heap data. A
  // block of 0 bytes still gets a distinct address so it can be freed like any other.
  // No allocator hands out more than PTRDIFF_MAX; asking would only abort under a checker.
  if (bytes > static_cast<std::size_t>(PTRDIFF_MAX)) return nullptr;
  void* memory = std::calloc(bytes == 0 ? 1 : bytes, 1);
  if (!memory) return nullptr;
  auto& table = Blocks();
  std::lock_guard lock(table.mutex);
  table.blocks[memory] = Block{bytes, 0};
  return memory;
}

HGLOBAL GlobalFree(HGLOBAL handle) {
  {
    auto& table = Blocks();
    std::lock_guard lock(table.mutex);
    if (table.blocks.erase(handle) == 0) return handle;
  }
  std::free(handle);
  return nullptr;
}

void* GlobalLock(HGLOBAL handle) {
  auto& table = Blocks();
  std::lock_guard lock(table.mutex);
  const auto it = table.blocks.find(handle);
  if (it == table.blocks.end()) return nullptr;
  ++it->second.locks;
  return handle;
}

bool GlobalUnlock(HGLOBAL handle) {
  auto& table = Blocks();
  std::lock_guard lock(table.mutex);
  const auto it = table.blocks.find(handle);
  if (it == table.blocks.end() || it->second.locks == 0) return false;
  return --it->second.locks > 0;
}

std::size_t GlobalSize(HGLOBAL handle) {
  auto& table = Blocks();
  std::lock_guard lock(table.mutex);
  const auto it = table.blocks.find(handle);
  return it == table.blocks.end() ? 0 : it->second.bytes;
}

bool IsGlobalHandle(HGLOBAL handle) {
  auto& table = Blocks();
  std::lock_guard lock(table.mutex);
  return table.blocks.count(handle) != 0;
}

}  // namespace platform
