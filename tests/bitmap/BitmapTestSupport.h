// Shared helpers of the container tests: a fresh library for each test, and small
// images built in code.
#pragma once

#include <gtest/gtest.h>

#include "bitmap/Bitmap.h"
#include "settings/GlobalSettings.h"
#include "support/LibraryTest.h"

// Every test starts from a freshly built library, so from the default settings.
using BitmapTest = test_support::LibraryTest;

// A memory image (MinFileSize out of reach) of the given format.
inline void AllocateInMemory(TOVBitmap& image, int width, int height, TOVPixelFormat format) {
  image.SetMinFileSize(INT64_MAX);
  image.SetLocation(ovMemory);
  ASSERT_TRUE(image.Allocate(width, height, format));
  ASSERT_EQ(image.Location(), ovMemory);
}

// A file-store image: every non-empty image exceeds MinFileSize 0.
inline void AllocateOnDisk(TOVBitmap& image, int width, int height, TOVPixelFormat format) {
  image.SetMinFileSize(0);
  ASSERT_TRUE(image.Allocate(width, height, format));
  ASSERT_EQ(image.Location(), ovFile);
}

// A memory or file-store image, for tests that run in both places.
inline void AllocateIn(TOVLocation where, TOVBitmap& image, int width, int height, TOVPixelFormat format) {
  if (where == ovMemory) {
    AllocateInMemory(image, width, height, format);
  } else {
    AllocateOnDisk(image, width, height, format);
  }
}

// A pixel pattern that differs in every channel, column and row.
inline TRGB PatternColor(int x, int y) {
  return MakeRGB(static_cast<std::uint8_t>(x * 37 + y * 11), static_cast<std::uint8_t>(x * 5 + y * 71),
                 static_cast<std::uint8_t>(x * 113 + y * 3 + 7));
}
inline void PaintPattern(TOVBitmap& image) {
  for (int y = 0; y < image.Height(); ++y)
    for (int x = 0; x < image.Width(); ++x) *image.PPixels_ov24RGB(x, y) = PatternColor(x, y);
}
inline void ExpectPattern(TOVBitmap& image, int width, int height) {
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) ASSERT_EQ(image.Pixels_ov24RGB(x, y), PatternColor(x, y)) << x << "," << y;
}
