// Pages fed sideways or upside down: turning by quarter turns keeps every pixel of every
// layout; with the orientation data the page is written upright and its words lie where they
// read upright; without it the page is recognised as it lies and the note names the package.
#include "TextPages.h"

#include "formats/RegisterFormats.h"
#include "framework/OVException.h"
#include "framework/Stream.h"
#include "io/FileFormatRegistry.h"
#include "io/ReplacingFile.h"
#include "ocr/PageOrientation.h"
#include "ocr/PageTurn.h"
#include "ocr/RecognisingPageWriter.h"
#include "ocr/TextRecogniser.h"
#include "support/CommandOutput.h"
#include "support/RegisteredFormats.h"
#include "support/ScopedEnv.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

namespace {

using test_support::CommandOutput;
using test_support::RegisteredFormats;

// Fills a page from a fixed pseudo-random stream (seed 7), so every run sees the same bytes; the
// unequal dpiX and dpiY show whether a turn swaps them.
TOVPageImage RandomPage(int width, int height, int channels, int bits) {
  TOVPageImage page;
  page.format.width = width;
  page.format.height = height;
  page.format.channels = channels;
  page.format.bitsPerSample = bits;
  page.format.dpiX = 300;
  page.format.dpiY = 150;
  page.pixels.resize(page.format.RowBytes() * static_cast<std::size_t>(height));
  std::mt19937 random(7);
  for (std::uint8_t& byte : page.pixels) byte = static_cast<std::uint8_t>(random());
  // 1-bit rows are white past their last pixel, as the writers hand them.
  if (bits == 1 && width % 8 != 0) {
    for (int y = 0; y < height; ++y)
      page.pixels[(y + 1) * page.format.RowBytes() - 1] |= static_cast<std::uint8_t>(0xff >> (width % 8));
  }
  return page;
}

// The bytes of the pixel at (x, y); for 1-bit pages its bit as 0 or 1.
std::vector<std::uint8_t> PixelAt(const TOVPageImage& page, int x, int y) {
  const TOVPageFormat& f = page.format;
  const std::uint8_t* row = page.pixels.data() + static_cast<std::size_t>(y) * f.RowBytes();
  // 1-bit rows hold the leftmost pixel in the top bit: x = 10 is bit 5 of byte 1.
  if (f.bitsPerSample == 1) return {static_cast<std::uint8_t>((row[x >> 3] >> (7 - (x & 7))) & 1)};
  // Other layouts take channels * bits / 8 bytes per pixel, 6 for three 16-bit channels.
  const std::size_t bytes = static_cast<std::size_t>(f.channels * f.bitsPerSample / 8);
  return {row + x * bytes, row + (x + 1) * bytes};
}

TEST(PageTurn, EveryLayoutKeepsItsPixelsAndFourTurnsComeBack) {
  const struct {
    int channels, bits;
  } layouts[] = {{1, 1}, {1, 8}, {1, 16}, {3, 8}, {3, 16}};
  for (const auto& layout : layouts) {
    SCOPED_TRACE(std::to_string(layout.channels) + "x" + std::to_string(layout.bits));
    // 13 by 5 gives 1-bit rows three bits of padding, and unequal sides catch a turn that swaps
    // width and height wrongly.
    const TOVPageImage page = RandomPage(13, 5, layout.channels, layout.bits);
    const TOVPageImage quarter = TurnPage(page, 1);
    ASSERT_EQ(quarter.format.width, 5);
    ASSERT_EQ(quarter.format.height, 13);
    // The quarter turn swaps the resolutions along with the sides.
    EXPECT_EQ(quarter.format.dpiX, 150);
    EXPECT_EQ(quarter.format.dpiY, 300);
    ASSERT_EQ(quarter.pixels.size(), quarter.format.RowBytes() * 13);
    // Clockwise: the top left corner goes to the top right, the bottom left to the top left.
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 13; ++x) ASSERT_EQ(PixelAt(quarter, 4 - y, x), PixelAt(page, x, y)) << x << "," << y;
    const TOVPageImage half = TurnPage(page, 2);
    // A half turn brings the bottom right pixel, (12, 4), to the top left.
    EXPECT_EQ(PixelAt(half, 0, 0), PixelAt(page, 12, 4));
    // A turn of -1 must equal three clockwise turns; the quarter page turned once and then twice
    // more completes four turns and must return the original bytes, padding included.
    EXPECT_EQ(TurnPage(page, -1).pixels, TurnPage(page, 3).pixels);
    EXPECT_EQ(TurnPage(TurnPage(quarter, 1), 2).pixels, page.pixels);
  }
}

// True when the tesseract data folder holds the named language's traineddata file.
bool HaveData(const char* language) {
  return std::filesystem::exists(std::filesystem::path(TesseractDataFolder()) / (std::string(language) + ".traineddata"));
}

