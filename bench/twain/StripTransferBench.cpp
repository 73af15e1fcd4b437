// Buffered transfer of a letter page at 300 dpi (2550 x 3300).
//
// 1. The copy into the container: the page's strips are rendered in advance, exactly as the
//    virtual scanner sends them (1 MiB transfer buffers, rows packed, red first), so the
//    source's own drawing is not measured; every strip then goes through CopyBuffer, and the
//    time is set against memcpy of the same bytes. Targets: 24-bit (with the red/blue swap)
//    at least 40% of memcpy bandwidth, 8-bit native at least 70%.
// 2. Peak memory of a whole acquisition from the virtual scanner: the process's peak resident
//    size grows by at most the page plus one transfer buffer plus 32 MiB.
#include "BenchTiming.h"
#include "TestChart.h"
#include "bitmap/Bitmap.h"
#include "formats/RegisterFormats.h"
#include "io/IOParams.h"
#include "platform/FileSystem.h"
#include "platform/GlobalMemory.h"
#include "platform/Module.h"
#include "settings/GlobalSettings.h"
#include "twain-virtual/VirtualScannerHooks.h"
#include "twain/engine/TwainAcquire.h"
#include "twain/params/TwainParams.h"
#include "twain/engine/TwainStripCopy.h"
#include "twaindsm/DsmHooks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "support/BuildTree.h"

namespace {

constexpr int kWidth = 2550, kHeight = 3300;
constexpr std::size_t kBufferBytes = 1048576;

struct PreparedStrip {
  TW_IMAGEMEMXFER header{};
  platform::HGLOBAL block = nullptr;  // one transfer buffer per strip, filled in advance
};

std::vector<PreparedStrip> PrepareStrips(int pixelType, int bitDepth) {
  virtualscanner::ChartPage page;
  page.xDpi = page.yDpi = 300;
  page.width = kWidth;
  page.height = kHeight;
  page.pixelType = static_cast<std::uint16_t>(pixelType);
  page.bitDepth = static_cast<std::uint16_t>(bitDepth);
  const std::size_t bytesPerRow = virtualscanner::ChartBytesPerRow(page);
  const int rowsPerStrip = static_cast<int>(kBufferBytes / bytesPerRow);
  std::vector<PreparedStrip> strips;
  for (int y = 0; y < kHeight; y += rowsPerStrip) {
    const int rows = std::min(rowsPerStrip, kHeight - y);
    PreparedStrip s;
    s.block = platform::GlobalAlloc(platform::GPTR, kBufferBytes);
    auto* bytes = static_cast<std::uint8_t*>(s.block);
    for (int r = 0; r < rows; ++r)
      virtualscanner::RenderChartRow(page, y + r, std::span<std::uint8_t>(bytes + r * bytesPerRow, bytesPerRow));
    s.header.Compression = TWCP_NONE;
    s.header.BytesPerRow = static_cast<TW_UINT32>(bytesPerRow);
    s.header.Columns = kWidth;
    s.header.Rows = static_cast<TW_UINT32>(rows);
    s.header.XOffset = 0;
    s.header.YOffset = static_cast<TW_UINT32>(y);
    s.header.BytesWritten = static_cast<TW_UINT32>(rows * bytesPerRow);
    s.header.Memory.Flags = TWMF_APPOWNS | TWMF_HANDLE;
    s.header.Memory.Length = kBufferBytes;
    s.header.Memory.TheMem = s.block;
    strips.push_back(s);
  }
  return strips;
}

// Fraction of memcpy bandwidth the strip copy reaches for one depth.
bool MeasureCopy(const char* name, int pixelType, int bitDepth, bool native, double target) {
  const std::vector<PreparedStrip> strips = PrepareStrips(pixelType, bitDepth);
  TOVBitmap bitmap;
  bitmap.SetMinFileSize(INT64_MAX);
  bitmap.SetLocation(ovMemory);
  if (!bitmap.Allocate(kWidth, kHeight, OVTW_PixelFormatFor(bitDepth, native))) return false;
  tgrec g;
  g.NativePixelFormat = native;
  TW_IMAGEINFO info{};
  info.BitsPerPixel = static_cast<TW_INT16>(bitDepth);
  info.ImageWidth = kWidth;
  info.ImageLength = kHeight;

  // The baseline moves the same bytes: each strip's rows into the container's rows.
  const double baseline = BestSeconds(9, [&] {
    for (const PreparedStrip& s : strips) {
      const auto* data = static_cast<const std::uint8_t*>(s.block);
      for (std::uint32_t r = 0; r < s.header.Rows; ++r)
        std::memcpy(bitmap.ScanLine(static_cast<int>(s.header.YOffset + r)), data + r * s.header.BytesPerRow,
                    s.header.BytesPerRow);
    }
    KeepAlive(bitmap.ScanLine(0));
  });
  const double copy = BestSeconds(9, [&] {
    for (const PreparedStrip& s : strips)
      CopyBuffer(g, bitmap, info, s.header, static_cast<const std::uint8_t*>(s.block), kBufferBytes);
    KeepAlive(bitmap.ScanLine(0));
  });
  for (const PreparedStrip& s : strips) platform::GlobalFree(s.block);
  const double fraction = baseline / copy;
  std::printf(
      "%s %dx%d: strips %.2f ms; memcpy of the same bytes %.2f ms; %.0f%% of memcpy bandwidth (target >= %.0f%%)\n",
      name, kWidth, kHeight, copy * 1e3, baseline * 1e3, fraction * 100, target * 100);
  return fraction >= target;
}

// One size of the process in KiB: "VmHWM:" the peak resident size, "VmRSS:" the current one.
long StatusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  return -1;
}

