// Runs the fuzz targets over a few thousand deterministic mutations of valid inputs, so every
// build (the sanitizer build above all) covers them without a fuzzing engine.
#include "formats/BmpBuilder.h"
#include "fuzz/FuzzSeeds.h"
#include "fuzz/FuzzTargets.h"

#include "support/LibraryTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Mutations that reach the interesting cases: flipped bits, boundary values written over
// header fields, truncation, duplicated spans.
Bytes Mutate(const Bytes& seed, std::mt19937& rng) {
  // Works on a copy, so the seed stays intact for the later rounds that pick it again.
  Bytes b = seed;
  // rng() % 4 is 0 to 3, so each input gets one to four mutations.
  const int steps = 1 + static_cast<int>(rng() % 4);
  // The loop stops once a truncation empties the bytes, because every case below takes rng() %
  // b.size(), which would divide by zero on an empty vector.
  for (int s = 0; s < steps && !b.empty(); ++s) {
    const std::size_t at = rng() % b.size();
    switch (rng() % 6) {
      case 0:
        // Flips a single bit of the chosen byte.
        b[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        break;
      case 1: {
        static const std::uint32_t kValues[] = {0,          1,          0xFF, 0x7F, 0x80, 0xFFFF, 0x7FFFFFFF,
                                                0x80000000, 0xFFFFFFFF, 12,   40,   108,  124};
        const std::uint32_t v = kValues[rng() % std::size(kValues)];
        // Writes v little-endian over up to four bytes, cut off at the end of the input:
        // 0x80000000 written at the last but one byte sets both bytes to 00 and drops the two high
        // bytes.
        for (int i = 0; i < 4 && at + i < b.size(); ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
        break;
      }
      case 2:
        // Truncates to at bytes. Since at is below the size, this always shortens the input, and
        // at 0 it empties it and ends the loop.
        b.resize(at);
        break;
      case 3:
        b[at] = static_cast<std::uint8_t>(rng());
        break;
      case 4: {
        // The span is 1 to 16 bytes long, cut to the bytes left from at, which is at least one.
        const std::size_t len = std::min<std::size_t>(b.size() - at, 1 + rng() % 16);
        // The span is copied out first, because inserting a range of the same vector into itself
        // would use iterators that the insertion invalidates.
        Bytes span(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + len));
        // The insertion point is drawn from the old size, so it can be any position except the
        // very end.
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(rng() % b.size()), span.begin(), span.end());
        break;
      }
      default:
        // The remaining draw, rng() % 6 == 5, appends one random byte.
        b.push_back(static_cast<std::uint8_t>(rng()));
        break;
    }
  }
  return b;
}

// Builds 14 seeds: two for each of six bit depths, then two compressed 8x4 images.
std::vector<Bytes> BmpSeeds() {
  std::vector<Bytes> seeds;
  for (std::uint16_t bits : {1, 4, 8, 16, 24, 32}) {
    BmpLayout s;
    s.width = 5;
    // The 24-bit seed is stored with a negative height; the 12-byte-header variant below sets it
    // back to 3.
    s.height = bits == 24 ? -3 : 3;
    s.bitCount = bits;
    // Row size in bytes, padded to a multiple of four: 24 bits gives (120 + 31) / 32 = 4 words, or
    // 16 bytes; 1 bit gives 1 word, or 4 bytes.
    const std::size_t row = ((5 * bits + 31) / 32) * 4;
    for (std::size_t i = 0; i < row * 3; ++i) s.pixels.push_back(static_cast<std::uint8_t>(i * 13));
    if (bits <= 8) {
      // A palette of 2^min(bits, 4) entries: 2 for 1 bit, and 16 for both 4 and 8 bits. Each
      // entry's three low bytes all equal i * 0x11.
      s.colorsUsed = 1u << std::min<int>(bits, 4);
      for (std::uint32_t i = 0; i < s.colorsUsed; ++i) s.palette.push_back(i * 0x111111);
    }
    if (bits == 16) {
      // 16-bit seeds use compression 3 with three masks that split the word into 5, 6 and 5 bits.
      s.compression = 3;
      s.masks = {0xF800, 0x07E0, 0x001F};
    }
    seeds.push_back(BuildBmp(s));
    // The second seed of each depth sets the header size explicitly: 124 for 32 bits, 12 for 24
    // bits, 40 otherwise.
    s.headerSize = bits == 32 ? 124 : bits == 24 ? 12 : 40;
    if (s.headerSize == 12) s.height = 3;
    seeds.push_back(BuildBmp(s));
  }
  // Compression 1 pairs with 8 bits and compression 2 with 4 bits; both share the four-colour
  // palette and the same fixed pixel byte stream.
  for (std::uint32_t compression : {1u, 2u}) {
    BmpLayout s;
    s.width = 8;
    s.height = 4;
    s.bitCount = compression == 1 ? 8 : 4;
    s.compression = compression;
    s.colorsUsed = 4;
    s.palette = {0, 0xFF0000, 0x00FF00, 0x0000FF};
    s.pixels = {4, 0x12, 0, 0, 0, 4, 1, 2, 3, 1, 0, 2, 2, 1, 3, 3, 0, 0, 2, 0x21, 0, 1};
    seeds.push_back(BuildBmp(s));
  }
  return seeds;
}

