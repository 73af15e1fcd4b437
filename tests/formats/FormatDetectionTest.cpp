/*
 * Builds small byte images in memory and checks that FindStreamFormat maps each signature to its
 * format code. It also checks HasCameraRawSignature and FindFileFormat, which also weighs the
 * file's extension. Little helpers place little- and big-endian integers at fixed offsets, and
 * builders on top of them assemble TIFF, BigTIFF, icon, Targa and Exif headers. Every detection
 * must leave the stream position where it found it, including when a registered try function moves
 * it or throws. Formats registered in OVFileFormats are unregistered again within the same test.
 */
#include "formats/FormatDetection.h"

#include "formats/OwnSignatures.h"
#include "framework/Stream.h"
#include "io/FileFormatRegistry.h"

#include "support/LibraryTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Bytes of s, padded with zeros up to padTo; a longer string is never cut.
Bytes Text(const std::string& s, std::size_t padTo = 0) {
  Bytes b(s.begin(), s.end());
  if (b.size() < padTo) b.resize(padTo, 0);
  return b;
}

// Overwrites bytes at an offset, first growing the buffer with zeros when the write would pass its
// end.
void Put(Bytes& b, std::size_t at, const Bytes& what) {
  if (b.size() < at + what.size()) b.resize(at + what.size(), 0);
  std::memcpy(b.data() + at, what.data(), what.size());
}

void Le16(Bytes& b, std::size_t at, std::uint16_t v) { Put(b, at, {std::uint8_t(v), std::uint8_t(v >> 8)}); }
void Le32(Bytes& b, std::size_t at, std::uint32_t v) {
  Put(b, at, {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)});
}
void Be16(Bytes& b, std::size_t at, std::uint16_t v) { Put(b, at, {std::uint8_t(v >> 8), std::uint8_t(v)}); }
void Be32(Bytes& b, std::size_t at, std::uint32_t v) {
  Put(b, at, {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)});
}

struct TiffTag {
  std::uint16_t tag, type;
  std::uint32_t count, value;
};

// A classic TIFF with one directory at offset 8.
Bytes Tiff(bool bigEndian, const std::vector<TiffTag>& tags, std::size_t pad = 64) {
  Bytes b = bigEndian ? Bytes{'M', 'M', 0, 42} : Bytes{'I', 'I', 42, 0};
  auto u16 = [&](std::size_t at, std::uint16_t v) { bigEndian ? Be16(b, at, v) : Le16(b, at, v); };
  auto u32 = [&](std::size_t at, std::uint32_t v) { bigEndian ? Be32(b, at, v) : Le32(b, at, v); };
  u32(4, 8);
  u16(8, static_cast<std::uint16_t>(tags.size()));
  std::size_t at = 10;
  for (const TiffTag& t : tags) {
    u16(at, t.tag);
    u16(at + 2, t.type);
    u32(at + 4, t.count);
    // A single SHORT sits in the first two bytes of the value field in either byte order, so it is
    // written as 16 bits there and not as 32.
    if (t.type == 3 && t.count == 1) u16(at + 8, static_cast<std::uint16_t>(t.value));
    else u32(at + 8, t.value);
    at += 12;
  }
  u32(at, 0);
  b.resize(at + 4 + pad, 0);
  return b;
}

// ImageWidth 4, ImageLength 4 and PhotometricInterpretation 2, each a single SHORT.
const std::vector<TiffTag> kPlainTiffTags = {{256, 3, 1, 4}, {257, 3, 1, 4}, {262, 3, 1, 2}};

// Version 43 with offsets 8 bytes wide. Each entry is 20 bytes: tag, type, an 8-byte count at +4
// and an 8-byte value at +12.
Bytes BigTiff() {
  Bytes b = {'I', 'I', 43, 0, 8, 0, 0, 0};
  Le32(b, 8, 16);  // first directory at 16 (64-bit offset, high half zero)
  Le32(b, 12, 0);
  Le32(b, 16, 2);  // two entries (64-bit count)
  Le32(b, 20, 0);
  std::size_t at = 24;
  for (std::uint16_t tag : {256, 257}) {
    Le16(b, at, tag);
    Le16(b, at + 2, 3);
    Le32(b, at + 4, 1);
    Le32(b, at + 12, 4);
    at += 20;
  }
  b.resize(at + 40, 0);
  return b;
}

