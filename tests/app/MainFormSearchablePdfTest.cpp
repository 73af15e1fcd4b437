// The window's searchable-PDF save, driven as a user drives it: the dialog offers the
// installed languages and says when orientation data is missing; the save runs while the
// window goes on handling events, shows its progress, writes the recognised words, can be
// cancelled leaving nothing, and a missing language ends in a message naming its package.
#include "AcquireTestSupport.h"
#include "TextPages.h"

#include "app/MainForm.h"
#include "app/SearchablePdfDialog.h"
#include "app/SearchablePdfSaving.h"
#include "bitmap/Bitmap.h"
#include "framework/MessageBox.h"
#include "framework/RecordingMessageBoxes.h"
#include "framework/qt/QtEventBridge.h"
#include "io/OlvarnIO.h"
#include "ocr/PageOrientation.h"
#include "ocr/TextRecogniser.h"
#include "support/CommandOutput.h"
#include "support/ScopedEnv.h"
#include "support/TempFolder.h"
#include "view/OlvarnView.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace {

using test_support::CommandOutput;

// Both the skip check and the dialog test look for English recognition data in the Tesseract data
// folder.
bool HaveEnglish() {
  return std::filesystem::exists(std::filesystem::path(TesseractDataFolder()) / "eng.traineddata");
}

// Each test gets a shown main window over the virtual flatbed. Its message boxes are recorded
// instead of shown, so a test can read what would have appeared.
class SearchablePdfWindowTest : public acquiretest::VirtualScannerTest {
 protected:
  void SetUp() override {
    VirtualScannerTest::SetUp();
    // Skipping happens after the base SetUp, so TearDown still runs with fForm null and
    // fPreviousBoxes empty; the checks in TearDown rely on that.
    if (!HaveEnglish()) GTEST_SKIP() << "tesseract-ocr-eng missing";
    if (CommandOutput("command -v pdftotext").empty()) GTEST_SKIP() << "poppler-utils missing";
    UseDevices("[Virtual Flatbed]\n");
    auto boxes = std::make_unique<RecordingMessageBoxes>();
    fBoxes = boxes.get();
    // SetMessageBoxes hands back the boxes in use, which TearDown puts back.
    fPreviousBoxes = SetMessageBoxes(std::move(boxes));
    fBridge = std::make_unique<QtEventBridge>();
    // The application owns the form; TearDown frees it with DestroyComponents rather than deleting
    // it.
    fForm = new TForm1(&Application());
    fForm->show();
  }
  void TearDown() override {
    if (fForm != nullptr) Application().DestroyComponents();
    fBridge.reset();
    if (fPreviousBoxes) SetMessageBoxes(std::move(fPreviousBoxes));
    VirtualScannerTest::TearDown();
  }

  // The page becomes the window's image, as a scan leaves it.
  void ShowPage(const TextPage& page) {
    TOlvarnIO& io = fForm->OlvarnView1->IO();
    io.OVBitmap()->Allocate(page.format.width, page.format.height, ov8g);
    // The page's pixels are packed rows of one byte per pixel, so row y starts at y × width and
    // each row copies width bytes into the 8-bit grey bitmap.
    for (int y = 0; y < page.format.height; ++y)
      std::memcpy(io.OVBitmap()->ScanLine(y), page.pixels.data() + static_cast<std::size_t>(y) * page.format.width,
                  page.format.width);
    // The page's resolution is cut to whole dpi before it becomes the image's.
    io.Params().SetDpiX(static_cast<int>(page.format.dpiX));
    io.Params().SetDpiY(static_cast<int>(page.format.dpiY));
  }

