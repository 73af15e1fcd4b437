#include "ImageFileWriter.h"

#include "DibImage.h"
#include "TransferFileWriter.h"

namespace virtualscanner {

std::string DefaultTransferFileName() { return TransferFileInTempFolder("virtual-scanner-transfer.bmp"); }

std::string WriteImageFile(const std::string& path, TW_UINT16 format, const ChartPage& page) {
  const bool colour = page.pixelType == TWPT_RGB;
  PageForFile file;
  file.width = page.width;
  file.height = page.height;
  file.channels = colour ? 3 : 1;
  file.depth = page.bitDepth == 1 ? 1 : (page.bitDepth == 16 || page.bitDepth == 48) ? 16 : 8;
  file.xDpi = page.xDpi;
  file.yDpi = page.yDpi;
  file.minIsWhite = page.vanilla && !colour;
  file.readRow = [&page](int y, std::span<std::uint8_t> row) { RenderChartRow(page, y, row); };
  file.packedDib = [&page]() -> std::optional<std::vector<std::uint8_t>> {
    // A BMP file looks as the page should: the raw value meaning of a vanilla device is undone.
    ChartPage visual = page;
    visual.vanilla = false;
    const auto size = DibSize(visual);
    if (!size) return std::nullopt;
    std::vector<std::uint8_t> dib(*size);
    WriteDib(visual, dib.data());
    return dib;
  };
  return WriteTransferFile(path, format, file);
}

}  // namespace virtualscanner