// Directory header (reserved, type, one image), then one 16-byte entry: 16 by 16, one plane, 32
// bits, 40 bytes of data at offset 22. The 40 zero bytes follow.
Bytes Icon(std::uint16_t type) {
  Bytes b(6 + 16 + 40, 0);
  Le16(b, 2, type);
  Le16(b, 4, 1);
  b[6] = 16;
  b[7] = 16;
  Le16(b, 6 + 4, 1);
  Le16(b, 6 + 6, 32);
  Le32(b, 6 + 8, 40);
  Le32(b, 6 + 12, 22);
  return b;
}

// Image type 2 with width and height 2 at offsets 12 and 14 and 24 bits per pixel at 16, followed
// by 12 bytes of zero pixel data.
Bytes Targa() {
  Bytes b(18 + 12, 0);
  b[2] = 2;
  Le16(b, 12, 2);
  Le16(b, 14, 2);
  b[16] = 24;
  return b;
}

// Start of image, an APP1 marker with segment length 16, and the Exif identifier, padded to 64
// bytes.
Bytes Exif() {
  Bytes b = {0xFF, 0xD8, 0xFF, 0xE1, 0, 16};
  Put(b, 6, Text("Exif"));
  b.resize(64, 0);
  return b;
}

class FormatDetection : public test_support::LibraryTest {
 protected:
};

TEST_F(FormatDetection, SignaturesDecideTheFormat) {
  struct Case {
    const char* name;
    Bytes bytes;
    int expected;
  };
  Bytes jfif = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16};
  Put(jfif, 6, Text("JFIF", 5));
  jfif.resize(32, 0);
  Bytes bmp = Text("BM", 32);
  Bytes pcxByte(200, 0);
  pcxByte[0] = 10;
  pcxByte[1] = 5;
  Bytes hdPhoto =
      Tiff(false, {{48256, 1, 1, 0}, {48257, 1, 1, 0}, {48129, 1, 1, 0}, {48320, 4, 1, 0}, {48321, 4, 1, 0}});
  // Bytes 2 and 3 are replaced, so the header is no longer TIFF's 42 and only the HD Photo rule
  // can match.
  hdPhoto[2] = 0xBC;
  hdPhoto[3] = 0x01;
  Bytes dicom(200, 0);
  Put(dicom, 128, Text("DICM"));
  Bytes targaFooter(100, 0);
  // Text padded to 18 bytes, ending exactly at the stream's end.
  Put(targaFooter, 100 - 18, Text("TRUEVISION-XFILE.", 18));
  Bytes jp2 = {0, 0, 0, 12, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
  jp2.resize(40, 0);
  Bytes j2k = {0xFF, 0x4F, 0xFF, 0x51};
  j2k.resize(40, 0);
  Bytes avi = Text("RIFF", 40);
  Put(avi, 8, Text("AVI "));
  Bytes dcx(40, 0);
  Le32(dcx, 0, 987654321);
  Bytes wmf(40, 0);
  Le32(wmf, 0, 0x9AC6CDD7);
  Bytes emf(88, 0);
  Le32(emf, 0, 1);
  Put(emf, 40, Text(" EMF"));
  Bytes psd = Text("8BPS", 40);
  psd[5] = 1;
  Bytes ovv(40, 0), ovn(40, 0), all(40, 0);
  std::memcpy(ovv.data(), ownsig::kVectorObjects, ownsig::kLength);
  std::memcpy(ovn.data(), ownsig::kLayers, ownsig::kLength);
  std::memcpy(all.data(), ownsig::kLayersAndObjects, ownsig::kLength);
  Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0};
  // The start marker sits at offset 100 behind filler bytes, so detection must scan past leading
  // bytes.
  Bytes shiftedJpeg(120, 0x20);
  Put(shiftedJpeg, 100, {0xFF, 0xD8, 0xFF, 0xDB});

  const std::vector<Case> cases = {
      {"JFIF JPEG", jfif, 3},
      {"Exif JPEG", Exif(), 3},
      {"JPEG start marker after leading bytes", shiftedJpeg, 3},
      {"GIF", Text("GIF89a", 20), 2},
      {"PCX2 text", Text("PCX2", 20), 4},
      {"PCX text", Text("PCX", 8), 4},
      {"BMP", bmp, 5},
      {"PCX header byte", pcxByte, 4},
      {"TIFF text", Text("TIFF", 20), 1},
      {"HD Photo", hdPhoto, 29},
      {"little-endian TIFF", Tiff(false, kPlainTiffTags), 1},
      {"big-endian TIFF", Tiff(true, kPlainTiffTags), 1},
      {"BigTIFF", BigTiff(), 1},
      {"PNG", png, 8},
      {"DICOM", dicom, 28},
      {"icon", Icon(1), 6},
      {"cursor", Icon(2), 7},
      {"Targa header", Targa(), 11},
      {"Targa footer", targaFooter, 11},
      {"portable pixmap", Text("P6\n2 2\n255\n", 20), 12},
      {"JPEG 2000 file", jp2, 13},
      {"JPEG 2000 code stream", j2k, 14},
      {"AVI", avi, 15},
      {"multi-page PCX", dcx, 19},
      {"placeable metafile", wmf, 9},
      {"enhanced metafile", emf, 10},
      {"Photoshop", psd, 24},
      {"vector objects", ovv, 25},
      {"layers", ovn, 26},
      {"layers and objects", all, 27},
      {"nothing known", Text("hello world, this is text", 40), 0},
      {"empty", {}, 0},
  };
  for (const Case& c : cases) {
    TReadOnlyMemoryStream stream(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(FindStreamFormat(stream), c.expected) << c.name;
    // Detection reads ahead and must rewind to where it started.
    EXPECT_EQ(stream.Position(), 0) << c.name;
  }
}

