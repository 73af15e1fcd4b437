// Import of packed DIBs into the container. Everything about the block comes from outside (a
// scanner driver, the clipboard, a capture device): every size, count and offset is checked
// against the block before it is used, and a header that does not fit gives a failed import.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <vector>

#include "bitmap/Bitmap.h"
#include "bitmap/dib/Dib.h"
#include "bitmap/dib/DibHeader.h"
#include "bitmap/convert/YuvConverters.h"
#include "platform/GlobalMemory.h"

namespace {

struct DibLayout {
  std::int32_t width = 0;
  std::int64_t height = 0;  // rows, always positive
  bool topDown = false;
  int bitCount = 0;
  std::uint32_t compression = 0;
  std::uint32_t headerSize = 0;
  std::int64_t rowLen = 0;  // DIB row length
};

class DibImporter {
 public:
  DibImporter(TOVBitmap& target, const std::uint8_t* block, std::size_t blockSize, const std::uint8_t* pixels,
              std::size_t pixelsSize)
      : target_(target), block_(block), blockSize_(blockSize), pixels_(pixels), pixelsSize_(pixelsSize) {}

  int Run() {
    if (!block_ || blockSize_ < 40) return 0;
    TOVDibInfo info;
    if (OVReadDibInfoHeader(std::span(block_, blockSize_), info) != TOVDibStatus::ok) return 0;
    if (info.headerSize < 40 || info.headerSize > blockSize_) return 0;
    if (info.width <= 0 || info.height == 0 || OVCheckDibGeometry(info) != TOVDibStatus::ok) return 0;
    L_.bitCount = info.bitCount;
    L_.compression = info.compression;
    L_.headerSize = info.headerSize;
    L_.width = static_cast<std::int32_t>(info.width);
    L_.height = info.Rows();
    // A negative height is a top-down DIB; its first stored row is the top row.
    L_.topDown = info.TopDown();
    L_.rowLen = OVDibRowLen(L_.width, L_.bitCount);
    clrUsed_ = info.colorsUsed;

    // Plan the copy, then check it fits, before anything changes.
    if (!Plan()) return 0;
    if (kind_ == Kind::Nothing && !Plausible()) return 0;

    if (target_.ParamsEnabled()) {
      if (info.xPelsPerMeter > 0) target_.Params()->SetDpiX(OVDpiFromPelsPerMeter(info.xPelsPerMeter));
      if (info.yPelsPerMeter > 0) target_.Params()->SetDpiY(OVDpiFromPelsPerMeter(info.yPelsPerMeter));
    }
    // Video frames always become colour, whatever bit count their header claims.
    const TOVPixelFormat format = L_.bitCount == 1 && kind_ != Kind::Yuv ? ov1g : ov24RGB;
    if (!target_.Allocate(L_.width, static_cast<int>(L_.height), format)) return 0;
    Copy();
    return L_.bitCount;
  }

 private:
  enum class Kind { Nothing, Bilevel, Indexed4, Indexed8, Masked16, Copy24, Copy32, Yuv };

