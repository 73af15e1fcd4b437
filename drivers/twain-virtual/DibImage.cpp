/*
 * Adapts a chart page to the sources' SourcePage view, so the shared packed-DIB code can size and
 * write it.
 */
#include "DibImage.h"

#include "PackedDib.h"
#include "twain/protocol/TwainProtocol.h"

namespace virtualscanner {

SourcePage AsSourcePage(const ChartPage& page) {
  const bool colour = page.pixelType == TWPT_RGB;
  SourcePage source;
  source.width = page.width;
  source.height = page.height;
  source.channels = colour ? 3 : 1;
  // 16 and 48 bits map to 16 per channel; e.g. 48-bit RGB gives 3 channels of 16. Any other depth
  // above 1 is written as 8.
  source.depth = page.bitDepth == 1 ? 1 : (page.bitDepth == 16 || page.bitDepth == 48) ? 16 : 8;
  source.xDpi = page.xDpi;
  source.yDpi = page.yDpi;
  source.minIsWhite = page.vanilla && !colour;
  // Captures `page` by reference, which is why the page must outlive the view.
  source.readRow = [&page](int y, std::span<std::uint8_t> row) { RenderChartRow(page, y, row); };
  return source;
}

std::optional<std::size_t> DibSize(const ChartPage& page) { return PackedDibSize(AsSourcePage(page)); }

void WriteDib(const ChartPage& page, std::uint8_t* out) { WritePackedDib(AsSourcePage(page), out); }

}  // namespace virtualscanner
