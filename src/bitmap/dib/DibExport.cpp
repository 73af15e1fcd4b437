// Export of a container rectangle as a packed DIB, and the container's CreateDIB forms.
#include <algorithm>
#include <cstring>
#include <ctime>

#include "bitmap/Bitmap.h"
#include "bitmap/dib/Dib.h"
#include "bitmap/convert/PixelConversion.h"
#include "platform/GlobalMemory.h"
#include "settings/GlobalSettings.h"

namespace {

// The sink lives in a function-local static, so it exists on first use; Log drops the text while
// it is empty.
std::function<void(const std::string&)>& PrintLog() {
  static std::function<void(const std::string&)> log;
  return log;
}
void Log(const std::string& text) {
  if (PrintLog()) PrintLog()(text);
}

// Values are written lowest byte first, so the header does not depend on the host's byte order.
void PutU32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void PutU16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace

void OVSetPrintLog(std::function<void(const std::string&)> log) { PrintLog() = std::move(log); }

// Builds a moveable memory block with a 40-byte information header, the colour table and bottom-up
// rows for columns [x1, x2) and rows [y1, y2), and returns its handle unlocked; null for an empty
// bitmap, a bad rectangle or a failed allocation.
void* _CopyBitmaptoDIBEx(TOVBitmap& bitmap, int x1, int y1, int x2, int y2, int dpiX, int dpiY) {
  Log("_CopyBitmaptoDIBEx: begin");
  const TOVPixelFormat format = bitmap.PixelFormat();
  // Other formats are copied into a temporary bitmap, set to 24-bit RGB, and exported from that
  // copy.
  if (format != ov1g && format != ov8g && format != ov8p && format != ov24RGB) {
    if (bitmap.IsEmpty()) return nullptr;
    Log("_CopyBitmaptoDIBEx: not supported pixel format, converting to 24bit and recurse");
    TOVBitmap temp;
    temp.SetMinFileSize(bitmap.MinFileSize());
    temp.AssignEx(&bitmap, false);
    temp.SetPixelFormat(ov24RGB);
    return _CopyBitmaptoDIBEx(temp, x1, y1, x2, y2, dpiX, dpiY);
  }
  // A zero right or bottom edge means the full width or height, so all zeros export the whole
  // image.
  if (x2 == 0) x2 = bitmap.Width();
  if (y2 == 0) y2 = bitmap.Height();
  // A rectangle outside the image would read rows and columns that are not there.
  if (x1 < 0 || y1 < 0 || x2 > bitmap.Width() || y2 > bitmap.Height() || x2 <= x1 || y2 <= y1) return nullptr;
  const int w = x2 - x1, h = y2 - y1;
  const int bitCount = format == ov1g ? 1 : format == ov24RGB ? 24 : 8;
  // Rows are padded to 4 bytes: 10 pixels take (240 + 31) >> 5 = 8 words, 32 bytes, at 24 bits,
  // and 4 bytes at 1 bit.
  const std::int64_t rowLen = ((static_cast<std::int64_t>(w) * bitCount + 31) >> 5) * 4;
  const std::int64_t tableBytes = format == ov1g ? 8 : format == ov24RGB ? 0 : 1024;
  const std::int64_t size = 44 + rowLen * h + tableBytes;
  Log("_CopyBitmaptoDIBEx: allocate " + std::to_string(size) + " bytes");
  void* handle = platform::GlobalAlloc(platform::GMEM_MOVEABLE, static_cast<std::size_t>(size));
  if (!handle) return nullptr;
  auto* block = static_cast<std::uint8_t*>(platform::GlobalLock(handle));
  if (!block) {
    platform::GlobalFree(handle);
    return nullptr;
  }
  // The zeroed header leaves compression BI_RGB, image size 0 and colours used 0.
  std::memset(block, 0, 40);
  PutU32(block, 40);
  PutU32(block + 4, static_cast<std::uint32_t>(w));
  PutU32(block + 8, static_cast<std::uint32_t>(h));
  PutU16(block + 12, 1);
  PutU16(block + 14, static_cast<std::uint16_t>(bitCount));
  // Pixels per metre from dots per inch: 300 dpi gives 11811.
  PutU32(block + 24, static_cast<std::uint32_t>(static_cast<std::int32_t>(dpiX * 39.3700787)));
  PutU32(block + 28, static_cast<std::uint32_t>(static_cast<std::int32_t>(dpiY * 39.3700787)));
  std::uint8_t* table = block + 40;
  std::uint8_t* rows = table + tableBytes;
  if (format == ov1g) {
    Log("_CopyBitmaptoDIBEx: ov1g");
    std::memset(table, 0, 4);
    std::memset(table + 4, 255, 4);
  } else if (format == ov8g || format == ov8p) {
    Log("_CopyBitmaptoDIBEx: ov8g or ov8p");
    for (int i = 0; i < 256; ++i) {
      // Entries are stored blue, green, red, reserved; grey images get a ramp where index i is
      // grey level i.
      const TRGB c = format == ov8p ? bitmap.GetPalette(i) : TRGB{std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)};
      table[4 * i] = c.b;
      table[4 * i + 1] = c.g;
      table[4 * i + 2] = c.r;
      table[4 * i + 3] = 0;
    }
  } else {
    Log("_CopyBitmaptoDIBEx: ov24RGB");
  }
  // A positive height means bottom-up, so stored row 0 is the rectangle's bottom row, y2 - 1.
  for (int y = y2 - 1, i = 0; y >= y1; --y, ++i) {
    const std::uint8_t* src = bitmap.ScanLine(y);
    std::uint8_t* dst = rows + static_cast<std::int64_t>(i) * rowLen;
    if (!src) continue;
    if (format == ov1g) {
      std::memset(dst, 0, static_cast<std::size_t>(rowLen));
      for (int x = 0; x < w; ++x) {
        // Bits are packed highest first: x = 9 sets 0x40 in byte 1; columns are taken from x1 on,
        // so the rectangle's left edge starts each row.
        if (OVRowBit(src, x1 + x)) dst[x >> 3] |= static_cast<std::uint8_t>(0x80u >> (x & 7));
      }
    } else {
      const int bytesPerPixel = bitCount / 8;
      std::memcpy(dst, src + static_cast<std::int64_t>(x1) * bytesPerPixel,
                  static_cast<std::size_t>(w) * static_cast<std::size_t>(bytesPerPixel));
    }
  }
  platform::GlobalUnlock(handle);
  return handle;
}

void* TOVBitmap::CreateDIB() { return CreateDIB(0, 0, 0, 0); }

void* TOVBitmap::CreateDIB(int x1, int y1, int x2, int y2) {
  // The bitmap's own I/O parameters, when it has them, override the global default DPI.
  int dpiX = OVGlobalSettings().DefaultDPIX(), dpiY = OVGlobalSettings().DefaultDPIY();
  if (fIOParams) {
    dpiX = fIOParams->DpiX();
    dpiY = fIOParams->DpiY();
  }
  return _CopyBitmaptoDIBEx(*this, x1, y1, x2, y2, dpiX, dpiY);
}
