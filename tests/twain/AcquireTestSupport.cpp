/*
 * Each test gets a private folder under /tmp that holds a link to the virtual scanner, the device
 * list, the engine's log and a temp subfolder; our manager, loaded from the build's library
 * folder, is pointed at that folder. TearDown undoes SetUp's steps, drains queued messages and
 * deletes the folder, so no state reaches the next test. The tests call UseDevices before
 * ParamsFor, so the device ParamsFor selects by name is one the scanner offers. The log readers
 * drop each line's stamp so tests compare exact text. ChartFor and ChartRow rebuild the pixels a
 * page should hold.
 */
#include "AcquireTestSupport.h"

#include "platform/FileSystem.h"
#include "settings/GlobalSettings.h"
#include "twain-virtual/VirtualScannerHooks.h"
#include "twain/engine/TwainLog.h"
#include "twain/engine/TwainSession.h"
#include "twaindsm/DsmHooks.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include "support/BuildTree.h"

namespace acquiretest {

void VirtualScannerTest::SetUp() {
  LibraryTest::SetUp();
  // mkdtemp fills in the six X's in place, so the array holds the created folder's path
  // afterwards; on failure ASSERT_NE returns from SetUp before anything is loaded.
  char pattern[] = "/tmp/twain-acquire-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  fFolder = pattern;
  std::filesystem::create_directory(TempFolder());
  std::filesystem::create_symlink(std::filesystem::path(test_support::VirtualScannerDir()) / "VirtualScanner.ds",
                                  fFolder / "VirtualScanner.ds");
  // The test loads the same scanner file itself to reach its configuration entry points; TearDown
  // uses that handle to clear the device list.
  fSource = platform::Module::Load((fFolder / "VirtualScanner.ds").string());
  fManager = platform::Module::Load(std::string(test_support::LibDir()) + "/libtwaindsm.so");
  // The manager looks for sources in this folder until TearDown passes nullptr.
  fManager.Entry<TwainDsmSetSourceFolderProc>(kTwainDsmSetSourceFolderName)(fFolder.c_str());
  platform::SetSystemLibraryFolder(test_support::LibDir());
  // Only our manager may answer, never one installed on the machine.
  OVTW_SetSystemManagerSearch(false);
  auto& settings = OVGlobalSettings();
  // TearDown sets every one of these settings back, so a test may change them freely.
  settings.SetReleaseTwainResources(true);
  settings.SetIsInsideTwain(false);
  settings.SetTwainCropBufferedTransferedImage(true);
  settings.SetTwainTransferBufferSize(1048576);
  settings.SetDefTempPath(TempFolder().string() + "/");
  // The log lives in the test's folder, which is where LogLines reads it from.
  OVTW_SetLogFile((fFolder / "engine.log").string());
}

void VirtualScannerTest::TearDown() {
  // The log is closed before remove_all deletes the folder it is written in.
  OVTW_SetLogFile("");
  auto& settings = OVGlobalSettings();
  settings.SetDefTempPath("");
  settings.SetReleaseTwainResources(false);
  settings.SetTwainCropBufferedTransferedImage(true);
  // These are the values SetUp uses, so a test that shrank the buffer, e.g. to 16384, does not
  // pass that on to the next one.
  settings.SetTwainTransferBufferSize(1048576);
  settings.SetIsInsideTwain(false);
  platform::SetSystemLibraryFolder("");
  OVTW_SetSystemManagerSearch(true);
  // The checks cover a SetUp that stopped at its mkdtemp assertion before either module was
  // loaded.
  if (fSource) fSource.Entry<VirtualScannerSetConfigFileProc>(kVirtualScannerSetConfigFileName)(nullptr);
  if (fManager) fManager.Entry<TwainDsmSetSourceFolderProc>(kTwainDsmSetSourceFolderName)(nullptr);
  platform::MSG leftover;
  // Messages a test left queued, such as a re-posted WM_QUIT, are removed so they cannot end the
  // next test's modal loop.
  while (platform::PeekMessage(leftover, 0, platform::PM_REMOVE)) {}
  std::error_code ignored;
  std::filesystem::remove_all(fFolder, ignored);
  LibraryTest::TearDown();
}

void VirtualScannerTest::UseDevices(const std::string& config) {
  const auto path = fFolder / "devices.conf";
  // The temporary stream is flushed and closed at the end of this statement, before the scanner is
  // told to read the file.
  std::ofstream(path) << config;
  fSource.Entry<VirtualScannerSetConfigFileProc>(kVirtualScannerSetConfigFileName)(path.c_str());
  const char* error = fSource.Entry<VirtualScannerConfigErrorProc>(kVirtualScannerConfigErrorName)();
  // An empty message means the list was accepted; a failing ASSERT here returns only from
  // UseDevices, and the calling test keeps running.
  ASSERT_STREQ(error, "");
}

std::unique_ptr<TOVTwainParams> VirtualScannerTest::ParamsFor(const std::string& device, int pixelType, int bitDepth,
                                                              double dpi, bool buffered, bool file) {
  auto params = std::make_unique<TOVTwainParams>();
  params->SetVisibleDialog(false);
  // EXPECT rather than ASSERT, so a missing device is reported with its name while a parameter set
  // is still returned.
  EXPECT_TRUE(params->SelectSourceByName(device)) << device;
  params->PixelType().SetCurrentValue(pixelType);
  params->BitDepth().SetCurrentValue(bitDepth);
  params->XResolution().SetCurrentValue(dpi);
  params->YResolution().SetCurrentValue(dpi);
  params->SetBufferedTransfer(buffered);
  params->SetFileTransfer(file);
  return params;
}

std::vector<std::string> VirtualScannerTest::LogLines() const {
  std::ifstream in(fFolder / "engine.log");
  std::vector<std::string> lines;
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    // Everything up to and including the first " : " is dropped, so "<stamp> : OVTW_CloseSource :
    // Ok" becomes "OVTW_CloseSource : Ok"; a line without the mark is kept whole.
    const auto mark = line.find(" : ");
    lines.push_back(mark == std::string::npos ? line : line.substr(mark + 3));
  }
  return lines;
}

