// Images from the virtual scanner into the container, end to end through OVTW_Acquire: every
// depth in buffered, native and file transfers, with and without native pixel formats, and
// the scripted quirks of sources (unknown length, partial strips, small buffers, feeders).
#include "AcquireTestSupport.h"

#include "bitmap/Bitmap.h"
#include "bitmap/internal/AllocationLimit.h"
#include "io/IOParams.h"
#include "io/ProgressRec.h"
#include "settings/GlobalSettings.h"
#include "twain/engine/TwainAcquire.h"
#include "twain/engine/TwainLog.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

using acquiretest::ChartFor;
using acquiretest::ChartRow;

// The container row the engine must produce from a chart row the source sent.
std::vector<std::uint8_t> ExpectedRow(const std::vector<std::uint8_t>& sent, int bitDepth, bool native, int width) {
  // Builds, for each depth, the container row the engine should make from the bytes the source
  // sent; any depth not listed yields an empty row.
  std::vector<std::uint8_t> out;
  const auto n = static_cast<std::size_t>(width);
  switch (bitDepth) {
    case 1:
      // Bilevel rows stay packed: ceil(width / 8) bytes, e.g. 54 bytes for the 425 pixels of 8.5
      // inches at 50 dpi.
      out.assign(sent.begin(), sent.begin() + static_cast<long>((n + 7) / 8));
      break;
    case 8:
      // Native 8-bit grey is kept byte for byte.
      if (native) return sent;
      // Without native formats each grey byte is repeated into the three channels of 24-bit RGB.
      for (std::size_t x = 0; x < n; ++x) out.insert(out.end(), {sent[x], sent[x], sent[x]});
      break;
    case 16:
      if (native) return sent;
      // 16-bit samples arrive low byte first, so the high byte sits at 2x+1: the sample 0x1234,
      // sent as 34 12, becomes 12 12 12.
      for (std::size_t x = 0; x < n; ++x) out.insert(out.end(), {sent[2 * x + 1], sent[2 * x + 1], sent[2 * x + 1]});
      break;
    case 24:
      // RGB is stored blue first whatever the native flag is: sent R G B becomes B G R.
      for (std::size_t x = 0; x < n; ++x) out.insert(out.end(), {sent[3 * x + 2], sent[3 * x + 1], sent[3 * x]});
      break;
    case 48:
      if (native) return sent;
      // Each 16-bit channel is reduced to its high byte and the order is reversed: blue high at
      // 6x+5, green at 6x+3, red at 6x+1.
      for (std::size_t x = 0; x < n; ++x) out.insert(out.end(), {sent[6 * x + 5], sent[6 * x + 3], sent[6 * x + 1]});
      break;
  }
  return out;
}

std::vector<std::uint8_t> ContainerRow(TOVBitmap& bitmap, int y, std::size_t bytes, int bitDepth, int width) {
  // Copies as many bytes of the container row as the expected row holds.
  const std::uint8_t* row = bitmap.ScanLine(y);
  std::vector<std::uint8_t> out(row, row + bytes);
  // Clears the padding bits after the last pixel of a bilevel row: for width 425, 425 % 8 = 1,
  // 0xFF00 >> 1 = 0x7F80, and the low byte 0x80 keeps only the first bit.
  if (bitDepth == 1 && width % 8 != 0) out.back() &= static_cast<std::uint8_t>(0xFF00u >> (width % 8));
  return out;
}

// Number of container rows (from `firstRow` on) that differ from chart rows `chartFirst`...
int MismatchedRows(TOVBitmap& bitmap, const virtualscanner::ChartPage& page, bool native, int firstRow, int chartFirst,
                   int count) {
  int bad = 0;
  for (int i = 0; i < count; ++i) {
    auto expected = ExpectedRow(ChartRow(page, chartFirst + i), page.bitDepth, native, page.width);
    // The same mask is applied to the expected row, so padding bits never count as a mismatch on
    // either side.
    if (page.bitDepth == 1 && page.width % 8 != 0)
      expected.back() &= static_cast<std::uint8_t>(0xFF00u >> (page.width % 8));
    // A row counts once however many of its bytes differ.
    if (ContainerRow(bitmap, firstRow + i, expected.size(), page.bitDepth, page.width) != expected) ++bad;
  }
  return bad;
}

