/*
 * Classifies and imports the image block that a native transfer hands over. OVTW_ImportNativeImage
 * locks the handle, lets OVTW_NativeImageKind choose TIFF or DIB from the first four bytes, and
 * bounds every read by the block's size when the memory can tell it. When it cannot, a TIFF is
 * bounded by OVTW_TiffExtent, which walks the first directory through TiffBytes so that no read
 * passes a cap. A TIFF then goes to the registry's decoder through ImportTiff, and an unsized DIB
 * is left to what its own header declares.
 */
#include "twain/engine/TwainNativeImage.h"

#include "bitmap/Bitmap.h"
#include "framework/Stream.h"
#include "io/FileFormatIds.h"
#include "io/RegistryDecode.h"

#include <algorithm>
#include <array>
#include <exception>

namespace {

// A native TIFF in a block that cannot tell its size is believed up to this size (a letter
// page of 48-bit colour at 600 dpi uncompressed is about 200 MiB).
constexpr std::size_t kMaxUnsizedTiffBytes = std::size_t{512} << 20;
// Directories with no entries, or with more entries than this, are refused before any entry is
// read, so the walk over 12-byte entries stays short.
constexpr std::uint16_t kMaxDirectoryEntries = 4096;

// These are compared with the first four bytes read little-endian, which is the size field that
// opens a packed DIB header.
constexpr std::array<std::uint32_t, 7> kDibHeaderSizes{12, 40, 52, 56, 64, 108, 124};

std::uint32_t ReadLe32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// Reads within [0, cap) in the file's byte order.
class TiffBytes {
 public:
  // `cap` is the number of readable bytes; every accessor returns false rather than read at or
  // past it.
  TiffBytes(const std::uint8_t* bytes, std::size_t cap, bool bigEndian)
      : fBytes(bytes), fCap(cap), fBigEndian(bigEndian) {}
  bool U16(std::uint64_t at, std::uint16_t& out) const {
    // Offsets taken from the file are 32-bit, so `at + 2` cannot wrap in 64 bits and slip past
    // this check.
    if (at + 2 > fCap) return false;
    const std::uint8_t* p = fBytes + at;
    out = fBigEndian ? static_cast<std::uint16_t>(p[0] << 8 | p[1]) : static_cast<std::uint16_t>(p[1] << 8 | p[0]);
    return true;
  }
  bool U32(std::uint64_t at, std::uint32_t& out) const {
    if (at + 4 > fCap) return false;
    const std::uint8_t* p = fBytes + at;
    out = fBigEndian ? std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3]
                     : ReadLe32(p);
    return true;
  }
  // Value i of an entry of SHORT or LONG values, wherever they are stored.
  bool Value(std::uint64_t entry, std::uint16_t type, std::uint32_t count, std::uint32_t i, std::uint32_t& out) const {
    // Type 3 (SHORT) is read as 2 bytes and any other type as a 4-byte LONG. Values that fit sit
    // in the entry's own 4-byte field, else at the offset stored there: two SHORTs (4 bytes) are
    // inline, three (6 bytes) are not.
    const std::uint64_t size = type == 3 ? 2 : 4;
    std::uint64_t at = entry + 8;
    if (size * count > 4) {
      std::uint32_t offset = 0;
      if (!U32(entry + 8, offset)) return false;
      at = offset;
    }
    at += size * i;
    if (type == 3) {
      std::uint16_t v = 0;
      if (!U16(at, v)) return false;
      out = v;
      return true;
    }
    return U32(at, out);
  }

 private:
  const std::uint8_t* fBytes;
  std::size_t fCap;
  bool fBigEndian;
};

// The byte size of one value of each TIFF field type; an unknown type gives 0, so its values add
// nothing to the extent.
std::uint64_t TypeSize(std::uint16_t type) {
  switch (type) {
    case 1:
    case 2:
    case 6:
    case 7:
      return 1;
    case 3:
    case 8:
      return 2;
    case 4:
    case 9:
    case 11:
    case 13:
      return 4;
    case 5:
    case 10:
    case 12:
      return 8;
    default:
      return 0;
  }
}

// An entry position of 0 means the tag was not seen, since a directory never starts below 8.
struct DataRuns {
  std::uint64_t offsetsEntry = 0, countsEntry = 0;
  std::uint16_t offsetsType = 0, countsType = 0;
  std::uint32_t offsetsCount = 0, countsCount = 0;
};

bool ImportTiff(const std::uint8_t* bytes, std::size_t size, TOVBitmap& bitmap, bool nativePixelFormat,
                std::string& why) {
  // A decoder failure and a thrown exception both become the `why` text, so the caller only ever
  // sees false.
  TReadOnlyMemoryStream stream(bytes, size);
  try {
    if (OVDecodeStream(stream, ovft::TIFF, bitmap, nativePixelFormat)) return true;
    why = "the native TIFF cannot be read";
  } catch (const std::exception& e) {
    why = std::string("the native TIFF cannot be read: ") + e.what();
  }
  return false;
}

}  // namespace

TOVNativeImageKind OVTW_NativeImageKind(const std::uint8_t* bytes) {
  // The byte-order mark and the 42 must agree in order; TIFF is tested before the DIB sizes.
  if ((bytes[0] == 'I' && bytes[1] == 'I' && bytes[2] == 42 && bytes[3] == 0) ||
      (bytes[0] == 'M' && bytes[1] == 'M' && bytes[2] == 0 && bytes[3] == 42)) {
    return TOVNativeImageKind::Tiff;
  }
  const std::uint32_t header = ReadLe32(bytes);
  if (std::find(kDibHeaderSizes.begin(), kDibHeaderSizes.end(), header) != kDibHeaderSizes.end()) {
    return TOVNativeImageKind::Dib;
  }
  return TOVNativeImageKind::Unknown;
}