class FuzzMutations : public test_support::LibraryTest {
 protected:
};

TEST_F(FuzzMutations, BmpDecodeStreamEndsInOrderOnMutatedBitmaps) {
  // A fixed seed makes the 3000 inputs the same on every run, so an index printed by a failing
  // assertion can be replayed.
  std::mt19937 rng(20261213);
  const std::vector<Bytes> seeds = BmpSeeds();
  int decoded = 0, refused = 0;
  for (int i = 0; i < 3000; ++i) {
    // Seeds are taken in turn, so each of the 14 is mutated about 214 times.
    const Bytes& seed = seeds[static_cast<std::size_t>(i) % seeds.size()];
    Bytes input = Mutate(seed, rng);
    // Every fifth input drops its first 14 bytes and tells the target it has no file header.
    // Inputs of 14 bytes or fewer keep their bytes but still get the flag.
    const bool noFileHeader = (i % 5) == 4;
    if (noFileHeader && input.size() > 14) input.erase(input.begin(), input.begin() + 14);
    // The last flag is set on every third input, so both of its settings run against the
    // mutations.
    const BmpFuzzOutcome o = RunBmpDecode(input.data(), input.size(), noFileHeader, (i % 3) == 0);
    // Checked on every outcome, aborted and failed ones included.
    ASSERT_TRUE(o.alphaMatchesImage) << i;
    // An outcome counts as decoded only with no abort, no read error and a positive width;
    // anything else counts as refused.
    if (!o.aborted && !o.readError && o.imageWidth > 0) {
      // A decoded image has the size its parameters report.
      ASSERT_EQ(o.imageWidth, o.paramsWidth) << i;
      ASSERT_EQ(o.imageHeight, o.paramsHeight) << i;
      ++decoded;
    } else {
      ++refused;
    }
  }
  // The mutations must exercise both sides, or they test nothing.
  EXPECT_GT(decoded, 300);
  EXPECT_GT(refused, 300);
}

TEST_F(FuzzMutations, FindStreamFormatAnswersAndRestoresThePosition) {
  std::mt19937 rng(1213);
  std::vector<Bytes> seeds = BmpSeeds();
  // Short hand-made files of other formats join the 14 bitmap seeds, so the format search has
  // several signatures to find.
  const Bytes tiff = {'I', 'I', 42, 0, 8, 0, 0, 0, 2, 0, 0, 1, 3, 0, 1, 0, 0, 0, 4, 0,
                      0,   0,   1,  1, 3, 0, 1, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const Bytes bigTiff = {'I', 'I', 43, 0, 8, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1,
                         3,   0,   1,  0, 0, 0, 0, 0, 0,  0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Bytes icon(62, 0);
  icon[2] = 1;
  icon[4] = 1;
  icon[14] = 40;
  icon[18] = 22;
  Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0};
  jpeg.resize(40, 0);
  Bytes png = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};
  png.resize(40, 0);
  // 140 zero bytes with DICM written at offset 128.
  Bytes dicom(140, 0);
  std::memcpy(dicom.data() + 128, "DICM", 4);
  for (const Bytes& b : {tiff, bigTiff, icon, jpeg, png, dicom}) seeds.push_back(b);

  // Every return value must be one of these format ids, whatever the input.
  static const std::set<int> kKnown = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                       12, 13, 14, 15, 19, 20, 24, 25, 26, 27, 28, 29};
  std::set<int> seen;
  for (int i = 0; i < 4000; ++i) {
    const Bytes input = Mutate(seeds[static_cast<std::size_t>(i) % seeds.size()], rng);
    // Two inputs in three search from offset 0; every third non-empty input starts at a random
    // offset inside it.
    const std::int64_t start = input.empty() || i % 3 != 0 ? 0 : static_cast<std::int64_t>(rng() % input.size());
    // Starts at -1, which no start value equals, so the assertion fails if the target never
    // reports the position.
    std::int64_t after = -1;
    const int format = RunFindStreamFormat(input.data(), input.size(), start, &after);
    ASSERT_EQ(after, start) << i;
    ASSERT_TRUE(kKnown.count(format)) << format;
    seen.insert(format);
  }
  // At least 7 distinct ids must appear over the 4000 inputs.
  EXPECT_GE(seen.size(), 7u) << "mutations keep the seeds' signatures recognisable";
}

