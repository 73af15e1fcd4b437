#include "formats/BmpRleDecoder.h"

TBmpRleEnd DecodeBmpRle(std::span<const std::uint8_t> data, int bitsPerPixel, BmpRowSink& sink,
                        const std::function<bool(int rowsDone)>& onEndOfLine) {
  const int width = sink.Width();
  const int height = sink.Height();
  const bool four = bitsPerPixel == 4;
  std::size_t pos = 0;
  std::int64_t x = 0;  // wide: a stream of deltas can move it far past any width
  int y = 0;           // file row: 0 is the first row stored
  std::uint8_t* row = height > 0 ? sink.Row(0) : nullptr;
  int rowOf = 0;

  auto put = [&](std::uint8_t index) {
    if (x < width && y < height) {
      if (rowOf != y) {
        row = sink.Row(y);
        rowOf = y;
      }
      if (row) sink.PutIndex(row, static_cast<int>(x), index);  // a row the image cannot hand out
    }
    ++x;
  };
  auto has = [&](std::size_t n) { return data.size() - pos >= n; };

  while (has(2) && y < height) {
    const std::uint8_t count = data[pos];
    const std::uint8_t value = data[pos + 1];
    pos += 2;
    if (count > 0) {  // encoded run
      for (int i = 0; i < count && x < width; ++i) put(four ? ((i & 1) ? (value & 0x0F) : (value >> 4)) : value);
      continue;
    }
    switch (value) {
      case 0:  // end of line
        x = 0;
        ++y;
        if (!onEndOfLine(y)) return TBmpRleEnd::aborted;
        break;
      case 1:  // end of bitmap
        return TBmpRleEnd::endOfBitmap;
      case 2: {  // delta: right and towards the next rows
        if (!has(2)) return TBmpRleEnd::dataEnded;
        const int dx = data[pos];
        const int dy = data[pos + 1];
        pos += 2;
        x += dx;
        for (int i = 0; i < dy && y < height; ++i) {
          ++y;
          if (!onEndOfLine(y)) return TBmpRleEnd::aborted;
        }
        break;
      }
      default: {  // absolute run of `value` pixels, padded to 16 bits
        const int n = value;
        const std::size_t bytes = four ? (static_cast<std::size_t>(n) + 1) / 2 : static_cast<std::size_t>(n);
        const std::size_t padded = (bytes + 1) & ~std::size_t{1};
        if (!has(bytes)) return TBmpRleEnd::dataEnded;
        for (int i = 0; i < n; ++i) {
          const std::uint8_t b = data[pos + (four ? static_cast<std::size_t>(i / 2) : static_cast<std::size_t>(i))];
          put(four ? ((i & 1) ? (b & 0x0F) : (b >> 4)) : b);
        }
        pos += has(padded) ? padded : bytes;
        break;
      }
    }
  }
  return y < height ? TBmpRleEnd::dataEnded : TBmpRleEnd::endOfBitmap;
}