// One depth to request: pixel type and bit depth, the native flag handed to OVTW_Acquire, the
// container format expected, and the sample layout expected in TIOParams, where -1 means the
// engine leaves the field alone.
struct DepthCase {
  int pixelType;
  int bitDepth;
  bool native;
  TOVPixelFormat format;
  int bitsPerSample;
  int samplesPerPixel;
};

// Every depth with both native flags: 1-bit and 24-bit keep their format either way, while 8, 16
// and 48 bits fall back to ov24RGB when native formats are off.
const DepthCase kDepths[] = {
    {TWPT_BW, 1, false, ov1g, 1, 1},      {TWPT_BW, 1, true, ov1g, 1, 1},          {TWPT_GRAY, 8, false, ov24RGB, 8, 1},
    {TWPT_GRAY, 8, true, ov8g, 8, 1},     {TWPT_GRAY, 16, false, ov24RGB, -1, -1}, {TWPT_GRAY, 16, true, ov16g, -1, -1},
    {TWPT_RGB, 24, false, ov24RGB, 8, 3}, {TWPT_RGB, 24, true, ov24RGB, 8, 3},     {TWPT_RGB, 48, false, ov24RGB, 8, 3},
    {TWPT_RGB, 48, true, ov48RGB, 16, 3},
};

std::string Describe(const DepthCase& c) {
  return std::to_string(c.bitDepth) + (c.native ? " bits, native" : " bits, not native");
}

class TransferTest : public acquiretest::VirtualScannerTest {};

TEST_F(TransferTest, BufferedStripsOfEveryDepthLandRowByRowInTheChosenFormat) {
  UseDevices("[Flatbed]\n");
  for (const DepthCase& c : kDepths) {
    SCOPED_TRACE(Describe(c));
    // Fifth argument true selects a buffered transfer; 50 dpi keeps the charts small.
    auto params = ParamsFor("Flatbed", c.pixelType, c.bitDepth, 50, true);
    TOVBitmap bitmap;
    TIOParams io;
    io.BitsPerSample = -1;  // 16-bit images leave these as they were
    io.SamplesPerPixel = -1;
    ASSERT_TRUE(OVTW_Acquire(&bitmap, false, params.get(), c.native, 0, &params->TwainShared, nullptr, &io, {}));
    // The chart the virtual scanner sends: 8.5 by 11.69 inches at 50 dpi, 425 by 585 pixels.
    const auto page = ChartFor(c.pixelType, c.bitDepth, 50, 8.5, 11.69);
    ASSERT_EQ(bitmap.Width(), page.width);
    ASSERT_EQ(bitmap.Height(), page.height);
    EXPECT_EQ(bitmap.PixelFormat(), c.format);
    EXPECT_EQ(MismatchedRows(bitmap, page, c.native, 0, 0, page.height), 0);
    EXPECT_EQ(io.BitsPerSample, c.bitsPerSample);
    EXPECT_EQ(io.SamplesPerPixel, c.samplesPerPixel);
    EXPECT_EQ(io.Width, page.width);
    EXPECT_EQ(io.Height, page.height);
    EXPECT_EQ(io.DpiX(), 50);
  }
  // Checked once after all depths: no acquisition leaves the guard flag set.
  EXPECT_FALSE(OVGlobalSettings().IsInsideTwain());
}

TEST_F(TransferTest, LetterPageOfGreyArrivesAsEqualChannelsOrUnchangedBytes) {
  // An 11-inch page, so at 300 dpi the image is 2550 by 3300.
  UseDevices("[Flatbed]\nheight = 11\n");
  for (bool native : {false, true}) {
    SCOPED_TRACE(native ? "native" : "not native");
    auto params = ParamsFor("Flatbed", TWPT_GRAY, 8, 300, true);
    TOVBitmap bitmap;
    TIOParams io;
    ASSERT_TRUE(OVTW_Acquire(&bitmap, false, params.get(), native, 0, &params->TwainShared, nullptr, &io, {}));
    ASSERT_EQ(bitmap.Width(), 2550);
    ASSERT_EQ(bitmap.Height(), 3300);
    EXPECT_EQ(bitmap.PixelFormat(), native ? ov8g : ov24RGB);
    const auto page = ChartFor(TWPT_GRAY, 8, 300, 8.5, 11);
    // Rows from the colour bars, the grey ramp, the fine lines and the last row.
    for (int y : {0, 150, 450, 1000, 3299}) EXPECT_EQ(MismatchedRows(bitmap, page, native, y, y, 1), 0) << "row " << y;
  }
}

