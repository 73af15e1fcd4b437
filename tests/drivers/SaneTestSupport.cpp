/*
 * Enables SANE's test backend for this process alone and gives SaneSourceTest its helpers.
 * ConfigFolder writes the backend's configuration once and sets SANE_CONFIG_DIR.
 * SaneTestBackendProblem runs ConfigFolder before acquiring the runtime, and SetUp skips each test
 * when a problem is reported. SetOptions turns name and value pairs into the source's private
 * settings text and sends it by DAT_CUSTOMDSDATA; Settings reads that text back. After Open,
 * SetPage sets options and capabilities in a fixed order, and TransferPage then reads a page strip
 * by strip in state 6.
 */
#include "SaneTestSupport.h"

#include "platform/GlobalMemory.h"
#include "sane/SaneDeviceList.h"
#include "support/TempFolder.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace drivertests {
namespace {

// SANE's test backend alone, two devices (no trailing ':' in SANE_CONFIG_DIR: that would add
// the system folders and every installed backend).
bool EnableTestBackend(const std::filesystem::path& folder) {
  // Each temporary stream is flushed and closed at the end of its statement, so both files are
  // complete before setenv and any later sane_init read them.
  std::ofstream(folder / "dll.conf") << "test\n";
  // Without a resolution line the backend starts at a tiny resolution (a 1 x 1 image).
  std::ofstream(folder / "test.conf") << "number_of_devices 2\nresolution 50\n";
  return setenv("SANE_CONFIG_DIR", folder.c_str(), 1) == 0;
}

// One configuration folder for the whole process: SANE reads it at every sane_init.
void ConfigFolder() {
  // Function-local statics run once, on the first call. The folder is built first and lasts until
  // the process ends, so SANE_CONFIG_DIR names an existing folder at every later sane_init.
  static const test_support::TempFolder folder("scanbench-sane");
  static const bool enabled = EnableTestBackend(folder.Path());
  (void)enabled;
}

// The byte count in front lets a name or value hold spaces or line breaks: "Flatbed" becomes
// "7:Flatbed".
std::string Escaped(const std::string& text) { return std::to_string(text.size()) + ":" + text; }

}  // namespace

std::string SaneTestBackendProblem() {
  // Comes first so the environment is already set when the runtime is acquired; a null runtime is
  // reported as a failed sane_init.
  ConfigFolder();
  auto runtime = sanecommon::SaneRuntime::Acquire();
  if (runtime == nullptr) return "sane_init failed";
  for (const auto& device : sanecommon::ListDevices(sanecommon::DeviceSearch::IfUnknown))
    if (device.name == "test:0") return {};
  return "SANE lists no device test:0 (is the test backend of libsane installed?)";
}

void SaneSourceTest::SetUp() {
  const std::string problem = SaneTestBackendProblem();
  if (!problem.empty()) GTEST_SKIP() << "SANE's test backend is unavailable: " << problem;
  session_ = std::make_unique<TwainTestSession>(TwainTestSession::SourceFile{"Sane.ds"});
}

void SaneSourceTest::TearDown() { session_.reset(); }

void SaneSourceTest::Open(const std::string& device) {
  session_->OpenManager();
  ASSERT_EQ(session_->OpenSource(device), TWRC_SUCCESS) << "condition " << session_->ManagerCondition();
}

TW_UINT16 SaneSourceTest::SetOptions(const std::vector<std::pair<std::string, std::string>>& options) {
  // Builds a header line, then one "option <name> n <value>" or "option <name> s <value>" line per
  // pair. A value made only of digits, '-' and '.' goes as a number, so {"read-limit", "0"} gives
  // "option 10:read-limit n 0". An empty value goes as the string "0:".
  std::string text = "sane-source-settings 1\n";
  for (const auto& [name, value] : options) {
    const bool number = !value.empty() && value.find_first_not_of("-0123456789.") == std::string::npos;
    text += "option " + Escaped(name) + (number ? " n " + value : " s " + Escaped(value)) + "\n";
  }
  // The block holds the text with no terminating zero, and its length travels in InfoLength. The
  // block is freed after MSG_SET whatever rc says.
  TW_HANDLE handle = platform::GlobalAlloc(platform::GHND, text.size());
  std::memcpy(platform::GlobalLock(handle), text.data(), text.size());
  platform::GlobalUnlock(handle);
  TW_CUSTOMDSDATA data{static_cast<TW_UINT32>(text.size()), handle};
  const TW_UINT16 rc = session_->Source(DG_CONTROL, DAT_CUSTOMDSDATA, MSG_SET, &data);
  platform::GlobalFree(handle);
  return rc;
}

