// What a native handle holds: TIFF or DIB by its first bytes, and how far a TIFF reaches when
// the block cannot tell its size.
#include "twain/engine/TwainNativeImage.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <vector>

namespace {

// One start of a native block and the kind it must be classed as.
struct KindCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  TOVNativeImageKind kind;
};

class NativeImageKindTest : public ::testing::TestWithParam<KindCase> {};

TEST_P(NativeImageKindTest, ByTheFirstBytes) {
  // Each case holds exactly four bytes, so the kind must be decided from the first four bytes
  // alone.
  EXPECT_EQ(OVTW_NativeImageKind(GetParam().bytes.data()), GetParam().kind);
}

// A TIFF needs its byte-order mark followed by 42 in that order's layout, so II with 0,42 is
// rejected. A DIB is recognised by a header size of 12, 40 or 124, so 41 and 0 are not.
INSTANTIATE_TEST_SUITE_P(Starts, NativeImageKindTest,
                         ::testing::Values(KindCase{"TiffLittleEndian", {'I', 'I', 42, 0}, TOVNativeImageKind::Tiff},
                                           KindCase{"TiffBigEndian", {'M', 'M', 0, 42}, TOVNativeImageKind::Tiff},
                                           KindCase{"TiffWrongOrder", {'I', 'I', 0, 42}, TOVNativeImageKind::Unknown},
                                           KindCase{"CoreHeader", {12, 0, 0, 0}, TOVNativeImageKind::Dib},
                                           KindCase{"InfoHeader", {40, 0, 0, 0}, TOVNativeImageKind::Dib},
                                           KindCase{"V5Header", {124, 0, 0, 0}, TOVNativeImageKind::Dib},
                                           KindCase{"HeaderOf41", {41, 0, 0, 0}, TOVNativeImageKind::Unknown},
                                           KindCase{"Zeros", {0, 0, 0, 0}, TOVNativeImageKind::Unknown}),
                         [](const auto& info) { return std::string(info.param.name); });

// A little-endian TIFF whose first directory holds `tags` (tag, type, count, value), with
// `tail` zero bytes after the directory.
std::vector<std::uint8_t> Tiff(const std::vector<std::array<std::uint32_t, 4>>& tags, std::size_t tail) {
  // The 8-byte header: II, the 42 in little-endian order, and a first-directory offset of 8, so
  // the directory starts right after the header.
  std::vector<std::uint8_t> b{'I', 'I', 42, 0, 8, 0, 0, 0};
  // Appends v little-endian, low byte first, using `bytes` bytes.
  auto put = [&b](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  // A directory starts with a 2-byte entry count, followed by 12-byte entries.
  put(static_cast<std::uint32_t>(tags.size()), 2);
  for (const auto& t : tags) {
    put(t[0], 2);
    put(t[1], 2);
    put(t[2], 4);
    // The value-or-offset field. For a count of 1 of type 3 or 4 it holds the value itself,
    // otherwise an offset to the array.
    put(t[3], 4);
  }
  // A next-directory offset of zero ends the chain. With 3 entries the directory ends at 8 + 2 +
  // 36 + 4 = 50.
  put(0, 4);
  b.resize(b.size() + tail, 0);
  return b;
}

// One directory and the extent expected under `cap`. An empty extent means the size cannot be
// told: the strips are missing, there are no entries, the data is not a TIFF, or a strip lies past
// the cap.
struct ExtentCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  std::size_t cap;
  std::optional<std::size_t> extent;
};

class TiffExtentTest : public ::testing::TestWithParam<ExtentCase> {};

TEST_P(TiffExtentTest, ReachesTheLastByteItNames) {
  const ExtentCase& c = GetParam();
  std::vector<std::uint8_t> bytes = c.bytes;
  // Zero padding up to the cap lets the reader look anywhere below the cap without leaving the
  // vector.
  bytes.resize(std::max(bytes.size(), c.cap), 0);  // the reader may look up to the cap
  // For StripAfterTheDirectory: one strip at offset 60 of 16 bytes ends at 60 + 16 = 76, which
  // lies inside the 80 bytes built and the cap of 200. StripBeyondTheCap names offset 1000, which
  // is past the cap of 200, so no extent is given.
  EXPECT_EQ(OVTW_TiffExtent(bytes.data(), c.cap), c.extent);
}

// Directory of 3 entries: 8 + 2 + 36 + 4 = 50 bytes.
INSTANTIATE_TEST_SUITE_P(
    Directories, TiffExtentTest,
    ::testing::Values(ExtentCase{"StripAfterTheDirectory", Tiff({{256, 3, 1, 4}, {273, 4, 1, 60}, {279, 4, 1, 16}}, 30),
                                 200, 76},
                      ExtentCase{"StripsOutOfLine", Tiff({{273, 3, 4, 60}, {279, 3, 4, 68}, {256, 3, 1, 2}}, 100), 200,
                                 76},  // offsets 60: {0,0,0,0} and counts 68: {0,...}: the arrays end at 76
                      ExtentCase{"StripBeyondTheCap", Tiff({{273, 4, 1, 1000}, {279, 4, 1, 16}, {256, 3, 1, 2}}, 0),
                                 200, std::nullopt},
                      ExtentCase{"NoStrips", Tiff({{256, 3, 1, 4}}, 0), 100, std::nullopt},
                      ExtentCase{"NoEntries", Tiff({}, 0), 100, std::nullopt},
                      ExtentCase{"NotATiff", std::vector<std::uint8_t>{'B', 'M', 0, 0, 0, 0, 0, 0}, 100, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
