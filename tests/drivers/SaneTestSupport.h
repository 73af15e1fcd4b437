// What the SANE source tests share: SANE's `test` backend enabled for this process alone
// (a private SANE_CONFIG_DIR that loads no other backend), a check that the backend really is
// there, our manager with Sane.ds in a private folder, the backend's own options set through
// the source's private settings, and whole memory transfers of pages of unknown length.
#pragma once

#include "TwainTestSession.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace drivertests {

// Names of the two test devices as sources.
inline constexpr const char* kTestDevice0 = "Noname frontend-tester";
inline constexpr const char* kTestDevice1 = "Noname frontend-tester #2";

// Empty when the test backend answers in this process; otherwise why it does not.
std::string SaneTestBackendProblem();

class SaneSourceTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Opens the manager and `device`; asserts success.
  void Open(const std::string& device = kTestDevice0);
  // Sets options of the backend (name, value; numbers as text) through DAT_CUSTOMDSDATA, in order.
  TW_UINT16 SetOptions(const std::vector<std::pair<std::string, std::string>>& options);
  // The source's private settings as text.
  std::string Settings();
  // Scan settings every page test relies on: picture, mode, depth, resolution, area in mm.
  void SetPage(const std::string& picture, TW_UINT16 pixelType, TW_UINT16 bitDepth, double dpi, double widthMm,
               double heightMm);

  struct Page {
    TW_IMAGEINFO info{};       // as reported before the first strip
    TW_IMAGEINFO finalInfo{};  // after the last strip
    std::vector<TW_UINT16> codes;
    std::vector<std::int32_t> lengthsDuringTransfer;  // ImageLength asked between strips
    std::size_t bytesPerRow = 0;
    int rows = 0;
    std::vector<std::uint8_t> pixels;
  };
  // Memory transfer of the page in state 6, strips of `bufferSize` bytes, asking the image
  // information between strips; ends with the last strip's code (state 7 on success).
  Page TransferPage(std::uint32_t bufferSize);

  std::unique_ptr<TwainTestSession> session_;
};

}  // namespace drivertests
