// Turning a page by quarter turns, for pages that were fed sideways or upside down: pixels
// move exactly (no resampling), in every layout of the page writers.
#pragma once

#include "ocr/PageImage.h"

// The page turned clockwise by `quarterTurns` × 90° (any integer, negative turns
// anticlockwise); width and height, and the two densities, swap for an odd count.
TOVPageImage TurnPage(const TOVPageImage& page, int quarterTurns);
