// Global memory handles. A handle is the address of its zero-initialised block, for movable
// and fixed blocks alike ("lock" returns the handle, "unlock" only counts), which is what the
// Linux TWAIN conventions expect of a data source manager's memory functions. The layer
// keeps a table of live blocks so sizes are known and foreign or freed handles are refused.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

using HGLOBAL = void*;

inline constexpr std::uint32_t GMEM_FIXED = 0x0000;
inline constexpr std::uint32_t GMEM_MOVEABLE = 0x0002;
inline constexpr std::uint32_t GMEM_ZEROINIT = 0x0040;
inline constexpr std::uint32_t GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
inline constexpr std::uint32_t GPTR = GMEM_FIXED | GMEM_ZEROINIT;

HGLOBAL GlobalAlloc(std::uint32_t flags, std::size_t bytes);  // nullptr when out of memory
HGLOBAL GlobalFree(HGLOBAL handle);                           // nullptr on success, the handle when unknown
void* GlobalLock(HGLOBAL handle);                             // nullptr for unknown handles
bool GlobalUnlock(HGLOBAL handle);                            // false when the lock count reaches 0 or unknown
std::size_t GlobalSize(HGLOBAL handle);                       // 0 for unknown handles
bool IsGlobalHandle(HGLOBAL handle);

}  // namespace platform
