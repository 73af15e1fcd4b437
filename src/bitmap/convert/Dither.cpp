// Conversion to one bit per pixel: ordered dither, mean threshold, and error diffusion.
#include <algorithm>
#include <cstring>

#include "bitmap/Bitmap.h"
#include "bitmap/convert/PixelConversion.h"

namespace {

// Reads row y of any format as 8-bit greys.
class GrayRows {
 public:
  // One TRGB buffer sized to the source width is reused for every row, and the grey weights are
  // read from the settings once, at construction.
  GrayRows(TOVBitmap& source, const std::vector<TRGB>& palette)
      : source_(source),
        palette_(palette),
        rgb_(static_cast<std::size_t>(source.Width())),
        coefficients_(TOVGrayCoefficients::FromSettings()) {}
  // `out` must hold at least Width entries; each gets the weighted grey clamped to 0..255. A row
  // that ScanLine cannot supply reads as all black and leaves LastRGB holding the previous row.
  void Read(int y, std::vector<int>& out) {
    const std::uint8_t* row = source_.ScanLine(y);
    if (!row) {
      std::fill(out.begin(), out.end(), 0);
      return;
    }
    OVReadRowRGB(source_.PixelFormat(), row, source_.Width(), palette_, rgb_.data());
    for (std::size_t x = 0; x < rgb_.size(); ++x) out[x] = std::clamp(coefficients_.Gray(rgb_[x]), 0, 255);
  }
  const std::vector<TRGB>& LastRGB() const { return rgb_; }

 private:
  TOVBitmap& source_;
  const std::vector<TRGB>& palette_;
  std::vector<TRGB> rgb_;
  TOVGrayCoefficients coefficients_;
};

}  // namespace

// Nothing is written when the sizes differ or dest is not ov1g. The palette is copied once so that
// GrayRows can resolve ov8p indices.
void OVConvertToBilevel(TOVBitmap& source, TOVBitmap& dest, TOVDitherMethod method) {
  const int width = dest.Width(), height = dest.Height();
  if (source.Width() != width || source.Height() != height || dest.PixelFormat() != ov1g) return;
  std::vector<TRGB> palette;
  for (int i = 0; i < source.PaletteLength(); ++i) palette.push_back(source.GetPalette(i));
  std::vector<std::uint8_t> bits(static_cast<std::size_t>(dest.RowLen()));

  if (source.PixelFormat() == ov1g) {
    // The rows differ in length when the images' bit alignments do: read no more than the source holds.
    const auto sourceBytes = static_cast<std::size_t>(std::min<std::int64_t>(source.RowLen(), dest.RowLen()));
    for (int y = 0; y < height; ++y) {
      const std::uint8_t* s = source.ScanLine(y);
      if (!s) continue;
      std::memcpy(bits.data(), s, sourceBytes);
      if (std::uint8_t* d = dest.ScanLine(y)) std::memcpy(d, bits.data(), bits.size());
    }
    return;
  }

  GrayRows rows(source, palette);
  std::vector<int> gray(static_cast<std::size_t>(width));
  int threshold = 0;
  if (method == ovThreshold) {
    // The grey of the image's mean colour.
    std::uint64_t sumR = 0, sumG = 0, sumB = 0;
    for (int y = 0; y < height; ++y) {
      rows.Read(y, gray);
      for (const TRGB& c : rows.LastRGB()) {
        sumR += c.r;
        sumG += c.g;
        sumB += c.b;
      }
    }
    // The sums run over every pixel, and the grey of their mean becomes the cut: a pixel at least
    // that bright turns white.
    const std::uint64_t n = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    const TRGB mean{static_cast<std::uint8_t>(sumB / n), static_cast<std::uint8_t>(sumG / n),
                    static_cast<std::uint8_t>(sumR / n)};
    threshold = TOVGrayCoefficients::FromSettings().Gray(mean);
  }
  // Error diffusion (Floyd and Steinberg) carries each pixel's rounding error to the pixels
  // right and below, so mid greys keep their brightness instead of snapping to one level.
  std::vector<int> errorThis(static_cast<std::size_t>(width) + 2, 0), errorNext(static_cast<std::size_t>(width) + 2, 0);

  for (int y = 0; y < height; ++y) {
    rows.Read(y, gray);
    std::fill(bits.begin(), bits.end(), 0);
    for (int x = 0; x < width; ++x) {
      const int g = gray[static_cast<std::size_t>(x)];
      bool white = false;
      switch (method) {
        case ovOrdered:
          // g >> 2 maps 0..255 onto 0..63, the matrix range. Example: g = 130 gives 32, so the
          // pixel is white where the entry is 0..31, half of the cells.
          white = kOrderedDitherMatrix[static_cast<std::size_t>((x % 8) * 8 + (y % 8))] < (g >> 2);
          break;
        case ovThreshold:
          white = g >= threshold;
          break;
        case ovDithering: {
          // Errors are kept ×16 and offset by one index, so pixel x − 1 (below-left) lands at
          // index x; dividing by 16 here applies the 7, 3, 5, 1 sixteenths. Example: g = 100 with
          // no carried error turns black with error 100, and the right neighbour gets 700 / 16 =
          // 43.
          const int value = g + errorThis[static_cast<std::size_t>(x) + 1] / 16;
          white = value >= 128;
          const int error = value - (white ? 255 : 0);
          errorThis[static_cast<std::size_t>(x) + 2] += error * 7;
          errorNext[static_cast<std::size_t>(x)] += error * 3;
          errorNext[static_cast<std::size_t>(x) + 1] += error * 5;
          errorNext[static_cast<std::size_t>(x) + 2] += error * 1;
          break;
        }
      }
      OVSetRowBit(bits.data(), x, white);
    }
    if (method == ovDithering) {
      // The swap makes the accumulated next row current; clearing the old buffer readies it for
      // the row after.
      errorThis.swap(errorNext);
      std::fill(errorNext.begin(), errorNext.end(), 0);
    }
    if (std::uint8_t* d = dest.ScanLine(y)) std::memcpy(d, bits.data(), bits.size());
  }
}
