// The WIA service through its interfaces, as the engine reaches it: devices and their
// information, properties with their attributes, banded transfers of the virtual devices'
// pages (pixel-exact against the test chart), the feeder, the camera and its events, cancels,
// and the headless dialogs.
#include "TestChart.h"
#include "WiaTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace drivertests {
namespace {

using namespace wia;

// Three virtual devices, listed in this order. "select_device = 1" is the headless selection
// dialog's scripted answer. Later tests rely on Feed's 4 x 3 inch sheet with two duplex pages, and
// on Cam's single picture and 1000-byte bands.
constexpr char kVirtualDevices[] = R"(sane = no
select_device = 1
[Flat]
kind = flatbed
vendor = Acme
[Feed]
kind = feeder
pages = 2
duplex = yes
width = 4
height = 3
[Cam]
kind = camera
pictures = 1
band = 1000
)";

class WiaServiceTest : public ::testing::Test {
 protected:
  // Every test starts from a fresh manager built from kVirtualDevices, so state left by one test
  // cannot reach the next.
  void SetUp() override { manager_ = CreateWiaManager(kVirtualDevices); }
  WiaPtr<IWiaItem> Connect(const std::string& name) { return ConnectWiaDevice(*manager_, name); }
  // Returns the root's single child. Any other child count fails the expectation. With no children
  // it returns an empty pointer, so the caller's ASSERT_TRUE stops the test.
  static WiaPtr<IWiaItem> Top(IWiaItem& root) {
    auto children = ChildrenOf(root);
    EXPECT_EQ(children.size(), 1u);
    return children.empty() ? WiaPtr<IWiaItem>() : children.front();
  }

  WiaPtr<IWiaDevMgr> manager_;
};

// Devices come back in configuration order, so index i of the list matches expected[i].
TEST_F(WiaServiceTest, ListsTheConfiguredDevicesWithTheirInformation) {
  const auto devices = EnumerateWiaDevices(*manager_);
  ASSERT_EQ(devices.size(), 3u);
  const struct {
    const char* name;
    LONG type;
  } expected[] = {{"Flat", StiDeviceTypeScanner}, {"Feed", StiDeviceTypeScanner}, {"Cam", StiDeviceTypeDigitalCamera}};
  for (std::size_t i = 0; i < devices.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(devices[i].name, expected[i].name);
    EXPECT_EQ(GET_STIDEVICE_TYPE(devices[i].type), expected[i].type);
    EXPECT_FALSE(devices[i].id.empty());
    EXPECT_FALSE(devices[i].server.empty());
    EXPECT_FALSE(devices[i].driverVersion.empty());
  }
  EXPECT_EQ(devices[0].vendor, "Acme");
  // The root item answers the same information as the list.
  auto root = Connect("Flat");
  ASSERT_TRUE(root);
  // The root item's device id must equal the id the list gave for the same device.
  EXPECT_EQ(ReadText(*root, WIA_DIP_DEV_ID), devices[0].id);
  LONG type = 0;
  EXPECT_EQ(root->GetItemType(&type), S_OK);
  EXPECT_EQ(type & (WiaItemTypeRoot | WiaItemTypeFolder), WiaItemTypeRoot | WiaItemTypeFolder);
  // An id that names no device is refused with E_INVALIDARG.
  EXPECT_EQ(manager_->CreateDevice("no such device", root.Receive()), E_INVALIDARG);
}

