// Image information and the three transfer mechanisms: memory strips, a native DIB in a
// memory handle, and a file.
#include "VirtualSource.h"

#include "DeviceCapabilities.h"
#include "DibImage.h"
#include "ImageFileWriter.h"
#include "SourceMemory.h"
#include "platform/GlobalMemory.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace virtualscanner {

// This describes CurrentPage and works only in states 6 and 7. A device scripted with
// unknownLength reports a length of -1 until the last strip completes the page.
TW_UINT16 VirtualSource::ImageInfo(TW_IMAGEINFO* info) {
  if (info == nullptr) return Fail(TWCC_BADVALUE);
  if (state_ != 6 && state_ != 7) return Fail(TWCC_SEQERROR);
  const ChartPage page = CurrentPage();
  *info = TW_IMAGEINFO{};
  info->XResolution = ToFix32(page.xDpi);
  info->YResolution = ToFix32(page.yDpi);
  info->ImageWidth = page.width;
  info->ImageLength = device_.unknownLength && !pageComplete_ ? -1 : page.height;
  const bool colour = page.pixelType == TWPT_RGB;
  info->SamplesPerPixel = colour ? 3 : 1;
  for (int i = 0; i < info->SamplesPerPixel; ++i)
    info->BitsPerSample[i] = static_cast<TW_INT16>(page.bitDepth / info->SamplesPerPixel);
  info->BitsPerPixel = static_cast<TW_INT16>(page.bitDepth);
  info->Planar = 0;
  info->PixelType = static_cast<TW_INT16>(page.pixelType);
  info->Compression = TWCP_NONE;
  return TWRC_SUCCESS;
}

// ---- Transfers ------------------------------------------------------------------------------------

TW_UINT16 VirtualSource::SetupMemory(TW_UINT16 msg, TW_SETUPMEMXFER* setup) {
  if (setup == nullptr) return Fail(TWCC_BADVALUE);
  if (msg != MSG_GET) return Fail(TWCC_BADPROTOCOL);
  // Setup is allowed from state 4 to state 6. The minimum is one row, and the preferred size is at
  // least one row. The maximum is the preferred size when the device limits buffers, and
  // don't-care otherwise.
  if (state_ < 4 || state_ > 6) return Fail(TWCC_SEQERROR);
  const auto row = static_cast<TW_UINT32>(ChartBytesPerRow(CurrentPage()));
  setup->MinBufSize = row;
  // Through a local: the structure is packed, so its fields may not be bound to references.
  const TW_UINT32 preferred = std::max(device_.preferredBufferBytes, row);
  setup->Preferred = preferred;
  setup->MaxBufSize = device_.limitBufferToPreferred ? preferred : TWON_DONTCARE32;
  return TWRC_SUCCESS;
}

TW_UINT16 VirtualSource::MemoryTransfer(TW_IMAGEMEMXFER* strip) {
  if (strip == nullptr) return Fail(TWCC_BADVALUE);
  if (state_ != 6 && state_ != 7) return Fail(TWCC_SEQERROR);
  // In state 7 a strip is refused once the page is complete, or if no first strip has been taken.
  if (state_ == 7 && (pageComplete_ || nextRow_ < 0)) return Fail(TWCC_SEQERROR);
  const ChartPage page = CurrentPage();
  const std::size_t bytesPerRow = ChartBytesPerRow(page);
  const std::size_t length = strip->Memory.Length;
  const std::size_t preferred = std::max<std::size_t>(device_.preferredBufferBytes, bytesPerRow);
  // The buffer must hold at least one whole row. When the device limits buffers, it may be no
  // larger than the preferred size.
  if (strip->Memory.TheMem == nullptr || length < bytesPerRow) return Fail(TWCC_BADVALUE);
  if (device_.limitBufferToPreferred && length > preferred) return Fail(TWCC_BADVALUE);

  const bool isHandle = (strip->Memory.Flags & TWMF_HANDLE) != 0;
  // A handle is measured; a pointer is measured when it is a block of ours, otherwise the
  // application's Length is all there is to go on.
  const std::size_t capacity =
      isHandle || platform::IsGlobalHandle(strip->Memory.TheMem) ? MemorySize(strip->Memory.TheMem) : kUnmeasured;
  // A measured block smaller than the Length the application claims is refused.
  if (capacity < length) return Fail(TWCC_BADVALUE);

  if (state_ == 6) {
    // A scripted failure falls on the page's first strip and leaves the session in state 6.
    if (device_.failPage == pageNumber_) return Fail(device_.failCondition);
    state_ = 7;
    // With a row range, only those rows are sent. Range 10 to 19 on a 100-row page starts at row
    // 10 and ends after row 19.
    nextRow_ = device_.rowRange ? std::min(device_.rowRange->first, page.height) : 0;
    // The progress window opens only when CAP_INDICATORS is on (on by default) and a window is
    // available.
    if (caps_.CurrentNumber(CAP_INDICATORS, 1) != 0 && twainsource::TransferIndicator::Available())
      indicator_ = std::make_unique<twainsource::TransferIndicator>(device_.name);
  }
  if (indicator_) {
    indicator_->Update(nextRow_, page.height);
    if (indicator_->Cancelled()) {
      // The user stopped the page: the application ends it as a cancelled transfer.
      indicator_.reset();
      pageComplete_ = true;
      return TWRC_CANCEL;
    }
  }
  const int lastRow = device_.rowRange ? std::min(device_.rowRange->second, page.height - 1) : page.height - 1;
  // Only whole rows that fit are written, up to the last row. With 2550-byte rows, a 65536-byte
  // buffer takes 25 rows, or 10 when only 10 remain, and never fewer than zero.
  int rows = std::max(0, std::min(static_cast<int>(length / bytesPerRow), lastRow - nextRow_ + 1));
  // A stalled device keeps answering, but never with another row.
  if (device_.stallAtRow && nextRow_ >= *device_.stallAtRow) rows = 0;

  if (device_.stripDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(device_.stripDelayMs));
  // A handle is locked for writing, while a pointer is written directly. Any other flag
  // combination is treated as a pointer.
  auto* out = static_cast<std::uint8_t*>(isHandle ? LockMemory(strip->Memory.TheMem) : strip->Memory.TheMem);
  if (out == nullptr) return Fail(TWCC_BADVALUE);
  for (int i = 0; i < rows; ++i)
    RenderChartRow(page, nextRow_ + i, std::span<std::uint8_t>(out + i * bytesPerRow, bytesPerRow));
  if (isHandle) UnlockMemory(strip->Memory.TheMem);

  strip->Compression = TWCP_NONE;
  strip->BytesPerRow = static_cast<TW_UINT32>(bytesPerRow);
  strip->Columns = static_cast<TW_UINT32>(page.width);
  strip->Rows = static_cast<TW_UINT32>(rows);
  strip->XOffset = 0;
  // YOffset is the first row of this strip.
  strip->YOffset = static_cast<TW_UINT32>(std::max(nextRow_, 0));
  strip->BytesWritten = static_cast<TW_UINT32>(rows * bytesPerRow);
  nextRow_ += rows;
  // Passing the last row completes the page and closes the window. Later strips are then refused,
  // and ImageInfo gives the real length.
  if (nextRow_ > lastRow) {
    pageComplete_ = true;
    indicator_.reset();
    return TWRC_XFERDONE;
  }
  return TWRC_SUCCESS;
}

