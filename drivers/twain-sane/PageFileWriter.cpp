#include "PageFileWriter.h"

#include <algorithm>
#include <cstring>

namespace sanesource {

std::string DefaultTransferFileName() { return virtualscanner::TransferFileInTempFolder("sane-source-transfer.bmp"); }

std::string WriteImageFile(const std::string& path, TW_UINT16 format, const ScannedPage& page) {
  virtualscanner::PageForFile file;
  file.width = page.width;
  file.height = page.height;
  file.channels = page.channels;
  file.depth = page.depth;
  file.xDpi = page.xDpi;
  file.yDpi = page.yDpi;
  file.readRow = [&page](int y, std::span<std::uint8_t> row) {
    std::memcpy(row.data(), page.Row(y), std::min(row.size(), page.bytesPerRow));
  };
  file.packedDib = [&page]() -> std::optional<std::vector<std::uint8_t>> {
    const auto size = DibSize(page);
    if (!size) return std::nullopt;
    std::vector<std::uint8_t> dib(*size);
    WriteDib(page, dib.data());
    return dib;
  };
  return virtualscanner::WriteTransferFile(path, format, file);
}

}  // namespace sanesource
