// Reopening the end of a whole deflate stream: pieces made by a compressor that cannot flush,
// joined after their final blocks were reopened, inflate to exactly the joined input.
#include "formats/DeflateStreamEnd.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <libdeflate.h>
#include <zlib.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Compresses into a buffer of libdeflate's bound size and trims it to what was written, giving one
// whole raw deflate stream that ends in a final block.
Bytes WithLibdeflate(const Bytes& data, int level) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(level);
  Bytes out(libdeflate_deflate_compress_bound(c, data.size()));
  out.resize(libdeflate_deflate_compress(c, data.data(), data.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  return out;
}

// zlib's whole raw stream: fixed-code blocks for small inputs, where libdeflate may not make them.
Bytes WithZlib(const Bytes& data, int level) {
  z_stream z{};
  // Window bits of -15 make a raw stream with no zlib header or checksum. With deflateBound room,
  // a single Z_FINISH call completes it.
  deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&z, data.size()));
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The raw stream inflated by zlib; empty when it is not one complete stream using every byte.
std::optional<Bytes> Inflate(const Bytes& stream) {
  z_stream z{};
  // Raw inflate to match the compressors above. The 4 MiB output buffer is larger than the largest
  // input, the 1 MiB of runs.
  inflateInit2(&z, -15);
  Bytes out(4 << 20);
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int status = inflate(&z, Z_FINISH);
  // Reaching the stream end is not enough: any bytes left after the final block also make the
  // stream refused.
  const bool whole = status == Z_STREAM_END && z.avail_in == 0;
  out.resize(z.total_out);
  inflateEnd(&z);
  return whole ? std::optional<Bytes>(out) : std::nullopt;
}

Bytes Noise(std::size_t n, std::uint32_t seed) {
  Bytes b(n);
  // Linear congruential steps, keeping the top byte of each new state.
  for (std::uint8_t& v : b) v = static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
  return b;
}

Bytes Runs(std::size_t n) {
  Bytes b(n);
  // Stretches of 700 bytes: every third stretch is the byte 250, and the others cycle through 0 to
  // 6.
  for (std::size_t i = 0; i < n; ++i) b[i] = (i / 700) % 3 == 0 ? 250 : static_cast<std::uint8_t>(i % 7);
  return b;
}

Bytes Text(std::size_t n) {
  const std::string words = "the scanner feeds a page and the page becomes rows of samples ";
  Bytes b(n);
  // Stepping through the phrase at 7/5 of a character per byte gives repeats that keep shifting.
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(words[(i * 7 / 5) % words.size()]);
  return b;
}

struct Input {
  const char* name;
  Bytes data;
};

std::vector<Input> Inputs() {
  Bytes mixed = Noise(300000, 7);
  const Bytes runs = Runs(400000);
  mixed.insert(mixed.end(), runs.begin(), runs.end());
  return {{"empty", {}},           {"one byte", {42}},     {"noise", Noise(200000, 1)},
          {"runs", Runs(1 << 20)}, {"text", Text(150000)}, {"noise then runs", mixed}};
}

// The final block must end within the stream's last byte; for a 100-byte stream, endBit lies in
// 793 to 800.
TEST(DeflateStreamEnd, FinalBlockEndsInTheLastByte) {
  for (const Input& in : Inputs())
    for (int level : {1, 6, 12}) {
      const Bytes stream = WithLibdeflate(in.data, level);
      const auto block = FindDeflateFinalBlock(stream.data(), stream.size());
      ASSERT_TRUE(block) << in.name << " " << level;
      EXPECT_LT(block->headerBit, block->endBit) << in.name;
      EXPECT_GT(block->endBit, stream.size() * 8 - 8) << in.name << " " << level;
      EXPECT_LE(block->endBit, stream.size() * 8) << in.name << " " << level;
    }
}

TEST(DeflateStreamEnd, ReopenedPiecesJoinIntoOneStream) {
  const std::function<Bytes(const Bytes&, int)> compressors[] = {WithLibdeflate, WithZlib};
  for (const Input& in : Inputs())
    for (const auto& compress : compressors)
      for (int level : {1, 6, 9}) {
        // Three pieces of uneven size (an empty one where the input is short).
        const std::size_t cuts[] = {0, in.data.size() / 5, in.data.size() * 3 / 4, in.data.size()};
        Bytes joined;
        for (int i = 0; i < 3; ++i) {
          Bytes piece = compress(Bytes(in.data.begin() + static_cast<std::ptrdiff_t>(cuts[i]),
                                       in.data.begin() + static_cast<std::ptrdiff_t>(cuts[i + 1])),
                                 level);
          // The first two pieces are reopened so they end with an empty stored block, bytes 00 00
          // FF FF. The third keeps its final block and so ends the joined stream.
          if (i < 2) {
            ASSERT_TRUE(EndDeflatePieceWithSyncFlush(piece)) << in.name << " piece " << i;
            ASSERT_GE(piece.size(), 4u);
            EXPECT_EQ(Bytes(piece.end() - 4, piece.end()), (Bytes{0, 0, 0xFF, 0xFF})) << in.name;
          }
          joined.insert(joined.end(), piece.begin(), piece.end());
        }
        const auto inflated = Inflate(joined);
        ASSERT_TRUE(inflated) << in.name << " level " << level;
        EXPECT_EQ(*inflated, in.data) << in.name << " level " << level;
      }
}

TEST(DeflateStreamEnd, BrokenStreamsAreRefused) {
  const Bytes whole = WithLibdeflate(Text(50000), 6);
  struct Case {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"nothing", {}},
      {"cut short", Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2))},
      {"reserved block type", {0x07}},
      {"stored length without its complement", {0x01, 0x05, 0x00, 0x05, 0x00, 1, 2, 3, 4, 5}},
      {"stored block longer than the data", {0x01, 0x05, 0x00, 0xFA, 0xFF, 1, 2}},
  };
  // Each broken input must be refused by both functions, and a refused piece must stay untouched,
  // as checked against the copy.
  for (Case& c : cases) {
    EXPECT_FALSE(FindDeflateFinalBlock(c.bytes.data(), c.bytes.size())) << c.name;
    const Bytes before = c.bytes;
    EXPECT_FALSE(EndDeflatePieceWithSyncFlush(c.bytes)) << c.name;
    EXPECT_EQ(c.bytes, before) << c.name << " is left as it was";
  }
}

}  // namespace
