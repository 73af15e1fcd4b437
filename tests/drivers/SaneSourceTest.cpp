// The SANE source against SANE's `test` backend, driven through our manager with DSM_Entry
// alone: the device list, capabilities that mirror the options, the frame in inches over a
// bed in millimetres, pages of every kind through memory strips, the feeder, failures and
// cancelling, native and file transfers, and the private settings.
#include "SaneTestSupport.h"

#include "SaneConditions.h"
#include "platform/GlobalMemory.h"
#include "platform/Module.h"
#include "support/BuildTree.h"
#include "support/TempFolder.h"
#include "twaindsm/SourceListing.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <mutex>
#include <thread>

#include <sys/wait.h>

namespace drivertests {
namespace {

constexpr TW_UINT16 kCmyk = 5;  // a pixel type no mode of the test device gives

// Fix packs a double into the 32-bit item a TW_FIX32 container holds, as SetOne needs. Num
// reverses that for items read back from GetCap.
TW_UINT32 Fix(double v) { return Fix32ToItem(ToFix32(v)); }
double Num(TW_UINT32 fixItem) { return FromFix32(ItemToFix32(fixItem)); }

// The backend's grid: squares of 10 mm, white at the top left.
bool GridIsWhite(int x, int y, double dpi) {
  // One square is dpi / 25.4 * 10 pixels wide. At 254 dpi that is 100 pixels, so x = 5 falls in
  // square 0 and x = 105 in square 1. Truncation by the cast picks the square.
  const int sx = static_cast<int>(x / (dpi / 25.4 * 10));
  const int sy = static_cast<int>(y / (dpi / 25.4 * 10));
  // Squares alternate like a chessboard, and an even index sum matches the white top-left square.
  // For example, (105, 5) gives 1 + 0, odd and black; (105, 105) gives 2, white; (399, 299) gives
  // 3 + 2, black.
  return (sx + sy) % 2 == 0;
}

TEST(SaneConditions, EveryStatusHasItsTwainOutcome) {
  struct Case {
    SANE_Status status;
    TW_UINT16 rc, condition;
  };
  // GOOD and EOF both count as success, CANCELLED maps to TWRC_CANCEL, and every other status is a
  // failure whose condition code tells which. A status value SANE does not define falls back to
  // TWCC_BUMMER.
  const Case cases[] = {
      {SANE_STATUS_GOOD, TWRC_SUCCESS, TWCC_SUCCESS},
      {SANE_STATUS_EOF, TWRC_SUCCESS, TWCC_SUCCESS},
      {SANE_STATUS_CANCELLED, TWRC_CANCEL, TWCC_SUCCESS},
      {SANE_STATUS_JAMMED, TWRC_FAILURE, TWCC_PAPERJAM},
      {SANE_STATUS_NO_DOCS, TWRC_FAILURE, TWCC_NOMEDIA},
      {SANE_STATUS_COVER_OPEN, TWRC_FAILURE, TWCC_INTERLOCK},
      {SANE_STATUS_DEVICE_BUSY, TWRC_FAILURE, TWCC_MAXCONNECTIONS},
      {SANE_STATUS_IO_ERROR, TWRC_FAILURE, TWCC_OPERATIONERROR},
      {SANE_STATUS_UNSUPPORTED, TWRC_FAILURE, TWCC_BUMMER},
      {SANE_STATUS_NO_MEM, TWRC_FAILURE, TWCC_LOWMEMORY},
      {SANE_STATUS_ACCESS_DENIED, TWRC_FAILURE, TWCC_DENIED},
      {SANE_STATUS_INVAL, TWRC_FAILURE, TWCC_BADVALUE},
      {static_cast<SANE_Status>(15), TWRC_FAILURE, TWCC_BUMMER},  // a status this SANE does not know
      {sanecommon::kStatusNoAnswer, TWRC_FAILURE, TWCC_CHECKDEVICEONLINE},  // a call overstayed its limit
  };
  for (const Case& c : cases) {
    const auto outcome = sanesource::OutcomeOf(c.status);
    // Streaming c.status into the message names the row that failed.
    EXPECT_EQ(outcome.rc, c.rc) << c.status;
    EXPECT_EQ(outcome.condition, c.condition) << c.status;
  }
}

TEST_F(SaneSourceTest, EveryDeviceIsASourceOfItsOwnWithAUniqueName) {
  session_->OpenManager();
  // The manager's list holds one source per device of the test backend, in device order.
  EXPECT_EQ(ListSources(*session_), (std::vector<std::string>{kTestDevice0, kTestDevice1}));
  // A foreign manager asks the file once and sees one source, whose device the user chooses.
  auto entry = session_->dsLibrary().Entry<DSENTRYPROC>("DS_Entry");
  ASSERT_NE(entry, nullptr);
  TW_IDENTITY app = session_->app();
  // A different Id makes this a caller the session never opened. DS_Entry is reached through the
  // loaded library, not through the manager.
  app.Id = 777;
  TW_IDENTITY identity{};
  ASSERT_EQ(entry(&app, DG_CONTROL, DAT_IDENTITY, MSG_GET, &identity), TWRC_SUCCESS);
  EXPECT_STREQ(identity.ProductName, "SANE");
  auto list = session_->dsLibrary().Entry<TwainDsListDevicesProc>(kTwainDsListDevicesName);
  ASSERT_NE(list, nullptr);
  // A null buffer with room for zero identities still returns the device count, 2 for the two test
  // devices.
  EXPECT_EQ(list(&app, nullptr, 0, kTwainDsSearchIfUnknown), 2u) << "the count comes without room for identities";
}

// The device stays open between sessions and SANE keeps option values while it runs (the whole
// process), yet a new session starts where the device's first session of this process started.
TEST_F(SaneSourceTest, ANewSessionStartsFromTheFirstSettingsNotFromWhatTheLastOneLeft) {
  Open();
  const std::string first = Settings();
  // Changing two options makes the settings text differ from the first capture. The reopen must
  // then bring back exactly the first text, not the changed one.
  ASSERT_EQ(SetOptions({{"test-picture", "Solid black"}, {"hand-scanner", "1"}}), TWRC_SUCCESS);
  ASSERT_NE(Settings(), first) << "the options were set";
  ASSERT_EQ(session_->CloseSource(), TWRC_SUCCESS);
  ASSERT_EQ(session_->OpenSource(kTestDevice0), TWRC_SUCCESS);
  EXPECT_EQ(Settings(), first);
}

TEST_F(SaneSourceTest, CapabilitiesMirrorTheOptionsWithHonestContainers) {
  Open();
  const CapValue x = session_->GetCap(ICAP_XRESOLUTION);
  ASSERT_EQ(x.rc, TWRC_SUCCESS);
  EXPECT_EQ(x.conType, TWON_RANGE) << "the resolution option is a range";
  // A range container comes back as five items. Items 0, 1 and 2 are the minimum, maximum and
  // step, read here as 1, 1200 and 1.
  ASSERT_EQ(x.items.size(), 5u);
  EXPECT_EQ(Num(x.items[0]), 1);
  EXPECT_EQ(Num(x.items[1]), 1200);
  EXPECT_EQ(Num(x.items[2]), 1);

  const CapValue types = session_->GetCap(ICAP_PIXELTYPE);
  EXPECT_EQ(types.conType, TWON_ENUMERATION);
  // The order is compared as well as the members.
  EXPECT_EQ(types.items, (std::vector<TW_UINT32>{TWPT_BW, TWPT_GRAY, TWPT_RGB})) << "grey at depth 1 is bilevel";

  const CapValue units = session_->GetCap(ICAP_UNITS);
  EXPECT_EQ(units.items, std::vector<TW_UINT32>{TWUN_INCHES});
  const CapValue flavour = session_->GetCap(ICAP_PIXELFLAVOR);
  EXPECT_EQ(flavour.items, std::vector<TW_UINT32>{TWPF_CHOCOLATE});
  const CapValue mechs = session_->GetCap(ICAP_XFERMECH);
  EXPECT_EQ(mechs.items, (std::vector<TW_UINT32>{TWSX_NATIVE, TWSX_FILE, TWSX_MEMORY}));
  // The bed is 200 mm square, which is about 7.874 inches. The tolerance absorbs the Fix32
  // fraction.
  EXPECT_NEAR(Num(session_->GetCap(ICAP_PHYSICALWIDTH).Current()), 200 / 25.4, 1e-3);
  EXPECT_NEAR(Num(session_->GetCap(ICAP_PHYSICALHEIGHT).Current()), 200 / 25.4, 1e-3);
  EXPECT_EQ(session_->GetCap(CAP_FEEDERENABLED).rc, TWRC_SUCCESS) << "the source option offers a feeder";
  EXPECT_EQ(session_->GetCap(CAP_DUPLEX).Current(), 0u);

  // Bit depths follow the pixel type.
  struct Case {
    TW_UINT16 type;
    std::vector<TW_UINT32> depths;
  };
  // GRAY appears twice, the second time after BW, so the depth list must recover after a switch to
  // bilevel. Each time the current depth must be the first one listed.
  for (const Case& c :
       {Case{TWPT_RGB, {24, 48}}, Case{TWPT_GRAY, {8, 16}}, Case{TWPT_BW, {1}}, Case{TWPT_GRAY, {8, 16}}}) {
    ASSERT_EQ(session_->SetOne(ICAP_PIXELTYPE, TWTY_UINT16, c.type), TWRC_SUCCESS);
    const CapValue depths = session_->GetCap(ICAP_BITDEPTH);
    EXPECT_EQ(depths.items, c.depths) << "pixel type " << c.type;
    EXPECT_EQ(depths.Current(), c.depths.front()) << "pixel type " << c.type;
    EXPECT_EQ(session_->GetCap(ICAP_PIXELTYPE).Current(), c.type);
  }
  // The pixel type is refused, not mapped to a nearby one.
  EXPECT_EQ(session_->SetOne(ICAP_PIXELTYPE, TWTY_UINT16, kCmyk), TWRC_FAILURE) << "a type the device has no mode for";

  // Values go to the device and come back from it.
  EXPECT_EQ(session_->SetOne(ICAP_XRESOLUTION, TWTY_FIX32, Fix(300)), TWRC_SUCCESS);
  EXPECT_EQ(Num(session_->GetCap(ICAP_XRESOLUTION).Current()), 300);
  // The device's own value shows in the settings text in the same "name n value" form the settings
  // reader parses.
  EXPECT_NE(Settings().find("resolution n 300"), std::string::npos) << Settings();
  // 5000 exceeds the range maximum of 1200. It is refused with TWCC_BADVALUE rather than clamped.
  EXPECT_EQ(session_->SetOne(ICAP_XRESOLUTION, TWTY_FIX32, Fix(5000)), TWRC_FAILURE);
  EXPECT_EQ(session_->SourceCondition(), TWCC_BADVALUE);
}

TEST_F(SaneSourceTest, TheFrameInInchesLandsOnTheWholeMillimetresOfTheBed) {
  Open();
  struct Case {
    double left, top, right, bottom;  // inches asked for
    TW_UINT16 rc;
    double mmLeft, mmTop, mmRight, mmBottom;  // what the bed takes
  };
  // Inches are turned into millimetres and rounded to whole ones. 1 inch (25.4 mm) becomes 25, 3
  // inches (76.2 mm) becomes 76, and 2 inches (50.8 mm) becomes 51. 10 inches is 254 mm, past the
  // 200 mm bed, so it is clamped to 200. Any change returns TWRC_CHECKSTATUS.
  const Case cases[] = {
      {0, 0, 100 / 25.4, 50 / 25.4, TWRC_SUCCESS, 0, 0, 100, 50},  // whole millimetres: as asked
      {1, 1, 3, 2, TWRC_CHECKSTATUS, 25, 25, 76, 51},              // 25.4 mm and so on snap
      {0, 0, 10, 10, TWRC_CHECKSTATUS, 0, 0, 200, 200},            // beyond the bed: clamped
  };
  for (const Case& c : cases) {
    EXPECT_EQ(session_->SetFrame(c.left, c.top, c.right, c.bottom), c.rc) << c.right;
    TW_IMAGELAYOUT layout{};
    ASSERT_EQ(session_->Source(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &layout), TWRC_SUCCESS);
    // The layout comes back in inches. Multiplying by 25.4 compares millimetres, allowing 0.01 mm
    // for Fix32 rounding.
    EXPECT_NEAR(FromFix32(layout.Frame.Left) * 25.4, c.mmLeft, 0.01);
    EXPECT_NEAR(FromFix32(layout.Frame.Top) * 25.4, c.mmTop, 0.01);
    EXPECT_NEAR(FromFix32(layout.Frame.Right) * 25.4, c.mmRight, 0.01);
    EXPECT_NEAR(FromFix32(layout.Frame.Bottom) * 25.4, c.mmBottom, 0.01);
  }
  // A left edge beyond the right edge is refused outright, not swapped.
  EXPECT_EQ(session_->SetFrame(2, 2, 1, 3), TWRC_FAILURE) << "crossed corners";
  EXPECT_EQ(session_->SourceCondition(), TWCC_BADVALUE);
}

// The page type to request, the backend's test picture, and the samples per pixel expected back.
struct PageCase {
  const char* name;
  const char* picture;
  TW_UINT16 pixelType, bitDepth;
  TW_INT16 samples;
};

// gtest prints this name for a case in place of the struct's raw bytes.
void PrintTo(const PageCase& c, std::ostream* out) { *out << c.name; }

class SanePages : public SaneSourceTest, public ::testing::WithParamInterface<PageCase> {};

// The grid at 254 dpi (ten pixels per millimetre), 40 x 30 mm, through strips that split rows
// of the backend's reads: the sample values, their layout and the reported geometry.
TEST_P(SanePages, TheGridArrivesWithItsKnownPixels) {
  const PageCase c = GetParam();
  Open();
  // At 254 dpi, 40 x 30 mm is exactly 400 x 300 pixels.
  SetPage(c.picture, c.pixelType, c.bitDepth, 254, 40, 30);
  ASSERT_FALSE(HasFatalFailure());
  // Each backend read is capped at 999 bytes, so one strip gathers many reads and the reads end in
  // the middle of rows. For example, a Gray8 row is 400 bytes, so 999 bytes holds two rows and 199
  // bytes of a third.
  ASSERT_EQ(SetOptions({{"read-limit", "1"}, {"read-limit-size", "999"}}), TWRC_SUCCESS);
  session_->EnableAndWaitForTransfer();
  TW_IMAGELAYOUT layout{};
  ASSERT_EQ(session_->Source(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &layout), TWRC_SUCCESS);
  // The layout read in the transfer-ready state reports the frame of the page that is ready.
  EXPECT_NEAR(FromFix32(layout.Frame.Right) * 25.4, 40, 0.01) << "the frame of the page that is ready";
  EXPECT_NEAR(FromFix32(layout.Frame.Bottom) * 25.4, 30, 0.01);
  const Page page = TransferPage(64 * 1024);
  ASSERT_EQ(page.codes.back(), TWRC_XFERDONE);
  EXPECT_EQ(+page.info.ImageWidth, 400);
  EXPECT_EQ(+page.info.ImageLength, 300);
  EXPECT_EQ(page.info.PixelType, static_cast<TW_INT16>(c.pixelType));
  EXPECT_EQ(page.info.BitsPerPixel, static_cast<TW_INT16>(c.bitDepth));
  EXPECT_EQ(page.info.SamplesPerPixel, c.samples);
  EXPECT_EQ(FromFix32(page.info.XResolution), 254);
  ASSERT_EQ(page.rows, 300);
  // Row bytes are the width times the bits per pixel, rounded up to a whole byte. 400 × 24 bits is
  // 1200 bytes, 400 × 48 is 2400, and the 400 lineart bits are 50 bytes.
  ASSERT_EQ(page.bytesPerRow, (400u * c.bitDepth + 7) / 8);
  // Depths of 16 and 48 carry two-byte samples. All other depths carry one-byte samples.
  const int bytesPerSample = c.bitDepth == 16 || c.bitDepth == 48 ? 2 : 1;
  // Per GridIsWhite, (5, 5) and (105, 105) are white, (105, 5) and (5, 105) are black, and the
  // last pixel (399, 299) is black.
  for (auto [x, y] :
       {std::pair{5, 5}, std::pair{105, 5}, std::pair{5, 105}, std::pair{105, 105}, std::pair{399, 299}}) {
    const std::uint8_t* row = page.pixels.data() + static_cast<std::size_t>(y) * page.bytesPerRow;
    const bool white = GridIsWhite(x, y, 254);
    if (c.bitDepth == 1) {
      // Chocolate: 1 is white, whatever SANE's bilevel says.
      EXPECT_EQ((row[x / 8] >> (7 - x % 8)) & 1, white ? 1 : 0) << x << "," << y;
      continue;
    }
    for (int s = 0; s < c.samples; ++s) {
      const std::uint8_t* sample = row + (static_cast<std::size_t>(x) * c.samples + s) * bytesPerSample;
      // Two-byte samples are read low byte first.
      const unsigned value = bytesPerSample == 2 ? sample[0] | sample[1] << 8 : sample[0];
      EXPECT_EQ(value, white ? (bytesPerSample == 2 ? 0xFFFFu : 0xFFu) : 0u) << x << "," << y << " sample " << s;
    }
  }
  // The count starts non-zero, so reading 0 afterwards shows that EndTransfer wrote it.
  TW_UINT16 count = 0xBEEF;
  EXPECT_EQ(session_->EndTransfer(count), TWRC_SUCCESS);
  EXPECT_EQ(count, 0) << "a flatbed gives one page";
}

INSTANTIATE_TEST_SUITE_P(Kinds, SanePages,
                         ::testing::Values(PageCase{"Color8", "Grid", TWPT_RGB, 24, 3},
                                           PageCase{"Color16", "Grid", TWPT_RGB, 48, 3},
                                           PageCase{"Gray8", "Grid", TWPT_GRAY, 8, 1},
                                           PageCase{"Gray16", "Grid", TWPT_GRAY, 16, 1},
                                           PageCase{"Lineart", "Grid", TWPT_BW, 1, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Rows the backend pads (pixels_per_line below what bytes_per_line holds) lose the padding, and
// parameters that are bogus before the start do not reach the transfer.
TEST_F(SaneSourceTest, PaddedRowsAndFuzzyEarlyParametersStillGiveTheGrid) {
  Open();
  SetPage("Grid", TWPT_GRAY, 8, 254, 40, 30);
  ASSERT_FALSE(HasFatalFailure());
  // ppl-loss 7 makes the backend report 7 fewer pixels per line than the row bytes hold.
  // fuzzy-parameters makes the parameters reported before the start inexact.
  ASSERT_EQ(SetOptions({{"ppl-loss", "7"}, {"fuzzy-parameters", "1"}}), TWRC_SUCCESS);
  session_->EnableAndWaitForTransfer();
  TW_SETUPMEMXFER setup{};
  ASSERT_EQ(session_->Source(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup), TWRC_SUCCESS);
  // The minimum buffer is one row of the true page: 393 pixels of one byte each. It does not
  // reflect the padded or early figures.
  EXPECT_EQ(Unpacked(setup.MinBufSize), 393u) << "one row of the page as it will come";
  const Page page = TransferPage(setup.Preferred);
  ASSERT_EQ(page.codes.back(), TWRC_XFERDONE);
  EXPECT_EQ(+page.info.ImageWidth, 393);
  ASSERT_EQ(page.bytesPerRow, 393u);
  ASSERT_EQ(page.rows, 300);
  // The last point is the last real pixel of the last row. Rows are 393 bytes apart once the
  // padding is dropped.
  for (auto [x, y] : {std::pair{5, 5}, std::pair{105, 5}, std::pair{5, 105}, std::pair{392, 299}})
    EXPECT_EQ(page.pixels[static_cast<std::size_t>(y) * 393 + x], GridIsWhite(x, y, 254) ? 255 : 0) << x << "," << y;
}

TEST_F(SaneSourceTest, BilevelPagesAreChocolateWhateverSaneSays) {
  Open();
  // Solid black must give bit 0 in every pixel and solid white bit 1. Comparing with expected & 1
  // tests both cases with one check.
  for (auto [picture, expected] : {std::pair{"Solid black", 0x00}, std::pair{"Solid white", 0xFF}}) {
    SetPage(picture, TWPT_BW, 1, 100, 20, 10);
    ASSERT_FALSE(HasFatalFailure());
    session_->EnableAndWaitForTransfer();
    const Page page = TransferPage(4096);
    ASSERT_EQ(page.codes.back(), TWRC_XFERDONE);
    const int width = page.info.ImageWidth;
    ASSERT_GT(page.rows, 0);
    for (int y = 0; y < page.rows; ++y)
      for (int x = 0; x < width; ++x)
        ASSERT_EQ((page.pixels[y * page.bytesPerRow + x / 8] >> (7 - x % 8)) & 1, expected & 1)
            << picture << " at " << x << "," << y;
    // Ending the transfer and disabling returns the session to an open, disabled source. That lets
    // SetPage change the options for the next picture.
    TW_UINT16 count = 0;
    ASSERT_EQ(session_->EndTransfer(count), TWRC_SUCCESS);
    ASSERT_EQ(session_->Disable(), TWRC_SUCCESS);
  }
}

TEST_F(SaneSourceTest, AHandScannerReportsMinusOneUntilItsLastStrip) {
  Open();
  SetPage("Solid white", TWPT_GRAY, 8, 300, 80, 100);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(SetOptions({{"hand-scanner", "1"}}), TWRC_SUCCESS);
  session_->EnableAndWaitForTransfer();
  const Page page = TransferPage(200 * 1024);
  ASSERT_EQ(page.codes.back(), TWRC_XFERDONE);
  // A hand scanner does not know its length ahead of time, so ImageInfo reports -1. The real
  // length comes only in finalInfo, after the last strip.
  EXPECT_EQ(+page.info.ImageLength, -1);
  // Pixel counts are truncated: 110 mm at 300 dpi is 1299.2 pixels, and 170 mm gives 2007.9,
  // counted as 2007.
  EXPECT_EQ(+page.info.ImageWidth, 1299) << "110 mm at 300 dpi";
  ASSERT_FALSE(page.lengthsDuringTransfer.empty()) << "the page takes several strips";
  for (auto length : page.lengthsDuringTransfer) EXPECT_EQ(length, -1);
  EXPECT_EQ(page.rows, 2007) << "170 mm at 300 dpi";
  EXPECT_EQ(+page.finalInfo.ImageLength, 2007);
}

TEST_F(SaneSourceTest, AThreePassScanIsAssembledIntoTheSamePixelsAsOnePass) {
  Open();
  std::vector<std::uint8_t> pixels[2];
  for (int threePass = 0; threePass < 2; ++threePass) {
    SetPage("Color pattern", TWPT_RGB, 24, 50, 100, 60);
    ASSERT_FALSE(HasFatalFailure());
    // The two runs differ only in three-pass mode. The GBR order sends the frames in an order
    // unlike the sample order, so each frame must land in its own sample slot.
    ASSERT_EQ(SetOptions({{"three-pass", threePass ? "1" : "0"}, {"three-pass-order", "GBR"}}), TWRC_SUCCESS);
    session_->EnableAndWaitForTransfer();
    const Page page = TransferPage(10000);
    ASSERT_EQ(page.codes.back(), TWRC_XFERDONE);
    EXPECT_EQ(page.info.SamplesPerPixel, 3);
    EXPECT_EQ(+page.info.ImageLength, page.rows);
    pixels[threePass] = page.pixels;
    TW_UINT16 count = 0;
    ASSERT_EQ(session_->EndTransfer(count), TWRC_SUCCESS);
    ASSERT_EQ(session_->Disable(), TWRC_SUCCESS);
  }
  ASSERT_FALSE(pixels[0].empty());
  // Comparing with == inside EXPECT_TRUE reports only the message on a mismatch, not both pixel
  // vectors.
  EXPECT_TRUE(pixels[0] == pixels[1]) << "three frames put together differ from one colour frame";
}

TEST_F(SaneSourceTest, TheFeederScansUntilSaneReportsNoDocuments) {
  Open();
  SetPage("Solid white", TWPT_GRAY, 8, 20, 20, 20);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(session_->SetOne(CAP_FEEDERENABLED, TWTY_BOOL, 1), TWRC_SUCCESS);
  // Enabling the feeder switches the device's source option to its feeder entry, which then
  // appears in the settings text.
  EXPECT_NE(Settings().find("Automatic Document Feeder"), std::string::npos);
  session_->EnableAndWaitForTransfer();
  int pages = 0;
  // The count starts at 0xFFFF so the loop runs at least once. The limit of 50 pages stops the
  // loop if the feeder never empties. The backend's feeder yields 10 sheets, after which
  // EndTransfer reports 0.
  for (TW_UINT16 count = 0xFFFF; count != 0 && pages < 50;) {
    TW_PENDINGXFERS pending{};
    ASSERT_EQ(session_->Source(DG_CONTROL, DAT_PENDINGXFERS, MSG_GET, &pending), TWRC_SUCCESS);
    // 0xFFFF is TWAIN's -1, meaning the number of pending pages is unknown.
    EXPECT_EQ(pending.Count, 0xFFFF) << "a feeder does not know how many sheets it holds";
    const Page page = TransferPage(64 * 1024);
    ASSERT_EQ(page.codes.back(), TWRC_XFERDONE) << "page " << pages + 1;
    ++pages;
    ASSERT_EQ(session_->EndTransfer(count), TWRC_SUCCESS);
  }
  EXPECT_EQ(pages, 10);
  EXPECT_EQ(session_->SourceCondition(), TWCC_SUCCESS) << "an empty feeder ends a batch, it is no failure";
  EXPECT_EQ(session_->Disable(), TWRC_SUCCESS) << "the batch left the source in state 5";
}

TEST_F(SaneSourceTest, ATransferCountLimitsTheFeederBatch) {
  Open();
  SetPage("Solid white", TWPT_GRAY, 8, 20, 20, 20);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(session_->SetOne(CAP_FEEDERENABLED, TWTY_BOOL, 1), TWRC_SUCCESS);
  // The transfer count caps the batch at 3 sheets even though the feeder holds more. The remaining
  // count after each EndTransfer falls 2, 1, 0.
  ASSERT_EQ(session_->SetOne(CAP_XFERCOUNT, TWTY_INT16, 3), TWRC_SUCCESS);
  session_->EnableAndWaitForTransfer();
  std::vector<TW_UINT16> counts;
  for (TW_UINT16 count = 1; count != 0 && counts.size() < 10;) {
    ASSERT_EQ(TransferPage(64 * 1024).codes.back(), TWRC_XFERDONE);
    ASSERT_EQ(session_->EndTransfer(count), TWRC_SUCCESS);
    counts.push_back(count);
  }
  EXPECT_EQ(counts, (std::vector<TW_UINT16>{2, 1, 0}));
}

// The status name set on the read-return-value option, and the condition code the failed transfer
// must leave.
struct FailureCase {
  const char* status;
  TW_UINT16 condition;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.status; }

class SaneReadFailures : public SaneSourceTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SaneReadFailures, AFailedReadBecomesAFailedTransferWithItsCondition) {
  Open();
  SetPage("Solid white", TWPT_GRAY, 8, 50, 50, 50);
  ASSERT_FALSE(HasFatalFailure());
  // This option makes the backend's read return the named status, so the very first strip fails
  // and no data arrives.
  ASSERT_EQ(SetOptions({{"read-return-value", GetParam().status}}), TWRC_SUCCESS);
  session_->EnableAndWaitForTransfer();
  const Page page = TransferPage(64 * 1024);
  EXPECT_EQ(page.codes, std::vector<TW_UINT16>{TWRC_FAILURE});
  EXPECT_EQ(session_->SourceCondition(), GetParam().condition);
  // The session walks back down as usual.
  TW_UINT16 count = 0xBEEF;
  EXPECT_EQ(session_->EndTransfer(count), TWRC_SUCCESS);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(session_->Disable(), TWRC_SUCCESS);
  EXPECT_EQ(session_->CloseSource(), TWRC_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Statuses, SaneReadFailures,
                         ::testing::Values(FailureCase{"SANE_STATUS_JAMMED", TWCC_PAPERJAM},
                                           FailureCase{"SANE_STATUS_NO_DOCS", TWCC_NOMEDIA},
                                           FailureCase{"SANE_STATUS_COVER_OPEN", TWCC_INTERLOCK},
                                           FailureCase{"SANE_STATUS_DEVICE_BUSY", TWCC_MAXCONNECTIONS},
                                           FailureCase{"SANE_STATUS_IO_ERROR", TWCC_OPERATIONERROR},
                                           FailureCase{"SANE_STATUS_NO_MEM", TWCC_LOWMEMORY},
                                           FailureCase{"SANE_STATUS_ACCESS_DENIED", TWCC_DENIED}),
                         [](const auto& info) { return std::string(info.param.status + 12); });

// Fails the test (instead of hanging the suite) when the guarded code never comes back.
class Watchdog {
 public:
  // The thread sleeps on done_ for up to the limit. The finished_ predicate covers spurious
  // wakeups and a signal that arrives before the wait begins. If time runs out, abort ends the
  // whole process.
  explicit Watchdog(std::chrono::seconds limit) {
    thread_ = std::thread([this, limit] {
      std::unique_lock lock(mutex_);
      if (!done_.wait_for(lock, limit, [this] { return finished_; })) {
        std::fprintf(stderr, "watchdog: the guarded calls did not return; aborting\n");
        std::abort();
      }
    });
  }
  // finished_ is set under the mutex before the notify, so the waiting thread cannot miss it. The
  // join ends the thread before the members it uses are destroyed.
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    done_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  std::thread thread_;
};

TEST_F(SaneSourceTest, CancellingInTheMiddleOfAPageLeavesTheSourceReadyForTheNext) {
  Open();
  SetPage("Solid white", TWPT_RGB, 24, 300, 200, 200);
  ASSERT_FALSE(HasFatalFailure());
  // Each read is delayed, so the page is still mid-transfer when the strips below stop.
  ASSERT_EQ(SetOptions({{"read-delay", "1"}, {"read-delay-duration", "1000"}}), TWRC_SUCCESS);
  // The guard lives to the end of the test body, covering the strips, the cancelling EndTransfer
  // and the next page.
  Watchdog watchdog(std::chrono::seconds(120));
  session_->EnableAndWaitForTransfer();
  // One buffer owned by the app serves all three strips. A 200 mm row at 300 dpi in RGB is 2362
  // pixels, or 7086 bytes. 100000 bytes holds 14 rows, far short of the 2362-row page.
  TW_HANDLE buffer = platform::GlobalAlloc(platform::GHND, 100000);
  for (int i = 0; i < 3; ++i) {
    TW_IMAGEMEMXFER strip{};
    strip.Memory = TW_MEMORY{TWMF_APPOWNS | TWMF_HANDLE, 100000, buffer};
    ASSERT_EQ(session_->Source(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &strip), TWRC_SUCCESS);
  }
  platform::GlobalFree(buffer);
  TW_UINT16 count = 0xBEEF;
  // Ending the transfer mid-page cancels the rest. A flatbed has no further page, so the count is
  // 0.
  ASSERT_EQ(session_->EndTransfer(count), TWRC_SUCCESS);
  EXPECT_EQ(count, 0);
  ASSERT_EQ(session_->Disable(), TWRC_SUCCESS);

  // The next page comes whole.
  SetPage("Solid white", TWPT_GRAY, 8, 50, 50, 50);
  ASSERT_FALSE(HasFatalFailure());
  session_->EnableAndWaitForTransfer();
  const Page page = TransferPage(64 * 1024);
  EXPECT_EQ(page.codes.back(), TWRC_XFERDONE);
  // The page arrives whole: its row count equals its reported length, with nothing left over from
  // the cancelled page.
  EXPECT_EQ(page.rows, page.info.ImageLength);
}

TEST_F(SaneSourceTest, NativeTransferCarriesTheGridAsADib) {
  Open();
  SetPage("Grid", TWPT_GRAY, 8, 254, 40, 30);
  ASSERT_FALSE(HasFatalFailure());
  session_->EnableAndWaitForTransfer();
  TW_HANDLE dib = nullptr;
  // The handle that comes back belongs to the application, which locks it here and frees it at the
  // end.
  ASSERT_EQ(session_->Source(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib), TWRC_XFERDONE);
  ASSERT_NE(dib, nullptr);
  const auto* p = static_cast<const std::uint8_t*>(platform::GlobalLock(dib));
  std::int32_t width = 0, height = 0;
  std::uint16_t bits = 0;
  // The handle starts with a 40-byte BITMAPINFOHEADER and no file header. Width is at offset 4,
  // height at 8 and bit count at 14.
  std::memcpy(&width, p + 4, 4);
  std::memcpy(&height, p + 8, 4);
  std::memcpy(&bits, p + 14, 2);
  EXPECT_EQ(width, 400);
  EXPECT_EQ(height, 300);
  EXPECT_EQ(bits, 8);
  // 8-bit pixels follow the header and a 256-entry palette of 4-byte colours. A 400-byte row is
  // already a multiple of 4, so rows carry no padding.
  const std::uint8_t* pixels = p + 40 + 256 * 4;
  auto at = [&](int x, int y) { return pixels[static_cast<std::size_t>(height - 1 - y) * 400 + x]; };  // bottom-up
  // By the 100-pixel squares, (5, 5) and (105, 105) are white and (105, 5) is black.
  EXPECT_EQ(at(5, 5), 255);
  EXPECT_EQ(at(105, 5), 0);
  EXPECT_EQ(at(105, 105), 255);
  platform::GlobalUnlock(dib);
  platform::GlobalFree(dib);
}

// This program runs no Qt widgets, like the scan command: asked for its dialog and with
// indicators on, the source scans without them and brings no GUI library into the process.
TEST_F(SaneSourceTest, WithoutQtWidgetsTheSourceScansAndLoadsNoWindows) {
  Open();
  SetPage("Grid", TWPT_GRAY, 8, 100, 20, 20);
  ASSERT_FALSE(HasFatalFailure());
  // The dialog is requested, yet the only notification is MSG_XFERREADY. No user interface step
  // comes in between.
  ASSERT_EQ(session_->Enable(true), TWRC_SUCCESS);
  ASSERT_EQ(session_->PumpNotifications(), std::vector<TW_UINT16>{MSG_XFERREADY});
  TW_HANDLE dib = nullptr;
  ASSERT_EQ(session_->Source(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib), TWRC_XFERDONE);
  platform::GlobalFree(dib);
  // The source's own window library sits in its folder and is checked alongside the Qt libraries.
  const std::string windows = (std::filesystem::path(test_support::TwainSourceDir()) / "libsane-windows.so").string();
  for (const std::string& library : {std::string("libQt6Widgets.so.6"), std::string("libQt6Gui.so.6"), windows})
    EXPECT_FALSE(platform::IsLoadedInProcess(library)) << library;
}

TEST_F(SaneSourceTest, FileTransfersWriteEachFormat) {
  Open();
  struct Case {
    TW_UINT16 format;
    const char* name;
    std::string signature;
  };
  // Each format is recognised by the leading bytes of its well-known file signature; the TIFF
  // check expects the little-endian form.
  const Case cases[] = {{TWFF_BMP, "page.bmp", "BM"},
                        {TWFF_PNG, "page.png", "\x89PNG"},
                        {TWFF_TIFF, "page.tif", "II*"},
                        {TWFF_JFIF, "page.jpg", "\xFF\xD8\xFF"}};
  for (const Case& c : cases) {
    SetPage("Grid", TWPT_RGB, 24, 100, 30, 20);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(session_->SetOne(ICAP_XFERMECH, TWTY_UINT16, TWSX_FILE), TWRC_SUCCESS);
    const auto path = session_->folder() / c.name;
    TW_SETUPFILEXFER setup{};
    // Copying at most one byte less than the field leaves the zeroed struct's last byte as the
    // terminator.
    std::strncpy(setup.FileName, path.c_str(), sizeof setup.FileName - 1);
    setup.Format = c.format;
    ASSERT_EQ(session_->Source(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup), TWRC_SUCCESS);
    session_->EnableAndWaitForTransfer();
    // A file transfer takes no data pointer. The path and format come from the earlier
    // DAT_SETUPFILEXFER.
    ASSERT_EQ(session_->Source(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr), TWRC_XFERDONE) << c.name;
    std::ifstream in(path, std::ios::binary);
    std::string head(c.signature.size(), '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    EXPECT_EQ(head, c.signature) << c.name;
    // Requiring more than 100 bytes means a file holding a bare signature does not pass.
    EXPECT_GT(std::filesystem::file_size(path), 100u) << c.name;
    TW_UINT16 count = 0;
    ASSERT_EQ(session_->EndTransfer(count), TWRC_SUCCESS);
    ASSERT_EQ(session_->Disable(), TWRC_SUCCESS);
  }
}

TEST_F(SaneSourceTest, PrivateSettingsBringTheOptionValuesBack) {
  Open();
  ASSERT_EQ(session_->SetOne(ICAP_XRESOLUTION, TWTY_FIX32, Fix(321)), TWRC_SUCCESS);
  ASSERT_EQ(session_->SetOne(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_RGB), TWRC_SUCCESS);
  // The saved text holds 321 dpi and RGB. Changing to 75 and GRAY afterwards makes a later restore
  // visible.
  const std::string saved = Settings();
  ASSERT_FALSE(saved.empty());
  ASSERT_EQ(session_->SetOne(ICAP_XRESOLUTION, TWTY_FIX32, Fix(75)), TWRC_SUCCESS);
  ASSERT_EQ(session_->SetOne(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_GRAY), TWRC_SUCCESS);

  // A damaged text changes nothing.
  for (const std::string& bad :
       {std::string("not settings"), saved + "option 5:mode s 999:x\n", saved + "unknown line\n"}) {
    // The handle is zero-filled and movable. The text is copied in and the handle unlocked before
    // the source receives it, and the caller frees it afterwards.
    TW_HANDLE handle = platform::GlobalAlloc(platform::GHND, bad.size());
    std::memcpy(platform::GlobalLock(handle), bad.data(), bad.size());
    platform::GlobalUnlock(handle);
    TW_CUSTOMDSDATA data{static_cast<TW_UINT32>(bad.size()), handle};
    EXPECT_EQ(session_->Source(DG_CONTROL, DAT_CUSTOMDSDATA, MSG_SET, &data), TWRC_FAILURE) << bad;
    platform::GlobalFree(handle);
    EXPECT_EQ(Num(session_->GetCap(ICAP_XRESOLUTION).Current()), 75);
  }

  TW_HANDLE handle = platform::GlobalAlloc(platform::GHND, saved.size());
  std::memcpy(platform::GlobalLock(handle), saved.data(), saved.size());
  platform::GlobalUnlock(handle);
  TW_CUSTOMDSDATA data{static_cast<TW_UINT32>(saved.size()), handle};
  EXPECT_EQ(session_->Source(DG_CONTROL, DAT_CUSTOMDSDATA, MSG_SET, &data), TWRC_SUCCESS);
  platform::GlobalFree(handle);
  EXPECT_EQ(Num(session_->GetCap(ICAP_XRESOLUTION).Current()), 321);
  EXPECT_EQ(session_->GetCap(ICAP_PIXELTYPE).Current(), TWPT_RGB);

  // A list option (a gamma table) comes back with every element, and "auto" leaves an option
  // to the device where it allows that.
  const auto escaped = [](const std::string& s) { return std::to_string(s.size()) + ":" + s; };
  std::string gamma = "option " + escaped("red-gamma-table") + " a 256";
  // 256 elements, descending from 255 to 0.
  for (int i = 0; i < 256; ++i) gamma += " " + std::to_string(255 - i);
  const std::string lists = "sane-source-settings 1\n" + gamma + "\noption " + escaped("enable-test-options") +
                            " n 1\noption " + escaped("bool-soft-select-soft-detect-auto") + " auto\n";
  handle = platform::GlobalAlloc(platform::GHND, lists.size());
  std::memcpy(platform::GlobalLock(handle), lists.data(), lists.size());
  platform::GlobalUnlock(handle);
  data = TW_CUSTOMDSDATA{static_cast<TW_UINT32>(lists.size()), handle};
  EXPECT_EQ(session_->Source(DG_CONTROL, DAT_CUSTOMDSDATA, MSG_SET, &data), TWRC_SUCCESS);
  platform::GlobalFree(handle);
  // The gamma line must come back word for word, with all 256 elements in order.
  EXPECT_NE(Settings().find(gamma + "\n"), std::string::npos) << Settings();
}

// SANE's test device, without a resolution line in its configuration, starts with a fixed-point
// resolution of 50/65536 dpi, below its own range of 1..1200: the source must not pass that on.
// A fresh process, since SANE reads its configuration and keeps option values until it exits.
[[noreturn]] void OpenTheTestDeviceWithoutAResolutionLine() {
  // The folder holds a configuration that enables only the test backend, with one device and no
  // resolution line.
  static const test_support::TempFolder config("scanbench-sane-no-resolution");
  std::ofstream(config.Path() / "dll.conf") << "test\n";
  std::ofstream(config.Path() / "test.conf") << "number_of_devices 1\n";
  // This is set before the session loads SANE, which reads the configuration when it starts.
  setenv("SANE_CONFIG_DIR", config.Path().c_str(), 1);
  TwainTestSession session(TwainTestSession::SourceFile{"Sane.ds"});
  session.OpenManager();
  // Each failed check exits with its own code, which the parent test maps back in its message.
  if (session.OpenSource(kTestDevice0) != TWRC_SUCCESS) std::_Exit(2);
  for (TW_UINT16 code : {ICAP_XRESOLUTION, ICAP_YRESOLUTION}) {
    const CapValue cap = session.GetCap(code);
    if (cap.rc != TWRC_SUCCESS || cap.conType != TWON_RANGE || cap.items.size() != 5) std::_Exit(3);
    const double current = Num(cap.Current());
    // Items 0 and 1 of the range are its minimum and maximum.
    if (current < Num(cap.items[0]) || current > Num(cap.items[1])) std::_Exit(4);  // outside the range
    // 50 dpi is the lowest value accepted as plausible. The device's starting value of 50/65536
    // falls far below it.
    if (current < 50) std::_Exit(5);                                                   // no plausible dpi
  }
  // _Exit ends the child at once with this status, skipping destructors and exit handlers.
  std::_Exit(0);
}

TEST(SaneSourceResolutionTest, AResolutionTheDeviceHoldsOutsideItsRangeIsSettledOnAPlausibleDpi) {
  // The death-test process runs this body again up to the statement: nothing here may start SANE.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  int code = -1;
  EXPECT_EXIT(OpenTheTestDeviceWithoutAResolutionLine(),
              [&code](int status) {
                code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                return true;
              },
              "");
  // Code 2 with a reported backend problem means the test backend cannot be opened here, so the
  // test is skipped rather than failed.
  if (code == 2 && !SaneTestBackendProblem().empty()) GTEST_SKIP() << "SANE's test backend is unavailable";
  EXPECT_EQ(code, 0) << "2: not opened, 3: no range, 4: outside the range, 5: below 50 dpi";
}

}  // namespace
}  // namespace drivertests