  // Decides what the copy does and where its data lie; false for a header that lies.
  bool Plan() {
    const bool plain = L_.compression == BI_RGB || L_.compression == BI_BITFIELDS;
    std::uint64_t start = L_.headerSize;
    if (L_.compression > BI_BITFIELDS) {
      yuv_ = OVFindYuvConverter(L_.compression);
      // Video formats come only with their own pixel pointer.
      if (!yuv_ || !pixels_) return true;
      if (L_.height > INT32_MAX) return false;
      const std::uint64_t need = yuv_->requiredBytes(L_.width, static_cast<int>(L_.height));
      if (need == 0 || need > pixelsSize_) return false;
      kind_ = Kind::Yuv;
      return true;
    }
    if (!plain) return true;  // run-length DIBs: allocated, not read as raw rows
    switch (L_.bitCount) {
      case 1:
      case 4:
      case 8: {
        // A packed DIB's biClrUsed above 256 is a lie, not "the default" as in a file.
        const std::uint32_t count = clrUsed_ ? clrUsed_ : 1u << L_.bitCount;
        const auto after = std::span(block_, blockSize_).subspan(L_.headerSize);
        if (OVReadDibColorTable(after, count, 4, table_) != TOVDibStatus::ok) return false;
        start = L_.headerSize + std::uint64_t{count} * 4;
        kind_ = L_.bitCount == 1 ? Kind::Bilevel : L_.bitCount == 4 ? Kind::Indexed4 : Kind::Indexed8;
        break;
      }
      case 16:
        if (L_.compression == BI_BITFIELDS) {
          // A packed DIB's three masks follow its header, whatever the header's size.
          TOVDibInfo masks;
          const auto after = std::span(block_, blockSize_).subspan(L_.headerSize);
          if (OVReadDibMasks(after, 3, masks) != TOVDibStatus::ok) return false;
          std::copy(masks.masks, masks.masks + 3, masks_);
          start += 12;
        }
        kind_ = Kind::Masked16;
        break;
      case 24:
        if (L_.compression != BI_RGB) return true;
        kind_ = Kind::Copy24;
        break;
      case 32:
        if (L_.compression == BI_BITFIELDS) start += 12;
        kind_ = Kind::Copy32;
        break;
      default:
        return true;  // another depth: allocated and left as it is
    }
    const std::uint64_t rowsBytes = static_cast<std::uint64_t>(L_.rowLen) * static_cast<std::uint64_t>(L_.height);
    if (pixels_) {
      if (rowsBytes > pixelsSize_) return false;
      rows_ = pixels_;
    } else {
      if (!OVFits(start, rowsBytes, blockSize_)) return false;
      rows_ = block_ + start;
    }
    return true;
  }

  // A DIB whose pixels are not read (run-length, unknown compression or depth, video without
  // its pixel pointer) is still allocated; its size must be one that the data could describe.
  // No run-length code packs more than 255 pixels into 2 bytes, so a header claiming more
  // pixels than that is a lie that would only make us allocate (or reserve disk for) nothing.
  bool Plausible() const {
    const std::uint64_t available = pixels_ ? pixelsSize_ : blockSize_ - L_.headerSize;
    const std::uint64_t pixelCount = static_cast<std::uint64_t>(L_.width) * static_cast<std::uint64_t>(L_.height);
    return pixelCount <= (available + 2) * 128;
  }

  TRGB TableColor(unsigned index) const {
    // An index past the colour table reads as black rather than past the table.
    return index < table_.size() ? table_[index] : TRGB{};
  }

  void Copy() {
    if (kind_ == Kind::Nothing) return;
    if (kind_ == Kind::Yuv) {
      yuv_->convert(target_, pixels_, L_.width, static_cast<int>(L_.height), UpsideDown());
      return;
    }
    const int rows = static_cast<int>(L_.height);
    const bool invert = kind_ == Kind::Bilevel && !table_.empty() && table_[0].r == 255;
    int shifts[3] = {0, 0, 0};
    std::uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
    if (kind_ == Kind::Masked16) {
      if (L_.compression == BI_BITFIELDS) std::copy(masks_, masks_ + 3, masks);
      const int nR = OVMaskBitCount(masks[0]), nG = OVMaskBitCount(masks[1]), nB = OVMaskBitCount(masks[2]);
      shifts[0] = nR + nG + nB - 8;
      shifts[1] = nG + nB - 8;
      shifts[2] = -(8 - nB);
    }
    const auto containerBytes = static_cast<std::size_t>(std::min<std::int64_t>(target_.RowLen(), L_.rowLen));
    for (int i = 0; i < rows; ++i) {
      const std::uint8_t* src = rows_ + static_cast<std::int64_t>(i) * L_.rowLen;
      std::uint8_t* dst = target_.ScanLine(L_.topDown ? i : rows - 1 - i);
      if (!dst) continue;
      switch (kind_) {
        case Kind::Bilevel:
          std::memcpy(dst, src, containerBytes);
          if (invert) {
            for (std::size_t b = 0; b < containerBytes; ++b) dst[b] = static_cast<std::uint8_t>(~dst[b]);
          }
          break;
        case Kind::Indexed4:
          for (int x = 0; x < L_.width; ++x) {
            const unsigned index = (x & 1) ? (src[x >> 1] & 0x0Fu) : (src[x >> 1] >> 4);
            const TRGB c = TableColor(index);
            std::memcpy(dst + 3 * x, &c, 3);
          }
          break;
        case Kind::Indexed8:
          for (int x = 0; x < L_.width; ++x) {
            const TRGB c = TableColor(src[x]);
            std::memcpy(dst + 3 * x, &c, 3);
          }
          break;
        case Kind::Masked16:
          for (int x = 0; x < L_.width; ++x) {
            const std::uint32_t v = OVReadU16(src + 2 * x);
            dst[3 * x + 2] = OVShiftTo8(v & masks[0], shifts[0]);
            dst[3 * x + 1] = OVShiftTo8(v & masks[1], shifts[1]);
            dst[3 * x + 0] = OVShiftTo8(v & masks[2], shifts[2]);
          }
          break;
        case Kind::Copy24:
          std::memcpy(dst, src, containerBytes);
          break;
        case Kind::Copy32:
          for (int x = 0; x < L_.width; ++x) std::memcpy(dst + 3 * x, src + 4 * x, 3);
          break;
        case Kind::Nothing:
        case Kind::Yuv:
          break;
      }
    }
  }

