// A page as 8-bit grey, one byte a pixel, rows one after the other: the one image form
// Tesseract is handed, for recognition and for orientation detection alike.
#pragma once

#include "ocr/PageImage.h"

#include <cstdint>
#include <vector>

// 1-bit pages become black and white, 16-bit samples keep their high byte, colour its mean.
std::vector<std::uint8_t> GreyPixels(const TOVPageImage& page);