TEST_F(TransferTest, NativeTransfersKeepSizeAndPixels) {
  UseDevices("[Flatbed]\n");
  for (const DepthCase& c : kDepths) {
    if (c.bitDepth == 16 || c.bitDepth == 48) continue;  // what a bitmap of such depth holds is the import's affair
    SCOPED_TRACE(Describe(c));
    // Fifth argument false, so the transfer runs in native mode.
    auto params = ParamsFor("Flatbed", c.pixelType, c.bitDepth, 50, false);
    TOVBitmap bitmap;
    TIOParams io;
    ASSERT_TRUE(OVTW_Acquire(&bitmap, false, params.get(), c.native, 0, &params->TwainShared, nullptr, &io, {}));
    const auto page = ChartFor(c.pixelType, c.bitDepth, 50, 8.5, 11.69);
    ASSERT_EQ(bitmap.Width(), page.width);
    ASSERT_EQ(bitmap.Height(), page.height);
    // The log confirms the mode, since the container alone would not tell native from buffered.
    EXPECT_TRUE(LogHas("OVTW_XferReady : Native transfer mode"));
    // Only 24-bit is compared pixel by pixel; for the other depths the size is checked.
    if (c.bitDepth == 24) {
      EXPECT_EQ(MismatchedRows(bitmap, page, true, 0, 0, page.height), 0);
    }
  }
}

TEST_F(TransferTest, DeeperNativeTransfersAlsoComplete) {
  UseDevices("[Flatbed]\n");
  for (int depth : {16, 48}) {
    SCOPED_TRACE(depth);
    auto params = ParamsFor("Flatbed", depth == 16 ? TWPT_GRAY : TWPT_RGB, depth, 50, false);
    TOVBitmap bitmap;
    TIOParams io;
    // EXPECT rather than ASSERT, so a failure at 16 bits still lets 48 bits run.
    EXPECT_TRUE(OVTW_Acquire(&bitmap, false, params.get(), true, 0, &params->TwainShared, nullptr, &io, {}));
    EXPECT_EQ(bitmap.Width(), 425);
  }
}

TEST_F(TransferTest, FileTransfersLoadTheFileAndRemoveIt) {
  // The device proposes an XBM file, which the engine cannot read: it must ask for BMP.
  UseDevices("[Flatbed]\n[Proposes XBM]\nfile_format = 3\n");
  for (const char* device : {"Flatbed", "Proposes XBM"}) {
    for (int depth : {8, 24}) {
      SCOPED_TRACE(std::string(device) + " " + std::to_string(depth));
      // The sixth argument asks for a file transfer.
      auto params = ParamsFor(device, depth == 8 ? TWPT_GRAY : TWPT_RGB, depth, 50, false, true);
      TOVBitmap bitmap;
      TIOParams io;
      ASSERT_TRUE(OVTW_Acquire(&bitmap, false, params.get(), false, 0, &params->TwainShared, nullptr, &io, {}));
      const auto page = ChartFor(depth == 8 ? TWPT_GRAY : TWPT_RGB, depth, 50, 8.5, 11.69);
      ASSERT_EQ(bitmap.Width(), page.width);
      ASSERT_EQ(bitmap.Height(), page.height);
      EXPECT_TRUE(LogHas("OVTW_XferReady : File transfer mode"));
      // The file the source wrote is removed once the image has been loaded from it.
      EXPECT_TRUE(TempFolderEmpty());
      if (depth == 24) {
        // Compared as not native, the way buffered 24-bit is, since the file is read into 24-bit
        // RGB.
        EXPECT_EQ(MismatchedRows(bitmap, page, false, 0, 0, page.height), 0);
      }
    }
  }
}

