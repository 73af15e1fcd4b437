// How a transfer ends, as the caller learns it: the source's condition behind a failed or
// cancelled strip kept with a text that names it, a feeder batch that ends cleanly although the
// source has no caption, and a page that ends before its length never handing out rows that
// did not come.
#include "TwainTestSupport.h"

#include "bitmap/Bitmap.h"
#include "io/IOParams.h"
#include "library/Library.h"
#include "settings/GlobalSettings.h"
#include "twain/engine/TwainAcquire.h"
#include "twain/engine/TwainSession.h"
#include "twain/params/TwainParams.h"

#include <cstring>
#include <string>

namespace {

using namespace twaintest;

constexpr int kWidth = 64;
constexpr int kLength = 40;
constexpr std::uint8_t kSent = kDeliveredSample;

TW_IMAGEINFO GreyPage() { return PageInfo(kWidth, kLength, 8); }

// `rows` grey rows of kSent from row `row`, answered with `rc`.
TW_UINT16 Rows(TW_IMAGEMEMXFER& strip, std::uint32_t row, std::uint32_t rows, TW_UINT16 rc) {
  return DeliverRows(strip, kWidth, kWidth, row, rows, rc);
}

class TransferEndTest : public EngineTest {
 protected:
  void SetUp() override {
    fLibrary = std::make_unique<TOVLibrary>();
    EngineTest::SetUp();
    fParams = std::make_unique<TOVTwainParams>();
    fParams->SetVisibleDialog(false);
    Script().sources = {Flatbed("Scanner")};  // no CAP_CAPTION, as most sources
    fakedsm::FakeTransfer& t = Script().sources[0].transfer;
    t.announce = true;
    t.info = GreyPage();
  }
  void TearDown() override {
    OVGlobalSettings().SetTwainCropBufferedTransferedImage(true);
    fParams.reset();
    EngineTest::TearDown();
    fLibrary.reset();
  }
  fakedsm::FakeTransfer& Transfer() { return Script().sources[0].transfer; }
  bool Acquire(bool multi, TOVMultiCallBack onPage = {}) {
    return OVTW_Acquire(&fBitmap, multi, fParams.get(), true, 0, &fParams->TwainShared, nullptr, &fIO,
                        std::move(onPage));
  }
  // The container as an earlier page left it: every byte a value no source sent.
  void StaleContainer() {
    ASSERT_TRUE(fBitmap.Allocate(kWidth, kLength, ov8g));
    for (int y = 0; y < kLength; ++y) std::memset(fBitmap.ScanLine(y), 0xEE, static_cast<std::size_t>(fBitmap.RowLen()));
  }
  int RowsHolding(std::uint8_t value) {
    int count = 0;
    for (int y = 0; y < fBitmap.Height(); ++y) {
      const std::uint8_t* row = fBitmap.ScanLine(y);
      bool all = true;
      for (int x = 0; x < kWidth; ++x) all = all && row[x] == value;
      count += all ? 1 : 0;
    }
    return count;
  }

