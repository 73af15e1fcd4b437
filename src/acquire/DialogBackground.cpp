/*
 * Produces dialog backgrounds. Two procedural textures come from fixed-seed generators, so each
 * size always gives the same picture; a custom picture is tiled; and a dispatcher picks one by the
 * global DialogBackgroundStyle setting. Textures write bytes straight into 24-bit RGB scanlines.
 * Their greys are drawn from a normal distribution clamped to a range.
 */
#include "acquire/DialogBackground.h"

#include "settings/GlobalSettings.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

namespace {

// Grey levels spread like a bell curve between `low` and `high`: most near the middle.
int BellGrey(std::minstd_rand& random, int low, int high) {
  // The mean is the midpoint and the deviation a sixth of the range, so the range spans three
  // deviations each side; clamping catches rarer draws. For 130..255 that gives mean 192.5,
  // deviation about 20.8.
  std::normal_distribution<double> bell((low + high) / 2.0, (high - low) / 6.0);
  return std::clamp(static_cast<int>(std::lround(bell(random))), low, high);
}

}  // namespace

QImage OVPaperTexture(int width, int height) {
  // A negative size becomes 0, which gives a null image that is returned unchanged.
  QImage image(std::max(width, 0), std::max(height, 0), QImage::Format_RGB888);
  if (image.isNull()) return image;
  // A fixed seed makes every call of one size produce the same texture.
  std::minstd_rand random(20261213);
  std::array<int, 4> greys{};
  for (int& grey : greys) grey = BellGrey(random, 130, 255);
  // Fibres: each row takes one of the four greys, in turn, blended into a light ground.
  for (int y = 0; y < image.height(); ++y) {
    // One part row grey to three parts 240. A base grey of 130 gives (130 + 720) / 4 = 212.
    const int grey = (greys[static_cast<std::size_t>(y % 4)] + 3 * 240) / 4;
    std::uint8_t* row = image.scanLine(y);
    for (int x = 0; x < image.width(); ++x) {
      // Each pixel varies by -2..+2 around its row grey.
      const int jitter = static_cast<int>(random() % 5) - 2;
      const auto value = static_cast<std::uint8_t>(std::clamp(grey + jitter, 0, 255));
      row[3 * x] = row[3 * x + 1] = value;
      // In RGB888 byte 2 is blue, so lowering it alone warms the grey.
      row[3 * x + 2] = static_cast<std::uint8_t>(std::max(0, value - 6));  // a warm tint
    }
  }
  return image;
}

QImage OVMetalTexture(int width, int height) {
  QImage image(std::max(width, 0), std::max(height, 0), QImage::Format_RGB888);
  if (image.isNull()) return image;
  std::minstd_rand random(19700101);
  // One grey per column, so each column keeps its shade down the image; pixels then vary by
  // -3..+3.
  std::vector<int> columns(static_cast<std::size_t>(image.width()));
  for (int& grey : columns) grey = BellGrey(random, 160, 208);
  // Brushed strokes run down the columns; small offsets keep them from looking printed.
  for (int y = 0; y < image.height(); ++y) {
    std::uint8_t* row = image.scanLine(y);
    for (int x = 0; x < image.width(); ++x) {
      const int offset = static_cast<int>(random() % 7) - 3;
      const auto value = static_cast<std::uint8_t>(std::clamp(columns[static_cast<std::size_t>(x)] + offset, 0, 255));
      row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = value;
    }
  }
  return image;
}

QImage OVTiled(const QImage& tile, int width, int height) {
  // Any empty tile or size gives a null image.
  if (tile.width() < 1 || tile.height() < 1 || width < 1 || height < 1) return {};
  QImage image(width, height, QImage::Format_RGB888);
  // Tiles cover the image fully; ones reaching the right or bottom edge are clipped by the image
  // bounds.
  image.fill(Qt::white);
  QPainter painter(&image);
  // Tiles start at the top-left. A 64-wide tile in a 150-wide image lands at 0, 64 and 128, the
  // last cut to 22 pixels.
  for (int y = 0; y < height; y += tile.height())
    for (int x = 0; x < width; x += tile.width()) painter.drawImage(x, y, tile);
  return image;
}

QImage OVDialogBackground(int width, int height) {
  const auto& settings = OVGlobalSettings();
  switch (settings.DialogBackgroundStyle()) {
    case ovdbPaper:
      return OVPaperTexture(width, height);
    case ovdbMetal:
      return OVMetalTexture(width, height);
    case ovdbCustom:
      // Only a TOVDialogBackgroundPicture is tiled; any other image kind, or none, falls through
      // to a null image.
      if (const auto* picture = dynamic_cast<const TOVDialogBackgroundPicture*>(settings.DialogBackgroundImage()))
        return OVTiled(picture->Image(), width, height);
      return {};
    default:
      return {};
  }
}