TEST_F(TransferTest, FailedFileTransferLeavesNoFileAndNoSuccess) {
  // The device fails its first page.
  UseDevices("[Broken]\nfail_page = 1\n");
  auto params = ParamsFor("Broken", TWPT_RGB, 24, 50, false, true);
  TOVBitmap bitmap;
  TIOParams io;
  EXPECT_FALSE(OVTW_Acquire(&bitmap, false, params.get(), false, 0, &params->TwainShared, nullptr, &io, {}));
  // The failure is reported in the transfer-ready step, and no half-written file is left behind.
  EXPECT_TRUE(LogHas("OVTW_XferReady : TWRC_FAILURE"));
  EXPECT_TRUE(TempFolderEmpty());
}

TEST_F(TransferTest, UnknownLengthIsCollectedAndCopiedOnceTheSizeIsKnown) {
  // The source reports no length in advance and sends strips of 16384 bytes.
  UseDevices("[Unknown]\nlength = unknown\nbuffer = 16384\n");
  for (bool multi : {false, true}) {
    SCOPED_TRACE(multi ? "multi" : "single");
    // The engine's buffer is set to what the device prefers, so strip sizes match.
    OVGlobalSettings().SetTwainTransferBufferSize(16384);
    auto params = ParamsFor("Unknown", TWPT_RGB, 24, 50, true);
    std::vector<int> reported;
    TAbortFlag aborting{false};
    TProgressRec progress;
    progress.fOnProgress = [&](TObject*, int per) { reported.push_back(per); };
    progress.Aborting = &aborting;
    TOVBitmap bitmap;
    TIOParams io;
    std::vector<std::unique_ptr<TOVBitmap>> pages;
    // Keeps a copy of each page handed to the callback; in multi mode the first copy is the one
    // checked.
    auto keep = [&](TOVBitmap* b, TIOParams*&, int, int) { pages.push_back(std::make_unique<TOVBitmap>(*b)); };
    ASSERT_TRUE(OVTW_Acquire(&bitmap, multi, params.get(), false, 0, &params->TwainShared, &progress, &io, keep));
    TOVBitmap& image = multi ? *pages.at(0) : bitmap;
    const auto page = ChartFor(TWPT_RGB, 24, 50, 8.5, 11.69);
    ASSERT_EQ(image.Width(), page.width);
    ASSERT_EQ(image.Height(), page.height);
    EXPECT_EQ(MismatchedRows(image, page, false, 0, 0, page.height), 0);
    EXPECT_TRUE(LogHas("OVTW_XferReadyMulti : DelayImageInfo = True"));
    // Before the length is known there is nothing to scale a percentage by.
    EXPECT_TRUE(std::all_of(reported.begin(), reported.end(), [](int per) { return per >= 0 && per <= 100; }));
    // Once the strips are in, the parameters hold the length that was finally known.
    EXPECT_EQ(io.Height, page.height);
  }
}

TEST_F(TransferTest, StripsCoveringSomeRowsAreCroppedToThemUnlessCroppingIsOff) {
  // A 10-inch page of which only rows 100 to 899 are sent: at 100 dpi the full page is 850 by 1000
  // and 800 rows arrive.
  UseDevices("[Partial]\nheight = 10\nrows = 100-899\n");
  for (bool crop : {true, false}) {
    SCOPED_TRACE(crop ? "crop" : "no crop");
    OVGlobalSettings().SetTwainCropBufferedTransferedImage(crop);
    auto params = ParamsFor("Partial", TWPT_GRAY, 8, 100, true);
    TOVBitmap bitmap;
    TIOParams io;
    ASSERT_TRUE(OVTW_Acquire(&bitmap, false, params.get(), true, 0, &params->TwainShared, nullptr, &io, {}));
    const auto page = ChartFor(TWPT_GRAY, 8, 100, 8.5, 10);
    ASSERT_EQ(bitmap.Width(), 850);
    // Cropping keeps only the 800 received rows; otherwise the full announced length stays.
    ASSERT_EQ(bitmap.Height(), crop ? 800 : 1000);
    // When cropped, container row 0 holds chart row 100; when not, the rows stay at their own
    // places from row 100 on.
    EXPECT_EQ(MismatchedRows(bitmap, page, true, crop ? 0 : 100, 100, 800), 0);
    EXPECT_EQ(LogCountPrefix("FixBitmapSize: "), crop ? 1 : 0);
    // Restarts the log so the next round counts its own lines from zero.
    OVTW_SetLogFile((fFolder / "engine.log").string());
  }
}

