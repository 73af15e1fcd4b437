// The memory handles a session exchanges with the manager and the source: capability
// containers, the native image, the strip buffer announced as a handle, the source's private
// settings. A TWAIN 2 manager hands out its own memory functions (DAT_ENTRYPOINT) and every
// handle then goes through them; without them the platform's global memory serves, as it
// always did. Only our platform's blocks know their size: a handle from another manager's
// allocator (plain calloc in the Working Group's) is read by its declared counts alone.
#pragma once

#include "twain/protocol/TwainProtocol.h"

#include <cstddef>
#include <optional>

class TOVTwainMemory {
 public:
  // The platform's global memory.
  TOVTwainMemory() = default;
  // The manager's functions; the platform's when the entry point lacks any of the four.
  explicit TOVTwainMemory(const TW_ENTRYPOINT& entry);

  bool FromManager() const { return fAllocate != nullptr; }

  // A zeroed block; nullptr when none could be had.
  TW_HANDLE Allocate(std::size_t bytes) const;
  void Free(TW_HANDLE handle) const;
  // nullptr for a handle the memory does not know (platform memory refuses foreign handles).
  void* Lock(TW_HANDLE handle) const;
  void Unlock(TW_HANDLE handle) const;
  // The block's size when its allocator can tell it; nullopt for foreign blocks of a manager's
  // allocator (and for handles platform memory does not know, which it cannot lock either).
  std::optional<std::size_t> Size(TW_HANDLE handle) const;

 private:
  DSM_MEMALLOCATE fAllocate = nullptr;
  DSM_MEMFREE fFree = nullptr;
  DSM_MEMLOCK fLock = nullptr;
  DSM_MEMUNLOCK fUnlock = nullptr;
};

// A handle locked for as long as the object lives.
class TOVLockedHandle {
 public:
  TOVLockedHandle(const TOVTwainMemory& memory, TW_HANDLE handle)
      : fMemory(memory), fHandle(handle), fAddress(handle != nullptr ? memory.Lock(handle) : nullptr) {}
  ~TOVLockedHandle() {
    if (fAddress != nullptr) fMemory.Unlock(fHandle);
  }
  TOVLockedHandle(const TOVLockedHandle&) = delete;
  TOVLockedHandle& operator=(const TOVLockedHandle&) = delete;

  void* Address() const { return fAddress; }

 private:
  const TOVTwainMemory& fMemory;
  TW_HANDLE fHandle;
  void* fAddress;
};

// A block of ours that is freed on every way out, filled with `bytes` (containers and
// private settings sent to a source).
class TOVOwnedHandle {
 public:
  TOVOwnedHandle(const TOVTwainMemory& memory, const void* bytes, std::size_t size);
  ~TOVOwnedHandle();
  TOVOwnedHandle(const TOVOwnedHandle&) = delete;
  TOVOwnedHandle& operator=(const TOVOwnedHandle&) = delete;

  TW_HANDLE Handle() const { return fHandle; }

 private:
  const TOVTwainMemory& fMemory;
  TW_HANDLE fHandle = nullptr;
};
