/*
 * Hands out memory for the application either through the manager's memory functions kept from
 * DAT_ENTRYPOINT or through the platform's global memory. SetManagerEntryPoints decides which, and
 * every later call reads the same stored entry points. Lock, unlock and size recognise platform
 * handles first, so a platform handle is handled by the platform even after a manager gave its own
 * functions.
 */
#include "SourceMemory.h"

#include "platform/GlobalMemory.h"

#include <algorithm>
#include <optional>

namespace virtualscanner {
namespace {

// Function-local static, so the entry points exist before first use and are shared by every
// function here.
std::optional<TW_ENTRYPOINT>& EntryPoints() {
  static std::optional<TW_ENTRYPOINT> entry;
  return entry;
}

}  // namespace

void SetManagerEntryPoints(const TW_ENTRYPOINT* entry) {
  // Only a complete set of four memory functions is kept; with just DSM_Entry, the memory pointers
  // are null and allocation falls back to the platform.
  if (entry != nullptr && entry->DSM_MemAllocate && entry->DSM_MemFree && entry->DSM_MemLock && entry->DSM_MemUnlock)
    EntryPoints() = *entry;
  else if (entry != nullptr && entry->DSM_Entry)
    EntryPoints() = TW_ENTRYPOINT{sizeof(TW_ENTRYPOINT), entry->DSM_Entry, nullptr, nullptr, nullptr, nullptr};
  else EntryPoints().reset();
}

const TW_ENTRYPOINT* ManagerEntryPoints() { return EntryPoints() ? &*EntryPoints() : nullptr; }

TW_HANDLE AllocateMemory(std::size_t bytes) {
  const auto& entry = EntryPoints();
  if (entry && entry->DSM_MemAllocate) {
    // DSM_MemAllocate takes a 32-bit size, so larger requests fail here instead of being
    // truncated.
    if (bytes > std::numeric_limits<TW_UINT32>::max()) return nullptr;
    TW_HANDLE handle = entry->DSM_MemAllocate(static_cast<TW_UINT32>(bytes));
    // The standard does not promise zeroed memory from a foreign manager.
    if (handle != nullptr && !platform::IsGlobalHandle(handle)) {
      if (void* p = entry->DSM_MemLock(handle)) {
        std::fill_n(static_cast<unsigned char*>(p), bytes, 0);
        entry->DSM_MemUnlock(handle);
      }
    }
    return handle;
  }
  return platform::GlobalAlloc(platform::GHND, bytes);
}

void FreeMemory(TW_HANDLE handle) {
  const auto& entry = EntryPoints();
  if (entry && entry->DSM_MemFree) entry->DSM_MemFree(handle);
  else platform::GlobalFree(handle);
}

void* LockMemory(TW_HANDLE handle) {
  if (handle == nullptr) return nullptr;
  if (platform::IsGlobalHandle(handle)) return platform::GlobalLock(handle);
  const auto& entry = EntryPoints();
  return entry && entry->DSM_MemLock ? entry->DSM_MemLock(handle) : nullptr;
}

void UnlockMemory(TW_HANDLE handle) {
  if (handle == nullptr) return;
  if (platform::IsGlobalHandle(handle)) {
    platform::GlobalUnlock(handle);
    return;
  }
  const auto& entry = EntryPoints();
  if (entry && entry->DSM_MemUnlock) entry->DSM_MemUnlock(handle);
}

std::size_t MemorySize(TW_HANDLE handle) {
  if (handle == nullptr) return 0;
  if (platform::IsGlobalHandle(handle)) return platform::GlobalSize(handle);
  // Zero when the manager gave no lock function, which makes any size check against InfoLength
  // fail.
  return EntryPoints() && EntryPoints()->DSM_MemLock ? kUnmeasured : 0;
}

}  // namespace virtualscanner