TEST_F(TransferTest, RejectedLargeBufferIsRetriedExactlyOnceAtThePreferredSize) {
  // The device prefers 64 KiB and refuses any larger buffer.
  UseDevices("[Small buffers]\nbuffer = 65536\nbuffer_limit = yes\n");
  for (bool multi : {false, true}) {
    SCOPED_TRACE(multi ? "multi" : "single");
    auto params = ParamsFor("Small buffers", TWPT_RGB, 24, 100, true);
    TOVBitmap bitmap;
    TIOParams io;
    int pages = 0;
    auto count = [&](TOVBitmap*, TIOParams*&, int, int) { ++pages; };
    ASSERT_TRUE(OVTW_Acquire(&bitmap, multi, params.get(), false, 0, &params->TwainShared, nullptr, &io, count));
    // The engine first asks for 1 MiB, then retries at 65536; the single and multi routines log
    // with different spacing before the colon.
    const std::string first = multi ? "AllocXFerBuffer : bufsize = 1048576, actual = 1048576"
                                    : "AllocXFerBuffer: bufsize = 1048576, actual = 1048576";
    const std::string retry = multi ? "AllocXFerBuffer : bufsize = 65536, actual = 65536"
                                    : "AllocXFerBuffer: bufsize = 65536, actual = 65536";
    EXPECT_EQ(LogCount(first), 1);
    EXPECT_EQ(LogCount(retry), 1);
    // Exactly two allocations: the retry is not repeated.
    EXPECT_EQ(LogCountPrefix("AllocXFerBuffer"), 2);
    if (multi) {
      EXPECT_EQ(pages, 1);
    } else {
      // 11.69 inches at 100 dpi gives 1169 rows.
      EXPECT_EQ(bitmap.Height(), 1169);
    }
    OVTW_SetLogFile((fFolder / "engine.log").string());  // a fresh log for the next round
  }
}

TEST_F(TransferTest, FeederPagesEachGoToTheCallbackInANewContainer) {
  UseDevices("[Feeder]\nfeeder = yes\npages = 3\n");
  // The same three-page feeder in each transfer mode.
  for (TOVTransferMode mode : {tmBuffered, tmNative, tmFile}) {
    SCOPED_TRACE(static_cast<int>(mode));
    auto params = ParamsFor("Feeder", TWPT_GRAY, 8, 50, mode == tmBuffered, mode == tmFile);
    TIOParams io;
    std::vector<TOVBitmap*> containers;
    std::vector<std::string> captions;
    int widthSeen = 0;
    auto onPage = [&](TOVBitmap* b, TIOParams*& p, int dpiX, int dpiY) {
      containers.push_back(b);
      widthSeen = b->Width();
      EXPECT_EQ(p, &io);
      EXPECT_EQ(dpiX, 50);
      EXPECT_EQ(dpiY, 50);
    };
    // With no bitmap given, the engine creates a container for each page and hands it to the
    // callback.
    ASSERT_TRUE(OVTW_Acquire(nullptr, true, params.get(), true, 0, &params->TwainShared, nullptr, &io, onPage));
    EXPECT_EQ(containers.size(), 3u);
    // 8.5 inches at 50 dpi gives 425 pixels.
    EXPECT_EQ(widthSeen, 425);
    // After the session the parameters hold the last page's values.
    EXPECT_EQ(io.Width, 425);
    EXPECT_EQ(io.Height, 585);
    EXPECT_EQ(io.BitsPerSample, 8);
    EXPECT_EQ(io.SamplesPerPixel, 1);
    if (mode == tmBuffered) {
      // In buffered mode the file name is set to name the page.
      EXPECT_EQ(io.FileName, "Feeder page 3");
    }
  }
  // Checked after all three modes, the file mode included.
  EXPECT_TRUE(TempFolderEmpty());
}