std::optional<std::size_t> OVTW_TiffExtent(const std::uint8_t* bytes, std::size_t cap) {
  // Fewer than 8 bytes cannot hold the header with its directory offset; "MM" selects big-endian
  // reads.
  if (cap < 8 || OVTW_NativeImageKind(bytes) != TOVNativeImageKind::Tiff) return std::nullopt;
  const TiffBytes tiff(bytes, cap, bytes[0] == 'M');
  std::uint32_t directory = 0;
  std::uint16_t entries = 0;
  if (!tiff.U32(4, directory) || directory < 8 || !tiff.U16(directory, entries)) return std::nullopt;
  if (entries == 0 || entries > kMaxDirectoryEntries) return std::nullopt;
  // The directory itself starts the extent: 2 count bytes, 12 per entry and the 4-byte
  // next-directory offset. A directory at 8 with 10 entries ends at 8 + 2 + 120 + 4 = 134.
  std::uint64_t extent = std::uint64_t{directory} + 2 + std::uint64_t{entries} * 12 + 4;
  DataRuns runs;
  for (std::uint16_t i = 0; i < entries; ++i) {
    const std::uint64_t entry = std::uint64_t{directory} + 2 + std::uint64_t{i} * 12;
    std::uint16_t tag = 0, type = 0;
    std::uint32_t count = 0, offset = 0;
    if (!tiff.U16(entry, tag) || !tiff.U16(entry + 2, type) || !tiff.U32(entry + 4, count) ||
        !tiff.U32(entry + 8, offset)) {
      return std::nullopt;
    }
    const std::uint64_t bytesOfValues = TypeSize(type) * count;
    // Values over 4 bytes live at `offset`, so the block must reach their end.
    if (bytesOfValues > 4) extent = std::max(extent, std::uint64_t{offset} + bytesOfValues);
    // StripOffsets / TileOffsets and their byte counts name where the pixels are.
    if (tag == 273 || tag == 324) {
      // If a tag appears twice, the later entry replaces the earlier one.
      runs.offsetsEntry = entry;
      runs.offsetsType = type;
      runs.offsetsCount = count;
    }
    if (tag == 279 || tag == 325) {
      runs.countsEntry = entry;
      runs.countsType = type;
      runs.countsCount = count;
    }
    // Checked after every entry, so an entry naming data past `cap` ends the walk at once.
    if (extent > cap) return std::nullopt;
  }
  // Both runs must be present, with one byte count per offset, each stored as SHORT or LONG, the
  // only types Value reads.
  if (runs.offsetsEntry == 0 || runs.countsEntry == 0 || runs.offsetsCount != runs.countsCount) return std::nullopt;
  if ((runs.offsetsType != 3 && runs.offsetsType != 4) || (runs.countsType != 3 && runs.countsType != 4)) {
    return std::nullopt;
  }
  // The extent grows to the furthest end of any strip or tile, each of which must stay within
  // `cap`.
  for (std::uint32_t i = 0; i < runs.offsetsCount; ++i) {
    std::uint32_t offset = 0, length = 0;
    if (!tiff.Value(runs.offsetsEntry, runs.offsetsType, runs.offsetsCount, i, offset) ||
        !tiff.Value(runs.countsEntry, runs.countsType, runs.countsCount, i, length)) {
      return std::nullopt;
    }
    extent = std::max(extent, std::uint64_t{offset} + length);
    if (extent > cap) return std::nullopt;
  }
  // Here `extent` is at most `cap`, so the cast cannot lose bits.
  return static_cast<std::size_t>(extent);
}

bool OVTW_ImportNativeImage(const TOVTwainMemory& memory, TW_HANDLE handle, TOVBitmap& bitmap, bool nativePixelFormat,
                            std::string& why) {
  if (handle == nullptr) {
    why = "no native image handle";
    return false;
  }
  // nullopt when the memory cannot tell the block's size; such a block is assumed to hold the 4
  // bytes the kind check reads.
  const std::optional<std::size_t> size = memory.Size(handle);
  if (size && *size < 4) {
    why = "the native image block is too short";
    return false;
  }
  const TOVLockedHandle locked(memory, handle);
  const auto* bytes = static_cast<const std::uint8_t*>(locked.Address());
  if (bytes == nullptr) {
    why = "the native image handle cannot be locked";
    return false;
  }
  switch (OVTW_NativeImageKind(bytes)) {
    case TOVNativeImageKind::Tiff: {
      // A known size bounds the decoder directly; only an unsized block is walked, under
      // kMaxUnsizedTiffBytes.
      const std::optional<std::size_t> extent = size ? size : OVTW_TiffExtent(bytes, kMaxUnsizedTiffBytes);
      if (!extent) {
        why = "the native TIFF names data beyond what it may hold";
        return false;
      }
      return ImportTiff(bytes, *extent, bitmap, nativePixelFormat, why);
    }
    case TOVNativeImageKind::Dib: {
      // Sized: the block bounds every read. Unsized: the header's own extent is all there is.
      const int bits = size ? bitmap.CopyFromDIB(bytes, *size, nullptr, 0) : bitmap.CopyFromDIB(bytes, nullptr);
      // A result of 0 from CopyFromDIB is taken as failure.
      if (bits != 0) return true;
      why = "the native DIB cannot be read";
      return false;
    }
    // Falls out of the switch to the common failure below.
    case TOVNativeImageKind::Unknown:
      break;
  }
  why = "the native image is neither a TIFF nor a DIB";
  return false;
}
