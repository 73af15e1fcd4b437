/*
 * Builds a palette of at most nCol colours (clamped to 1..256) for a bitmap and maps colours to
 * palette indices. The constructor picks where the palette comes from: a non-grey ov8p palette as
 * it stands, the exact colours of an RGB image when there are no more than nCol of them, a median
 * cut over a 15-bit histogram when there are more, and an even grey ramp for grey images and for
 * other formats. GetRGBIndex then answers in one of three ways: grey-ramp arithmetic, the
 * exact-colour map, or a nearest-colour search remembered per 15-bit colour.
 */
#include "bitmap/convert/Quantizer.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "bitmap/Bitmap.h"
#include "bitmap/convert/PixelConversion.h"

namespace {

// Full 24-bit key with red highest, used by the exact-colour map.
std::uint32_t Key(TRGB c) { return (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b; }
// Keeps the top five bits of each channel, red highest; e.g. r=255, g=0, b=8 gives
// (31<<10)|(0<<5)|1 = 31745. The same layout indexes both the histogram and cache_.
int Key15(TRGB c) { return ((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3); }

struct Box {
  std::array<int, 3> low{}, high{};  // 5-bit channel bounds, inclusive (r, g, b)
};

}  // namespace

TOVQuantizer::TOVQuantizer(TOVBitmap& src, int nCol) : nCol_(std::clamp(nCol, 1, 256)), cache_(32768, -1) {
  const TOVPixelFormat format = src.PixelFormat();
  if (format == ov8p) {
    bool gray = true;
    for (int i = 0; i < src.PaletteLength(); ++i) {
      const TRGB c = src.GetPalette(i);
      gray = gray && c.r == c.g && c.g == c.b;
      if (i < nCol_) colorMap_.push_back(c);
    }
    isGray_ = gray;
    if (!isGray_) {
      // The palette position becomes the value, so an exact palette colour maps to its own index;
      // a repeated palette colour keeps its first index because emplace does not overwrite.
      for (int i = 0; i < static_cast<int>(colorMap_.size()); ++i)
        exact_.emplace(Key(colorMap_[static_cast<std::size_t>(i)]), i);
      return;
    }
    // A grey palette is dropped; ov8p is not one of the RGB formats, so control falls to the
    // grey-ramp branch below.
    colorMap_.clear();
  }
  const bool colorFormat = format == ov24RGB || format == ov48RGB || format == ov32RGB;
  std::vector<std::uint32_t> histogram;
  if (colorFormat) {
    std::vector<TRGB> line(static_cast<std::size_t>(src.Width()));
    std::vector<TRGB> palette;
    histogram.assign(32768, 0);
    bool gray = true, tooMany = false;
    for (int y = 0; y < src.Height(); ++y) {
      const std::uint8_t* row = src.ScanLine(y);
      if (!row) continue;
      OVReadRowRGB(format, row, src.Width(), palette, line.data());
      for (const TRGB& c : line) {
        gray = gray && c.r == c.g && c.g == c.b;
        ++histogram[static_cast<std::size_t>(Key15(c))];
        // Distinct colours are recorded in first-seen order until one beyond nCol_ appears. The
        // histogram is still filled for every pixel, because a median cut may be needed.
        if (!tooMany && exact_.find(Key(c)) == exact_.end()) {
          if (static_cast<int>(exact_.size()) >= nCol_) {
            tooMany = true;
          } else {
            exact_.emplace(Key(c), static_cast<int>(colorMap_.size()));
            colorMap_.push_back(c);
          }
        }
      }
    }
    isGray_ = gray;
    // Exact colours are kept only for a non-grey image that fits; an all-grey image switches to
    // the ramp even when it has few colours.
    if (!gray && !tooMany) return;
    exact_.clear();
    colorMap_.clear();
    if (!gray) {
      BuildReduced(histogram);
      return;
    }
  } else {
    isGray_ = true;
  }
  // Evenly spaced grey levels: with nCol_ = 4 they are 0, 64, 128 and 192, matching the r * nCol_
  // / 256 bucketing in GetRGBIndex.
  for (int i = 0; i < nCol_; ++i) {
    const auto v = static_cast<std::uint8_t>(256 / nCol_ * i);
    colorMap_.push_back(TRGB{v, v, v});
  }
}

// Median cut over the 15-bit histogram: split the box with the most pixels along its widest
// channel at the pixel median until there are NCol boxes; each box's mean is a colour.
void TOVQuantizer::BuildReduced(const std::vector<std::uint32_t>& histogram) {
  auto count = [&](const Box& b, std::array<std::uint64_t, 3>* sums) {
    std::uint64_t n = 0;
    for (int r = b.low[0]; r <= b.high[0]; ++r)
      for (int g = b.low[1]; g <= b.high[1]; ++g)
        for (int bl = b.low[2]; bl <= b.high[2]; ++bl) {
          const std::uint32_t h = histogram[static_cast<std::size_t>((r << 10) | (g << 5) | bl)];
          n += h;
          if (sums) {
            (*sums)[0] += std::uint64_t{h} * static_cast<std::uint64_t>(r * 8 + 4);
            (*sums)[1] += std::uint64_t{h} * static_cast<std::uint64_t>(g * 8 + 4);
            (*sums)[2] += std::uint64_t{h} * static_cast<std::uint64_t>(bl * 8 + 4);
          }
        }
    return n;
  };
  std::vector<Box> boxes{Box{{0, 0, 0}, {31, 31, 31}}};
  while (static_cast<int>(boxes.size()) < nCol_) {
    int best = -1;
    std::uint64_t bestCount = 0;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      const Box& b = boxes[i];
      // A single-cell box is never chosen, and neither is an empty box, because a count of 0 never
      // beats bestCount. When no box qualifies the loop stops with fewer than nCol_ boxes.
      const bool splittable = b.low[0] < b.high[0] || b.low[1] < b.high[1] || b.low[2] < b.high[2];
      const std::uint64_t n = splittable ? count(b, nullptr) : 0;
      if (n > bestCount) {
        bestCount = n;
        best = static_cast<int>(i);
      }
    }
    if (best < 0) break;
    Box box = boxes[static_cast<std::size_t>(best)];
    int axis = 0;
    for (int a = 1; a < 3; ++a)
      if (box.high[a] - box.low[a] > box.high[axis] - box.low[axis]) axis = a;
    std::uint64_t running = 0;
    int cut = box.low[axis];
    // v stops one short of high, so the upper half always keeps at least one slice. E.g. a box
    // whose pixels all sit at red level 10 of 0..31 cuts at 10, giving 0..10 and 11..31.
    for (int v = box.low[axis]; v < box.high[axis]; ++v) {
      Box slice = box;
      slice.low[axis] = slice.high[axis] = v;
      running += count(slice, nullptr);
      cut = v;
      if (running * 2 >= bestCount) break;
    }
    Box upper = box;
    box.high[axis] = cut;
    upper.low[axis] = cut + 1;
    boxes[static_cast<std::size_t>(best)] = box;
    boxes.push_back(upper);
  }
  // Empty boxes add no colour, so the map can end up shorter than nCol_. Each cell counts at its
  // centre, level*8+4, so level 31 contributes 252.
  for (const Box& b : boxes) {
    std::array<std::uint64_t, 3> sums{};
    const std::uint64_t n = count(b, &sums);
    if (n == 0) continue;
    // sums[2] (blue) comes first: the same blue, green, red brace order that ToRGB uses for TRGB.
    colorMap_.push_back(TRGB{static_cast<std::uint8_t>(sums[2] / n), static_cast<std::uint8_t>(sums[1] / n),
                             static_cast<std::uint8_t>(sums[0] / n)});
  }
}

// Squared RGB distance; ties keep the lower index, and an empty map yields 0.
int TOVQuantizer::Nearest(TRGB c) const {
  int best = 0, bestDistance = 1 << 30;
  for (std::size_t i = 0; i < colorMap_.size(); ++i) {
    const TRGB& p = colorMap_[i];
    const int dr = p.r - c.r, dg = p.g - c.g, db = p.b - c.b;
    const int d = dr * dr + dg * dg + db * db;
    if (d < bestDistance) {
      bestDistance = d;
      best = static_cast<int>(i);
    }
  }
  return best;
}

int TOVQuantizer::GetRGBIndex(TRGB color) {
  // Grey images use only the red channel; e.g. nCol_=4 and r=200 give 800/256 = 3. The min keeps
  // the result at most nCol_ - 1.
  if (isGray_) return std::min(nCol_ - 1, color.r * nCol_ / 256);
  if (auto it = exact_.find(Key(color)); it != exact_.end()) return it->second;
  // Colours that share a 15-bit key share one cached answer, computed from the first such colour
  // looked up; indices up to 255 fit in int16_t.
  std::int16_t& cached = cache_[static_cast<std::size_t>(Key15(color))];
  if (cached < 0) cached = static_cast<std::int16_t>(Nearest(color));
  return cached;
}