// A whole buffered acquisition of the page from the virtual scanner, in a folder of its own.
bool MeasurePeakMemory() {
  char pattern[] = "/tmp/bench-twain-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return false;
  const std::filesystem::path folder = pattern;
  std::filesystem::create_symlink(std::filesystem::path(test_support::VirtualScannerDir()) / "VirtualScanner.ds",
                                  folder / "VirtualScanner.ds");
  std::ofstream(folder / "devices.conf") << "[Letter]\nheight = 11\n";
  bool ok = false;
  {
    platform::Module source = platform::Module::Load((folder / "VirtualScanner.ds").string());
    source.Entry<VirtualScannerSetConfigFileProc>(kVirtualScannerSetConfigFileName)((folder / "devices.conf").c_str());
    platform::Module manager = platform::Module::Load(std::string(test_support::LibDir()) + "/libtwaindsm.so");
    manager.Entry<TwainDsmSetSourceFolderProc>(kTwainDsmSetSourceFolderName)(folder.c_str());
    platform::SetSystemLibraryFolder(test_support::LibDir());
    OVGlobalSettings().SetReleaseTwainResources(true);

    auto params = std::make_unique<TOVTwainParams>();
    params->SetVisibleDialog(false);
    params->SelectSourceByName("Letter");
    params->PixelType().SetCurrentValue(TWPT_RGB);
    params->BitDepth().SetCurrentValue(24);
    params->XResolution().SetCurrentValue(300);
    params->YResolution().SetCurrentValue(300);
    params->SetBufferedTransfer(true);
    TOVBitmap bitmap;
    bitmap.SetMinFileSize(INT64_MAX);
    bitmap.SetLocation(ovMemory);
    TIOParams io;
    // Peak counted from here: resets the high-water mark to the current resident size.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = StatusKiB("VmRSS:");
    const bool acquired = OVTW_Acquire(&bitmap, false, params.get(), false, 0, &params->TwainShared, nullptr, &io, {});
    const long peak = StatusKiB("VmHWM:");
    const long pageKiB = static_cast<long>(std::int64_t{kWidth} * 3 * kHeight / 1024);
    const long limitKiB = pageKiB + static_cast<long>(OVGlobalSettings().TwainTransferBufferSize() / 1024) + 32 * 1024;
    std::printf(
        "acquisition %dx%d 24-bit: %s; peak grew by %.1f MiB (page %.1f MiB + buffer %.1f MiB + 32 MiB = %.1f MiB "
        "allowed)\n",
        kWidth, kHeight, acquired && bitmap.Width() == kWidth && bitmap.Height() == kHeight ? "ok" : "FAILED",
        (peak - before) / 1024.0, pageKiB / 1024.0, OVGlobalSettings().TwainTransferBufferSize() / 1048576.0,
        limitKiB / 1024.0);
    ok = acquired && peak - before <= limitKiB;
    source.Entry<VirtualScannerSetConfigFileProc>(kVirtualScannerSetConfigFileName)(nullptr);
    manager.Entry<TwainDsmSetSourceFolderProc>(kTwainDsmSetSourceFolderName)(nullptr);
    platform::SetSystemLibraryFolder("");
  }
  std::filesystem::remove_all(folder);
  return ok;
}

}  // namespace

int main() {
  // Memory first, while the process is still small.
  const bool memory = MeasurePeakMemory();
  const bool rgb = MeasureCopy("24-bit strips -> ov24RGB (red/blue swap)", TWPT_RGB, 24, false, 0.40);
  const bool grey = MeasureCopy("8-bit strips -> ov8g (native)", TWPT_GRAY, 8, true, 0.70);
  return memory && rgb && grey ? 0 : 1;
}