TEST_F(TransferTest, CallbackMayRedirectTheParametersOfLaterPages) {
  UseDevices("[Feeder]\nfeeder = yes\npages = 2\n");
  auto params = ParamsFor("Feeder", TWPT_RGB, 24, 50, true);
  TIOParams first, second;
  // A sentinel width shows which parameter record the engine wrote.
  first.Width = second.Width = -7;
  TIOParams* target = &first;
  // The callback points later pages at the second record.
  auto onPage = [&](TOVBitmap*, TIOParams*& p, int, int) { p = &second; };
  ASSERT_TRUE(OVTW_Acquire(nullptr, true, params.get(), false, 0, &params->TwainShared, nullptr, target, onPage));
  // The first record keeps its sentinel, while the redirected record holds the page width of 425.
  EXPECT_EQ(first.Width, -7);
  EXPECT_EQ(second.Width, 425);
}

TEST_F(TransferTest, AbortDuringSecondOfThreePagesCompletesThatPageOnly) {
  UseDevices("[Feeder]\nfeeder = yes\npages = 3\nbuffer = 16384\n");
  // Small strips give several progress reports per page, so the abort lands in the middle of page
  // two.
  OVGlobalSettings().SetTwainTransferBufferSize(16384);
  auto params = ParamsFor("Feeder", TWPT_RGB, 24, 50, true);
  TIOParams io;
  int pages = 0;
  TAbortFlag aborting{false};
  TProgressRec progress;
  progress.Aborting = &aborting;
  // Abort is requested only once the first page has been handed over.
  progress.fOnProgress = [&](TObject*, int) {
    if (pages == 1) aborting = true;
  };
  std::vector<int> heights;
  auto onPage = [&](TOVBitmap* b, TIOParams*&, int, int) {
    ++pages;
    heights.push_back(b->Height());
  };
  // Still true, because pages did arrive before the abort.
  EXPECT_TRUE(OVTW_Acquire(nullptr, true, params.get(), false, 0, &params->TwainShared, &progress, &io, onPage));
  EXPECT_EQ(pages, 2);
  // Both pages have their full 585 rows: the page in progress is finished, and the third is never
  // started.
  EXPECT_EQ(heights, (std::vector<int>{585, 585}));
  EXPECT_TRUE(LogHas("OVTW_XferReadyMulti, ending : Aborting = true!"));
  EXPECT_TRUE(LogHas("OVTW_CloseSource : Ok"));
}

TEST_F(TransferTest, AbortMidPageInSingleModeStopsAfterTheCurrentStrip) {
  UseDevices("[Flatbed]\nbuffer = 16384\n");
  OVGlobalSettings().SetTwainTransferBufferSize(16384);
  auto params = ParamsFor("Flatbed", TWPT_RGB, 24, 50, true);
  TAbortFlag aborting{false};
  TProgressRec progress;
  progress.Aborting = &aborting;
  int reports = 0;
  progress.fOnProgress = [&](TObject*, int) {
    // The abort comes at the second report, in the middle of the only page.
    if (++reports == 2) aborting = true;
  };
  TOVBitmap bitmap;
  TIOParams io;
  // Single mode counts the aborted page as a failure.
  EXPECT_FALSE(OVTW_Acquire(&bitmap, false, params.get(), false, 0, &params->TwainShared, &progress, &io, {}));
  // No further report follows the one that set the flag, so the transfer stopped after that strip.
  EXPECT_EQ(reports, 2);
  EXPECT_TRUE(LogHas("OVTW_CloseSource : Ok"));
}