TEST_F(FormatDetection, RawTiffVariantsAndCameraSignatures) {
  // A TIFF whose bytes 8 and 9 are "CR" is a camera raw file (rule 9 with the raw signature).
  Bytes canon = Tiff(false, kPlainTiffTags);
  // The header now points to offset 16 for the directory.
  Le32(canon, 4, 16);  // directory moved so bytes 8..9 are free for the signature
  Put(canon, 8, Text("CR"));
  Bytes directory = Tiff(false, kPlainTiffTags);
  // The directory part of a plain TIFF, from its entry count on, is copied to offset 16.
  Put(canon, 16, Bytes(directory.begin() + 8, directory.end()));
  TReadOnlyMemoryStream canonStream(canon.data(), canon.size());
  EXPECT_EQ(FindStreamFormat(canonStream), 20);

  // A DNG (DNGVersion of type BYTE, 4 values) is not taken for a plain TIFF.
  std::vector<TiffTag> dngTags = kPlainTiffTags;
  // DNGVersion: four BYTE values packed into the value field.
  dngTags.push_back({50706, 1, 4, 0x00000401});
  Bytes dng = Tiff(false, dngTags);
  TReadOnlyMemoryStream dngStream(dng.data(), dng.size());
  // Only plain TIFF is ruled out; which other code comes back is not fixed here.
  EXPECT_NE(FindStreamFormat(dngStream), 1);

  // Colour filter array photometric values mark raw data too.
  for (std::uint32_t photometric : {32803u, 34892u}) {
    Bytes cfa = Tiff(true, {{256, 3, 1, 4}, {257, 3, 1, 4}, {262, 3, 1, photometric}});
    TReadOnlyMemoryStream s(cfa.data(), cfa.size());
    EXPECT_NE(FindStreamFormat(s), 1) << photometric;
  }

  struct Case {
    const char* name;
    Bytes bytes;
    bool raw;
  } cases[] = {{"Olympus", Text("IIRO", 32), true},
               {"Panasonic", Text("IIRS", 32), true},
               {"Fuji", Text("FUJIFILM", 32), true},
               {"Minolta", Text("xMRM", 32), true},
               {"Canon CRW", Text("IIxxxxHEAPCCDR", 32), true},
               {"sixteen bytes only", Text("IIRO", 16), false},
               {"plain text", Text("plain text here", 32), false}};
  for (const Case& c : cases) {
    Bytes b = c.bytes;
    TReadOnlyMemoryStream s(b.data(), b.size());
    // Each probe must also rewind the stream to 0.
    EXPECT_EQ(HasCameraRawSignature(s), c.raw) << c.name;
    EXPECT_EQ(s.Position(), 0) << c.name;
  }
  // The raw signature vetoes the JPEG marker scan.
  Bytes fuji = Text("FUJIFILMCCD-RAW ", 64);
  // A start-of-image marker at 40 that the JPEG scan would otherwise find; the expected 0 shows
  // the raw prefix stops that scan.
  Put(fuji, 40, {0xFF, 0xD8, 0xFF});
  TReadOnlyMemoryStream fujiStream(fuji.data(), fuji.size());
  EXPECT_EQ(FindStreamFormat(fujiStream), 0);
}

