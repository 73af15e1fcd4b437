// Memory the source hands to the application (capability containers, native images, custom
// data). It comes from the manager's memory functions when the manager gave them through
// DAT_ENTRYPOINT, so the application can free it with the manager's matching function, and
// from the platform's global memory otherwise (which is what our manager hands out too).
#pragma once

#include "twain/protocol/TwainProtocol.h"

#include <cstddef>
#include <limits>

namespace virtualscanner {

void SetManagerEntryPoints(const TW_ENTRYPOINT* entry);  // nullptr forgets them
const TW_ENTRYPOINT* ManagerEntryPoints();               // nullptr when none were given

TW_HANDLE AllocateMemory(std::size_t bytes);  // zero-filled; nullptr when out of memory
void FreeMemory(TW_HANDLE handle);
void* LockMemory(TW_HANDLE handle);
void UnlockMemory(TW_HANDLE handle);

// How many bytes a handle from the application holds. Platform handles are measured; memory
// of a foreign manager cannot be, and is trusted (kUnmeasured).
inline constexpr std::size_t kUnmeasured = std::numeric_limits<std::size_t>::max();
std::size_t MemorySize(TW_HANDLE handle);

}  // namespace virtualscanner
