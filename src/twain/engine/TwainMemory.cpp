#include "twain/engine/TwainMemory.h"

#include "platform/GlobalMemory.h"

#include <cstdint>
#include <cstring>

TOVTwainMemory::TOVTwainMemory(const TW_ENTRYPOINT& entry) {
  // Half a set of functions would mix two allocators on one handle: all four or none.
  if (entry.DSM_MemAllocate == nullptr || entry.DSM_MemFree == nullptr || entry.DSM_MemLock == nullptr ||
      entry.DSM_MemUnlock == nullptr) {
    return;
  }
  fAllocate = entry.DSM_MemAllocate;
  fFree = entry.DSM_MemFree;
  fLock = entry.DSM_MemLock;
  fUnlock = entry.DSM_MemUnlock;
}

TW_HANDLE TOVTwainMemory::Allocate(std::size_t bytes) const {
  if (!FromManager()) return platform::GlobalAlloc(platform::GHND, bytes);
  // The manager's allocator takes a 32-bit size.
  if (bytes > UINT32_MAX) return nullptr;
  TW_HANDLE handle = fAllocate(static_cast<TW_UINT32>(bytes == 0 ? 1 : bytes));
  if (handle == nullptr) return nullptr;
  // Zeroed whatever the allocator promises: a source must never read stale heap data in a
  // container we filled partly.
  if (void* address = fLock(handle); address != nullptr) {
    std::memset(address, 0, bytes);
    fUnlock(handle);
  }
  return handle;
}

void TOVTwainMemory::Free(TW_HANDLE handle) const {
  if (handle == nullptr) return;
  if (FromManager()) {
    fFree(handle);
  } else {
    platform::GlobalFree(handle);
  }
}

void* TOVTwainMemory::Lock(TW_HANDLE handle) const {
  if (handle == nullptr) return nullptr;
  return FromManager() ? fLock(handle) : platform::GlobalLock(handle);
}

void TOVTwainMemory::Unlock(TW_HANDLE handle) const {
  if (handle == nullptr) return;
  if (FromManager()) {
    fUnlock(handle);
  } else {
    platform::GlobalUnlock(handle);
  }
}

std::optional<std::size_t> TOVTwainMemory::Size(TW_HANDLE handle) const {
  // A manager of ours hands out the platform's blocks, which know their size; anything else
  // does not say.
  if (handle != nullptr && platform::IsGlobalHandle(handle)) return platform::GlobalSize(handle);
  if (FromManager()) return std::nullopt;
  return std::size_t{0};
}

TOVOwnedHandle::TOVOwnedHandle(const TOVTwainMemory& memory, const void* bytes, std::size_t size)
    : fMemory(memory), fHandle(memory.Allocate(size)) {
  if (fHandle == nullptr) return;
  TOVLockedHandle locked(memory, fHandle);
  if (locked.Address() == nullptr) {
    memory.Free(fHandle);
    fHandle = nullptr;
    return;
  }
  if (size != 0) std::memcpy(locked.Address(), bytes, size);
}

TOVOwnedHandle::~TOVOwnedHandle() { fMemory.Free(fHandle); }
