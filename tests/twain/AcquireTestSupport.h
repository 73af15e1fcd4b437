// What the acquisition and transfer tests share: our manager and the virtual scanner in a
// private folder, devices configured per test, a private temporary folder for file
// transfers, the engine's log, and the chart rows a page must hold.
#pragma once

#include "TestChart.h"
#include "platform/Module.h"
#include "support/LibraryTest.h"
#include "twain/TwainParams.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace acquiretest {

class VirtualScannerTest : public test_support::LibraryTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes the device list and points the virtual scanner at it.
  void UseDevices(const std::string& config);
  // A parameter set with `device` selected, the dialog hidden and the given scan settings.
  std::unique_ptr<TOVTwainParams> ParamsFor(const std::string& device, int pixelType, int bitDepth, double dpi,
                                            bool buffered, bool file = false);

  // The engine's log, each line without date and time.
  std::vector<std::string> LogLines() const;
  int LogCount(const std::string& line) const;
  bool LogHas(const std::string& line) const { return LogCount(line) > 0; }
  // Lines starting with `prefix`.
  int LogCountPrefix(const std::string& prefix) const;

  // The folder file transfers write to; it must be empty after every test.
  std::filesystem::path TempFolder() const { return fFolder / "temp"; }
  bool TempFolderEmpty() const;

  std::filesystem::path fFolder;

 private:
  platform::Module fManager;
  platform::Module fSource;
};

// The chart page a device configured with default geometry delivers.
virtualscanner::ChartPage ChartFor(int pixelType, int bitDepth, double dpi, double widthInches, double heightInches);
// One row as the source sends it.
std::vector<std::uint8_t> ChartRow(const virtualscanner::ChartPage& page, int y);

}  // namespace acquiretest
