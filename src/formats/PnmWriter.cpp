#include "formats/PnmWriter.h"

#include "formats/PageRows.h"
#include "framework/OVException.h"

#include <cstdint>
#include <string>
#include <vector>

void WritePnm(TOVBitmap& bitmap, std::ostream& out) {
  const TPageLayout layout = PageLayoutOf(bitmap);
  const char* magic = layout.bitsPerSample == 1 ? "P4" : layout.channels == 1 ? "P5" : "P6";
  out << magic << '\n' << layout.width << ' ' << layout.height << '\n';
  if (layout.bitsPerSample != 1) out << (layout.bitsPerSample == 16 ? 65535 : 255) << '\n';
  std::vector<std::uint8_t> row;
  for (int y = 0; y < layout.height && out; ++y) {
    ReadPageRow(bitmap, layout, y, row);
    if (layout.bitsPerSample == 1) {
      for (auto& byte : row) byte = static_cast<std::uint8_t>(~byte);  // PNM: 1 = black
    } else if (layout.bitsPerSample == 16) {
      for (std::size_t i = 0; i + 1 < row.size(); i += 2) std::swap(row[i], row[i + 1]);
    }
    out.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(row.size()));
  }
  out.flush();
  if (!out) throw EOVException("Cannot write the PNM image");
}
