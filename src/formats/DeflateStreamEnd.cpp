#include "formats/DeflateStreamEnd.h"

#include <array>

namespace {

// Bits are taken from the least significant end of each byte, as deflate packs them.
class BitReader {
 public:
  BitReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::size_t Position() const { return next_ * 8 - count_; }
  bool Overrun() const { return Position() > size_ * 8; }

  std::uint32_t Peek(int n) {
    Refill();
    return static_cast<std::uint32_t>(buffer_ & ((std::uint64_t{1} << n) - 1));
  }
  void Drop(int n) {
    buffer_ >>= n;
    count_ -= n;
  }
  std::uint32_t Take(int n) {
    const std::uint32_t v = Peek(n);
    Drop(n);
    return v;
  }
  // Skips to the next byte boundary and then `bytes` whole bytes.
  void AlignAndSkip(std::size_t bytes) {
    const std::size_t position = (Position() + 7) / 8 * 8 + bytes * 8;
    next_ = position / 8;
    buffer_ = 0;
    count_ = 0;
  }
  std::size_t BytePosition() const { return (Position() + 7) / 8; }
  const std::uint8_t* Data() const { return data_; }

 private:
  // Past the end the reader sees zeros; Overrun tells the caller afterwards.
  void Refill() {
    while (count_ <= 56) {
      const std::uint64_t byte = next_ < size_ ? data_[next_] : 0;
      buffer_ |= byte << count_;
      ++next_;
      count_ += 8;
    }
  }

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t next_ = 0;  // next byte to load
  std::uint64_t buffer_ = 0;
  int count_ = 0;  // valid bits in buffer_
};

constexpr int kMaxCodeBits = 15;

// A canonical Huffman code as one lookup table indexed by the next maxBits bits of input.
class HuffmanTable {
 public:
  // False when the lengths describe no usable code (oversubscribed, or none at all).
  bool Build(const std::uint8_t* lengths, int symbols) {
    std::array<int, kMaxCodeBits + 1> count{};
    for (int s = 0; s < symbols; ++s) ++count[lengths[s]];
    count[0] = 0;
    maxBits_ = 0;
    for (int b = 1; b <= kMaxCodeBits; ++b)
      if (count[b] > 0) maxBits_ = b;
    if (maxBits_ == 0) return false;
    int left = 1;
    for (int b = 1; b <= kMaxCodeBits; ++b) {
      left = left * 2 - count[b];
      if (left < 0) return false;
    }
    std::array<int, kMaxCodeBits + 2> nextCode{};
    for (int b = 1; b <= kMaxCodeBits; ++b) nextCode[b + 1] = (nextCode[b] + count[b]) << 1;
    entries_.assign(std::size_t{1} << maxBits_, 0);  // 0: no code (an incomplete code's gap)
    for (int s = 0; s < symbols; ++s) {
      const int bits = lengths[s];
      if (bits == 0) continue;
      const int code = nextCode[bits]++;
      int reversed = 0;
      for (int i = 0; i < bits; ++i) reversed |= ((code >> i) & 1) << (bits - 1 - i);
      const auto entry = static_cast<std::uint16_t>(s << 4 | bits);
      for (std::size_t i = static_cast<std::size_t>(reversed); i < entries_.size(); i += std::size_t{1} << bits)
        entries_[i] = entry;
    }
    return true;
  }

  // The next symbol, or -1 for bits that are no code.
  int Decode(BitReader& in) const {
    const std::uint16_t entry = entries_[in.Peek(maxBits_)];
    if (entry == 0) return -1;
    in.Drop(entry & 15);
    return entry >> 4;
  }