class UprightPagesTest : public ::testing::Test {
 protected:
  // The three lines are painted at 14, 20 and 12 points, pixel sizes of 58, 83 and 50 at 300 dpi.
  void SetUp() override {
    if (!HaveData("eng")) GTEST_SKIP() << "tesseract-ocr-eng missing";
    if (CommandOutput("command -v pdftotext").empty()) GTEST_SKIP() << "poppler-utils missing";
    fPage = PaintTextPage(1400, 900, 300,
                          {{"Sideways invoice number", 14, 80, 160},
                           {"Harbour lights shine", 20, 80, 420},
                           {"Quarterly statement total", 12, 80, 700}});
    if (fPage.pixels.empty()) GTEST_SKIP() << "DejaVu Sans missing";
  }

  // Writes one page through a recognising writer around the registered PDF writer, asking for the
  // page to be prepared upright. BeginPage, AddRows, FinishPage and Close run in that order, and
  // the file is committed only after the writer closes; returns the path in the test's temporary
  // folder.
  std::string WriteSearchable(const TextPage& page, const std::string& name) {
    const std::string file = (fTemp.Path() / name).string();
    TReplacingFile out(file);
    TOVRecognisingPageWriter writer(RegisteredFormats().FindWriterByName("pdf")->CreatePageWriter(out.Stream(), {}),
                                    std::make_unique<TOVTextRecogniser>("eng"), {},
                                    TOVPagePreparation{.upright = true});
    writer.BeginPage(page.format);
    // The rows are handed over as one block: the pixel bytes, the bytes per row and the row count.
    writer.AddRows({page.pixels, page.format.RowBytes(), static_cast<std::size_t>(page.format.height)});
    writer.FinishPage();
    writer.Close();
    out.Commit();
    return file;
  }

  TextPage fPage;
  test_support::TempFolder fTemp{"upright-pages"};
};

TEST_F(UprightPagesTest, APageFedTurnedIsWrittenUprightWithItsWordsWhereTheyRead) {
  if (!OrientationDetectionMissing().empty()) GTEST_SKIP() << OrientationDetectionMissing();
  constexpr double kTolerance = 3;  // points
  // Pixels to points at 300 dpi is 0.24, so the 3 pt tolerance allows 12.5 pixels.
  const double toPoints = 72.0 / 300;
  // The PDF's image must be the 1400 by 900 upright page for each turn, although the 90 and 270
  // degree inputs are 900 by 1400.
  for (const int degrees : {90, 180, 270}) {
    SCOPED_TRACE(degrees);
    const std::string file = WriteSearchable(TurnedTextPage(fPage, degrees), std::to_string(degrees) + ".pdf");
    // The image is the upright page.
    EXPECT_NE(CommandOutput("pdfimages -list '" + file + "'").find("1400   900  gray"), std::string::npos)
        << CommandOutput("pdfimages -list '" + file + "'");
    const auto pages = PdfWords(file);
    ASSERT_EQ(pages.size(), 1u);
    // Found words are compared with the boxes of the upright page, which TurnedTextPage keeps.
    for (const DrawnWord& drawn : fPage.words) {
      SCOPED_TRACE(drawn.text);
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

TEST_F(UprightPagesTest, WithoutTheOrientationDataThePageIsRecognisedAsItLies) {
  // A data folder with English alone.
  const std::filesystem::path data = fTemp.Path() / "tessdata";
  std::filesystem::create_directories(data);
  std::filesystem::create_symlink(std::filesystem::path(TesseractDataFolder()) / "eng.traineddata", data / "eng.traineddata");
  const test_support::ScopedEnv prefix("TESSDATA_PREFIX", data.c_str());
  const std::string note = OrientationDetectionMissing();
  EXPECT_NE(note.find("tesseract-ocr-osd"), std::string::npos) << note;
  // Building the orientation detector without its data throws.
  EXPECT_THROW(TOVPageOrientation(), EOVException);
  const std::string file = WriteSearchable(TurnedTextPage(fPage, 180), "as-it-lies.pdf");
  // A half turn keeps 1400 by 900, so this shows only that the page is still written when it
  // cannot be turned.
  EXPECT_NE(CommandOutput("pdfimages -list '" + file + "'").find("1400   900  gray"), std::string::npos);
  // An upright page is unchanged by the preparation, data or not.
  const auto pages = PdfWords(WriteSearchable(fPage, "upright.pdf"));
  ASSERT_EQ(pages.size(), 1u);
  // At least one found word per painted word; their text and place are not checked here.
  EXPECT_GE(pages[0].size(), fPage.words.size());
}

}  // namespace