// Twelve-byte streams fall below the size thresholds these rules need, so each gives 0. The same
// headers in a longer stream do match in the test after next.
TEST_F(FormatDetection, ShortStreamsMatchNoneOfTheFirstRules) {
  const Bytes twelve[] = {Text("GIF89a", 12), Text("BM", 12), Text("PCX2", 12), Text("TIFF", 12)};
  for (const Bytes& b : twelve) {
    TReadOnlyMemoryStream s(b.data(), b.size());
    EXPECT_EQ(FindStreamFormat(s), 0) << std::string(b.begin(), b.begin() + 4);
  }
}

TEST_F(FormatDetection, DetectsFromTheCurrentPositionAndPutsItBack) {
  Bytes b = Text("garbage!", 8);
  Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0};
  b.insert(b.end(), png.begin(), png.end());
  TReadOnlyMemoryStream s(b.data(), b.size());
  // Detection must start at position 8, where the PNG signature is, not at the garbage.
  s.SetPosition(8);
  EXPECT_EQ(FindStreamFormat(s), 8);
  EXPECT_EQ(s.Position(), 8);
}

// The size thresholds are those of the whole stream: a short header near the end of a longer
// stream (a file embedded in a container) is still recognised.
TEST_F(FormatDetection, SizeThresholdsCountTheWholeStream) {
  const struct {
    Bytes header;
    int format;
  } cases[] = {{Text("GIF89a", 12), 2}, {Text("BM", 12), 5}, {Text("PCX2", 12), 4}, {Text("TIFF", 12), 1}};
  for (const auto& c : cases) {
    Bytes b(100, 0xEE);
    b.insert(b.end(), c.header.begin(), c.header.end());
    TReadOnlyMemoryStream s(b.data(), b.size());
    s.SetPosition(100);
    EXPECT_EQ(FindStreamFormat(s), c.format) << std::string(c.header.begin(), c.header.begin() + 4);
    EXPECT_EQ(s.Position(), 100);
  }
}

// A try function that throws, standing for a failing registered test.
bool TryAlwaysThrows(TStream&, int) { throw std::runtime_error("broken plug-in"); }
// Answers yes when the first byte at the current position is 0xEE.
bool TryByFirstByte(TStream& s, int) {
  std::uint8_t first = 0;
  const bool yes = s.Read(&first, 1) == 1 && first == 0xEE;
  s.Seek(-1, TSeekOrigin::soCurrent);  // careless on purpose: detection puts the position back
  return yes;
}

