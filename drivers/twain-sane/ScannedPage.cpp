/*
 * Gives a ScannedPage the SourcePage view that the packed-DIB code reads, then sizes and writes
 * the DIB through that view. The row reader captures the page by reference, so the page must
 * outlive every use of the view.
 */
#include "ScannedPage.h"

#include "PackedDib.h"

#include <algorithm>
#include <cstring>

namespace sanesource {

virtualscanner::SourcePage AsSourcePage(const ScannedPage& page) {
  virtualscanner::SourcePage source;
  source.width = page.width;
  source.height = page.height;
  source.channels = page.channels;
  source.depth = page.depth;
  source.xDpi = page.xDpi;
  source.yDpi = page.yDpi;
  source.readRow = [&page](int y, std::span<std::uint8_t> row) {
    // Copies at most one stored row, so a longer destination row keeps its tail untouched.
    std::memcpy(row.data(), page.Row(y), std::min(row.size(), page.bytesPerRow));
  };
  return source;
}

std::optional<std::size_t> DibSize(const ScannedPage& page) {
  return virtualscanner::PackedDibSize(AsSourcePage(page));
}

void WriteDib(const ScannedPage& page, std::uint8_t* out) { virtualscanner::WritePackedDib(AsSourcePage(page), out); }

}  // namespace sanesource
