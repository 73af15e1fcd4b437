/*
 * Turns a scanner's pages into one banded transfer through BandSender. TransferScannerPages starts
 * the first page, sends the data header with the page size when it can be known, then takes one of
 * three paths per page: JPEG pages are read whole and compressed, memory-bitmap pages of known
 * height are streamed row by row, and everything else is read whole and sent as a DIB. Each path
 * reports a PageEnd that becomes S_FALSE, after cancelling the page, or a device error. A guard
 * ends the device's acquisition on every return. Feeder transfers repeat until the requested count
 * or an empty feeder, with NewPage between pages and Terminate at the end.
 */
#include "scanner/ScannerTransfer.h"

#include "pages/JpegEncoder.h"
#include "transfer/BandSender.h"
#include "wia/interface/WiaGuids.h"

#include <algorithm>
#include <vector>

namespace wiaservice {
namespace {

using namespace wia;

// Sent means the page went out and was flushed; Stopped means the callback answered other than
// S_OK; DeviceFailed covers failed reads, prologues or encoding.
enum class PageEnd { Sent, Stopped, DeviceFailed };

constexpr int kJpegQuality = 90;

// Integer percent, capped at 100: 3 of 7 rows gives 300 / 7 = 42; a total of zero or less gives 0
// rather than dividing by zero.
LONG PercentOf(long long done, long long total) {
  return total > 0 ? static_cast<LONG>(std::min<long long>(100, done * 100 / total)) : 0;
}

// A page whose height is known and goes out top-down: each row as it arrives.
PageEnd StreamPage(PageStream& page, BandSender& sender, std::size_t bandBytes) {
  const PageFormat& format = page.Format();
  const auto prologue = DibPrologue(format, RowOrder::TopDown, false);
  // A missing prologue ends the page as a device failure, before any page bytes are queued.
  if (!prologue) return PageEnd::DeviceFailed;
  if (!sender.Append(prologue->data(), prologue->size(), 0)) return PageEnd::Stopped;
  const std::size_t plainStride = format.PlainBytesPerRow(), dibStride = format.DibBytesPerRow();
  // Sizes each read to fill about one band: 65536 band bytes at a 3000-byte DIB row gives 21 rows;
  // a row wider than the band still reads 1.
  const int rowsPerRead = static_cast<int>(std::max<std::size_t>(1, bandBytes / dibStride));
  std::vector<std::uint8_t> plain(plainStride * rowsPerRead), dib(dibStride);
  int rowsDone = 0;
  for (;;) {
    const auto chunk = page.ReadRows(plain.data(), rowsPerRead);
    if (!chunk.ok) return PageEnd::DeviceFailed;
    // Rows past the declared height are dropped, so the bytes sent never exceed what the header
    // announced.
    for (int r = 0; r < chunk.rows && rowsDone < format.height; ++r, ++rowsDone) {
      PlainRowToDib(format, plain.data() + r * plainStride, dib.data());
      if (!sender.Append(dib.data(), dib.size(), PercentOf(rowsDone + 1, format.height))) return PageEnd::Stopped;
    }
    // An empty read ends the loop even without `last`, so a device that keeps returning no rows
    // cannot hold it forever.
    if (chunk.last || chunk.rows == 0) break;
  }
  if (rowsDone < format.height) return PageEnd::DeviceFailed;  // the device ended the page early
  // Append sends only full bands, so the final partial band goes out here.
  return sender.Flush(100) ? PageEnd::Sent : PageEnd::Stopped;
}

// The rest of a page, whole; false when the device failed.
bool ReadWholePage(PageStream& page, std::vector<std::uint8_t>& rows, PageFormat& format) {
  // Only `chunk.rows` rows of each read are kept; the rest of the buffer may hold rows from the
  // read before.
  const std::size_t plainStride = page.Format().PlainBytesPerRow();
  std::vector<std::uint8_t> plain(plainStride * 64);
  for (;;) {
    const auto chunk = page.ReadRows(plain.data(), 64);
    if (!chunk.ok) return false;
    rows.insert(rows.end(), plain.begin(), plain.begin() + chunk.rows * plainStride);
    if (chunk.last || chunk.rows == 0) break;
  }
  // The format is taken after reading, and its height is set from the bytes received: 192000 bytes
  // at a 2400-byte stride gives 80 rows. The max guards a zero stride.
  format = page.Format();
  format.height = static_cast<int>(rows.size() / std::max<std::size_t>(1, plainStride));
  return true;
}

// A page read whole first: its length was unknown, or it goes out bottom-up.
PageEnd BufferedPage(PageStream& page, const ScanRequest& request, BandSender& sender) {
  std::vector<std::uint8_t> rows;
  PageFormat format;
  if (!ReadWholePage(page, rows, format)) return PageEnd::DeviceFailed;
  const std::size_t plainStride = format.PlainBytesPerRow();
  const bool bmp = request.format == WiaImgFmt_BMP;
  const auto prologue = DibPrologue(format, bmp ? RowOrder::BottomUp : RowOrder::TopDown, bmp);
  if (!prologue) return PageEnd::DeviceFailed;
  if (!sender.Append(prologue->data(), prologue->size(), 0)) return PageEnd::Stopped;
  std::vector<std::uint8_t> dib(format.DibBytesPerRow());
  for (int k = 0; k < format.height; ++k) {
    // BMP rows go out bottom-up: with 80 rows, k = 0 sends row 79.
    const int y = bmp ? format.height - 1 - k : k;
    PlainRowToDib(format, rows.data() + y * plainStride, dib.data());
    if (!sender.Append(dib.data(), dib.size(), PercentOf(k + 1, format.height))) return PageEnd::Stopped;
  }
  return sender.Flush(100) ? PageEnd::Sent : PageEnd::Stopped;
}

// One plain row at 8 bits per sample, as JPEG holds them: bilevel pixels become black or white,
// 16-bit samples keep their high byte.
void EightBitRow(const PageFormat& format, const std::uint8_t* plain, std::uint8_t* out) {
  // Samples per row are pixels times channels, one output byte each.
  const std::size_t samples = static_cast<std::size_t>(format.width) * format.channels;
  for (std::size_t i = 0; i < samples; ++i) {
    // Bilevel samples are packed most significant bit first: sample 10 is byte 1, mask 0x20.
    if (format.depth == 1) out[i] = (plain[i / 8] & (0x80 >> (i % 8))) ? 255 : 0;
    else if (format.depth == 16) out[i] = plain[2 * i + 1];
    else out[i] = plain[i];
  }
}

// A page compressed whole, then sent in bands.
PageEnd JpegPage(PageStream& page, BandSender& sender) {
  std::vector<std::uint8_t> rows;
  PageFormat format;
  if (!ReadWholePage(page, rows, format)) return PageEnd::DeviceFailed;
  // The encoder is told 8-bit depth because EightBitRow supplies its rows; `format` keeps the real
  // depth and stride for reading them.
  PageFormat eightBit = format;
  eightBit.depth = 8;
  const std::size_t plainStride = format.PlainBytesPerRow();
  const auto jpeg = EncodeJpeg(eightBit, kJpegQuality, [&](int y, std::uint8_t* out) {
    EightBitRow(format, rows.data() + static_cast<std::size_t>(y) * plainStride, out);
  });
  // An empty encoding counts as a device failure, not a stop.
  if (jpeg.empty()) return PageEnd::DeviceFailed;
  // The whole file is appended at once; Append splits it into bands, each reported at 100 percent.
  return sender.Append(jpeg.data(), jpeg.size(), 100) && sender.Flush(100) ? PageEnd::Sent : PageEnd::Stopped;
}

// Buffer size for the data header, 0 when unknown: a page of unknown height or a JPEG page;
// otherwise the prologue plus one DIB row per line.
LONG KnownPageBytes(const PageStream& page, const ScanRequest& request) {
  const PageFormat& format = page.Format();
  if (format.height <= 0) return 0;
  if (request.format == WiaImgFmt_JPEG) return 0;  // its size is known only once compressed
  const bool bmp = request.format == WiaImgFmt_BMP;
  const auto prologue = DibPrologue(format, RowOrder::TopDown, bmp);
  return prologue ? static_cast<LONG>(prologue->size() + format.DibBytesPerRow() * format.height) : 0;
}

}  // namespace

// DeviceError and any value outside the listed ones become WIA_ERROR_DEVICE_COMMUNICATION.
HRESULT ResultOf(PageProblem problem) {
  switch (problem) {
    case PageProblem::None:
      return S_OK;
    case PageProblem::NoPaper:
      return WIA_ERROR_PAPER_EMPTY;
    case PageProblem::PaperJam:
      return WIA_ERROR_PAPER_JAM;
    case PageProblem::Busy:
      return WIA_ERROR_BUSY;
    case PageProblem::DeviceError:
      break;
  }
  return WIA_ERROR_DEVICE_COMMUNICATION;
}

HRESULT TransferScannerPages(ScannerDevice& device, const ScanRequest& request, IWiaDataCallback* callback) {
  // Ends the device's batch however the transfer ends.
  struct BatchEnd {
    ScannerDevice& device;
    // The destructor runs on every return path, so EndAcquisition follows each call exactly once.
    ~BatchEnd() { device.EndAcquisition(); }
  } batchEnd{device};

  PageProblem problem = PageProblem::None;
  std::unique_ptr<PageStream> page = device.StartPage(problem);
  if (page == nullptr) return ResultOf(problem);
  const bool fromFeeder = request.multiPage && device.FeederSelected();
  // Only a multi-page request with the feeder selected loops; the header then announces
  // request.pages, 0 when every page is wanted.
  const LONG pageCount = fromFeeder ? request.pages : 1;
  BandSender sender(callback, request.bandBytes);
  // The comma form cancels the started page, then returns S_FALSE.
  if (!sender.Header(request.format, KnownPageBytes(*page, request), pageCount)) return page->Cancel(), S_FALSE;

  for (int done = 0;;) {
    // A status message before each page gives the caller a chance to stop before any of the page's
    // data.
    if (!sender.Status(0)) return page->Cancel(), S_FALSE;
    const bool streamed = request.format == WiaImgFmt_MEMORYBMP && page->Format().height > 0;
    const PageEnd end = request.format == WiaImgFmt_JPEG ? JpegPage(*page, sender)
                        : streamed                       ? StreamPage(*page, sender, request.bandBytes)
                                                         : BufferedPage(*page, request, sender);
    if (end == PageEnd::Stopped) return page->Cancel(), S_FALSE;
    if (end == PageEnd::DeviceFailed) return WIA_ERROR_DEVICE_COMMUNICATION;
    ++done;
    // With request.pages 0 the loop runs until StartPage gives no page.
    if (!fromFeeder || (request.pages > 0 && done >= request.pages)) break;
    page = device.StartPage(problem);
    if (page == nullptr) {
      // An empty feeder after at least one page is the normal end of "every page".
      if (problem == PageProblem::NoPaper) break;
      return ResultOf(problem);
    }
    // NewPage is sent only once the next page has started, so the last page is never followed by
    // one; `done - 1` is the zero-based index of the page just finished.
    if (!sender.NewPage(done - 1)) return page->Cancel(), S_FALSE;
  }
  // The caller's answer to the termination message decides between S_OK and S_FALSE.
  return sender.Terminate() ? S_OK : S_FALSE;
}

}  // namespace wiaservice