TEST_F(FormatDetection, TryFunctionsOfRegisteredFormatsAndTheirFailures) {
  TOVFileFormatInfo mine;
  mine.FileType = 7001;
  mine.FullName = "Test format";
  mine.Extensions = "TST";
  mine.TryFunction = TryByFirstByte;
  ASSERT_TRUE(OVFileFormats().Register(mine));
  Bytes yes(40, 0xEE), no(40, 0xEF);
  TReadOnlyMemoryStream yesStream(yes.data(), yes.size()), noStream(no.data(), no.size());
  // Position 2 still holds 0xEE, so the try function answers yes from there and the position must
  // come back to 2.
  yesStream.SetPosition(2);
  EXPECT_EQ(FindStreamFormat(yesStream), 7001);
  EXPECT_EQ(yesStream.Position(), 2);
  // A stream of 0xEF bytes matches nothing, built-in or registered.
  EXPECT_EQ(FindStreamFormat(noStream), 0);
  OVFileFormats().Unregister(7001);

  // A throwing test, tried before the one that would answer, ends the search with nothing.
  TOVFileFormatInfo broken;
  broken.FileType = 7000;
  broken.TryFunction = TryAlwaysThrows;
  ASSERT_TRUE(OVFileFormats().Register(broken));
  ASSERT_TRUE(OVFileFormats().Register(mine));
  TReadOnlyMemoryStream again(yes.data(), yes.size());
  again.SetPosition(3);
  // The throw from format 7000 ends detection with 0 even though 7001 would answer, and the
  // position is still restored to 3.
  EXPECT_EQ(FindStreamFormat(again), 0);
  EXPECT_EQ(again.Position(), 3);
  OVFileFormats().Unregister(7000);
  OVFileFormats().Unregister(7001);
}

// A temporary folder named from the run's random seed and this object's address, removed with its
// contents when the object goes.
class TempDir {
 public:
  TempDir() {
    path_ = std::filesystem::temp_directory_path() /
            ("detect-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
             std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string Write(const std::string& name, const Bytes& bytes) const {
    const std::string file = (path_ / name).string();
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return file;
  }
  std::string Path(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// In mode 0 the content decides, and a raw extension turns a plain TIFF into 20. Mode 1 gives 0
// when a known extension disagrees with the content, lets content decide for an unknown extension,
// and lets .cur and .ico decide between the two icon types. Mode 2 takes a known extension even
// for unrecognised content.
TEST_F(FormatDetection, FileFormatCombinesContentAndExtensionByMode) {
  TempDir dir;
  const Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0};
  const Bytes unknown = Text("nothing to see here at all", 40);
  struct Case {
    const char* name;
    Bytes content;
    int mode;
    int expected;
  } cases[] = {
      {"a.jpg", png, 0, 8},
      {"b.jpg", png, 1, 0},
      {"c.png", png, 1, 8},
      {"d.png", unknown, 2, 8},
      {"e.png", unknown, 0, 0},
      {"f.cr2", Tiff(false, kPlainTiffTags), 0, 20},
      {"g.tif", Tiff(false, kPlainTiffTags), 1, 1},
      {"h.avi", png, 1, 0},
      {"i.xyz", png, 1, 8},
      {"j.cur", Icon(1), 1, 7},
      {"k.ico", Icon(2), 1, 6},
  };
  for (const Case& c : cases) {
    const std::string file = dir.Write(c.name, c.content);
    EXPECT_EQ(FindFileFormat(file, c.mode), c.expected) << c.name << " mode " << c.mode;
  }
  // An empty name gives 0, and so does a missing file, even in mode 2 with a known extension.
  EXPECT_EQ(FindFileFormat("", 0), 0);
  EXPECT_EQ(FindFileFormat(dir.Path("missing.png"), 2), 0);

  // An entry registered at run time wins whatever the content says.
  TOVFileFormatInfo mine;
  mine.FileType = 7002;
  mine.Extensions = "MINE";
  ASSERT_TRUE(OVFileFormats().Register(mine));
  // The registered MINE extension gives 7002 although the content is a PNG.
  EXPECT_EQ(FindFileFormat(dir.Write("l.mine", png), 1), 7002);
  OVFileFormats().Unregister(7002);
}

}  // namespace