// Rows are only paced here, not rendered. Bands are preferredBufferBytes divided by the row size,
// at least one row each. With 65536 bytes and 2550-byte rows, a 100-row page updates at 0, 25, 50
// and 75, then at 100.
bool VirtualSource::PageArrivesUnderIndicator(const ChartPage& page) {
  if (caps_.CurrentNumber(CAP_INDICATORS, 1) == 0 || !twainsource::TransferIndicator::Available()) return true;
  twainsource::TransferIndicator indicator(device_.name);
  const std::size_t bytesPerRow = std::max<std::size_t>(ChartBytesPerRow(page), 1);
  const int band = static_cast<int>(std::max<std::size_t>(device_.preferredBufferBytes / bytesPerRow, 1));
  for (int row = 0; row < page.height; row += band) {
    indicator.Update(row, page.height);
    if (indicator.Cancelled()) return false;
    if (device_.stripDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(device_.stripDelayMs));
  }
  indicator.Update(page.height, page.height);
  return !indicator.Cancelled();
}

TW_UINT16 VirtualSource::NativeTransfer(TW_HANDLE* handle) {
  if (handle == nullptr) return Fail(TWCC_BADVALUE);
  // A native transfer delivers the whole page in one call, and only from state 6. A scripted
  // failure comes before any work.
  if (state_ != 6) return Fail(TWCC_SEQERROR);
  if (device_.failPage == pageNumber_) return Fail(device_.failCondition);
  const ChartPage page = CurrentPage();
  if (!PageArrivesUnderIndicator(page)) {
    // A cancelled transfer leaves the session where a finished one does: the application
    // ends the page.
    state_ = 7;
    pageComplete_ = true;
    return TWRC_CANCEL;
  }
  const auto size = DibSize(page);
  // DibSize gives nothing for a page too large for a DIB. The session then reports low memory and
  // stays in state 6.
  if (!size) return Fail(TWCC_LOWMEMORY);
  TW_HANDLE dib = AllocateMemory(*size);
  if (dib == nullptr) return Fail(TWCC_LOWMEMORY);
  auto* bytes = static_cast<std::uint8_t*>(LockMemory(dib));
  if (bytes == nullptr) {
    // A handle that cannot be locked is freed before failing, so nothing is left allocated.
    FreeMemory(dib);
    return Fail(TWCC_LOWMEMORY);
  }
  WriteDib(page, bytes);
  UnlockMemory(dib);
  *handle = dib;
  state_ = 7;
  pageComplete_ = true;
  return TWRC_XFERDONE;
}

TW_UINT16 VirtualSource::FileTransfer() {
  if (state_ != 6) return Fail(TWCC_SEQERROR);
  if (device_.failPage == pageNumber_) return Fail(device_.failCondition);
  const ChartPage page = CurrentPage();
  if (!PageArrivesUnderIndicator(page)) {
    state_ = 7;
    pageComplete_ = true;
    return TWRC_CANCEL;
  }
  // The file goes to fileName_ in fileFormat_, which comes from ICAP_IMAGEFILEFORMAT or the
  // device's proposed format. A write error leaves the session in state 6.
  if (!WriteImageFile(fileName_, fileFormat_, page).empty()) return Fail(TWCC_FILEWRITEERROR);
  state_ = 7;
  pageComplete_ = true;
  return TWRC_XFERDONE;
}

}  // namespace virtualscanner
