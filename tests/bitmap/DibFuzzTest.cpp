// Runs the DIB fuzz entry point over deterministic mutations of valid DIBs, so the sanitizer
// build covers it without a fuzzing engine.
#include <random>

#include "BitmapTestSupport.h"
#include "DibTestSupport.h"
#include "bitmap/dib/Dib.h"
#include "bitmap/internal/AllocationLimit.h"
#include "fuzz/DibImportFuzz.h"

namespace {

// The seeds are small valid DIBs, one for each decoding path: 24-bit (rows padded to 12 bytes), a
// 1-bit top-down image with two palette entries, 4-bit and 8-bit paletted images (the 8-bit one
// with a reduced colour count), 16-bit with 5-6-5 bitfield masks, 32-bit and a YUY2 four-character
// code.
std::vector<std::vector<std::uint8_t>> Seeds() {
  std::vector<std::vector<std::uint8_t>> seeds;
  seeds.push_back(
      DibBuilder(3, 2, 24).Row(std::vector<std::uint8_t>(12, 7)).Row(std::vector<std::uint8_t>(12, 9)).bytes);
  seeds.push_back(
      DibBuilder(9, -2, 1).Entry(255, 255, 255).Entry(0, 0, 0).Row({0xAA, 0x80, 0, 0}).Row({1, 2, 3, 4}).bytes);
  {
    DibBuilder d(5, 1, 4);
    for (int i = 0; i < 16; ++i) d.Entry(std::uint8_t(i), 0, 0);
    seeds.push_back(d.Row({0x12, 0x34, 0x5F, 0}).bytes);
  }
  seeds.push_back(DibBuilder(4, 1, 8).ColorsUsed(2).Entry(1, 2, 3).Entry(4, 5, 6).Row({0, 1, 2, 255}).bytes);
  seeds.push_back(DibBuilder(2, 1, 16, BI_BITFIELDS).Mask(0xF800).Mask(0x07E0).Mask(0x1F).Row({1, 2, 3, 4}).bytes);
  seeds.push_back(DibBuilder(1, 2, 32).Row({1, 2, 3, 4}).Row({5, 6, 7, 8}).bytes);
  seeds.push_back(
      DibBuilder(2, 2, 16, OVFourCC('Y', 'U', 'Y', '2')).Row({126, 128, 126, 128, 126, 128, 126, 128}).bytes);
  return seeds;
}

// Each call makes 1 to 6 random edits. The loop stops early once the input becomes empty, because
// the position range would then be invalid.
std::vector<std::uint8_t> Mutate(std::vector<std::uint8_t> input, std::mt19937& random) {
  std::uniform_int_distribution<int> pick(0, 5);
  const int edits = 1 + pick(random);
  for (int e = 0; e < edits && !input.empty(); ++e) {
    std::uniform_int_distribution<std::size_t> at(0, input.size() - 1);
    switch (pick(random)) {
      case 0:
        input[at(random)] ^= static_cast<std::uint8_t>(1u << (random() % 8));
        break;
      case 1:
        input[at(random)] = static_cast<std::uint8_t>(random());
        break;
      // This truncates at a random position, which may leave zero bytes.
      case 2:
        input.resize(at(random));
        break;  // truncate
      case 3: {
        // Interesting values into a header field.
        static const std::uint32_t values[] = {0, 1, 3, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 40, 41, 256, 257, 65536};
        // The field is one of the ten 4-byte slots at offsets 0 to 36. Bytes past the end of the
        // input are skipped.
        const std::size_t field = (random() % 10) * 4;
        const std::uint32_t v = values[random() % (sizeof values / sizeof values[0])];
        for (int i = 0; i < 4 && field + static_cast<std::size_t>(i) < input.size(); ++i)
          input[field + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
        break;
      }
      case 4:
        input.insert(input.begin() + static_cast<std::ptrdiff_t>(at(random)), static_cast<std::uint8_t>(random()));
        break;
      default:
        input.push_back(static_cast<std::uint8_t>(random()));
        break;
    }
  }
  return input;
}

using DibFuzzTest = test_support::LibraryTest;

TEST_F(DibFuzzTest, MutatedDibsImportOrFailCleanly) {
  // Mutated sizes can ask for huge images; keep each run's allocation modest.
  OVSetBlockLimitForTesting(64u << 20);
  // Turning off fragmenting and placement on disk keeps each import from being split or moved to
  // file store.
  OVGlobalSettings().SetAutoFragmentBitmap(false);
  OVGlobalSettings().SetAutoLocateOnDisk(false);
  // A fixed seed makes every run see the same 4000 inputs.
  std::mt19937 random(20261213);
  const auto seeds = Seeds();
  int runs = 0;
  for (int i = 0; i < 4000; ++i) {
    // The inputs cycle through the seeds in order, so each seed is used about 571 times.
    std::vector<std::uint8_t> input = Mutate(seeds[static_cast<std::size_t>(i) % seeds.size()], random);
    // Prefix byte: pixels in the block (even) or separate (odd, with a split point).
    input.insert(input.begin(), static_cast<std::uint8_t>(random()));
    LLVMFuzzerTestOneInput(input.data(), input.size());
    ++runs;
  }
  OVSetBlockLimitForTesting(0);
  // Reaching 4000 shows that no input stopped the loop. The import's own result is not checked.
  EXPECT_EQ(runs, 4000);
}

}  // namespace