  std::unique_ptr<TOVLibrary> fLibrary;
  std::unique_ptr<TOVTwainParams> fParams;
  TOVBitmap fBitmap;
  TIOParams fIO;
};

TEST_F(TransferEndTest, AFeederBatchFromASourceWithoutACaptionEndsWithoutAnError) {
  Transfer().pages = 3;
  Transfer().strip = [](TW_IMAGEMEMXFER& strip, TW_UINT16&) { return Rows(strip, 0, kLength, TWRC_XFERDONE); };
  int pages = 0;
  // What the session set-up refused (capabilities this source lacks) is cleared with the
  // first page, as the scan command does: from there on an error is one of the transfer.
  EXPECT_TRUE(Acquire(true, [&](TOVBitmap*, TIOParams*&, int, int) {
    if (pages++ == 0) fParams->LastError = 0;
  }));
  EXPECT_EQ(pages, 3);
  EXPECT_EQ(fParams->LastError, 0) << fParams->LastErrorStr;
  EXPECT_EQ(fParams->LastCondition, 0);
}

TEST_F(TransferEndTest, AStripTheSourceFailsKeepsItsConditionAndATextThatNamesIt) {
  struct Case {
    TW_UINT16 condition;
    const char* text;
  };
  const Case cases[] = {
      {TWCC_PAPERJAM, "Transfer failed because of a feeder error"},
      {TWCC_INTERLOCK, "The cover or a door of the device is open."},
      {TWCC_NOMEDIA, "There is no document in the feeder."},
      {TWCC_CHECKDEVICEONLINE, "The device is offline or does not answer."},
      {TWCC_MAXCONNECTIONS, "Source is connected to maximum supported number of applications."},
      {TWCC_LOWMEMORY, "Not enough memory to complete operation."},
      {TWCC_DENIED, "File System operation is denied (file is protected)."},
      {TWCC_OPERATIONERROR,
       "Source or Source Manager reported an error to the user and handled the error; no application action "
       "required."},
  };
  for (const bool multi : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(multi ? "every image, " : "one image, ") + c.text);
      Transfer().strip = [&c](TW_IMAGEMEMXFER&, TW_UINT16& condition) {
        condition = c.condition;
        return TW_UINT16{TWRC_FAILURE};
      };
      EXPECT_FALSE(Acquire(multi));
      EXPECT_EQ(fParams->LastCondition, c.condition);
      EXPECT_EQ(fParams->LastErrorStr, c.text);
    }
  }
}

TEST_F(TransferEndTest, AStripTheSourceCancelsReadsAsACancel) {
  Transfer().strip = [](TW_IMAGEMEMXFER&, TW_UINT16&) { return TW_UINT16{TWRC_CANCEL}; };
  for (const bool multi : {false, true}) {
    EXPECT_FALSE(Acquire(multi));
    EXPECT_EQ(fParams->LastError, TWRC_CANCEL);
    EXPECT_EQ(fParams->LastCondition, 0);
    EXPECT_EQ(fParams->LastErrorStr, "The transfer was cancelled.");
  }
}

// Half of the page comes, then the source ends it.
TEST_F(TransferEndTest, APageEndingEarlyKeepsOnlyTheRowsThatCame) {
  struct Case {
    const char* what;
    bool sourceTellsTheLength;
    bool crop;
    int height;       // of the image handed out
    int zeroedRows;   // rows that never came, when the image keeps its announced length
  };
  for (const Case& c : {Case{"the source gives the new length", true, false, kLength / 2, 0},
                        Case{"cropped to the rows received", false, true, kLength / 2, 0},
                        Case{"not cropped: the rows that never came are cleared", false, false, kLength, kLength / 2}}) {
    SCOPED_TRACE(c.what);
    OVGlobalSettings().SetTwainCropBufferedTransferedImage(c.crop);
    Transfer().info = GreyPage();
    Transfer().strip = [this, &c](TW_IMAGEMEMXFER& strip, TW_UINT16&) {
      if (c.sourceTellsTheLength) Transfer().info.ImageLength = kLength / 2;
      return Rows(strip, 0, kLength / 2, TWRC_XFERDONE);
    };
    StaleContainer();
    ASSERT_TRUE(Acquire(false)) << fParams->LastErrorStr;
    ASSERT_EQ(fBitmap.Height(), c.height);
    EXPECT_EQ(RowsHolding(kSent), kLength / 2);
    EXPECT_EQ(RowsHolding(0), c.zeroedRows);
    EXPECT_EQ(RowsHolding(0xEE), 0) << "no row of the earlier page";
  }
}

TEST_F(TransferEndTest, APageEndingBeforeItsFirstRowIsRefusedSayingSo) {
  Transfer().strip = [](TW_IMAGEMEMXFER& strip, TW_UINT16&) { return Rows(strip, 0, 0, TWRC_XFERDONE); };
  for (const bool multi : {false, true}) {
    SCOPED_TRACE(multi ? "every image" : "one image");
    StaleContainer();
    int pages = 0;
    EXPECT_FALSE(Acquire(multi, [&](TOVBitmap*, TIOParams*&, int, int) { ++pages; }));
    EXPECT_EQ(pages, 0);
    EXPECT_EQ(fParams->LastErrorStr, "The page ended after 0 of 40 rows.");
  }
}

}  // namespace
