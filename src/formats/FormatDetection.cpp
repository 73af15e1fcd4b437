/*
 * Works out an image format identifier from a stream's first bytes and then weighs it against the
 * file name's extension. FindStreamFormat reads up to 512 bytes from the current position into a
 * Prefix and hands it to DetectFromPrefix, which applies fixed-byte rules in order of precedence,
 * so the first match wins. If none match, it asks each registered format's try-function. Some
 * rules (the TIFF probes, the Targa footer, the try-functions) move the stream, so
 * FindStreamFormat puts the position back afterwards. FindFileFormat opens the file, runs that
 * search and then applies the mode's rules about the extension.
 */
#include "formats/FormatDetection.h"

#include "formats/OwnSignatures.h"
#include "formats/TiffDirectoryProbe.h"
#include "framework/Stream.h"
#include "io/FileFormatIds.h"
#include "io/FileFormatRegistry.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

// Enough for every fixed-offset test below (the JPEG marker scan looks at 150 positions).
constexpr std::size_t kPrefixSize = 512;

// The bytes at the start position; tests with fixed offsets read only from here.
class Prefix {
 public:
  // Asks for at most 512 bytes or what remains. The second resize shrinks the buffer to the count
  // actually read, so a short read leaves a shorter prefix rather than trailing zeros.
  Prefix(TStream& stream, std::int64_t available) {
    bytes_.resize(static_cast<std::size_t>(std::min<std::int64_t>(available, kPrefixSize)));
    bytes_.resize(stream.Read(bytes_.data(), bytes_.size()));
  }
  std::size_t size() const { return bytes_.size(); }
  bool Has(std::size_t offset, std::size_t count) const { return offset + count <= bytes_.size(); }
  // Past the end this yields 0, so U16LE and U32LE never read outside the buffer near its end. A
  // tested zero may therefore be missing data, which is why rules that need real bytes check Has
  // or size first.
  std::uint8_t operator[](std::size_t i) const { return i < bytes_.size() ? bytes_[i] : 0; }
  bool Equals(std::size_t offset, const void* text, std::size_t count) const {
    return Has(offset, count) && std::memcmp(bytes_.data() + offset, text, count) == 0;
  }
  // The bytes [offset, offset+count) read as text up to the first zero byte.
  std::string TextUpToZero(std::size_t offset, std::size_t count) const {
    if (!Has(offset, count)) return {};
    std::string s(reinterpret_cast<const char*>(bytes_.data() + offset), count);
    // For the PCX2 rule (count 5) the bytes must be "PCX2" followed by a zero byte. Any other
    // fifth byte keeps five characters, and the comparison fails.
    return s.substr(0, s.find('\0'));
  }
  std::uint16_t U16LE(std::size_t o) const { return static_cast<std::uint16_t>((*this)[o] | ((*this)[o + 1] << 8)); }
  std::uint32_t U32LE(std::size_t o) const {
    return static_cast<std::uint32_t>((*this)[o]) | (static_cast<std::uint32_t>((*this)[o + 1]) << 8) |
           (static_cast<std::uint32_t>((*this)[o + 2]) << 16) | (static_cast<std::uint32_t>((*this)[o + 3]) << 24);
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

bool IsCameraRawSignature(const Prefix& p) {
  // Fewer than 17 bytes never count, since the tests read up to index 13.
  if (p.size() <= 16) return false;
  const bool tiffOrder = (p[0] == 'I' && p[1] == 'I') || (p[0] == 'M' && p[1] == 'M');
  if (tiffOrder && (p.Equals(2, "RO", 2) || p.Equals(2, "OR", 2) || p.Equals(2, "RS", 2))) return true;
  if (p.Equals(0, "FUJIFILM", 8)) return true;
  if (p.Equals(1, "MRM", 3)) return true;
  if (tiffOrder && p.Equals(8, "CR", 2)) return true;
  if (tiffOrder && p[6] == 'H' && p[11] == 'C' && p[12] == 'D' && p[13] == 'R') return true;
  return false;
}

// Icon and cursor directories: reserved 0, type 1 or 2, and every entry plausible.
bool IsIconDirectory(const Prefix& p, std::int64_t available, std::uint16_t type) {
  if (available < 6 + 16 || p.U16LE(0) != 0 || p.U16LE(2) != type) return false;
  const std::uint16_t count = p.U16LE(4);
  if (count == 0) return false;
  // Only the entries that lie inside the prefix are checked. A 512-byte prefix holds (512 - 6) /
  // 16 = 31 of them; entries past those go unchecked.
  const std::size_t checked = std::min<std::size_t>(count, (p.size() - 6) / 16);
  if (checked == 0) return false;
  for (std::size_t i = 0; i < checked; ++i) {
    const std::size_t e = 6 + i * 16;
    if (p[e + 3] != 0) return false;  // reserved
    const std::uint32_t bytes = p.U32LE(e + 8);
    const std::uint32_t offset = p.U32LE(e + 12);
    // Each image's data must start after the whole directory and fit within the bytes from the
    // start. For 2 entries that means an offset of at least 6 + 32 = 38.
    if (bytes == 0 || offset < 6u + 16u * count) return false;
    if (static_cast<std::int64_t>(offset) + bytes > available) return false;
    if (type == 1) {
      const std::uint16_t planes = p.U16LE(e + 4), bits = p.U16LE(e + 6);
      if (planes > 1) return false;
      if (bits != 0 && bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
    }
  }
  return true;
}

// Targa has no magic at the start: a version 2 file ends with its footer; otherwise the header
// fields must all hold values the format allows.
bool IsTarga(TStream& stream, std::int64_t start, std::int64_t available, const Prefix& p) {
  if (available >= 18 + 26) {
    char footer[18];
    // This leaves the stream away from the start. Later stream-based tests seek back themselves,
    // and FindStreamFormat restores the position at the end.
    stream.Seek(start + available - 18, TSeekOrigin::soBeginning);
    if (stream.Read(footer, 18) == 18 && std::memcmp(footer, "TRUEVISION-XFILE.\0", 18) == 0) return true;
  }
  if (available < 18 + 1) return false;
  const std::uint8_t colorMapType = p[1], imageType = p[2], depth = p[16];
  if (colorMapType > 1) return false;
  static constexpr std::uint8_t kTypes[] = {1, 2, 3, 9, 10, 11};
  if (std::find(std::begin(kTypes), std::end(kTypes), imageType) == std::end(kTypes)) return false;
  // Image types 1 and 9 must come with a colour map, and the other types must come without one.
  if ((imageType == 1 || imageType == 9) != (colorMapType == 1)) return false;
  if (depth != 8 && depth != 15 && depth != 16 && depth != 24 && depth != 32) return false;
  if (p.U16LE(12) == 0 || p.U16LE(14) == 0) return false;
  if ((p[17] & 0xC0) != 0) return false;  // interleaving bits, unused by real files
  if (colorMapType == 1) {
    const std::uint8_t mapDepth = p[7];
    if (mapDepth != 15 && mapDepth != 16 && mapDepth != 24 && mapDepth != 32) return false;
    if (p.U16LE(5) == 0) return false;
  } else if (p.U16LE(3) != 0 || p.U16LE(5) != 0 || p[7] != 0) {
    return false;
  }
  return true;
}

bool IsPortableAnymap(const Prefix& p) {
  return p.size() > 3 && p[0] == 'P' && p[1] >= '1' && p[1] <= '7' &&
         (p[2] == ' ' || p[2] == '\n' || p[2] == '\r' || p[2] == '\t');
}

bool IsWindowsMetafile(const Prefix& p) {
  if (p.size() < 22) return false;
  if (p.U32LE(0) == 0x9AC6CDD7u) return true;  // placeable header
  const std::uint16_t type = p.U16LE(0), headerWords = p.U16LE(2), version = p.U16LE(4);
  return (type == 1 || type == 2) && headerWords == 9 && (version == 0x0300 || version == 0x0100);
}

// `size` is the whole stream's size, which the thresholds of the first rules compare with;
// `available` counts the bytes from the start position, which bound every read.
int DetectFromPrefix(TStream& stream, std::int64_t start, std::int64_t size, std::int64_t available, const Prefix& p) {
  // Rules that look at fixed bytes, in their order of precedence.
  if (size > 12 && p.Equals(6, "JFIF\0", 5)) return ovft::JPEG;
  if (size > 13 && p.Equals(0, "GIF", 3)) return ovft::GIF;
  if (size > 12 && p.TextUpToZero(0, 5) == "PCX2") return ovft::PCX;
  if (size > 4 && p.TextUpToZero(0, 4) == "PCX") return ovft::PCX;
  if (size > 14 && p.Has(0, 2) && p.U16LE(0) == 19778) return ovft::BMP;
  // The size threshold here is compared with the whole stream's size, not with the bytes remaining
  // from the start.
  if (size > 128 && p.Has(0, 2) && p[0] == 10 && p[1] <= 5) return ovft::PCX;
  if (size > 12 && p.TextUpToZero(0, 5) == "TIFF") return ovft::TIFF;

  // Checked before the general TIFF probe, so a little-endian directory carrying any of these tags
  // is reported as HDP, not TIFF.
  if (size > 8 && p.Equals(0, "II", 2) &&
      TiffFirstDirectoryHasTags(stream, start, available, true, {48256, 48257, 48129, 48320, 48321}))
    return ovft::HDP;
  if (size > 20) {
    TiffProbe tiff = ProbeTiffFirstDirectory(stream, start, available);
    // A valid first directory with width and length is TIFF unless the camera-raw signature test
    // turns it into RAW.
    if (tiff.valid && tiff.hasImageWidth && tiff.hasImageLength && !tiff.isRawVariant)
      return IsCameraRawSignature(p) ? ovft::RAW : ovft::TIFF;
  }

  if (size > 8 && p.Equals(0, "\x89PNG", 4)) return ovft::PNG;
  if (size > 132 && p.Equals(128, "DICM", 4)) return ovft::DICOM;
  if (IsIconDirectory(p, available, 1)) return ovft::ICO;
  if (IsIconDirectory(p, available, 2)) return ovft::CUR;
  if (IsTarga(stream, start, available, p)) return ovft::TGA;
  if (IsPortableAnymap(p)) return ovft::PXM;
  if (p.Equals(0, "\x00\x00\x00\x0C\x6A\x50\x20\x20\x0D\x0A\x87\x0A", 12)) return ovft::JP2;
  if (p.Equals(0, "\xFF\x4F\xFF\x51", 4)) return ovft::J2K;
  if (p.Equals(0, "RIFF", 4) && p.Equals(8, "AVI ", 4)) return ovft::AVI;
  if (p.size() >= 8 && p.U32LE(0) == 987654321u) return ovft::DCX;
  if (IsWindowsMetafile(p)) return ovft::WMF;
  if (p.size() >= 44 && p.U32LE(0) == 1 && p.Equals(40, " EMF", 4)) return ovft::EMF;
  if (p.Equals(0, "8BPS", 4) && p.size() >= 6 && p[4] == 0 && (p[5] == 1 || p[5] == 2)) return ovft::PSD;
  if (p.Equals(0, ownsig::kVectorObjects, ownsig::kLength)) return ovft::OVV;
  if (p.Equals(0, ownsig::kLayers, ownsig::kLength)) return ovft::OVN;
  if (p.Equals(0, ownsig::kLayersAndObjects, ownsig::kLength)) return ovft::ALL;

  // Exif and other JPEGs without a JFIF segment; some cameras put a few bytes before it.
  if (!IsCameraRawSignature(p)) {
    for (std::size_t i = 0; i < 150 && p.Has(i, 3); ++i)
      if (p[i] == 0xFF && p[i + 1] == 0xD8 && p[i + 2] == 0xFF) return ovft::JPEG;
  }

  TOVFileFormats& formats = OVFileFormats();
  for (std::size_t i = 0; i < formats.Count(); ++i) {
    TOVFileFormatInfo& entry = formats[i];
    if (entry.TryFunction == nullptr) continue;
    // Every try-function starts at the start position, whatever earlier tests or try-functions did
    // to the stream.
    stream.Seek(start, TSeekOrigin::soBeginning);
    if (entry.TryFunction(stream, entry.FileType)) return entry.FileType;
  }
  // No camera-raw engine and no platform imaging codecs exist in this build, so the last two
  // chances of the search (an external raw decoder, the system's codecs) never answer.
  return 0;
}

}  // namespace

bool HasCameraRawSignature(TStream& stream) {
  const std::int64_t start = stream.Position();
  const std::int64_t size = stream.Size();
  bool raw = false;
  // An empty or negative range reads nothing and reports false. The position is restored in either
  // case.
  if (start >= 0 && size > start) {
    Prefix p(stream, std::min<std::int64_t>(size - start, 17));
    raw = IsCameraRawSignature(p);
  }
  stream.Seek(start, TSeekOrigin::soBeginning);
  return raw;
}

int FindStreamFormat(TStream& stream) {
  std::int64_t start = 0;
  int result = 0;
  try {
    start = stream.Position();
    const std::int64_t size = stream.Size();
    // start stays 0 if Position throws, so the restoring seek then goes to the stream's beginning.
    if (start >= 0 && size > start) {
      const std::int64_t available = size - start;
      Prefix prefix(stream, available);
      result = DetectFromPrefix(stream, start, size, available, prefix);
    }
  } catch (...) {
    // A test that throws (a try-function of a registered format) ends the search empty-handed.
    result = 0;
  }
  // A failing restore is swallowed too, to keep the promise that nothing is raised.
  try {
    stream.Seek(start, TSeekOrigin::soBeginning);
  } catch (...) {}
  return result;
}

int FindFileFormat(const std::string& FileName, int Mode) {
  std::error_code ec;
  if (FileName.empty() || !std::filesystem::is_regular_file(FileName, ec)) return 0;
  int content = 0;
  try {
    TFileStream file(FileName, TFileMode::fmOpenRead);
    content = FindStreamFormat(file);
  } catch (...) {
    return 0;
  }

  // The extension is looked up once here; content may be 0 when the content search found nothing.
  const TOVFileFormatInfo* entry = FindFileFormatByExtension(LowerExtensionWithDot(FileName));
  if (entry != nullptr && entry->FileType == ovft::RAW) {
    if (content == ovft::TIFF) return ovft::RAW;
    // WIC content only turns a raw extension into RAW when a mode other than 0 is asked for.
    if (content == ovft::WIC && Mode != 0) return ovft::RAW;
  }
  // An extension that belongs to a non-internal format wins outright, before any mode rule and
  // whatever the content says.
  if (entry != nullptr && !entry->InternalFormat) return entry->FileType;

  // In mode 1, ICO and CUR content are accepted under any known extension. Any other disagreement
  // yields 0, as does an .avi name whose content is not AVI.
  if (Mode == 1 && content != 0) {
    if (entry != nullptr) {
      if (content == ovft::ICO || content == ovft::CUR) return entry->FileType;
      if (content != entry->FileType) return 0;
    } else if (content != ovft::AVI && LowerExtensionWithDot(FileName) == ".avi") {
      return 0;
    }
  }
  // In mode 2, the extension's format stands in only when the content search found nothing.
  if (Mode == 2 && content == 0 && entry != nullptr) return entry->FileType;
  return content;
}
