// The front-end over TWAIN (our manager and the virtual scanner), WIA and camera cards (the
// recording stand-ins): listing, finding and choosing devices, the unified parameters, and
// what an acquisition hands to the selected interface.
#include "AcquireTestSupport.h"
#include "FakeDevices.h"

#include "acquire/AcquireForm.h"
#include "acquire/AcquireParams.h"
#include "acquire/AcquireSourceText.h"
#include "acquire/SourceListWidgets.h"
#include "acquire/SourceSelectionDialog.h"
#include "acquire/SourceSelectionForm.h"
#include "bitmap/Bitmap.h"
#include "framework/OVException.h"
#include "framework/RecordingMessageBoxes.h"
#include "io/IOParams.h"
#include "library/Library.h"
#include "settings/GlobalSettings.h"
#include "twain/params/TwainParams.h"

#include <QApplication>
#include <QDialog>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <tuple>

namespace {

using acquiretest::Card;
using acquiretest::WiaDevice;

// Three TWAIN devices come from the virtual scanner, four WIA devices and three cards from the
// recording fakes. The front-end reaches TWAIN and the cards directly, and reaches WIA through the
// owner.
class FrontEndTest : public acquiretest::VirtualScannerTest {
 protected:
  void SetUp() override {
    VirtualScannerTest::SetUp();
    // Installing the form makes SelectSource show TOVAcquireForm, which the dialog tests find as
    // the active modal widget.
    OVInstallSourceSelectionForm();
    // The section order gives the TWAIN indexes: Zeta Scanner 0, flatbed A 1, Shared 2.
    UseDevices("[Zeta Scanner]\n[flatbed A]\n[Shared]\n");
    // The names that clash across interfaces by case (Shared, shared, SHARED) test lookup order.
    // "Short||1" contains the separator but is shorter than a raw string.
    fWia.devices = {WiaDevice("Beta cam", ovwDigitalCamera), WiaDevice("shared", ovwScanner),
                    WiaDevice("Short||1", ovwStreamingVideo), WiaDevice("Card only twin", ovwScanner)};
    // The flag marks a card as a drive (DRV); the others are devices (DEV), as the listed raw
    // strings show.
    fCards.sources = {Card("alpha card", true), Card("SHARED", false), Card("Phone only", false)};
    fTwain = std::make_unique<TOVTwainParams>();
    // With the TWAIN dialog turned off, acquisitions run without any window.
    fTwain->SetVisibleDialog(false);
    fFront = std::make_unique<TOVAcquireParams>(&fOwner);
    fFront->SetAttachedTwainParams(fTwain.get());
    fFront->SetAttachedDCIMParams(&fCards);
  }

