// SANE devices as WIA scanners: SANE's test backend (enabled for this process alone) listed by
// the service, its options as WIA properties, and a memory-bitmap page read while sane_read runs.
#include "SaneTestSupport.h"
#include "WiaTestSupport.h"

#include "sane/SaneKeptDevices.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace drivertests {
namespace {

using namespace wia;

class WiaSaneServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string problem = SaneTestBackendProblem();
    if (!problem.empty()) GTEST_SKIP() << "SANE's test backend is unavailable: " << problem;
    manager_ = CreateWiaManager("sane = yes\n");
    root_ = ConnectWiaDevice(*manager_, kTestDevice0);
    ASSERT_TRUE(root_);
    auto children = ChildrenOf(*root_);
    ASSERT_EQ(children.size(), 1u);
    top_ = children.front();
    // The backend keeps option values from one open to the next: start every test from the
    // whole bed, in grey at 50 dpi, on the flatbed.
    ASSERT_EQ(WriteInteger(*root_, WIA_DPS_DOCUMENT_HANDLING_SELECT, FLATBED), S_OK);
    for (const auto& [id, value] :
         {std::pair{WIA_IPS_XRES, 50}, std::pair{WIA_IPS_YRES, 50}, std::pair{WIA_IPS_XPOS, 0},
          std::pair{WIA_IPS_YPOS, 0}, std::pair{WIA_IPA_DATATYPE, static_cast<int>(WIA_DATA_GRAYSCALE)}})
      ASSERT_EQ(WriteInteger(*top_, id, value), S_OK) << id;
    for (PROPID extent : {WIA_IPS_XEXTENT, WIA_IPS_YEXTENT}) {
      const WiaAttributes attributes = ReadAttributes(*top_, extent);
      ASSERT_TRUE(attributes.values.AsIntegers());
      ASSERT_EQ(WriteInteger(*top_, extent, (*attributes.values.AsIntegers())[WIA_RANGE_MAX]), S_OK);
    }
  }

  WiaPtr<IWiaDevMgr> manager_;
  WiaPtr<IWiaItem> root_, top_;
};

TEST_F(WiaSaneServiceTest, ListsTheBackendsDevicesAsScanners) {
  const auto devices = EnumerateWiaDevices(*manager_);
  ASSERT_EQ(devices.size(), 2u) << "number_of_devices 2, no virtual devices configured";
  EXPECT_EQ(devices[0].name, kTestDevice0);
  EXPECT_EQ(devices[1].name, kTestDevice1);
  EXPECT_EQ(devices[0].port, "test:0");
  EXPECT_EQ(devices[0].vendor, "Noname");
  for (const auto& device : devices) EXPECT_EQ(GET_STIDEVICE_TYPE(device.type), StiDeviceTypeScanner);
}

TEST_F(WiaSaneServiceTest, OptionsAppearAsProperties) {
  // The bed is 200 x 200 mm.
  EXPECT_EQ(ReadInteger(*root_, WIA_DPS_HORIZONTAL_BED_SIZE), 7874);
  EXPECT_EQ(ReadInteger(*root_, WIA_DPS_VERTICAL_BED_SIZE), 7874);
  EXPECT_EQ(ReadInteger(*root_, WIA_DPS_DOCUMENT_HANDLING_CAPABILITIES) & (FEED | FLAT), FEED | FLAT);
  EXPECT_EQ(ReadInteger(*root_, WIA_DPS_DOCUMENT_HANDLING_SELECT), FLATBED);
  const auto resolutions = *ReadAttributes(*top_, WIA_IPS_XRES).values.AsIntegers();
  EXPECT_EQ(resolutions[WIA_RANGE_MIN], 1);
  EXPECT_EQ(resolutions[WIA_RANGE_MAX], 1200);
  EXPECT_EQ(resolutions[WIA_RANGE_STEP], 1);
  // Grey, colour, and bilevel as grey at depth 1.
  const auto types = *ReadAttributes(*top_, WIA_IPA_DATATYPE).values.AsIntegers();
  std::vector<std::int64_t> offered(types.begin() + WIA_LIST_VALUES, types.end());
  std::sort(offered.begin(), offered.end());
  EXPECT_EQ(offered, (std::vector<std::int64_t>{WIA_DATA_THRESHOLD, WIA_DATA_GRAYSCALE, WIA_DATA_COLOR}));

  const struct {
    PROPID id;
    std::int64_t value;
    PROPID checkId;
    std::int64_t expected;
  } writes[] = {
      // At 254 dpi a millimetre, the backend's step, is ten pixels.
      {WIA_IPS_XRES, 254, WIA_IPS_XEXTENT, 2000},  // the whole bed at the new resolution
      {WIA_IPS_XRES, 254, WIA_IPS_YRES, 254},      // one SANE option for both
      {WIA_IPA_DATATYPE, WIA_DATA_GRAYSCALE, WIA_IPA_CHANNELS_PER_PIXEL, 1},
      {WIA_IPA_DATATYPE, WIA_DATA_THRESHOLD, WIA_IPA_BITS_PER_CHANNEL, 1},
      {WIA_IPA_DATATYPE, WIA_DATA_COLOR, WIA_IPA_DEPTH, 24},
      {WIA_IPS_XPOS, 100, WIA_IPS_XEXTENT, 1900},  // what no longer fits is cut off
      {WIA_IPS_XEXTENT, 500, WIA_IPA_PIXELS_PER_LINE, 500},
  };
  for (const auto& w : writes) {
    SCOPED_TRACE(w.id);
    EXPECT_EQ(WriteInteger(*top_, w.id, w.value), S_OK);
    EXPECT_EQ(ReadInteger(*top_, w.checkId), w.expected);
  }
  EXPECT_EQ(ReadInteger(*top_, WIA_IPS_XPOS), 100);
  EXPECT_EQ(WriteInteger(*top_, WIA_IPS_XRES, 1201), E_INVALIDARG);
  ASSERT_EQ(WriteInteger(*root_, WIA_DPS_DOCUMENT_HANDLING_SELECT, FEEDER), S_OK);
  EXPECT_EQ(ReadInteger(*root_, WIA_DPS_DOCUMENT_HANDLING_SELECT) & FEEDER, FEEDER);
  EXPECT_EQ(ReadInteger(*root_, WIA_DPS_DOCUMENT_HANDLING_STATUS) & FEED_READY, FEED_READY);
}