int VirtualScannerTest::LogCount(const std::string& text) const {
  int count = 0;
  // Whole-line equality: LogHas("OVTW_Acquire") matches only a line that is exactly that text, not
  // one that starts with it.
  for (const auto& line : LogLines()) count += line == text ? 1 : 0;
  return count;
}

int VirtualScannerTest::LogCountPrefix(const std::string& prefix) const {
  int count = 0;
  // rfind with position 0 matches only at the start of the line, i.e. a starts-with test.
  for (const auto& line : LogLines()) count += line.rfind(prefix, 0) == 0 ? 1 : 0;
  return count;
}

// std::filesystem::is_empty throws if the temp folder no longer exists.
bool VirtualScannerTest::TempFolderEmpty() const { return std::filesystem::is_empty(TempFolder()); }

virtualscanner::ChartPage ChartFor(int pixelType, int bitDepth, double dpi, double widthInches, double heightInches) {
  virtualscanner::ChartPage page;
  page.xDpi = page.yDpi = dpi;
  // lround rounds half away from zero: 8.5 inches at 50 dpi gives 425, and 11.69 inches at 50 dpi
  // (584.5) gives 585.
  page.width = static_cast<int>(std::lround(widthInches * dpi));
  page.height = static_cast<int>(std::lround(heightInches * dpi));
  page.pixelType = static_cast<std::uint16_t>(pixelType);
  page.bitDepth = static_cast<std::uint16_t>(bitDepth);
  return page;
}

std::vector<std::uint8_t> ChartRow(const virtualscanner::ChartPage& page, int y) {
  // The row is sized by ChartBytesPerRow before RenderChartRow fills it.
  std::vector<std::uint8_t> row(virtualscanner::ChartBytesPerRow(page));
  virtualscanner::RenderChartRow(page, y, row);
  return row;
}

}  // namespace acquiretest
