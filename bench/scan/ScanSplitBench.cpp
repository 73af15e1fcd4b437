// Where the time of a scan goes: a 300 dpi colour letter page (2550 x 3300) from the virtual
// flatbed through the acquisition front-end, then written as PNG the way the scan command
// writes it. Reported: acquisition and encoding times and their split, and as the baseline of
// the same run, writing the page's raw bytes to a file of the same folder (what any output
// costs at least). Then the way the command writes PNG: encoded while the strips arrive, the
// whole scan and the part that is left after the last strip. Best of several runs each.
#include "BenchTiming.h"
#include "acquire/AcquireParams.h"
#include "acquire/IOAcquisition.h"
#include "bitmap/Bitmap.h"
#include "io/OlvarnIO.h"
#include "library/Library.h"
#include "io/FileFormatIds.h"
#include "io/FileFormatRegistry.h"
#include "io/IOParams.h"
#include "scan/PageOutput.h"
#include "scan/StreamedPage.h"
#include "settings/GlobalSettings.h"
#include "twain/params/TwainParams.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include "support/BuildTree.h"

namespace {

constexpr int kRuns = 3;

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The letter flatbed chosen for `io`, set to 300 dpi colour by memory strips; false when the
// source is not there.
bool PrepareLetterScan(TOlvarnIO& io) {
  OVInstallAcquisition(io);
  TOVTwainParams& twain = *io.TwainParams();
  twain.SetVisibleDialog(false);
  const bool found = twain.SelectSourceByName("Letter Flatbed");
  io.AcquireParams()->NoteTwainSelected();
  twain.PixelType().SetCurrentValue(2);
  twain.BitDepth().SetCurrentValue(24);
  twain.XResolution().SetCurrentValue(300);
  twain.YResolution().SetCurrentValue(300);
  twain.SetBufferedTransfer(true);
  return found;
}

}  // namespace

int main() {
  char pattern[] = "/tmp/scan-split-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::filesystem::path folder = pattern;
  std::filesystem::create_symlink(std::filesystem::path(test_support::VirtualScannerDir()) / "VirtualScanner.ds",
                                  folder / "VirtualScanner.ds");
  std::ofstream(folder / "devices.conf") << "[Letter Flatbed]\nwidth = 8.5\nheight = 11\n";
  setenv("SCANBENCH_TWAIN_SOURCES", folder.c_str(), 1);
  setenv("SCANBENCH_VIRTUAL_DEVICES", (folder / "devices.conf").c_str(), 1);

  TOVLibrary library;
  double bestAcquire = 1e30, bestEncode = 1e30, bestRaw = 1e30;
  int width = 0, height = 0;
  bool ok = true;
  for (int run = 0; run < kRuns && ok; ++run) {
    TOlvarnIO io;
    ok = PrepareLetterScan(io);
    double encode = 0, raw = 0;
    const auto start = std::chrono::steady_clock::now();
    ok = ok && io.AcquireParams()->Acquire(
                   [&](TOVBitmap* page, TIOParams*&, int dpiX, int dpiY) {
                     width = page->Width();
                     height = page->Height();
                     const auto encodeStart = std::chrono::steady_clock::now();
                     TOlvarnIO writer;
                     writer.SetAttachedOVBitmap(page);
                     writer.Params().SetDpiX(dpiX);
                     writer.Params().SetDpiY(dpiY);
                     writer.SaveToFile((folder / "page.png").string(), ovft::PNG);
                     encode = Seconds(encodeStart);
                     const auto rawStart = std::chrono::steady_clock::now();
                     {
                       std::ofstream out(folder / "page.raw", std::ios::binary);
                       for (int y = 0; y < page->Height(); ++y)
                         out.write(reinterpret_cast<const char*>(page->ScanLine(y)), page->Width() * 3);
                     }
                     raw = Seconds(rawStart);
                   },
                   {}, true);
    const double total = Seconds(start);
    bestAcquire = std::min(bestAcquire, total - encode - raw);
    bestEncode = std::min(bestEncode, encode);
    bestRaw = std::min(bestRaw, raw);
  }
  // The command's way: rows to the encoder as the strips arrive.
  double bestStreamed = 1e30, bestTail = 1e30;
  bool streamedOk = ok;
  for (int run = 0; run < kRuns && streamedOk; ++run) {
    TOlvarnIO io;
    streamedOk = PrepareLetterScan(io);
    TOVTwainParams& twain = *io.TwainParams();
    const std::string file = (folder / "streamed.png").string();
    TOVWriterOptions options;
    options.threads = OVGlobalSettings().ImageProcMaxThreads();
    std::unique_ptr<TPageOutput> output;
    TStreamedPage streamed(
        [&]() -> TOVPageWriter& {
          output = std::make_unique<TPageOutput>(file, *OVFileFormats().FindWriterByName("png"), options);
          return output->Writer();
        },
        true);
    twain.OnStripReceived = [&](const TOVReceivedStrip& strip) { streamed.OnStrip(strip); };
    double tail = 0;
    const auto start = std::chrono::steady_clock::now();
    streamedOk = streamedOk && io.AcquireParams()->Acquire(
                                   [&](TOVBitmap* page, TIOParams*&, int dpiX, int dpiY) {
                                     const auto tailStart = std::chrono::steady_clock::now();
                                     streamedOk = streamed.Complete(*page, dpiX, dpiY);
                                     if (streamedOk) output->Commit();
                                     tail = Seconds(tailStart);
                                   },
                                   {}, true);
    twain.OnStripReceived = nullptr;
    bestStreamed = std::min(bestStreamed, Seconds(start));
    bestTail = std::min(bestTail, tail);
  }
  std::filesystem::remove_all(folder);
  if (!ok || width == 0) {
    std::printf("scan split: the acquisition failed\n");
    return 1;
  }
  std::printf(
      "scan split, %dx%d colour at 300 dpi: acquisition %.1f ms, PNG encoding %.1f ms "
      "(%.0f%% of the scan); raw write of the same bytes %.1f ms (encoding %.1fx the raw write)\n",
      width, height, bestAcquire * 1e3, bestEncode * 1e3, 100 * bestEncode / (bestAcquire + bestEncode), bestRaw * 1e3,
      bestEncode / bestRaw);
  if (!streamedOk) {
    std::printf("scan split: the page was not streamed\n");
    return 1;
  }
  std::printf(
      "encoded while the strips arrive: the scan to PNG %.1f ms (%.2fx acquisition + encoding above), "
      "%.1f ms of it after the last strip\n",
      bestStreamed * 1e3, bestStreamed / (bestAcquire + bestEncode), bestTail * 1e3);
  return 0;
}