TEST_F(WiaSaneServiceTest, MemoryBitmapPageArrivesInBandsAsRowsAreRead) {
  const std::int64_t width = ReadInteger(*top_, WIA_IPA_PIXELS_PER_LINE);
  const std::int64_t height = ReadInteger(*top_, WIA_IPA_NUMBER_OF_LINES);
  EXPECT_EQ(width, 393);  // 200 mm at 50 dpi, truncated
  EXPECT_EQ(height, 393);

  const WiaTransfer transfer = TransferItem(*top_, -1, 4096);
  ASSERT_EQ(transfer.result, S_OK);
  const auto& cb = *transfer.callback;
  ASSERT_EQ(cb.pages.size(), 1u);
  EXPECT_EQ(cb.header.guidFormatID, WiaImgFmt_MEMORYBMP);
  const auto bands =
      std::count_if(cb.messages.begin(), cb.messages.end(), [](const auto& m) { return m.message == IT_MSG_DATA; });
  EXPECT_GT(bands, 10) << "the page went out in bands, not at once";
  const DecodedDib dib = ParseDib(cb.pages[0], false);
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(dib.width, width);
  EXPECT_EQ(dib.height, -height);
  EXPECT_EQ(dib.bitsPerPixel, 8);
  // The backend's default picture is solid black.
  for (int y = 0; y < height; y += 49) {
    const auto row = dib.Row(cb.pages[0], y);
    EXPECT_TRUE(std::all_of(row.begin(), row.end(), [](std::uint8_t v) { return v == 0; })) << "row " << y;
  }
}

TEST_F(WiaSaneServiceTest, StoppingMidPageCancelsTheScanAndTheNextPageComesWhole) {
  const WiaTransfer stopped = TransferItem(*top_, 50, 4096);
  EXPECT_EQ(stopped.result, S_FALSE);
  EXPECT_FALSE(stopped.callback->terminated);
  const WiaTransfer whole = TransferItem(*top_, -1, 4096);
  ASSERT_EQ(whole.result, S_OK);
  EXPECT_TRUE(whole.callback->terminated);
  EXPECT_EQ(static_cast<std::int64_t>(whole.callback->pages[0].size()), ReadInteger(*top_, WIA_IPA_ITEM_SIZE));
}

// A session that ends hands its device to the process's kept devices (shared with the SANE
// source) instead of closing it; the next session takes it back, starting from the values of the
// device's first opening in this process rather than those the last session left.
TEST_F(WiaSaneServiceTest, AnEndedSessionKeepsItsDeviceOpenForTheNextWhichStartsFromTheFirstValues) {
  // Ends the current session after leaving `dpi` on the device, and opens the next one.
  const auto nextSessionAfterLeaving = [&](std::int64_t dpi) {
    EXPECT_EQ(WriteInteger(*top_, WIA_IPS_XRES, dpi), S_OK);
    EXPECT_EQ(sanecommon::KeptDeviceCount(), 0u);
    top_ = WiaPtr<IWiaItem>();
    root_ = WiaPtr<IWiaItem>();
    EXPECT_EQ(sanecommon::KeptDeviceCount(), 1u) << "the device was closed";
    root_ = ConnectWiaDevice(*manager_, kTestDevice0);
    ASSERT_TRUE(root_);
    EXPECT_EQ(sanecommon::KeptDeviceCount(), 0u) << "the kept device was not taken back";
    auto children = ChildrenOf(*root_);
    ASSERT_EQ(children.size(), 1u);
    top_ = children.front();
  };
  ASSERT_NO_FATAL_FAILURE(nextSessionAfterLeaving(75));
  const std::int64_t startDpi = ReadInteger(*top_, WIA_IPS_XRES);
  ASSERT_NO_FATAL_FAILURE(nextSessionAfterLeaving(startDpi + 100));
  EXPECT_EQ(ReadInteger(*top_, WIA_IPS_XRES), startDpi) << "the session started from what the last one left";
}

}  // namespace
}  // namespace drivertests
