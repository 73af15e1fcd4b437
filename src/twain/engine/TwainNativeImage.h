// The image of a native transfer. On Linux a source hands over either a TIFF (the Working
// Group's convention, "II*\0" or "MM\0*") or a packed DIB (a header size of 12, 40, 52, 56,
// 64, 108 or 124 bytes); anything else is no image and the transfer fails. The handle's block
// is read within its size when the memory can tell it; a manager's plain heap block cannot,
// and is then read within what its own headers declare, under caps.
#pragma once

#include "twain/engine/TwainMemory.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

class TOVBitmap;

enum class TOVNativeImageKind { Tiff, Dib, Unknown };

// What the first bytes say (at least 4 bytes must be readable).
TOVNativeImageKind OVTW_NativeImageKind(const std::uint8_t* bytes);

// The bytes a TIFF occupies by its first directory: the directory, every value stored outside
// it, and every strip or tile it names; nullopt when the header or directory is not a TIFF's or
// claims more than `cap`. Every read stays below `cap`; for a block whose size nobody knows,
// that is all the bounding there can be.
std::optional<std::size_t> OVTW_TiffExtent(const std::uint8_t* bytes, std::size_t cap);

// Takes the handle's image into `bitmap`; false (and `why` set) when the handle holds no image
// we can read. TIFF goes through the TIFF reader of the format registry.
bool OVTW_ImportNativeImage(const TOVTwainMemory& memory, TW_HANDLE handle, TOVBitmap& bitmap, bool nativePixelFormat,
                            std::string& why);