 private:
  int maxBits_ = 0;
  std::vector<std::uint16_t> entries_;
};

int LengthExtraBits(int symbol) {  // symbols 257..285
  if (symbol < 265 || symbol == 285) return 0;
  return (symbol - 261) / 4;
}
int DistanceExtraBits(int symbol) { return symbol < 4 ? 0 : symbol / 2 - 1; }

// Skips the symbols of one Huffman-coded block up to and including its end code.
bool SkipCodedBlock(BitReader& in, const HuffmanTable& literals, const HuffmanTable& distances) {
  for (;;) {
    const int symbol = literals.Decode(in);
    if (symbol < 0 || symbol > 285) return false;
    if (symbol < 256) continue;
    if (symbol == 256) return !in.Overrun();
    in.Drop(LengthExtraBits(symbol));
    const int distance = distances.Decode(in);
    if (distance < 0 || distance > 29) return false;
    in.Drop(DistanceExtraBits(distance));
    if (in.Overrun()) return false;
  }
}

bool ReadDynamicTables(BitReader& in, HuffmanTable& literals, HuffmanTable& distances) {
  static constexpr int kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  const int literalCount = static_cast<int>(in.Take(5)) + 257;
  const int distanceCount = static_cast<int>(in.Take(5)) + 1;
  const int lengthCodes = static_cast<int>(in.Take(4)) + 4;
  std::uint8_t codeLengths[19] = {};
  for (int i = 0; i < lengthCodes; ++i) codeLengths[kOrder[i]] = static_cast<std::uint8_t>(in.Take(3));
  HuffmanTable lengthTable;
  if (literalCount > 286 || distanceCount > 30 || !lengthTable.Build(codeLengths, 19)) return false;
  std::uint8_t lengths[286 + 30] = {};
  for (int i = 0; i < literalCount + distanceCount;) {
    const int symbol = lengthTable.Decode(in);
    if (symbol < 0) return false;
    if (symbol < 16) {
      lengths[i++] = static_cast<std::uint8_t>(symbol);
      continue;
    }
    int repeat = 0;
    std::uint8_t value = 0;
    if (symbol == 16) {
      if (i == 0) return false;
      value = lengths[i - 1];
      repeat = 3 + static_cast<int>(in.Take(2));
    } else if (symbol == 17) {
      repeat = 3 + static_cast<int>(in.Take(3));
    } else {
      repeat = 11 + static_cast<int>(in.Take(7));
    }
    if (i + repeat > literalCount + distanceCount) return false;
    for (int k = 0; k < repeat; ++k) lengths[i++] = value;
  }
  if (lengths[256] == 0) return false;  // a block needs its end code
  if (!literals.Build(lengths, literalCount)) return false;
  // A block of literals alone may have no distance code at all.
  if (!distances.Build(lengths + literalCount, distanceCount)) {
    const std::uint8_t one = 1;
    distances.Build(&one, 1);
  }
  return !in.Overrun();
}

const HuffmanTable& FixedLiterals() {
  static const HuffmanTable table = [] {
    std::uint8_t lengths[288];
    for (int s = 0; s < 288; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    HuffmanTable t;
    t.Build(lengths, 288);
    return t;
  }();
  return table;
}

const HuffmanTable& FixedDistances() {
  static const HuffmanTable table = [] {
    std::uint8_t lengths[30];
    for (std::uint8_t& l : lengths) l = 5;
    HuffmanTable t;
    t.Build(lengths, 30);
    return t;
  }();
  return table;
}

}  // namespace

std::optional<TDeflateFinalBlock> FindDeflateFinalBlock(const std::uint8_t* data, std::size_t size) {
  BitReader in(data, size);
  HuffmanTable literals, distances;
  for (;;) {
    TDeflateFinalBlock block;
    block.headerBit = in.Position();
    const bool final = in.Take(1) != 0;
    const std::uint32_t type = in.Take(2);
    if (type == 0) {
      const std::size_t at = in.BytePosition();
      if (at + 4 > size) return std::nullopt;
      const unsigned length = data[at] | data[at + 1] << 8;
      const unsigned inverse = data[at + 2] | data[at + 3] << 8;
      if ((length ^ 0xFFFF) != inverse || at + 4 + length > size) return std::nullopt;
      in.AlignAndSkip(4 + length);
    } else if (type == 1) {
      if (!SkipCodedBlock(in, FixedLiterals(), FixedDistances())) return std::nullopt;
    } else if (type == 2) {
      if (!ReadDynamicTables(in, literals, distances) || !SkipCodedBlock(in, literals, distances)) return std::nullopt;
    } else {
      return std::nullopt;
    }
    if (in.Overrun()) return std::nullopt;
    if (final) {
      block.endBit = in.Position();
      return block;
    }
  }
}

bool EndDeflatePieceWithSyncFlush(std::vector<std::uint8_t>& stream) {
  const auto block = FindDeflateFinalBlock(stream.data(), stream.size());
  if (!block) return false;
  stream[block->headerBit / 8] &= static_cast<std::uint8_t>(~(1u << (block->headerBit % 8)));
  const std::size_t end = block->endBit;
  stream.resize((end + 7) / 8);
  if (end % 8 != 0) stream.back() &= static_cast<std::uint8_t>((1u << (end % 8)) - 1);
  // The empty stored block: three zero header bits, zeros to the byte boundary, then its
  // length 0 and the length's complement.
  stream.resize((end + 3 + 7) / 8, 0);
  stream.insert(stream.end(), {0x00, 0x00, 0xFF, 0xFF});
  return true;
}