// For each property, a value inside its attributes is accepted and reads back unchanged; a value
// outside is then refused and the good value stays. The last XRES case refuses the text "150" even
// though the same number is accepted as an integer, so the type is checked as well as the value.
TEST_F(WiaServiceTest, WritesWithinTheAttributesAndRefusesTheRest) {
  auto root = Connect("Flat");
  auto top = Top(*root);
  ASSERT_TRUE(top);
  const struct {
    PROPID id;
    PROPVARIANT good, bad;
  } cases[] = {
      {WIA_IPS_XRES, PROPVARIANT::Integer(300), PROPVARIANT::Integer(5000)},
      {WIA_IPS_YRES, PROPVARIANT::Integer(75), PROPVARIANT::Integer(49)},
      {WIA_IPA_DATATYPE, PROPVARIANT::Integer(WIA_DATA_GRAYSCALE), PROPVARIANT::Integer(WIA_DATA_DITHER)},
      {WIA_IPA_DEPTH, PROPVARIANT::Integer(1), PROPVARIANT::Integer(16)},
      {WIA_IPA_FORMAT, PROPVARIANT::Clsid(WiaImgFmt_BMP), PROPVARIANT::Clsid(WiaImgFmt_PNG)},
      {WIA_IPA_TYMED, PROPVARIANT::Integer(TYMED_MULTIPAGE_CALLBACK), PROPVARIANT::Integer(TYMED_FILE)},
      {WIA_IPS_THRESHOLD, PROPVARIANT::Integer(200), PROPVARIANT::Integer(256)},
      {WIA_IPS_XRES, PROPVARIANT::Integer(150), PROPVARIANT::Text("150")},
      {WIA_IPA_ITEM_NAME, PROPVARIANT::Text("Top"), PROPVARIANT::Text("Renamed")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // The item name is read-only, so even its current value cannot be written. Reading it back
    // must still give "Top".
    if (c.id == WIA_IPA_ITEM_NAME) {  // read-only: no value is good
      EXPECT_EQ(WriteProperty(*top, c.id, c.bad), E_INVALIDARG);
      EXPECT_EQ(ReadProperty(*top, c.id), c.good);
      continue;
    }
    EXPECT_EQ(WriteProperty(*top, c.id, c.good), S_OK);
    EXPECT_EQ(ReadProperty(*top, c.id), c.good);
    EXPECT_EQ(WriteProperty(*top, c.id, c.bad), E_INVALIDARG);
    EXPECT_EQ(ReadProperty(*top, c.id), c.good) << "a refused write changes nothing";
  }
  // A flatbed has no feeder to select.
  EXPECT_EQ(WriteInteger(*root, WIA_DPS_DOCUMENT_HANDLING_SELECT, FEEDER), E_INVALIDARG);
  // The refused write leaves the flatbed selection as it was.
  EXPECT_EQ(ReadInteger(*root, WIA_DPS_DOCUMENT_HANDLING_SELECT), FLATBED);
}

// Attribute values follow WIA's layouts. A range holds min, nominal, max and step, here {50, 100,
// 1200, 1}. A list holds a count and a nominal value, then the values: 3 entries with colour as
// nominal. This format list holds its three formats with no such header. A flag property keeps the
// allowed bits, ORed together, at WIA_FLAG_VALUES.
TEST_F(WiaServiceTest, AttributesDescribeRangesListsAndFlags) {
  auto root = Connect("Feed");
  auto top = Top(*root);
  ASSERT_TRUE(top);
  const auto xres = ReadAttributes(*top, WIA_IPS_XRES);
  EXPECT_EQ(xres.flags, WIA_PROP_RW | WIA_PROP_RANGE);
  ASSERT_TRUE(xres.values.AsIntegers());
  EXPECT_EQ(*xres.values.AsIntegers(), (std::vector<std::int64_t>{50, 100, 1200, 1}));

  const auto type = ReadAttributes(*top, WIA_IPA_DATATYPE);
  EXPECT_EQ(type.flags, WIA_PROP_RW | WIA_PROP_LIST);
  ASSERT_TRUE(type.values.AsIntegers());
  EXPECT_EQ(*type.values.AsIntegers(),
            (std::vector<std::int64_t>{3, WIA_DATA_COLOR, WIA_DATA_THRESHOLD, WIA_DATA_GRAYSCALE, WIA_DATA_COLOR}));

  const auto format = ReadAttributes(*top, WIA_IPA_FORMAT);
  EXPECT_EQ(format.flags, WIA_PROP_RW | WIA_PROP_LIST);
  ASSERT_TRUE(format.values.AsClsids());
  EXPECT_EQ(*format.values.AsClsids(), (std::vector<GUID>{WiaImgFmt_MEMORYBMP, WiaImgFmt_BMP, WiaImgFmt_JPEG}));

  const auto select = ReadAttributes(*root, WIA_DPS_DOCUMENT_HANDLING_SELECT);
  EXPECT_EQ(select.flags, WIA_PROP_RW | WIA_PROP_FLAG);
  ASSERT_TRUE(select.values.AsIntegers());
  EXPECT_EQ((*select.values.AsIntegers())[WIA_FLAG_VALUES], FEEDER | DUPLEX | FRONT_ONLY | AUTO_ADVANCE);

  const auto name = ReadAttributes(*top, WIA_IPA_ITEM_NAME);
  EXPECT_EQ(name.flags, WIA_PROP_READ | WIA_PROP_NONE);
  // An unknown property id gives flags of 0, not an error.
  EXPECT_EQ(ReadAttributes(*top, 99999).flags, 0u) << "an unknown property has no attributes";
}

// Bed sizes are in thousandths of an inch, so a 4 inch sheet reads 4000. Extents are in pixels at
// the current resolution: 400 at the starting resolution and 800 at 200 dpi. With XPOS at 600,
// only 800 - 600 = 200 pixels still fit, so 201 is refused. The 300 lines come from 3 inches at an
// unchanged y resolution of 100.
TEST_F(WiaServiceTest, TheAreaFollowsTheResolutionAndStaysOnTheBed) {
  auto root = Connect("Feed");  // a 4 x 3 inch sheet
  auto top = Top(*root);
  ASSERT_TRUE(top);
  EXPECT_EQ(ReadInteger(*root, WIA_DPS_HORIZONTAL_BED_SIZE), 4000);
  EXPECT_EQ(ReadInteger(*root, WIA_DPS_VERTICAL_BED_SIZE), 3000);
  EXPECT_EQ(ReadInteger(*top, WIA_IPS_XEXTENT), 400);
  ASSERT_EQ(WriteInteger(*top, WIA_IPS_XRES, 200), S_OK);
  EXPECT_EQ(ReadInteger(*top, WIA_IPS_XEXTENT), 800);
  EXPECT_EQ((*ReadAttributes(*top, WIA_IPS_XEXTENT).values.AsIntegers())[WIA_RANGE_MAX], 800);
  // Moving the area right cuts what no longer fits.
  ASSERT_EQ(WriteInteger(*top, WIA_IPS_XPOS, 600), S_OK);
  EXPECT_EQ(ReadInteger(*top, WIA_IPS_XEXTENT), 200);
  EXPECT_EQ(WriteInteger(*top, WIA_IPS_XEXTENT, 201), E_INVALIDARG);
  EXPECT_EQ(ReadInteger(*top, WIA_IPA_PIXELS_PER_LINE), 200);
  EXPECT_EQ(ReadInteger(*top, WIA_IPA_NUMBER_OF_LINES), 300);
}

// The chart a virtual page must show, as bitmap bytes of row y.
std::vector<std::uint8_t> ExpectedRow(const virtualscanner::ChartPage& chart, int y, bool back = false) {
  // The row comes from the chart renderer. For a sheet's back it reads row height-1-y and then
  // reverses the pixel order, which together turn the page by half a turn.
  std::vector<std::uint8_t> row(virtualscanner::ChartBytesPerRow(chart));
  virtualscanner::RenderChartRow(chart, back ? chart.height - 1 - y : y, row);
  if (back) {  // a sheet's back is the chart turned by half a turn
    const int pixel = chart.bitDepth / 8;
    for (int l = 0, r = chart.width - 1; l < r; ++l, --r)
      std::swap_ranges(row.begin() + l * pixel, row.begin() + (l + 1) * pixel, row.begin() + r * pixel);
  }
  // The chart's 24-bit rows are in RGB order; bitmap rows store blue first, so the first and third
  // byte of each pixel swap.
  if (chart.bitDepth == 24)
    for (int x = 0; x < chart.width; ++x) std::swap(row[3 * x], row[3 * x + 2]);  // bitmaps are BGR
  return row;
}

// pixelType and bitDepth describe the chart the page is compared against. name becomes the test
// instance's name.
struct PageCase {
  const char* name;
  LONG dataType;
  GUID format;
  std::uint16_t pixelType, bitDepth;
};

class WiaVirtualPageTest : public WiaServiceTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(WiaVirtualPageTest, BandsMakeTheChartPixelForPixel) {
  const PageCase& c = GetParam();
  // The position and extents below must match the chart fields set after the transfer. At 75 dpi,
  // XPOS 75 is 1 inch, matching leftInches = 1, and YPOS 38 matches topInches = 38/75.
  auto root = Connect("Flat");
  auto top = Top(*root);
  ASSERT_TRUE(top);
  // A 75 dpi area of 2 x 1.5 inches, one inch in from the left and half-way down the colour
  // bars, so it holds colours, greys and single-pixel lines.
  for (const auto& [id, value] :
       {std::pair{WIA_IPS_XRES, 75}, std::pair{WIA_IPS_YRES, 75}, std::pair{WIA_IPS_XPOS, 75},
        std::pair{WIA_IPS_YPOS, 38}, std::pair{WIA_IPS_XEXTENT, 150}, std::pair{WIA_IPS_YEXTENT, 113},
        std::pair{WIA_IPA_DATATYPE, static_cast<int>(c.dataType)}})
    ASSERT_EQ(WriteInteger(*top, id, value), S_OK) << id;
  ASSERT_EQ(WriteProperty(*top, WIA_IPA_FORMAT, PROPVARIANT::Clsid(c.format)), S_OK);
  // The item size is read before the transfer; the header's buffer size and the delivered page
  // must both equal it.
  const std::int64_t itemSize = ReadInteger(*top, WIA_IPA_ITEM_SIZE);

  const WiaTransfer transfer = TransferItem(*top, -1, 1000);
  ASSERT_EQ(transfer.result, S_OK);
  const auto& cb = *transfer.callback;
  ASSERT_EQ(cb.pages.size(), 1u);
  EXPECT_TRUE(cb.terminated);
  EXPECT_EQ(cb.header.guidFormatID, c.format);
  EXPECT_EQ(cb.header.lBufferSize, itemSize);
  EXPECT_EQ(static_cast<std::int64_t>(cb.pages[0].size()), itemSize);
  // A transfer opens with the data header message and ends with the termination message; each data
  // message in between must carry at most 1000 bytes.
  EXPECT_EQ(cb.messages.front().message, IT_MSG_DATA_HEADER);
  EXPECT_EQ(cb.messages.back().message, IT_MSG_TERMINATION);
  for (const auto& m : cb.messages)
    if (m.message == IT_MSG_DATA) {
      EXPECT_LE(m.length, 1000);
    }

  const bool bmp = c.format == WiaImgFmt_BMP;
  const DecodedDib dib = ParseDib(cb.pages[0], bmp);
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(dib.width, 150);
  // The sign of the height gives the row order: negative for a top-down memory bitmap, positive
  // for a bottom-up BMP file.
  EXPECT_EQ(dib.height, bmp ? 113 : -113) << "memory bitmaps go top-down, files bottom-up";
  virtualscanner::ChartPage chart;
  chart.xDpi = chart.yDpi = 75;
  chart.leftInches = 1;
  chart.topInches = 38 / 75.0;
  chart.width = 150;
  chart.height = 113;
  chart.pixelType = c.pixelType;
  chart.bitDepth = c.bitDepth;
  // Every row is compared, so a single wrong pixel anywhere fails the row it is on.
  for (int y = 0; y < chart.height; ++y) ASSERT_EQ(dib.Row(cb.pages[0], y), ExpectedRow(chart, y)) << "row " << y;
}

INSTANTIATE_TEST_SUITE_P(Formats, WiaVirtualPageTest,
                         ::testing::Values(PageCase{"ColourMemory", WIA_DATA_COLOR, WiaImgFmt_MEMORYBMP, 2, 24},
                                           PageCase{"GreyMemory", WIA_DATA_GRAYSCALE, WiaImgFmt_MEMORYBMP, 1, 8},
                                           PageCase{"BilevelMemory", WIA_DATA_THRESHOLD, WiaImgFmt_MEMORYBMP, 0, 1},
                                           PageCase{"ColourFile", WIA_DATA_COLOR, WiaImgFmt_BMP, 2, 24},
                                           PageCase{"BilevelFile", WIA_DATA_THRESHOLD, WiaImgFmt_BMP, 0, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// What a JPEG file's frame header says: size and components; nothing when it has none.
struct JpegFrame {
  int width = 0, height = 0, components = 0;
};
// Walks the JPEG's segments after the FF D8 start marker. Each segment is FF, a marker byte, and a
// big-endian length that counts itself but not the two marker bytes, so the next segment starts 2
// + length further on. In an FF C0 or FF C1 frame header, the height sits at offsets 5-6, the
// width at 7-8 and the component count at 9. The bound at + 9 < size keeps every byte read in
// range. Any non-FF byte where a segment should start ends the search with nothing.
std::optional<JpegFrame> ReadJpegFrame(const std::vector<std::uint8_t>& file) {
  if (file.size() < 4 || file[0] != 0xFF || file[1] != 0xD8) return std::nullopt;
  for (std::size_t at = 2; at + 9 < file.size();) {
    if (file[at] != 0xFF) return std::nullopt;
    const std::uint8_t marker = file[at + 1];
    const std::size_t length = file[at + 2] << 8 | file[at + 3];
    if (marker == 0xC0 || marker == 0xC1)
      return JpegFrame{file[at + 7] << 8 | file[at + 8], file[at + 5] << 8 | file[at + 6], file[at + 9]};
    at += 2 + length;
  }
  return std::nullopt;
}

// The JPEG format also changes the file extension to JPG. Each data type gives a 100 x 60 frame:
// colour has 3 components, grey and bilevel have 1.
TEST_F(WiaServiceTest, ScannerPagesCanComeAsJpeg) {
  auto root = Connect("Flat");
  auto top = Top(*root);
  ASSERT_TRUE(top);
  const struct {
    LONG dataType;
    int components;
  } cases[] = {{WIA_DATA_COLOR, 3}, {WIA_DATA_GRAYSCALE, 1}, {WIA_DATA_THRESHOLD, 1}};
  ASSERT_EQ(WriteProperty(*top, WIA_IPA_FORMAT, PROPVARIANT::Clsid(WiaImgFmt_JPEG)), S_OK);
  EXPECT_EQ(ReadText(*top, WIA_IPA_FILENAME_EXTENSION), "JPG");
  for (const auto& [id, value] : {std::pair{WIA_IPS_XRES, 50}, std::pair{WIA_IPS_YRES, 50},
                                  std::pair{WIA_IPS_XEXTENT, 100}, std::pair{WIA_IPS_YEXTENT, 60}})
    ASSERT_EQ(WriteInteger(*top, id, value), S_OK) << id;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dataType);
    ASSERT_EQ(WriteInteger(*top, WIA_IPA_DATATYPE, c.dataType), S_OK);
    const WiaTransfer transfer = TransferItem(*top);
    ASSERT_EQ(transfer.result, S_OK);
    EXPECT_EQ(transfer.callback->header.guidFormatID, WiaImgFmt_JPEG);
    const auto frame = ReadJpegFrame(transfer.callback->pages[0]);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 100);
    EXPECT_EQ(frame->height, 60);
    EXPECT_EQ(frame->components, c.components);
  }
}

// Duplex feeding of both sheets gives four pages, fronts at 0 and 2 and backs at 1 and 3. A
// new-page message follows every page but the last, with offsets 0, 1 and 2. At 50 dpi a 4 x 3
// inch sheet is 200 x 150 pixels, and rows 0, 60 and 149 are spot-checked. Once the sheets run
// out, FEED_READY clears and the next transfer reports an empty feeder.
TEST_F(WiaServiceTest, FeederDeliversEverySheetFrontAndBackThenRunsEmpty) {
  auto root = Connect("Feed");
  auto top = Top(*root);
  ASSERT_TRUE(top);
  EXPECT_EQ(ReadInteger(*root, WIA_DPS_DOCUMENT_HANDLING_CAPABILITIES) & (FEED | DUP | DETECT_DUP_AVAIL),
            FEED | DUP | DETECT_DUP_AVAIL);
  EXPECT_EQ(ReadInteger(*root, WIA_DPS_DOCUMENT_HANDLING_STATUS) & FEED_READY, FEED_READY);
  ASSERT_EQ(WriteInteger(*root, WIA_DPS_DOCUMENT_HANDLING_SELECT, FEEDER | DUPLEX | AUTO_ADVANCE), S_OK);
  EXPECT_EQ(ReadInteger(*root, WIA_DPS_DOCUMENT_HANDLING_SELECT), FEEDER | DUPLEX | AUTO_ADVANCE);
  ASSERT_EQ(WriteInteger(*root, WIA_DPS_PAGES, ALL_PAGES), S_OK);
  ASSERT_EQ(WriteInteger(*top, WIA_IPA_TYMED, TYMED_MULTIPAGE_CALLBACK), S_OK);
  ASSERT_EQ(WriteInteger(*top, WIA_IPS_XRES, 50), S_OK);
  ASSERT_EQ(WriteInteger(*top, WIA_IPS_YRES, 50), S_OK);

  const WiaTransfer transfer = TransferItem(*top);
  ASSERT_EQ(transfer.result, S_OK);
  const auto& cb = *transfer.callback;
  ASSERT_EQ(cb.pages.size(), 4u) << "two sheets, both sides";
  std::vector<LONG> finished;
  for (const auto& m : cb.messages)
    if (m.message == IT_MSG_NEW_PAGE) finished.push_back(m.offset);
  EXPECT_EQ(finished, (std::vector<LONG>{0, 1, 2}));
  virtualscanner::ChartPage chart;
  chart.xDpi = chart.yDpi = 50;
  chart.width = 200;
  chart.height = 150;
  for (std::size_t p = 0; p < cb.pages.size(); ++p) {
    const DecodedDib dib = ParseDib(cb.pages[p], false);
    ASSERT_FALSE(HasFailure());
    // Odd-numbered pages are backs, so they are compared against the chart turned by half a turn.
    for (int y : {0, 60, 149}) EXPECT_EQ(dib.Row(cb.pages[p], y), ExpectedRow(chart, y, p % 2 == 1)) << p << "/" << y;
  }
  EXPECT_EQ(ReadInteger(*root, WIA_DPS_DOCUMENT_HANDLING_STATUS) & FEED_READY, 0);
  EXPECT_EQ(TransferItem(*top).result, WIA_ERROR_PAPER_EMPTY);
}

TEST_F(WiaServiceTest, FeederStopsAtTheAskedNumberOfPages) {
  auto root = Connect("Feed");
  auto top = Top(*root);
  ASSERT_TRUE(top);
  ASSERT_EQ(WriteInteger(*top, WIA_IPA_TYMED, TYMED_MULTIPAGE_CALLBACK), S_OK);
  // A count of 1 takes a single page, leaving one of the two sheets. Asking for 5 then gives only
  // the one sheet that is left.
  ASSERT_EQ(WriteInteger(*root, WIA_DPS_PAGES, 1), S_OK);
  EXPECT_EQ(TransferItem(*top).callback->pages.size(), 1u);
  ASSERT_EQ(WriteInteger(*root, WIA_DPS_PAGES, 5), S_OK);
  EXPECT_EQ(TransferItem(*top).callback->pages.size(), 1u) << "one sheet was left";
}

TEST_F(WiaServiceTest, CallbackStopCancelsTheTransfer) {
  auto root = Connect("Flat");
  auto top = Top(*root);
  // 11.69 inches at 50 dpi is 584.5 rows, and the item announces the 584 whole ones.
  ASSERT_TRUE(top);
  // 11.69 inches at 50 dpi: the page has the 584 whole rows the item announces.
  ASSERT_EQ(WriteInteger(*top, WIA_IPS_XRES, 50), S_OK);
  ASSERT_EQ(WriteInteger(*top, WIA_IPS_YRES, 50), S_OK);
  EXPECT_EQ(ReadInteger(*top, WIA_IPA_NUMBER_OF_LINES), 584);
  const std::int64_t itemSize = ReadInteger(*top, WIA_IPA_ITEM_SIZE);
  // A transfer stopped at 50 percent returns S_FALSE with no termination message and fewer bytes
  // than the item size. Its last progress report is at 50 percent or more.
  const WiaTransfer stopped = TransferItem(*top, 50, 4096);
  EXPECT_EQ(stopped.result, S_FALSE);
  EXPECT_FALSE(stopped.callback->terminated);
  EXPECT_LT(static_cast<std::int64_t>(stopped.callback->pages[0].size()), itemSize);
  EXPECT_GE(stopped.callback->messages.back().percent, 50);
  // The device is ready for the next one.
  const WiaTransfer whole = TransferItem(*top);
  EXPECT_EQ(whole.result, S_OK);
  EXPECT_EQ(static_cast<std::int64_t>(whole.callback->pages[0].size()), itemSize);
}

TEST_F(WiaServiceTest, CameraTakesPicturesRaisesEventsAndDeletes) {
  const auto devices = EnumerateWiaDevices(*manager_);
  auto events = MakeWia<RecordingEventCallback>();
  WiaPtr<IUnknown> created, deleted;
  // Both subscriptions are held through `created` and `deleted`; resetting one ends only that
  // subscription.
  ASSERT_EQ(manager_->RegisterEventCallbackInterface(0, "", WIA_EVENT_ITEM_CREATED, events.Get(), created.Receive()),
            S_OK);
  ASSERT_EQ(manager_->RegisterEventCallbackInterface(0, "", WIA_EVENT_ITEM_DELETED, events.Get(), deleted.Receive()),
            S_OK);
  auto root = Connect("Cam");
  ASSERT_TRUE(root);
  // The one configured picture is the camera's only child before a new picture is taken.
  ASSERT_EQ(ChildrenOf(*root).size(), 1u);

  WiaPtr<IWiaItem> picture;
  ASSERT_EQ(root->DeviceCommand(0, WIA_CMD_TAKE_PICTURE, picture.Receive()), S_OK);
  ASSERT_TRUE(picture);
  EXPECT_EQ(ChildrenOf(*root).size(), 2u);
  // Taking a picture adds a second child, counts 2 pictures taken and raises a single creation
  // event. That event carries Cam's id, the third in the list, and the new item's full name.
  EXPECT_EQ(ReadInteger(*root, WIA_DPC_PICTURES_TAKEN), 2);
  ASSERT_EQ(events->events.size(), 1u);
  EXPECT_EQ(events->events[0].event, WIA_EVENT_ITEM_CREATED);
  EXPECT_EQ(events->events[0].deviceId, devices[2].id);
  EXPECT_EQ(events->events[0].fullItemName, ReadText(*picture, WIA_IPA_FULL_ITEM_NAME));

  // The picture is a JPEG of the announced size, in bands of the configured size.
  const WiaTransfer transfer = TransferItem(*picture);
  ASSERT_EQ(transfer.result, S_OK);
  const auto& jpeg = transfer.callback->pages[0];
  EXPECT_EQ(transfer.callback->header.guidFormatID, WiaImgFmt_JPEG);
  EXPECT_EQ(static_cast<std::int64_t>(jpeg.size()), ReadInteger(*picture, WIA_IPA_ITEM_SIZE));
  ASSERT_GT(jpeg.size(), 4u);
  EXPECT_TRUE(jpeg[0] == 0xFF && jpeg[1] == 0xD8 && jpeg[jpeg.size() - 2] == 0xFF && jpeg.back() == 0xD9);
  for (const auto& m : transfer.callback->messages)
    if (m.message == IT_MSG_DATA) {
      EXPECT_LE(m.length, 1000);
    }
  // A thumbnail of the announced size: bottom-up rows of 24-bit pixels padded to 4 bytes.
  const std::int64_t thumbWidth = ReadInteger(*picture, WIA_IPC_THUMB_WIDTH);
  const std::int64_t thumbHeight = ReadInteger(*picture, WIA_IPC_THUMB_HEIGHT);
  const PROPVARIANT thumbnail = ReadProperty(*picture, WIA_IPC_THUMBNAIL);
  ASSERT_TRUE(thumbnail.AsBytes());
  // Each thumbnail row is 3 bytes per pixel, rounded up to a multiple of 4. Example: a width of 81
  // gives 243 bytes, padded to 244.
  EXPECT_EQ(static_cast<std::int64_t>(thumbnail.AsBytes()->size()), ((thumbWidth * 3 + 3) / 4 * 4) * thumbHeight);

  // Two pictures differ: each is the chart seen from further right.
  auto first = ChildrenOf(*root)[0];
  EXPECT_NE(TransferItem(*first).callback->pages[0], jpeg);

  // Deleting removes the child and marks the item it came from as deleted. After that, both a
  // transfer and a second delete report the item as deleted, and a deletion event is recorded.
  ASSERT_EQ(picture->DeleteItem(0), S_OK);
  LONG type = 0;
  picture->GetItemType(&type);
  EXPECT_NE(type & WiaItemTypeDeleted, 0);
  EXPECT_EQ(ChildrenOf(*root).size(), 1u);
  ASSERT_EQ(events->events.size(), 2u);
  EXPECT_EQ(events->events[1].event, WIA_EVENT_ITEM_DELETED);
  EXPECT_EQ(TransferItem(*picture).result, WIA_ERROR_ITEM_DELETED);
  EXPECT_EQ(picture->DeleteItem(0), WIA_ERROR_ITEM_DELETED);

  // The pictures stay on the camera from one connection to the next; an ended
  // subscription hears nothing.
  created.Reset();
  // The deleted picture stays gone after reconnecting, leaving the first one. Taking another
  // picture adds no event, because only the ended creation subscription would have heard it.
  auto again = Connect("Cam");
  ASSERT_EQ(ChildrenOf(*again).size(), 1u);
  ASSERT_EQ(again->DeviceCommand(0, WIA_CMD_TAKE_PICTURE, nullptr), S_OK);
  EXPECT_EQ(events->events.size(), 2u);
}

// The scripted answer, index 1, picks the second device offered. Restricting the list to cameras
// offers only one device, so index 1 is out of range and gives S_FALSE. Cancel answers give
// S_FALSE and leave `chosen` empty, and a configuration with no devices reports none available.
TEST_F(WiaServiceTest, HeadlessDialogsFollowTheScript) {
  std::string id;
  ASSERT_EQ(manager_->SelectDeviceDlgID(0, StiDeviceTypeDefault, WIA_SELECT_DEVICE_NODEFAULT, &id), S_OK);
  EXPECT_EQ(id, EnumerateWiaDevices(*manager_)[1].id) << "the configured answer is device 1";
  ASSERT_EQ(manager_->SelectDeviceDlgID(0, StiDeviceTypeDigitalCamera, 0, &id), S_FALSE)
      << "one camera: index 1 is out of the offered list";

  auto root = Connect("Flat");
  std::vector<WiaPtr<IWiaItem>> chosen;
  ASSERT_EQ(root->DeviceDlg(0, WIA_DEVICE_DIALOG_USE_COMMON_UI, 0, &chosen), S_OK);
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_EQ(ReadText(*chosen[0], WIA_IPA_ITEM_NAME), "Top");

  auto cancelling = CreateWiaManager("sane = no\nselect_device = cancel\ndevice_dialog = cancel\n[Only]\n");
  ASSERT_EQ(cancelling->SelectDeviceDlgID(0, 0, 0, &id), S_FALSE);
  auto only = ConnectWiaDevice(*cancelling, "Only");
  EXPECT_EQ(only->DeviceDlg(0, 0, 0, &chosen), S_FALSE);
  EXPECT_TRUE(chosen.empty());
  EXPECT_EQ(CreateWiaManager("sane = no\n")->SelectDeviceDlgID(0, 0, 0, &id), WIA_S_NO_DEVICE_AVAILABLE);
}

}  // namespace
}  // namespace drivertests