// A progress handler that raises after the first strip: the source is in state 7 by then, so
// the transfer is ended from there, and the source and the manager are closed without a
// refused call before the exception reaches the caller. The next acquisition works.
TEST_F(TransferTest, AProgressHandlerThatRaisesMidPageUnwindsEveryStateReached) {
  UseDevices("[Flatbed]\nbuffer = 16384\n");
  OVGlobalSettings().SetTwainTransferBufferSize(16384);
  for (bool multi : {false, true}) {
    SCOPED_TRACE(multi ? "multi" : "single");
    // A fresh log per round, so the prefix counts below cover this round only.
    OVTW_SetLogFile((fFolder / "engine.log").string());
    auto params = ParamsFor("Flatbed", TWPT_RGB, 24, 50, true);
    TAbortFlag aborting{false};
    TProgressRec progress;
    progress.Aborting = &aborting;
    // Every report throws; the first comes after the first strip.
    progress.fOnProgress = [](TObject*, int) { throw std::runtime_error("handler"); };
    TOVBitmap bitmap;
    TIOParams io;
    EXPECT_THROW(OVTW_Acquire(&bitmap, multi, params.get(), false, 0, &params->TwainShared, &progress, &io, {}),
                 std::runtime_error);
    EXPECT_EQ(LogCountPrefix("OVTW_DS : "), 0);
    EXPECT_EQ(LogCountPrefix("OVTW_Mgr : "), 0);
    EXPECT_FALSE(LogHas("OVTW_AbortAllPendingXfers : FAILED!"));
    for (const char* line : {"OVTW_DisableSource : Ok", "OVTW_CloseSource : Ok", "OVTW_CloseSourceManager : Ok"}) {
      EXPECT_TRUE(LogHas(line)) << line;
    }
    // The same shared record serves a new acquisition without a progress handler, so the unwinding
    // left nothing open.
    EXPECT_TRUE(OVTW_Acquire(&bitmap, false, params.get(), false, 0, &params->TwainShared, nullptr, &io, {}));
  }
}

// A device that stops delivering rows in the middle of a page must not hold the user: the
// abort flag ends the transfer in both modes.
TEST_F(TransferTest, StalledSourceEndsOnceTheUserAborts) {
  // Two feeder pages, and the device stops delivering at row 300.
  UseDevices("[Stalls]\nfeeder = yes\npages = 2\nbuffer = 16384\nstall_at_row = 300\n");
  OVGlobalSettings().SetTwainTransferBufferSize(16384);
  for (bool multi : {false, true}) {
    SCOPED_TRACE(multi ? "multi" : "single");
    auto params = ParamsFor("Stalls", TWPT_RGB, 24, 50, true);
    TAbortFlag aborting{false};
    TProgressRec progress;
    progress.Aborting = &aborting;
    int last = -1, repeats = 0;
    progress.fOnProgress = [&](TObject*, int per) {
      // Single mode reports every strip: the user gives up when nothing moves any more.
      // Multi mode reports changes only: the user asks to stop before the stall.
      repeats = per == last ? repeats + 1 : 0;
      last = per;
      // Aborts after five equal reports in a row, or in multi mode once 40 percent is reached.
      if (repeats >= 5 || (multi && per >= 40)) aborting = true;
    };
    TOVBitmap bitmap;
    TIOParams io;
    int pages = 0;
    auto onPage = [&](TOVBitmap*, TIOParams*&, int, int) { ++pages; };
    EXPECT_FALSE(OVTW_Acquire(&bitmap, multi, params.get(), false, 0, &params->TwainShared, &progress, &io, onPage));
    EXPECT_TRUE(aborting);
    // No page of the stalled batch reaches the callback.
    EXPECT_EQ(pages, 0);
    EXPECT_TRUE(LogHas("OVTW_CloseSource : Ok"));
  }
}

TEST_F(TransferTest, FeederTroubleCancelsThePageAndEndsTheRun) {
  // Each feeder condition in turn, with the devices rebuilt so page 2 fails with that condition.
  for (int condition : {TWCC_PAPERJAM, TWCC_PAPERDOUBLEFEED, TWCC_NOMEDIA}) {
    SCOPED_TRACE(condition);
    UseDevices("[Feeder]\nfeeder = yes\npages = 3\nfail_page = 2\nfail_condition = " + std::to_string(condition) +
               "\n");
    auto params = ParamsFor("Feeder", TWPT_GRAY, 8, 50, true);
    TIOParams io;
    int pages = 0;
    auto onPage = [&](TOVBitmap*, TIOParams*&, int, int) { ++pages; };
    // True because the first page came before the trouble.
    EXPECT_TRUE(OVTW_Acquire(nullptr, true, params.get(), false, 0, &params->TwainShared, nullptr, &io, onPage));
    // Only the first page reaches the callback; the failed page and the third are not delivered.
    EXPECT_EQ(pages, 1);
    EXPECT_TRUE(LogHas("OVTW_XferReadyMulti : cancelling"));
    EXPECT_TRUE(LogHas("OVTW_CloseSource : Ok"));
    OVTW_SetLogFile((fFolder / "engine.log").string());
  }
}

