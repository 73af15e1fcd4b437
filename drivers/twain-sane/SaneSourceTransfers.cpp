// Image information and the three transfer mechanisms, all fed by sane_read: memory strips
// handed out as the rows arrive, a native DIB in a memory handle, and a file.
#include "SaneSource.h"

#include "PageFileWriter.h"
#include "SaneConditions.h"
#include "SaneWindows.h"
#include "ScannedPage.h"
#include "SourceMemory.h"
#include "platform/GlobalMemory.h"

#include <algorithm>
#include <cstring>

namespace sanesource {

using namespace virtualscanner;

namespace {

constexpr TW_UINT32 kPreferredStripBytes = 256 * 1024;

TW_INT16 PixelTypeOf(const sanecommon::PageGeometry& g) {
  if (g.channels == 3) return TWPT_RGB;
  return g.depth == 1 ? TWPT_BW : TWPT_GRAY;
}

}  // namespace

std::unique_ptr<twainsource::TransferProgress> SaneSource::IndicatorIfWanted() const {
  if (caps_.CurrentNumber(CAP_INDICATORS, 1) == 0) return nullptr;
  const SaneWindows* windows = SaneWindowsIfGuiRuns();
  if (windows == nullptr) return nullptr;
  return windows->openProgress(std::string(self_.ProductName, strnlen(self_.ProductName, sizeof self_.ProductName)));
}

TW_UINT16 SaneSource::ImageInfo(TW_IMAGEINFO* info) {
  if (info == nullptr) return Fail(TWCC_BADVALUE);
  if ((state_ != 6 && state_ != 7) || page_ == nullptr) return Fail(TWCC_SEQERROR);
  const auto& g = page_->Geometry();
  *info = TW_IMAGEINFO{};
  info->XResolution = ToFix32(pageXDpi_);
  info->YResolution = ToFix32(pageYDpi_);
  info->ImageWidth = g.width;
  // A page of unknown length says so until its last strip has gone out.
  info->ImageLength = g.height;
  info->SamplesPerPixel = static_cast<TW_INT16>(g.channels);
  for (int i = 0; i < g.channels; ++i) info->BitsPerSample[i] = static_cast<TW_INT16>(g.depth);
  info->BitsPerPixel = static_cast<TW_INT16>(g.depth * g.channels);
  info->Planar = 0;
  info->PixelType = PixelTypeOf(g);
  info->Compression = TWCP_NONE;
  return TWRC_SUCCESS;
}

TW_UINT16 SaneSource::SetupMemory(TW_UINT16 msg, TW_SETUPMEMXFER* setup) {
  if (setup == nullptr) return Fail(TWCC_BADVALUE);
  if (msg != MSG_GET) return Fail(TWCC_BADPROTOCOL);
  if (state_ < 4 || state_ > 6) return Fail(TWCC_SEQERROR);
  TW_UINT32 row = 0;
  if (page_ != nullptr) {
    row = static_cast<TW_UINT32>(page_->Geometry().bytesPerRow);
  } else {
    // Before a page starts, SANE's estimate of the coming one.
    SANE_Parameters p{};
    if (device_->Parameters(p) == SANE_STATUS_GOOD && p.pixels_per_line > 0) {
      const int channels = p.format == SANE_FRAME_GRAY ? 1 : 3;
      row = static_cast<TW_UINT32>((static_cast<std::size_t>(p.pixels_per_line) * channels * p.depth + 7) / 8);
    }
  }
  row = std::max<TW_UINT32>(row, 1);
  setup->MinBufSize = row;
  // Through a local: the structure is packed, so its fields may not be bound to references.
  const TW_UINT32 preferred = std::max(kPreferredStripBytes / row, TW_UINT32{1}) * row;
  setup->Preferred = preferred;
  setup->MaxBufSize = TWON_DONTCARE32;
  return TWRC_SUCCESS;
}

TW_UINT16 SaneSource::MemoryTransfer(TW_IMAGEMEMXFER* strip) {
  if (strip == nullptr) return Fail(TWCC_BADVALUE);
  if ((state_ != 6 && state_ != 7) || page_ == nullptr) return Fail(TWCC_SEQERROR);
  if (state_ == 7 && page_->Complete()) return Fail(TWCC_SEQERROR);
  const std::size_t bytesPerRow = page_->Geometry().bytesPerRow;
  const std::size_t length = strip->Memory.Length;
  if (strip->Memory.TheMem == nullptr || length < bytesPerRow) return Fail(TWCC_BADVALUE);
  const bool isHandle = (strip->Memory.Flags & TWMF_HANDLE) != 0;
  // A handle is measured; a pointer is measured when it is a block of ours, otherwise the
  // application's Length is all there is to go on.
  const std::size_t capacity =
      isHandle || platform::IsGlobalHandle(strip->Memory.TheMem) ? MemorySize(strip->Memory.TheMem) : kUnmeasured;
  if (capacity < length) return Fail(TWCC_BADVALUE);
  if (state_ == 6) indicator_ = IndicatorIfWanted();
  if (indicator_) {
    indicator_->Update(page_->RowsDelivered(), page_->Geometry().height);
    if (indicator_->Cancelled()) {
      // The user stopped the page: the application ends it as a cancelled transfer, and ending
      // a page not read to its end cancels it on the device.
      indicator_.reset();
      state_ = 7;
      return TWRC_CANCEL;
    }
  }
  auto* out = static_cast<std::uint8_t*>(isHandle ? LockMemory(strip->Memory.TheMem) : strip->Memory.TheMem);
  if (out == nullptr) return Fail(TWCC_BADVALUE);
  const int firstRow = page_->RowsDelivered();
  const auto chunk = page_->ReadRows(out, static_cast<int>(std::min<std::size_t>(length / bytesPerRow, 1 << 30)));
  if (isHandle) UnlockMemory(strip->Memory.TheMem);
  if (chunk.status != SANE_STATUS_GOOD || chunk.last) indicator_.reset();
  if (chunk.status != SANE_STATUS_GOOD) {
    // The page stays where it was: the application ends or resets the transfer.
    const TwainOutcome outcome = OutcomeOf(chunk.status);
    if (outcome.rc == TWRC_CANCEL) return TWRC_CANCEL;
    return Fail(outcome.condition);
  }
  state_ = 7;
  strip->Compression = TWCP_NONE;
  strip->BytesPerRow = static_cast<TW_UINT32>(bytesPerRow);
  strip->Columns = static_cast<TW_UINT32>(page_->Geometry().width);
  strip->Rows = static_cast<TW_UINT32>(chunk.rows);
  strip->XOffset = 0;
  strip->YOffset = static_cast<TW_UINT32>(firstRow);
  strip->BytesWritten = static_cast<TW_UINT32>(static_cast<std::size_t>(chunk.rows) * bytesPerRow);
  return chunk.last ? TWRC_XFERDONE : TWRC_SUCCESS;
}

TW_UINT16 SaneSource::ReadWholePage(std::vector<std::uint8_t>& rows) {
  SANE_Status status = SANE_STATUS_GOOD;
  if (const auto indicator = IndicatorIfWanted()) {
    const int height = page_->Geometry().height;
    status = page_->ReadAll(rows, [&indicator, height](int rowsDone) {
      indicator->Update(rowsDone, height);
      return !indicator->Cancelled();
    });
  } else {
    status = page_->ReadAll(rows);
  }
  // A page the device ended before its first row holds no image to hand over (a memory
  // transfer says so with a last strip of no rows).
  if (status == SANE_STATUS_GOOD && rows.empty()) return Fail(TWCC_OPERATIONERROR);
  if (status == SANE_STATUS_GOOD) return TWRC_SUCCESS;
  const TwainOutcome outcome = OutcomeOf(status);
  if (outcome.rc == TWRC_CANCEL) return TWRC_CANCEL;
  return Fail(outcome.condition);
}

TW_UINT16 SaneSource::NativeTransfer(TW_HANDLE* handle) {
  if (handle == nullptr) return Fail(TWCC_BADVALUE);
  if (state_ != 6 || page_ == nullptr || page_->RowsDelivered() != 0) return Fail(TWCC_SEQERROR);
  ScannedPage page;
  if (const TW_UINT16 rc = ReadWholePage(page.rows); rc != TWRC_SUCCESS) return rc;
  const auto& g = page_->Geometry();
  page.width = g.width;
  page.height = g.height;
  page.channels = g.channels;
  page.depth = g.depth;
  page.bytesPerRow = g.bytesPerRow;
  page.xDpi = pageXDpi_;
  page.yDpi = pageYDpi_;
  const auto size = DibSize(page);
  if (!size) return Fail(TWCC_LOWMEMORY);
  TW_HANDLE dib = AllocateMemory(*size);
  if (dib == nullptr) return Fail(TWCC_LOWMEMORY);
  auto* bytes = static_cast<std::uint8_t*>(LockMemory(dib));
  if (bytes == nullptr) {
    FreeMemory(dib);
    return Fail(TWCC_LOWMEMORY);
  }
  WriteDib(page, bytes);
  UnlockMemory(dib);
  *handle = dib;
  state_ = 7;
  return TWRC_XFERDONE;
}

TW_UINT16 SaneSource::FileTransfer() {
  if (state_ != 6 || page_ == nullptr || page_->RowsDelivered() != 0) return Fail(TWCC_SEQERROR);
  ScannedPage page;
  if (const TW_UINT16 rc = ReadWholePage(page.rows); rc != TWRC_SUCCESS) return rc;
  const auto& g = page_->Geometry();
  page.width = g.width;
  page.height = g.height;
  page.channels = g.channels;
  page.depth = g.depth;
  page.bytesPerRow = g.bytesPerRow;
  page.xDpi = pageXDpi_;
  page.yDpi = pageYDpi_;
  // The page has been read either way: a file that cannot be written ends the transfer.
  state_ = 7;
  if (!WriteImageFile(fileName_, fileFormat_, page).empty()) return Fail(TWCC_FILEWRITEERROR);
  return TWRC_XFERDONE;
}

}  // namespace sanesource
