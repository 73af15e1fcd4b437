/*
 * Bounds one page of a buffered transfer. The constructor derives a pixel limit, a byte limit, the
 * known length and a row ceiling from the image info and the device's physical length. Receive and
 * Store then add strips and kept-aside bytes against those limits, RowsRefused checks each strip's
 * rows, and RowsArrived with IdleFailure tracks the time since new rows arrived.
 */
#include "twain/engine/TwainPageBounds.h"

#include "formats/DecodeLimits.h"
#include "settings/GlobalSettings.h"
#include "twain/engine/TwainCapability.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

TOVPageBounds::TOVPageBounds(const TW_IMAGEINFO& info, double physicalInches)
    : fLastRows(Clock::now()),
      fIdleLimit(std::chrono::milliseconds(OVGlobalSettings().TwainTransferIdleTimeout())) {
  // A negative width or length counts as 0, so the declared size then adds nothing beyond
  // kMaxDecodedPixels.
  const std::uint64_t width = info.ImageWidth > 0 ? static_cast<std::uint64_t>(info.ImageWidth) : 0;
  const std::uint64_t length = info.ImageLength > 0 ? static_cast<std::uint64_t>(info.ImageLength) : 0;
  // A page receives at most what the library decodes for one image, or its own declared
  // size when that is larger.
  fPixelLimit = std::max<std::uint64_t>(kMaxDecodedPixels, width * length);
  const std::uint64_t bits = static_cast<std::uint64_t>(std::max<int>(info.BitsPerPixel, 1));
  // Rounded up to whole bytes: 10 pixels at 1 bit give (10 + 7) / 8 = 2; a depth under 1 counts as
  // 1.
  fByteLimit = (fPixelLimit * bits + 7) / 8;
  fKnownLength = static_cast<std::int64_t>(length);
  // The settings' ceiling, at least 1, stays unless the device's length at this resolution gives
  // fewer rows: 11 inches at 300 dpi give 3300.
  const std::int32_t ceiling = std::max<std::int32_t>(OVGlobalSettings().TwainMaxPageRows(), 1);
  fMaxRows = static_cast<std::uint64_t>(ceiling);
  const double dpi = Fix32ToDouble(info.YResolution);
  const double deviceRows = std::ceil(physicalInches * dpi);
  if (physicalInches > 0 && dpi > 0 && deviceRows < static_cast<double>(ceiling)) {
    fMaxRows = std::max<std::uint64_t>(static_cast<std::uint64_t>(deviceRows), 1);
  }
}

bool TOVPageBounds::Receive(const TW_IMAGEINFO& info, const TW_IMAGEMEMXFER& strip, std::uint64_t rows) {
  const std::uint64_t width = info.ImageWidth > 0 ? static_cast<std::uint64_t>(info.ImageWidth)
                                                  : std::clamp<std::uint64_t>(strip.Columns, 1, std::uint64_t{1} << 26);
  fPixels += std::max<std::uint64_t>(rows, 1) * std::max<std::uint64_t>(width, 1);
  return fPixels <= fPixelLimit;
}

bool TOVPageBounds::Store(std::size_t bytes) {
  fStoredBytes += bytes;
  return fStoredBytes <= fByteLimit;
}

std::string TOVPageBounds::RowsRefused(std::uint64_t first, std::uint64_t rows) const {
  if (rows == 0) return {};
  if (fKnownLength > 0) {
    // A strip reaching beyond the last row is clipped; one that starts past it is a source
    // that goes on scanning after the page it announced.
    if (first >= static_cast<std::uint64_t>(fKnownLength)) return "rows past the end of the page, transfer ended";
    return {};
  }
  // With 3300 rows allowed, a strip of 20 rows from row 3290 would end at 3310 and is refused.
  if (first + rows > fMaxRows) return "the page is longer than the device can scan, transfer ended";
  return {};
}

std::string TOVPageBounds::IdleFailure(Clock::time_point now) const {
  // The text gives the limit in seconds to three significant digits.
  if (now - fLastRows <= fIdleLimit) return {};
  char text[96];
  std::snprintf(text, sizeof text, "no image data for %.3g s, transfer ended",
                std::chrono::duration<double>(fIdleLimit).count());
  return text;
}
