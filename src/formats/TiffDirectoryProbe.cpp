/*
 * Reads the header and the first directory of a TIFF or BigTIFF stream into a list of entries,
 * without following any value offsets. Every read goes through ReadAt, which refuses a range
 * reaching outside the `available` bytes after `start`. ReadFirstDirectory takes the byte order
 * from the II or MM mark and the layout from the magic number: 42 means 4-byte offsets and 12-byte
 * entries, 43 means BigTIFF with 8-byte offsets and 20-byte entries. The two public probes then
 * search that list with Find.
 */
#include "formats/TiffDirectoryProbe.h"

#include "framework/Stream.h"

#include <algorithm>
#include <vector>

namespace {

// Real directories hold a few dozen entries; a larger count is read only this far.
constexpr std::uint64_t kMaxEntries = 4096;

struct TiffEntry {
  std::uint16_t tag;
  std::uint16_t type;
  std::uint64_t count;
  std::uint8_t value[8];
};

struct TiffDirectory {
  bool valid = false;
  bool bigEndian = false;
  std::vector<TiffEntry> entries;
};

// Assembles `bytes` bytes into one value; e.g. bytes 2A 00 give 42 little-endian and 0x2A00 =
// 10752 big-endian.
std::uint64_t ReadUnsigned(const std::uint8_t* p, int bytes, bool bigEndian) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) {
    const int shift = bigEndian ? (bytes - 1 - i) * 8 : i * 8;
    v |= static_cast<std::uint64_t>(p[i]) << shift;
  }
  return v;
}

bool ReadAt(TStream& stream, std::int64_t start, std::int64_t available, std::uint64_t offset, void* out,
            std::size_t count) {
  // The test is written as count > available - offset so offset + count cannot overflow; e.g.
  // available 100, offset 96, count 8 fails because 8 > 4.
  if (offset > static_cast<std::uint64_t>(available) || count > static_cast<std::uint64_t>(available) - offset)
    return false;
  if (count == 0) return true;  // an empty directory: nothing to read (and no buffer to read into)
  if (stream.Seek(start + static_cast<std::int64_t>(offset), TSeekOrigin::soBeginning) < 0) return false;
  return stream.Read(out, count) == count;
}

// HD Photo shares the classic directory layout under its own magic number, hence anyMagic.
TiffDirectory ReadFirstDirectory(TStream& stream, std::int64_t start, std::int64_t available, bool anyMagic) {
  TiffDirectory dir;
  std::uint8_t header[16];
  if (!ReadAt(stream, start, available, 0, header, 8)) return dir;
  const bool ii = header[0] == 'I' && header[1] == 'I';
  const bool mm = header[0] == 'M' && header[1] == 'M';
  if (!ii && !mm) return dir;
  dir.bigEndian = mm;
  const std::uint64_t magic = ReadUnsigned(header + 2, 2, mm);
  bool big = false;
  std::uint64_t ifdOffset = 0;
  // With anyMagic, any magic but 43 takes the classic 4-byte directory offset at byte 4.
  if (magic == 42 || (anyMagic && magic != 43)) {
    ifdOffset = ReadUnsigned(header + 4, 4, mm);
  } else if (magic == 43) {
    if (!ReadAt(stream, start, available, 0, header, 16)) return dir;
    // A BigTIFF header must give an offset size of 8 at bytes 4-5 and zero at bytes 6-7; the
    // 8-byte directory offset follows at byte 8.
    if (ReadUnsigned(header + 4, 2, mm) != 8 || ReadUnsigned(header + 6, 2, mm) != 0) return dir;
    ifdOffset = ReadUnsigned(header + 8, 8, mm);
    big = true;
  } else {
    return dir;
  }

  std::uint8_t countBytes[8];
  const int countSize = big ? 8 : 2;
  if (!ReadAt(stream, start, available, ifdOffset, countBytes, countSize)) return dir;
  // The cap keeps the entry buffer at most 4096 × 20 = 81920 bytes, whatever count the file
  // claims.
  const std::uint64_t count = std::min(ReadUnsigned(countBytes, countSize, mm), kMaxEntries);
  const std::size_t entrySize = big ? 20 : 12;
  std::vector<std::uint8_t> raw(static_cast<std::size_t>(count) * entrySize);
  // Entries follow the count field directly; a count of zero yields a valid directory with no
  // entries.
  if (!ReadAt(stream, start, available, ifdOffset + countSize, raw.data(), raw.size())) return dir;

  dir.entries.reserve(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* e = raw.data() + i * entrySize;
    TiffEntry entry{};
    entry.tag = static_cast<std::uint16_t>(ReadUnsigned(e, 2, mm));
    entry.type = static_cast<std::uint16_t>(ReadUnsigned(e + 2, 2, mm));
    entry.count = ReadUnsigned(e + 4, big ? 8 : 4, mm);
    // The raw value field is kept as stored (4 bytes classic, 8 BigTIFF); unused bytes stay zero
    // from the value-initialised entry.
    std::copy_n(e + (big ? 12 : 8), big ? 8 : 4, entry.value);
    dir.entries.push_back(entry);
  }
  dir.valid = true;
  return dir;
}

// Returns the first entry with that tag when the file repeats it.
const TiffEntry* Find(const TiffDirectory& dir, std::uint16_t tag) {
  for (const TiffEntry& e : dir.entries)
    if (e.tag == tag) return &e;
  return nullptr;
}

}  // namespace

TiffProbe ProbeTiffFirstDirectory(TStream& stream, std::int64_t start, std::int64_t available) {
  TiffProbe probe;
  const TiffDirectory dir = ReadFirstDirectory(stream, start, available, false);
  if (!dir.valid) return probe;
  probe.valid = true;
  probe.hasImageWidth = Find(dir, 256) != nullptr;
  probe.hasImageLength = Find(dir, 257) != nullptr;
  if (const TiffEntry* dng = Find(dir, 50706); dng != nullptr && dng->type == 1 && dng->count == 4)
    probe.isRawVariant = true;
  if (const TiffEntry* photometric = Find(dir, 262); photometric != nullptr) {
    // A SHORT value sits in the first two bytes of the field in either byte order, so only those
    // are read.
    const int bytes = photometric->type == 4 ? 4 : 2;  // LONG or SHORT
    const std::uint64_t value = ReadUnsigned(photometric->value, bytes, dir.bigEndian);
    if (value == 32803 || value == 34892) probe.isRawVariant = true;
  }
  return probe;
}

bool TiffFirstDirectoryHasTags(TStream& stream, std::int64_t start, std::int64_t available, bool littleEndianOnly,
                               std::initializer_list<std::uint16_t> tags) {
  const TiffDirectory dir = ReadFirstDirectory(stream, start, available, true);
  if (!dir.valid || (littleEndianOnly && dir.bigEndian)) return false;
  for (std::uint16_t tag : tags)
    if (Find(dir, tag) == nullptr) return false;
  return true;
}