TEST_F(TransferTest, VanillaBilevelImagesAreInverted) {
  // This device sends bilevel data with the opposite pixel flavour.
  UseDevices("[Vanilla]\npixel_flavor = vanilla\n");
  auto params = ParamsFor("Vanilla", TWPT_BW, 1, 50, true);
  TOVBitmap bitmap;
  TIOParams io;
  ASSERT_TRUE(OVTW_Acquire(&bitmap, false, params.get(), false, 0, &params->TwainShared, nullptr, &io, {}));
  auto page = ChartFor(TWPT_BW, 1, 50, 8.5, 11.69);
  // Marks the chart as vanilla so that ChartRow yields the bytes this source sent.
  page.vanilla = true;
  // The source sends 0 as white; the container keeps 1 as white, so every bit is flipped.
  const auto sent = ChartRow(page, 10);
  const std::uint8_t* row = bitmap.ScanLine(10);
  // The last byte is skipped: at 425 pixels only its top bit is a pixel, and its padding need not
  // be flipped.
  for (std::size_t i = 0; i < sent.size() - 1; ++i) EXPECT_EQ(row[i], static_cast<std::uint8_t>(~sent[i])) << i;
}

// The engine's buffer (1 MiB) is not the size the source prefers (64 KiB), so the engine asks
// why the strip failed; the failure must still end the transfer, in both routines. A failure
// taken for a strip would be asked for again for ever: the progress record stops the transfer
// at the first report, so that shows as a report instead of a hang.
TEST_F(TransferTest, AFailedStripEndsABufferedTransferWithoutAnImage) {
  UseDevices("[Broken]\nfail_page = 1\n");
  for (bool multi : {false, true}) {
    SCOPED_TRACE(multi ? "multi" : "single");
    auto params = ParamsFor("Broken", TWPT_RGB, 24, 50, true);
    std::vector<int> reported;
    TAbortFlag aborting{false};
    TProgressRec progress;
    progress.fOnProgress = [&](TObject*, int per) {
      reported.push_back(per);
      // Aborts at the first report, so a failure taken for a strip would show up as one report
      // instead of a hang.
      aborting = true;
    };
    progress.Aborting = &aborting;
    TOVBitmap bitmap;
    TIOParams io;
    int pages = 0;
    auto count = [&](TOVBitmap*, TIOParams*&, int, int) { ++pages; };
    EXPECT_FALSE(OVTW_Acquire(&bitmap, multi, params.get(), false, 0, &params->TwainShared, &progress, &io, count));
    EXPECT_EQ(pages, 0);
    // No report at all: the failure ended the transfer before any strip counted.
    EXPECT_TRUE(reported.empty());
    EXPECT_TRUE(LogHas(multi ? "OVTW_XferReadyMulti : TWRC_FAILURE" : "OVTW_XferReady : TWRC_FAILURE"));
    EXPECT_TRUE(LogHas("OVTW_CloseSource : Ok"));
  }
}

// A disk-backed image whose row buffers cannot be had: the first strip finds no row to write
// into, and the transfer ends as a failure with the source closed, instead of writing
// through a null row.
TEST_F(TransferTest, AnImageThatCannotHandOutARowEndsTheTransfer) {
  UseDevices("[Flatbed]\n");
  auto params = ParamsFor("Flatbed", TWPT_RGB, 24, 50, true);
  TOVBitmap bitmap;
  bitmap.SetMinFileSize(0);  // on disk, one row at a time
  TIOParams io;
  OVSetBlockLimitForTesting(64);  // rows are 1275 bytes
  const bool acquired = OVTW_Acquire(&bitmap, false, params.get(), false, 0, &params->TwainShared, nullptr, &io, {});
  // The block limit is restored right after the call, before the checks and before anything else
  // allocates.
  OVSetBlockLimitForTesting(0);
  EXPECT_FALSE(acquired);
  // The engine names the missing row in the log instead of writing through it.
  EXPECT_TRUE(LogHas("OVTW_XferReady : no row in the image for the strip, transfer ended"));
  EXPECT_TRUE(LogHas("OVTW_CloseSource : Ok"));
  // The transfer ends as a failure and leaves TWRC_FAILURE in LastError.
  EXPECT_EQ(params->LastError, TWRC_FAILURE);
}

}  // namespace