  bool UpsideDown() const {
    const bool fourccY41POrCyuv =
        L_.compression == OVFourCC('Y', '4', '1', 'P') || L_.compression == OVFourCC('c', 'y', 'u', 'v');
    return fourccY41POrCyuv ? L_.topDown : !L_.topDown;
  }

  TOVBitmap& target_;
  const std::uint8_t* block_;
  std::size_t blockSize_;
  const std::uint8_t* pixels_;
  std::size_t pixelsSize_;
  DibLayout L_;
  Kind kind_ = Kind::Nothing;
  std::uint32_t clrUsed_ = 0;
  std::vector<TRGB> table_;
  std::uint32_t masks_[3] = {0, 0, 0};
  const std::uint8_t* rows_ = nullptr;
  const TOVYuvConverter* yuv_ = nullptr;
};

}  // namespace

int TOVBitmap::CopyFromDIB(const void* block, std::size_t blockSize, const void* pixels, std::size_t pixelsSize) {
  DibImporter importer(*this, static_cast<const std::uint8_t*>(block), blockSize,
                       static_cast<const std::uint8_t*>(pixels), pixelsSize);
  const int result = importer.Run();
  Changed();
  return result;
}

int TOVBitmap::CopyFromDIB(void* handle) {
  if (!handle) return 0;
  void* locked = platform::GlobalLock(handle);
  if (!locked) return 0;
  const int result = CopyFromDIB(locked, platform::GlobalSize(handle), nullptr, 0);
  platform::GlobalUnlock(handle);
  return result;
}

int TOVBitmap::CopyFromDIB(const void* bitmapInfo, const void* pixels) {
  // A header in our own memory, without a size: the header's own extent is all there is to
  // go by. Only in-process callers that built the header use this form; data from outside
  // goes through the sized form.
  if (!bitmapInfo) return 0;
  const auto* p = static_cast<const std::uint8_t*>(bitmapInfo);
  const std::uint32_t headerSize = OVReadU32(p);
  if (headerSize < 40 || headerSize > 4096) return 0;
  const auto width = OVReadI32(p + 4);
  const auto height = OVReadI32(p + 8);
  const int bitCount = OVReadU16(p + 14);
  const std::uint32_t compression = OVReadU32(p + 16);
  const std::uint32_t clrUsed = OVReadU32(p + 32);
  if (width <= 0 || height == 0 || height == INT32_MIN) return 0;
  const std::int64_t rows = height < 0 ? -std::int64_t{height} : height;
  const std::int64_t rowLen = OVDibRowLen(width, bitCount);
  std::uint64_t extent = headerSize;
  if (bitCount <= 8)
    extent += std::uint64_t{std::min<std::uint32_t>(clrUsed ? clrUsed : (1u << std::min(bitCount, 8)), 256)} * 4;
  if (compression == BI_BITFIELDS) extent += 12;
  std::size_t pixelsSize = static_cast<std::size_t>(rowLen * rows);
  if (compression > BI_BITFIELDS) {
    const TOVYuvConverter* yuv = OVFindYuvConverter(compression);
    pixelsSize =
        yuv && rows <= INT32_MAX ? static_cast<std::size_t>(yuv->requiredBytes(width, static_cast<int>(rows))) : 0;
  }
  if (!pixels) extent += static_cast<std::uint64_t>(rowLen * rows);
  return CopyFromDIB(bitmapInfo, static_cast<std::size_t>(extent), pixels, pixels ? pixelsSize : 0);
}