  // Handles the window's events until the save has ended (bounded); the number of turns of a
  // timer of the window's thread meanwhile.
  int WaitForSave() {
    int turns = 0;
    QTimer ticker;
    // The 5 ms timer only ticks while this thread's event loop turns. A nonzero count therefore
    // shows the window kept handling events while the save ran.
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++turns; });
    ticker.start(5);
    QElapsedTimer waited;
    waited.start();
    // The wait gives up after 120 s so a stuck save fails the expectation below instead of hanging
    // the run.
    while (fForm->SearchablePdfSaving().Running() && waited.elapsed() < 120000)
      QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(fForm->SearchablePdfSaving().Running()) << "the save did not end";
    return turns;
  }

  TForm1* fForm = nullptr;
  RecordingMessageBoxes* fBoxes = nullptr;
  test_support::TempFolder fTemp{"window-searchable-pdf"};

 private:
  std::unique_ptr<IMessageBoxes> fPreviousBoxes;
  std::unique_ptr<QtEventBridge> fBridge;
};

// The save call returns while the save still runs. Its controls stay disabled and its progress
// dialog visible until it ends, and the PDF's one page must then hold the painted line word for
// word.
TEST_F(SearchablePdfWindowTest, TheSaveRunsBesideTheWindowAndWritesTheWords) {
  const TextPage page = PaintTextPage(1500, 500, 300, {{"Window saves searchable pages", 14, 60, 200}});
  ASSERT_FALSE(page.pixels.empty()) << "DejaVu Sans missing";
  ShowPage(page);
  const std::string file = (fTemp.Path() / "window.pdf").string();
  fForm->SaveSearchablePdf({file, "eng", {}});
  // Back at once: the save goes on while the window handles its events, one at a time.
  EXPECT_TRUE(fForm->SearchablePdfSaving().Running());
  EXPECT_FALSE(fForm->SaveSearchablePdfAction->isEnabled());
  EXPECT_FALSE(fForm->SearchablePdfButton->isEnabled());
  QProgressDialog* progress = fForm->SearchablePdfSaving().Progress();
  ASSERT_NE(progress, nullptr);
  EXPECT_TRUE(progress->isVisible());
  EXPECT_GT(WaitForSave(), 0) << "the window handled no event during the save";

  // The message is only built when the expectation fails, that is when a box was shown, so front()
  // has an entry to read.
  EXPECT_TRUE(fBoxes->shown.empty()) << fBoxes->shown.front().text;
  EXPECT_FALSE(progress->isVisible());
  EXPECT_TRUE(fForm->SearchablePdfButton->isEnabled());
  const auto pages = PdfWords(file);
  ASSERT_EQ(pages.size(), 1u);
  std::string joined;
  for (const FoundWord& w : pages[0]) joined += (joined.empty() ? "" : " ") + w.text;
  EXPECT_EQ(joined, "Window saves searchable pages");
}

TEST_F(SearchablePdfWindowTest, CancelStopsRecognitionAndLeavesNothing) {
  std::vector<TextLine> lines;
  // Fourteen long lines on a 2400 × 2800 page keep recognition busy long enough for the cancel to
  // arrive mid-save.
  for (int i = 0; i < 14; ++i) lines.push_back({"A long page of many words to recognise slowly", 11, 100, 200 + i * 180});
  const TextPage page = PaintTextPage(2400, 2800, 300, lines);
  ASSERT_FALSE(page.pixels.empty()) << "DejaVu Sans missing";
  ShowPage(page);
  const std::string file = (fTemp.Path() / "cancelled.pdf").string();
  fForm->SaveSearchablePdf({file, "eng", {}});
  QProgressDialog* progress = fForm->SearchablePdfSaving().Progress();
  // Recognition under way (the language data loaded), then the dialog's Cancel.
  QElapsedTimer waited;
  waited.start();
  // A progress value above 5 is taken as recognition under way. The loop is bounded at 60 s and
  // also stops if the save ends on its own.
  while (progress->value() <= 5 && fForm->SearchablePdfSaving().Running() && waited.elapsed() < 60000)
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  ASSERT_TRUE(fForm->SearchablePdfSaving().Running()) << "ended before it could be cancelled";
  // The dialog's Cancel is found as its QPushButton child.
  auto* cancel = progress->findChild<QPushButton*>();
  ASSERT_NE(cancel, nullptr);
  cancel->click();
  WaitForSave();
  // A cancel must end without any message box, remove the partial file and re-enable the save
  // action.
  EXPECT_TRUE(fBoxes->shown.empty()) << "a cancel is no failure: " << fBoxes->shown.front().text;
  EXPECT_TRUE(std::filesystem::is_empty(fTemp.Path())) << "left behind";
  EXPECT_TRUE(fForm->SaveSearchablePdfAction->isEnabled());
}