// Ties a reader's name to its fuzz entry point and to the function giving its seed files, so the
// test below treats each format the same way.
struct ReaderTarget {
  const char* name;
  ReaderFuzzOutcome (*run)(const std::uint8_t*, std::size_t, bool);
  std::vector<Bytes> (*seeds)();
};

TEST_F(FuzzMutations, ReadersEndInOrderOnMutatedFiles) {
  // All three targets draw from one rng in this order, so changing PNG's seeds or counts shifts
  // the inputs that JPEG and TIFF receive.
  const ReaderTarget targets[] = {
      {"PNG", RunPngRead, PngSeeds}, {"JPEG", RunJpegRead, JpegSeeds}, {"TIFF", RunTiffRead, TiffSeeds}};
  std::mt19937 rng(20261214);
  for (const ReaderTarget& t : targets) {
    const std::vector<Bytes> seeds = t.seeds();
    int decoded = 0, refused = 0;
    for (int i = 0; i < 1500; ++i) {
      const Bytes input = Mutate(seeds[static_cast<std::size_t>(i) % seeds.size()], rng);
      // The flag alternates and is set on even inputs.
      const ReaderFuzzOutcome o = t.run(input.data(), input.size(), (i % 2) == 0);
      // These readers must never raise, even on broken input.
      ASSERT_FALSE(o.raised) << t.name << " " << i;
      ASSERT_TRUE(o.alphaMatchesImage) << t.name << " " << i;
      // Unlike the BMP test, any run that does not abort counts as decoded, whatever its width.
      if (!o.aborted) {
        // A read that claims success leaves an image of the size its parameters report.
        ASSERT_EQ(o.imageWidth, o.paramsWidth) << t.name << " " << i;
        ASSERT_EQ(o.imageHeight, o.paramsHeight) << t.name << " " << i;
        ++decoded;
      } else {
        ++refused;
      }
    }
    // The mutations must exercise both sides, or they test nothing.
    EXPECT_GT(decoded, 100) << t.name;
    EXPECT_GT(refused, 100) << t.name;
  }
}

TEST_F(FuzzMutations, LoadFromFileResultAgreesWithTheAbortFlag) {
  std::vector<Bytes> seeds = PngSeeds();
  // PNG, JPEG, TIFF and BMP seeds go into one list, taken in turn below.
  for (auto more : {JpegSeeds(), TiffSeeds(), BmpSeeds()}) seeds.insert(seeds.end(), more.begin(), more.end());
  std::mt19937 rng(1214);
  int loaded = 0, refused = 0;
  for (int i = 0; i < 500; ++i) {
    const Bytes input = Mutate(seeds[static_cast<std::size_t>(i) % seeds.size()], rng);
    const LoadFuzzOutcome o = RunLoadFromFile(input.data(), input.size());
    if (o.raised) {
      ++refused;  // a stream error of the BMP reader, raised as that reader's contract says
      continue;
    }
    // The load reports success exactly when the abort flag is clear.
    ASSERT_EQ(o.loaded, !o.aborting) << i;
    if (o.loaded) {
      if (o.paramsWidth == 0 || o.paramsHeight == 0) {
        // A header declaring no pixels (a BMP of height 0) leaves nothing to decode.
        ASSERT_EQ(o.imageWidth * o.imageHeight, 0) << i;
      } else {
        ASSERT_EQ(o.imageWidth, o.paramsWidth) << i;
        ASSERT_EQ(o.imageHeight, o.paramsHeight) << i;
      }
      ++loaded;
    } else {
      ++refused;
    }
  }
  // Each side must be reached more than 50 times in 500 inputs.
  EXPECT_GT(loaded, 50);
  EXPECT_GT(refused, 50);
}

}  // namespace