  // fOwner takes fWia's address in its initializer, and members are built in declaration order, so
  // fWia must stay declared first.
  acquiretest::ListedWia fWia;
  acquiretest::WiaOwner fOwner{&fWia};
  acquiretest::ListedCards fCards;
  std::unique_ptr<TOVTwainParams> fTwain;
  std::unique_ptr<TOVAcquireParams> fFront;
};

// TWAIN alone and WIA alone keep device order. The combined list and the card list come out in
// case-insensitive order, with the equal names Shared (TWAIN) and shared (WIA) kept in interface
// order. The last argument chooses between bare names (true) and raw strings (false).
TEST_F(FrontEndTest, StringListsSortExceptForASingleManagersList) {
  std::vector<std::string> list;
  fFront->FillListWithSources(list, {ovaTwain}, true);
  EXPECT_EQ(list, (std::vector<std::string>{"Zeta Scanner", "flatbed A", "Shared"}));
  fFront->FillListWithSources(list, {ovaWIA}, true);
  EXPECT_EQ(list, (std::vector<std::string>{"Beta cam", "shared", "Short||1", "Card only twin"}));
  fFront->FillListWithSources(list, {ovaTwain, ovaWIA}, true);
  EXPECT_EQ(list, (std::vector<std::string>{"Beta cam", "Card only twin", "flatbed A", "Shared", "shared", "Short||1",
                                            "Zeta Scanner"}));
  fFront->FillListWithSources(list, {ovaDCIM}, false);
  EXPECT_EQ(list,
            (std::vector<std::string>{"alpha card||0||DCM||DRV", "Phone only||2||DCM||DEV", "SHARED||1||DCM||DEV"}));
}

// The box is cleared first, and an empty interface set lists every interface: 3 TWAIN + 4 WIA + 3
// cards = 10 entries. Each raw string is name||index||interface||kind. "Short||1" keeps its
// separators, so its string has five fields, and a streaming video device is shown as CAM.
TEST_F(FrontEndTest, ListBoxItemsKeepInterfaceOrderAndCarryRawStrings) {
  QListWidget box;
  box.addItem("left over");
  OVFillListWithSources(*fFront, box, {}, false);
  ASSERT_EQ(box.count(), 10);
  EXPECT_EQ(box.item(0)->text().toStdString(), "Zeta Scanner||0||TWN||SCN");
  EXPECT_EQ(box.item(1)->text().toStdString(), "flatbed A||1||TWN||---");
  EXPECT_EQ(box.item(3)->text().toStdString(), "Beta cam||0||WIA||CAM");
  EXPECT_EQ(box.item(5)->text().toStdString(), "Short||1||2||WIA||CAM");
  EXPECT_EQ(box.item(9)->text().toStdString(), "Phone only||2||DCM||DEV");
}

// Names match without regard to case, and interfaces are searched in order. "SHARED" therefore
// finds TWAIN's Shared at index 2 before WIA's shared or the card SHARED.
TEST_F(FrontEndTest, NamesResolveTwainFirstThenWiaThenCameraCards) {
  const struct {
    const char* name;
    TOVAcquireSource expected;
  } cases[] = {
      {"SHARED", {ovaTwain, 2, "Shared", ovadUnknown}},
      {"zeta scanner", {ovaTwain, 0, "Zeta Scanner", ovadScanner}},
      {"beta CAM", {ovaWIA, 0, "Beta cam", ovadCamera}},
      {"Card only twin", {ovaWIA, 3, "Card only twin", ovadScanner}},
      {"phone only", {ovaDCIM, 2, "Phone only", ovadDevice}},
      {"Nothing by this name", {}},
      {"", {}},
      // A raw device string is taken as it stands, whether or not such a device exists.
      {"Ghost||4||DCM||DRV", {ovaDCIM, 4, "Ghost", ovadDrive}},
  };
  for (const auto& c : cases) EXPECT_EQ(fFront->FindSourceByName(c.name), c.expected) << c.name;
  // A string long enough to be taken as raw but with a name and index that do not parse throws
  // instead of falling back to a name.
  EXPECT_THROW(fFront->FindSourceByName("A|B||x||TWN||SCN"), EOVException);
}

TEST_F(FrontEndTest, SetSourceByStrParsesThenFallsBackToTheName) {
  EXPECT_TRUE(fFront->SetSourceByStr("Beta cam||0||WIA||CAM"));
  EXPECT_EQ(fFront->SelectedSourceApi(), ovaWIA);
  EXPECT_EQ(fFront->SelectedSource(), (TOVAcquireSource{ovaWIA, 0, "Beta cam", ovadCamera}));

  // Fewer than twelve characters: not a raw string, so a name (here a WIA device's).
  EXPECT_TRUE(fFront->SetSourceByStr("Short||1"));
  // The name lookup finds the WIA device at index 2, and its streaming video type reads as a
  // camera.
  EXPECT_EQ(fFront->SelectedSource(), (TOVAcquireSource{ovaWIA, 2, "Short||1", ovadCamera}));

  EXPECT_TRUE(fFront->SetSourceByStr("flatbed a"));
  EXPECT_EQ(fFront->SelectedSource(), (TOVAcquireSource{ovaTwain, 1, "flatbed A", ovadUnknown}));

  try {
    fFront->SetSourceByStr("A|B||x||TWN||SCN");
    ADD_FAILURE() << "a malformed raw string was accepted";
  } catch (const EOVException& e) {
    EXPECT_EQ(e.Message(), "Invalid Raw Device String");
  }

  // An unknown name and an unknown interface both return false and reset the selection to none.
  for (const char* nothing : {"No such device", "X||1||ABC||SCN"}) {
    EXPECT_FALSE(fFront->SetSourceByStr(nothing)) << nothing;
    EXPECT_EQ(fFront->SelectedSourceApi(), ovaNone) << nothing;
    EXPECT_EQ(fFront->SelectedSource(), TOVAcquireSource{}) << nothing;
  }
}

// The rows run in order, and each failed row expects the selection left by the row before it. An
// int location is an index, where -1 picks the first device, and a string location is a
// case-insensitive name. ovaNone always fails and selects nothing.
TEST_F(FrontEndTest, SetSourceByIndexOrNameForEveryInterface) {
  const struct {
    TOVAcquireApi api;
    Variant location;
    bool result;
    TOVAcquireApi selectedApi;
    TOVAcquireSource selected;
  } cases[] = {
      {ovaTwain, 2, true, ovaTwain, {ovaTwain, 2, "Shared", ovadUnknown}},
      {ovaTwain, "ZETA SCANNER", true, ovaTwain, {ovaTwain, 0, "Zeta Scanner", ovadScanner}},
      {ovaTwain, "absent", false, ovaTwain, {ovaTwain, 0, "Zeta Scanner", ovadScanner}},
      {ovaWIA, "shared", true, ovaWIA, {ovaWIA, 1, "shared", ovadScanner}},
      {ovaWIA, -1, true, ovaWIA, {ovaWIA, 0, "Beta cam", ovadCamera}},
      {ovaWIA, "absent", false, ovaWIA, {ovaWIA, 0, "Beta cam", ovadCamera}},
      {ovaDCIM, "Phone Only", true, ovaDCIM, {ovaDCIM, 2, "Phone only", ovadDevice}},
      {ovaDCIM, -1, true, ovaDCIM, {ovaDCIM, 0, "alpha card", ovadDrive}},
      // An unknown card name returns at once and leaves the selected interface alone.
      {ovaDCIM, "absent", false, ovaDCIM, {ovaDCIM, 0, "alpha card", ovadDrive}},
      {ovaNone, 0, false, ovaNone, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fFront->SetSource(c.api, c.location), c.result) << int(c.api) << " " << c.location.ToString();
    EXPECT_EQ(fFront->SelectedSourceApi(), c.selectedApi) << c.location.ToString();
    EXPECT_EQ(fFront->SelectedSource(), c.selected) << c.location.ToString();
  }
  // After WIA is selected, a card name that is not found returns false without switching the
  // interface to the cards.
  fFront->SetSource(ovaWIA, 0);
  EXPECT_FALSE(fFront->SetSource(ovaDCIM, "absent"));
  EXPECT_EQ(fFront->SelectedSourceApi(), ovaWIA);
}

// Each row resets the depth list and sets its current value to 1, so any change to the depth comes
// from SetPixelType. Pixel type 2 is written for colour and 1 for grey. Full colour writes 24 when
// 24 is listed and 8 otherwise. Full colour 16 writes 48 when listed, or else 16, and counts as
// supported when 16 or 48 is listed.
TEST_F(FrontEndTest, TwainBitDepthRuleDecidesWhatFullColourWrites) {
  ASSERT_TRUE(fFront->SetSource(ovaTwain, "Zeta Scanner"));
  const struct {
    std::vector<int> depths;
    TOVAcquirePixelType written;
    int pixelType, bitDepth;
    bool fullColor16Supported;
  } cases[] = {
      {{1, 8, 24}, ovapFullColor, 2, 24, false},     {{1, 8, 16}, ovapFullColor, 2, 8, true},
      {{1, 8, 16}, ovapFullColor16, 2, 16, true},    {{1, 8, 24, 48}, ovapFullColor16, 2, 48, true},
      {{1, 8, 16}, ovap16BitGrayScale, 1, 16, true},
  };
  for (const auto& c : cases) {
    TOVIntegerList& depths = fTwain->BitDepth();
    depths.Clear();
    for (int d : c.depths) depths.Add(d);
    // The current value is set to 1 before each write, so the depth read back was written by
    // SetPixelType.
    depths.SetCurrentValue(1);
    fFront->SetPixelType(c.written);
    EXPECT_EQ(fTwain->PixelType().CurrentValue(), c.pixelType) << int(c.written);
    EXPECT_EQ(fTwain->BitDepth().CurrentValue(), c.bitDepth) << int(c.written);
    EXPECT_EQ(fFront->PixelType(), c.written);
    EXPECT_EQ(fFront->IsPixelTypeSupported(ovapFullColor16), c.fullColor16Supported);
  }
  // A depth the source does not list is not written; the pixel type still is.
  TOVIntegerList& depths = fTwain->BitDepth();
  depths.Clear();
  depths.Add(1);
  depths.Add(8);
  depths.SetCurrentValue(8);
  fTwain->PixelType().SetCurrentValue(0);
  fFront->SetPixelType(ovapFullColor16);
  EXPECT_EQ(fTwain->PixelType().CurrentValue(), 2);
  EXPECT_EQ(fTwain->BitDepth().CurrentValue(), 8);
  // Monochrome writes pixel type 0 and keeps the depth at 8.
  fFront->SetPixelType(ovapMonochrome);
  EXPECT_EQ(fTwain->PixelType().CurrentValue(), 0);
  EXPECT_EQ(fTwain->BitDepth().CurrentValue(), 8);
}

// A TWAIN rotation of -180 reads as 180 clockwise. AcquireFrame(2) is the right edge. The width in
// pixels is the resolution times the physical width, truncated to an int.
TEST_F(FrontEndTest, TwainValuesPassThroughUnchanged) {
  ASSERT_TRUE(fFront->SetSource(ovaTwain, 0));
  fTwain->Rotation().SetCurrentValue(-180);
  EXPECT_EQ(fFront->Rotation(), ovar180CW);
  fFront->SetRotation(ovar270CW);
  EXPECT_EQ(fTwain->Rotation().CurrentValue(), 270);
  fFront->SetOrientation(ovaoLandscape);
  EXPECT_EQ(fTwain->Orientation().CurrentValue(), 3);
  EXPECT_EQ(fFront->Orientation(), ovaoLandscape);
  fFront->SetXResolution(300);
  EXPECT_EQ(fTwain->XResolution().CurrentValue(), 300);
  fFront->SetAcquireFrameRight(4.25);
  EXPECT_DOUBLE_EQ(fTwain->AcquireFrameRight(), 4.25);
  EXPECT_DOUBLE_EQ(fFront->AcquireFrame(2), 4.25);
  fFront->SetVisibleDialog(true);
  EXPECT_TRUE(fTwain->VisibleDialog());
  EXPECT_EQ(fFront->PhysicalWidthPixels(), static_cast<int>(300 * fTwain->PhysicalWidth()));
}

// At 100 dpi on an 8500 x 11000 bed (thousandths of an inch), the bed is 850 x 1100 pixels. Left =
// 100/100 = 1.0 and top = 50/100 = 0.5. Right = (850 - 100 - 600)/100 = 1.5 and bottom = (1100 -
// 50 - 900)/100 = 1.5.
TEST_F(FrontEndTest, WiaFrameReadsMarginsAndWritesExtents) {
  ASSERT_TRUE(fFront->SetSource(ovaWIA, 0));
  fWia.itemProps = {{6147, 100}, {6148, 100}, {6149, 100}, {6150, 50}, {6151, 600}, {6152, 900}};
  fWia.deviceProps = {{3074, 8500}, {3075, 11000}};
  EXPECT_DOUBLE_EQ(fFront->PhysicalWidth(), 8.5);
  EXPECT_EQ(fFront->PhysicalWidthPixels(), 850);
  EXPECT_DOUBLE_EQ(fFront->AcquireFrameLeft(), 1.0);
  EXPECT_DOUBLE_EQ(fFront->AcquireFrameRight(), 1.5);
  EXPECT_DOUBLE_EQ(fFront->AcquireFrameTop(), 0.5);
  EXPECT_DOUBLE_EQ(fFront->AcquireFrameBottom(), 1.5);
  // Writing a 2.0-inch right margin sets the extent to 850 - 100 - 200 = 550.
  fFront->SetAcquireFrameRight(2.0);
  EXPECT_EQ(fWia.itemProps[6151], 550);
  // 0.255 inches at 100 dpi is 25.5 pixels, which is truncated to 25. The resolution write below
  // truncates 150.9 to 150 in the same way.
  fFront->SetAcquireFrameLeft(0.255);
  EXPECT_EQ(fWia.itemProps[6149], 25);
  EXPECT_TRUE(fFront->AcquireFrameEnabled());
  fFront->SetXResolution(150.9);
  EXPECT_EQ(fWia.itemProps[6147], 150);
}

// The capabilities 32 | 256 (DETECT_FEED, DETECT_DUP_AVAIL) make paper detectable and duplex
// supported. Status 1 (FEED_READY) means the feeder is loaded. The selection starts at 2
// (FLATBED).
TEST_F(FrontEndTest, WiaPropertiesAndDocumentHandlingBits) {
  ASSERT_TRUE(fFront->SetSource(ovaWIA, 0));
  fWia.deviceProps = {{3086, 32 | 256}, {3087, 1}, {3088, 2}};
  EXPECT_TRUE(fFront->PaperDetectable());
  EXPECT_TRUE(fFront->DuplexSupported());
  EXPECT_TRUE(fFront->FeederLoaded());
  // Turning the feeder on replaces FLATBED with FEEDER (1). Auto feed adds AUTO_ADVANCE, giving
  // 513. Turning the feeder off swaps FEEDER back to FLATBED and keeps auto advance, giving 514.
  fFront->SetFeederEnabled(true);
  EXPECT_EQ(fWia.deviceProps[3088], 1);
  fFront->SetAutoFeed(true);
  EXPECT_EQ(fWia.deviceProps[3088], 513);
  EXPECT_TRUE(fFront->AutoFeed());
  fFront->SetFeederEnabled(false);
  EXPECT_EQ(fWia.deviceProps[3088], 514);
  fFront->SetPixelType(ovap8BitGrayScale);
  // An 8-bit grey type writes bits per channel, then channels per pixel, then intent 2
  // (grayscale), in that order.
  EXPECT_EQ(fWia.itemWrites, (std::vector<std::pair<std::uint32_t, std::int32_t>>{{4110, 8}, {4109, 1}, {6146, 2}}));
  EXPECT_EQ(fFront->PixelType(), ovap8BitGrayScale);
  fFront->SetRotation(ovar90CW);
  EXPECT_EQ(fWia.itemProps[6157], 3);
  EXPECT_EQ(fFront->Rotation(), ovar90CW);
}

// With the dialog hidden, a multiple acquisition writes FEEDER to the handling selection and then
// ALL_PAGES to the page count before its one transfer.
TEST_F(FrontEndTest, MultipleWiaAcquisitionAsksTheFeederForEveryPage) {
  ASSERT_TRUE(fFront->SetSource(ovaWIA, 0));
  fFront->SetVisibleDialog(false);
  fWia.pagesPerTransfer = 1;
  int pages = 0;
  const TOVMultiCallBack onPage = [&](TOVBitmap*, TIOParams*&, int, int) { ++pages; };
  EXPECT_TRUE(fFront->Acquire(onPage, {}, false));
  EXPECT_EQ(fWia.deviceWrites, (std::vector<std::pair<std::uint32_t, std::int32_t>>{{3088, 1}, {3096, 0}}));
  EXPECT_EQ(fWia.transfers, std::vector<bool>{true});
  EXPECT_EQ(fWia.dialogsShown, 0);
  // The page callback reaches the engine during the transfer; the temporary image does not
  // outlive the call.
  EXPECT_EQ(pages, 1);
  EXPECT_EQ(fWia.ProcessingBitmap, nullptr);

  // Turning duplex on adds DUPLEX to the feeder bit: 1 | 4 = 5.
  fFront->SetDuplexEnabled(true);
  fWia.deviceWrites.clear();
  fFront->Acquire(onPage, {}, false);
  EXPECT_EQ(fWia.deviceWrites, (std::vector<std::pair<std::uint32_t, std::int32_t>>{{3088, 5}, {3096, 0}}));
}

// The page callback of a multiple acquisition serves that acquisition only: the engine's
// handler from before comes back when it ends, so a later single acquisition never calls
// into a finished batch (whose callback may capture what no longer exists).
TEST_F(FrontEndTest, AWiaPageCallbackEndsWithItsAcquisition) {
  // Each pass first sets the engine's handler, present or absent, and then checks that the batch
  // put it back as it was.
  ASSERT_TRUE(fFront->SetSource(ovaWIA, 0));
  fFront->SetVisibleDialog(false);
  for (bool handlerBefore : {true, false}) {
    SCOPED_TRACE(handlerBefore ? "a handler before" : "no handler before");
    int before = 0;
    fWia.OnGetPage = nullptr;
    if (handlerBefore) fWia.OnGetPage = [&before](TOVBitmap*, TIOParams*&, int, int) { ++before; };
    int batch = 0;
    fWia.pagesPerTransfer = 2;
    EXPECT_TRUE(fFront->Acquire([&batch](TOVBitmap*, TIOParams*&, int, int) { ++batch; }, {}, false));
    EXPECT_EQ(batch, 2);
    EXPECT_EQ(before, 0);
    EXPECT_EQ(static_cast<bool>(fWia.OnGetPage), handlerBefore);

    fWia.pagesPerTransfer = 1;
    TOVBitmap image;
    TIOParams params;
    EXPECT_TRUE(fFront->Acquire(&image, &params, {}, false));
    EXPECT_EQ(batch, 2);
    EXPECT_EQ(before, handlerBefore ? 1 : 0);
  }
}

// The dialog is shown by default. When the user keeps the flatbed, nothing is written, and the one
// transfer is not a multiple one.
TEST_F(FrontEndTest, WiaDialogDecidesWhetherSeveralPagesCome) {
  ASSERT_TRUE(fFront->SetSource(ovaWIA, 0));
  ASSERT_TRUE(fFront->VisibleDialog());
  fWia.deviceProps[3088] = 2;  // the user kept the flatbed
  fFront->Acquire(TOVMultiCallBack{}, {}, false);
  EXPECT_TRUE(fWia.deviceWrites.empty());
  EXPECT_EQ(fWia.transfers, std::vector<bool>{false});

  fWia.dialogAnswer = false;  // cancelled
  TOVBitmap image;
  TIOParams params;
  // When the dialog is cancelled the acquisition returns false and makes no second transfer.
  EXPECT_FALSE(fFront->Acquire(&image, &params, {}, false));
  EXPECT_EQ(fWia.transfers.size(), 1u);

  fWia.dialogAnswer = true;
  EXPECT_TRUE(fFront->Acquire(&image, &params, {}, false));
  // A single acquisition hands the caller's own image to the engine. The multiple case above
  // leaves this pointer null when it ends.
  EXPECT_EQ(fWia.ProcessingBitmap, &image);
}

// At 50 dpi the image is 425 pixels wide, which is 8.5 inches. A 16384-byte buffer makes the
// transfer report several strips, and every report names fOwner as its sender.
TEST_F(FrontEndTest, TwainAcquisitionReportsAsTheOwnerAndStopsOnItsAbortFlag) {
  ASSERT_TRUE(fFront->SetSource(ovaTwain, "Zeta Scanner"));
  fTwain->XResolution().SetCurrentValue(50);
  fTwain->YResolution().SetCurrentValue(50);
  int pages = 0;
  EXPECT_TRUE(fFront->Acquire([&](TOVBitmap*, TIOParams*&, int, int) { ++pages; }, {}, false));
  EXPECT_EQ(pages, 1);

  OVGlobalSettings().SetTwainTransferBufferSize(16384);  // several strips, each reported
  TOVBitmap image;
  TIOParams params;
  std::vector<TObject*> senders;
  EXPECT_TRUE(fFront->Acquire(
      &image, &params, [&](TObject* sender, int) { senders.push_back(sender); }, false));
  EXPECT_EQ(image.Width(), 425);
  EXPECT_EQ(params.DpiX(), 50);
  ASSERT_GT(senders.size(), 1u);
  EXPECT_EQ(std::count(senders.begin(), senders.end(), &fOwner), static_cast<long>(senders.size()));

  // A caller without image parameters still gets its image (the engine needs a set to fill).
  TOVBitmap second;
  EXPECT_TRUE(fFront->Acquire(&second, nullptr, {}, false));
  EXPECT_EQ(second.Width(), 425);

  // The handler's abort request reaches the engine through the front-end's flag.
  EXPECT_FALSE(fFront->Acquire(
      &image, &params, [&](TObject*, int) { fFront->SetAborting(true); }, false));
  EXPECT_TRUE(fFront->Aborting());
}

// Selecting the cards after setting 200 dpi on TWAIN shows that writes made while the cards are
// selected are dropped rather than sent to TWAIN. Reads give fixed values, and only ovapOther
// counts as supported.
TEST_F(FrontEndTest, OtherInterfacesGiveFixedValuesAndIgnoreWrites) {
  ASSERT_TRUE(fFront->SetSource(ovaTwain, 0));
  fTwain->XResolution().SetCurrentValue(200);
  ASSERT_TRUE(fFront->SetSource(ovaDCIM, 0));
  fFront->SetXResolution(600);
  fFront->SetPixelType(ovapMonochrome);
  EXPECT_EQ(fTwain->XResolution().CurrentValue(), 200);
  EXPECT_EQ(fFront->XResolution(), 0);
  EXPECT_EQ(fFront->BitDepth(), 8);
  EXPECT_EQ(fFront->PixelType(), ovapFullColor);
  EXPECT_EQ(fFront->Rotation(), ovarNone);
  EXPECT_EQ(fFront->Orientation(), ovaoPortrait);
  EXPECT_FALSE(fFront->VisibleDialog());
  EXPECT_TRUE(fFront->AcquireFrameEnabled());
  EXPECT_EQ(fFront->AcquireFrameLeft(), 0);
  EXPECT_TRUE(fFront->IsPixelTypeSupported(ovapOther));
  EXPECT_FALSE(fFront->IsPixelTypeSupported(ovapFullColor));
  // Nothing to acquire from: no card gives images in this build, and none selects nothing.
  TOVBitmap image;
  TIOParams params;
  EXPECT_FALSE(fFront->Acquire(&image, &params, {}, false));
  fFront->SetSourceByStr("nothing at all");
  EXPECT_FALSE(fFront->Acquire(&image, &params, {}, false));
}

// The current source is the card SHARED. The timer fires inside the modal loop and finds the
// dialog. Only WIA and the cards are asked, so the list has 4 + 3 = 7 entries, and it opens with
// the current source's raw string preselected. A lower-case choice still selects Beta cam.
TEST_F(FrontEndTest, SelectionDialogListsEveryDevicePreselectsTheCurrentOneAndSelectsTheChoice) {
  ASSERT_TRUE(fFront->SetSource(ovaDCIM, 1));
  std::vector<std::string> listed;
  std::string preselected;
  QTimer::singleShot(0, [&] {
    auto* dialog = dynamic_cast<TOVAcquireForm*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    for (int i = 0; i < dialog->lbxSources->count(); ++i)
      listed.push_back(dialog->lbxSources->item(i)->text().toStdString());
    preselected = dialog->SelectedSource();
    dialog->SetSelectedSource("beta cam||0||wia||cam");
    dialog->btnOK->click();
  });
  EXPECT_TRUE(fFront->SelectSource({ovaWIA, ovaDCIM}));
  EXPECT_EQ(listed.size(), 7u);
  EXPECT_EQ(listed.front(), "Beta cam||0||WIA||CAM");
  EXPECT_EQ(preselected, "SHARED||1||DCM||DEV");
  EXPECT_EQ(fFront->SelectedSource(), (TOVAcquireSource{ovaWIA, 0, "Beta cam", ovadCamera}));
}

// An empty interface set lists everything. When the dialog is cancelled, SelectSource returns
// false and the selection stays as it was.
TEST_F(FrontEndTest, CancelledSelectionDialogChangesNothing) {
  ASSERT_TRUE(fFront->SetSource(ovaTwain, 1));
  QTimer::singleShot(0, [] {
    auto* dialog = dynamic_cast<TOVAcquireForm*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    dialog->btnCancel->click();
  });
  EXPECT_FALSE(fFront->SelectSource({}));
  EXPECT_EQ(fFront->SelectedSource(), (TOVAcquireSource{ovaTwain, 1, "flatbed A", ovadUnknown}));
}

// Asking for TWAIN alone opens the manager's own dialog instead of the form. Rejecting it keeps
// WIA, and accepting row 2 selects Shared.
TEST_F(FrontEndTest, TwainOnlySelectionUsesTheManagersDialog) {
  ASSERT_TRUE(fFront->SetSource(ovaWIA, 0));
  const auto answerManagerDialog = [](int row) {
    QTimer::singleShot(0, [row] {
      QWidget* dialog = QApplication::activeModalWidget();
      ASSERT_NE(dialog, nullptr);
      ASSERT_EQ(dialog->objectName().toStdString(), "TwainSelectSourceDialog");
      auto* list = dialog->findChild<QListWidget*>();
      ASSERT_NE(list, nullptr);
      if (row < 0) {
        static_cast<QDialog*>(dialog)->reject();
        return;
      }
      list->setCurrentRow(row);
      static_cast<QDialog*>(dialog)->accept();
    });
  };
  answerManagerDialog(-1);
  EXPECT_FALSE(fFront->SelectSource({ovaTwain}));
  EXPECT_EQ(fFront->SelectedSourceApi(), ovaWIA);
  answerManagerDialog(2);
  EXPECT_TRUE(fFront->SelectSource({ovaTwain}));
  EXPECT_EQ(fFront->SelectedSource(), (TOVAcquireSource{ovaTwain, 2, "Shared", ovadUnknown}));
  // Only WIA: the system's WIA device dialog, which this build does not have.
  EXPECT_FALSE(fFront->SelectSource({ovaWIA}));
  EXPECT_EQ(fFront->SelectedSourceApi(), ovaTwain);
}

// A WIA engine with no devices and cards with no mount tables leave nothing to list, so one error
// box with only OK is shown.
TEST(FrontEndWithoutDevices, SelectionSaysNoDevicesWereFound) {
  auto boxes = std::make_unique<RecordingMessageBoxes>();
  RecordingMessageBoxes* recorded = boxes.get();
  TOVLibrary library(std::move(boxes));
  TOVWia wia;
  TOVDcimAcquire cards;
  TOVDeviceLocations nowhere;  // not the machine's own volumes
  // With the mount tables cleared, the cards find no volumes at all.
  nowhere.MountTables.clear();
  cards.SetDeviceLocations(nowhere);
  acquiretest::WiaOwner owner(&wia);
  TOVAcquireParams front(&owner);
  front.SetAttachedDCIMParams(&cards);
  const bool selected = front.SelectSource({ovaWIA, ovaDCIM});
  EXPECT_FALSE(selected);
  ASSERT_EQ(recorded->shown.size(), 1u);
  EXPECT_EQ(recorded->shown[0].text, "No acquisition devices could be located on your computer.");
  EXPECT_EQ(recorded->shown[0].type, mtError);
  EXPECT_EQ(recorded->shown[0].buttons, TMsgDlgButtons{mbOK});
  // The engine is asked for once and kept.
  EXPECT_EQ(owner.requests, 1);
  EXPECT_EQ(front.AttachedWIAParams(), &wia);
  EXPECT_EQ(owner.requests, 1);
}

// With no dialog installed, a choice among interfaces shows one error and keeps the card selected
// before.
TEST(FrontEndWithoutDialog, AChoiceAmongInterfacesFailsWithAMessageAndKeepsTheSource) {
  auto boxes = std::make_unique<RecordingMessageBoxes>();
  RecordingMessageBoxes* recorded = boxes.get();
  TOVLibrary library(std::move(boxes));
  OVSetSourceSelectionDialog({});  // a program without widgets
  acquiretest::ListedWia wia;
  wia.devices = {WiaDevice("Beta cam", ovwDigitalCamera)};
  acquiretest::WiaOwner owner(&wia);
  acquiretest::ListedCards cards;
  cards.sources = {Card("alpha card", true), Card("Phone only", false)};
  TOVAcquireParams front(&owner);
  front.SetAttachedDCIMParams(&cards);
  ASSERT_TRUE(front.SetSource(ovaDCIM, 1));
  const bool selected = front.SelectSource({ovaWIA, ovaDCIM});
  // The form is put back before the assertions, so an ASSERT that ends the test early cannot leave
  // later tests without a selection dialog.
  OVInstallSourceSelectionForm();
  EXPECT_FALSE(selected);
  ASSERT_EQ(recorded->shown.size(), 1u);
  EXPECT_NE(recorded->shown[0].text.find("no dialog to choose a source"), std::string::npos) << recorded->shown[0].text;
  EXPECT_EQ(recorded->shown[0].type, mtError);
  const TOVAcquireSource kept = front.SelectedSource();
  EXPECT_EQ(std::tie(kept.Api, kept.Location, kept.Name), std::make_tuple(ovaDCIM, 1, std::string("Phone only")));
}

}  // namespace
