// Picks at most NCol colours for an image and maps colours to their index: the image's own
// palette (ov8p), a grey ramp for grey images, its exact colours when few enough, otherwise
// a median-cut reduction.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "bitmap/Pixels.h"

class TOVBitmap;

class TOVQuantizer {
 public:
  TOVQuantizer(TOVBitmap& srcBitmap, int nCol);
  bool IsGray() const { return isGray_; }
  const std::vector<TRGB>& ColorMap() const { return colorMap_; }
  int GetRGBIndex(TRGB color);

 private:
  void BuildReduced(const std::vector<std::uint32_t>& histogram);
  int Nearest(TRGB color) const;

  int nCol_;
  bool isGray_ = false;
  std::vector<TRGB> colorMap_;
  std::unordered_map<std::uint32_t, int> exact_;
  std::vector<std::int16_t> cache_;  // 15-bit colour -> index, -1 until looked up
};