TEST_F(SearchablePdfWindowTest, AMissingLanguageIsShownAndNothingIsWritten) {
  ShowPage(PaintTextPage(400, 200, 100, {{"Missing", 14, 20, 100}}));
  // "xyz" stands for a language with no installed data. It must produce exactly one error box
  // naming the package tesseract-ocr-xyz, and write no file.
  fForm->SaveSearchablePdf({(fTemp.Path() / "missing.pdf").string(), "xyz", {}});
  WaitForSave();
  ASSERT_EQ(fBoxes->shown.size(), 1u);
  EXPECT_NE(fBoxes->shown[0].text.find("tesseract-ocr-xyz"), std::string::npos) << fBoxes->shown[0].text;
  EXPECT_EQ(fBoxes->shown[0].type, mtError);
  EXPECT_TRUE(std::filesystem::is_empty(fTemp.Path()));
}

TEST_F(SearchablePdfWindowTest, TheDialogOffersTheInstalledLanguagesAndSaysWhatIsMissing) {
  // Each pass builds its own data folder of symlinks to the installed files. The osd pass is
  // skipped when the system has no orientation data to link.
  for (const bool withOrientation : {true, false}) {
    SCOPED_TRACE(withOrientation ? "osd installed" : "osd missing");
    const std::filesystem::path data = fTemp.Path() / (withOrientation ? "full" : "english-only");
    std::filesystem::create_directories(data);
    const std::filesystem::path installed = TesseractDataFolder();
    std::filesystem::create_symlink(installed / "eng.traineddata", data / "eng.traineddata");
    if (withOrientation) {
      if (!std::filesystem::exists(installed / "osd.traineddata")) continue;
      std::filesystem::create_symlink(installed / "osd.traineddata", data / "osd.traineddata");
    }
    // The prefix points the dialog at this pass's folder and is restored when the pass ends.
    const test_support::ScopedEnv prefix("TESSDATA_PREFIX", data.c_str());
    TSearchablePdfDialog dialog(fForm, QStringLiteral("doc.pdf"));
    // Only eng is offered, so the orientation data does not appear as a language.
    ASSERT_EQ(dialog.Languages->count(), 1);
    EXPECT_EQ(dialog.Languages->currentText().toStdString(), "eng");
    EXPECT_EQ(dialog.Upright->isEnabled(), withOrientation);
    EXPECT_EQ(dialog.UprightMissing->isVisibleTo(&dialog), !withOrientation);
    if (!withOrientation) {
      EXPECT_NE(dialog.UprightMissing->text().toStdString().find("tesseract-ocr-osd"), std::string::npos);
    }

    dialog.Languages->setEditText(QStringLiteral("deu+eng"));
    dialog.Deskew->setChecked(true);
    // The checkbox is ticked even when disabled, yet the request reports upright only when
    // orientation data is installed.
    dialog.Upright->setChecked(true);
    const TOVSearchablePdfRequest request = dialog.Request();
    EXPECT_EQ(request.fileName, "doc.pdf");
    // Text typed into the combo box goes into the request as it stands, even combinations like
    // deu+eng that are not in its list.
    EXPECT_EQ(request.languages, "deu+eng");
    EXPECT_TRUE(request.preparation.deskew);
    EXPECT_EQ(request.preparation.upright, withOrientation);
    QPushButton* save = dialog.Buttons->button(QDialogButtonBox::Save);
    EXPECT_TRUE(save->isEnabled());
    // An empty file name disables Save.
    dialog.FileName->clear();
    EXPECT_FALSE(save->isEnabled());
  }
}

}  // namespace
