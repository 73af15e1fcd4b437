// A known page scanned through SANE's pnm backend (a private SANE configuration that loads it
// alone) by the scan command with --ocr: the PDF's text layer holds the painted words where
// they were painted, also when the page was fed sideways and --auto-rotate turns it upright.
#include "ScanProgramSupport.h"
#include "TextPages.h"

#include "ocr/PageOrientation.h"
#include "ocr/TextRecogniser.h"
#include "support/BuildTree.h"
#include "support/CommandOutput.h"
#include "support/ScopedEnv.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

using test_support::CommandOutput;

// True when part occurs anywhere in text; an empty part always matches.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Writes the page as a binary PGM: a header with width, height and a maximum grey of 255, then one
// byte per pixel row after row, the same layout TextPage keeps, so the pnm backend reads the
// painted page unchanged.
void WritePgm(const TextPage& page, const std::filesystem::path& file) {
  std::ofstream out(file, std::ios::binary);
  out << "P5\n" << page.format.width << ' ' << page.format.height << "\n255\n";
  out.write(reinterpret_cast<const char*>(page.pixels.data()), static_cast<std::streamsize>(page.pixels.size()));
}

class SearchableSaneScanTest : public scantest::ScanProgramTest {
 protected:
  // Each skip stops the test before it runs when the English data, pdftotext or the pnm backend is
  // absent. The members below are built before SetUp runs, so SANE_CONFIG_DIR already names the
  // private folder when the -L listing runs.
  void SetUp() override {
    ScanProgramTest::SetUp();
    if (!std::filesystem::exists(std::filesystem::path(TesseractDataFolder()) / "eng.traineddata"))
      GTEST_SKIP() << "tesseract-ocr-eng missing";
    if (CommandOutput("command -v pdftotext").empty()) GTEST_SKIP() << "poppler-utils missing";
    // Links the built Sane.ds into fFolder, the same folder the scan's doc.pdf is read from below.
    std::filesystem::create_symlink(std::filesystem::path(test_support::TwainSourceDir()) / "Sane.ds",
                                    fFolder / "Sane.ds");
    std::ofstream(fSane.Path() / "dll.conf") << "pnm\n";  // no other backend, no device search elsewhere
    // With pnm the only backend in dll.conf, -L must list pnm:0, the device the scan below passes
    // with -d.
    if (!Contains(Run({"-L"}).out, "pnm:0")) GTEST_SKIP() << "SANE's pnm backend is unavailable";
  }

  // fSane is declared before fConfig, so the folder exists before the variable names it, and the
  // variable is restored before the folder is removed.
  test_support::TempFolder fSane{"ocr-sane-config"};
  test_support::ScopedEnv fConfig{"SANE_CONFIG_DIR", fSane.Path().c_str()};
};

TEST_F(SearchableSaneScanTest, TheScannedPagesWordsLieWhereTheyWerePainted) {
  constexpr double kDpi = 300;
  // At 300 dpi the 12, 18 and 10 point lines get pixel sizes of 50, 75 and 42 (41.67 rounded); the
  // words' ink boxes come back in page.words.
  const TextPage page = PaintTextPage(1600, 900, kDpi,
                                      {{"Scanned through the file reader", 12, 80, 180},
                                       {"Invoice 4711 settled", 18, 80, 450},
                                       {"Harbour office Tuesday", 10, 80, 720}});
  ASSERT_FALSE(page.pixels.empty()) << "DejaVu Sans missing";
  const struct {
    int degrees;
    std::vector<std::string> options;
  } cases[] = {{0, {}}, {90, {"--auto-rotate"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.degrees);
    if (c.degrees != 0 && !OrientationDetectionMissing().empty()) continue;
    const std::filesystem::path input = fFolder / "page.pgm";
    // A turned page keeps the upright page's word boxes, so both cases are checked against the
    // same positions.
    WritePgm(c.degrees == 0 ? page : TurnedTextPage(page, c.degrees), input);
    std::vector<std::string> arguments{"-d",         "pnm:0", "--filename", input.string(), "--resolution", "300",
                                       "--format",   "pdf",   "--ocr",      "eng",          "-o",           "doc.pdf"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const scantest::ScanRun run = Run(arguments);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto pages = PdfWords((fFolder / "doc.pdf").string());
    ASSERT_EQ(pages.size(), 1u);
    constexpr double kTolerance = 3;  // points
    // Pixels to points: 72 / 300 = 0.24, so a word whose ink starts at pixel 80 should start near
    // 19.2 pt; the 3 pt tolerance is 12.5 pixels.
    const double toPoints = 72 / kDpi;
    for (const DrawnWord& drawn : page.words) {
      SCOPED_TRACE(drawn.text);
      // The first found word with the same text is taken; each painted word here is distinct.
      const auto found =
          std::find_if(pages[0].begin(), pages[0].end(), [&](const FoundWord& w) { return w.text == drawn.text; });
      ASSERT_NE(found, pages[0].end());
      EXPECT_NEAR(found->xMin, drawn.left * toPoints, kTolerance);
      EXPECT_NEAR(found->xMax, drawn.right * toPoints, kTolerance);
      EXPECT_NEAR(found->yMin, drawn.top * toPoints, kTolerance);
      EXPECT_NEAR(found->yMax, drawn.bottom * toPoints, kTolerance);
    }
  }
}

}  // namespace