std::string SaneSourceTest::Settings() {
  TW_CUSTOMDSDATA data{};
  if (session_->Source(DG_CONTROL, DAT_CUSTOMDSDATA, MSG_GET, &data) != TWRC_SUCCESS) return {};
  std::string text(static_cast<const char*>(platform::GlobalLock(data.hData)), data.InfoLength);
  platform::GlobalUnlock(data.hData);
  platform::GlobalFree(data.hData);
  return text;
}

void SaneSourceTest::SetPage(const std::string& picture, TW_UINT16 pixelType, TW_UINT16 bitDepth, double dpi,
                             double widthMm, double heightMm) {
  // Puts the test backend in a known state: the picture, the flatbed source and zero for the read
  // limit, delay, ppl-loss and fuzzy-parameters options.
  ASSERT_EQ(SetOptions({{"test-picture", picture},
                        {"hand-scanner", "0"},
                        {"source", "Flatbed"},
                        {"read-return-value", "Default"},
                        {"read-limit", "0"},
                        {"read-delay", "0"},
                        {"ppl-loss", "0"},
                        {"fuzzy-parameters", "0"}}),
            TWRC_SUCCESS);
  ASSERT_EQ(session_->SetOne(ICAP_PIXELTYPE, TWTY_UINT16, pixelType), TWRC_SUCCESS);
  ASSERT_EQ(session_->SetOne(ICAP_BITDEPTH, TWTY_UINT16, bitDepth), TWRC_SUCCESS);
  // Active in colour only (an inactive option in the settings is passed over).
  ASSERT_EQ(SetOptions({{"three-pass", "0"}}), TWRC_SUCCESS);
  ASSERT_EQ(session_->SetOne(ICAP_XRESOLUTION, TWTY_FIX32, Fix32ToItem(ToFix32(dpi))), TWRC_SUCCESS);
  ASSERT_EQ(session_->SetOne(ICAP_YRESOLUTION, TWTY_FIX32, Fix32ToItem(ToFix32(dpi))), TWRC_SUCCESS);
  // The frame is in inches, so 100 mm becomes 100 / 25.4 = 3.94. TWRC_CHECKSTATUS is accepted as
  // well, because it reports that the source changed the frame to one it supports.
  const TW_UINT16 rc = session_->SetFrame(0, 0, widthMm / 25.4, heightMm / 25.4);
  ASSERT_TRUE(rc == TWRC_SUCCESS || rc == TWRC_CHECKSTATUS) << rc;
}

SaneSourceTest::Page SaneSourceTest::TransferPage(std::uint32_t bufferSize) {
  Page page;
  EXPECT_EQ(session_->Source(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &page.info), TWRC_SUCCESS);
  TW_HANDLE buffer = platform::GlobalAlloc(platform::GHND, bufferSize);
  // The guard stops the loop after a million strips at most. Every code is recorded, including the
  // one that ends the loop.
  for (int guard = 0; guard < 1000000; ++guard) {
    TW_IMAGEMEMXFER strip{};
    strip.Memory = TW_MEMORY{TWMF_APPOWNS | TWMF_HANDLE, bufferSize, buffer};
    const TW_UINT16 rc = session_->Source(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &strip);
    page.codes.push_back(rc);
    if (rc != TWRC_SUCCESS && rc != TWRC_XFERDONE) break;
    page.bytesPerRow = strip.BytesPerRow;
    // YOffset must equal the rows received so far, so strips arrive in order and leave no gaps.
    EXPECT_EQ(Unpacked(strip.YOffset), static_cast<TW_UINT32>(page.rows)) << "strips arrive in order";
    const auto* data = static_cast<const std::uint8_t*>(platform::GlobalLock(buffer));
    page.pixels.insert(page.pixels.end(), data, data + std::size_t{strip.Rows} * strip.BytesPerRow);
    platform::GlobalUnlock(buffer);
    page.rows += static_cast<int>(strip.Rows);
    if (rc == TWRC_XFERDONE) break;
    TW_IMAGEINFO between{};
    session_->Source(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &between);
    page.lengthsDuringTransfer.push_back(between.ImageLength);
  }
  platform::GlobalFree(buffer);
  session_->Source(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &page.finalInfo);
  return page;
}

}  // namespace drivertests
