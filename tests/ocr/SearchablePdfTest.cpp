// Searchable PDF: pages painted with known words are recognised and written with an invisible
// text layer; poppler finds the words where they were painted, pages in order, Unicode text
// intact; a missing language is named with its package and writes nothing; an abandoned batch
// stops recognition and leaves no file; the input/output component saves a searchable PDF.
#include "TextPages.h"

#include "formats/RegisterFormats.h"
#include "framework/OVException.h"
#include "framework/Stream.h"
#include "bitmap/Bitmap.h"
#include "io/FileFormatRegistry.h"
#include "io/IOParams.h"
#include "io/OlvarnIO.h"
#include "io/PageText.h"
#include "io/ReplacingFile.h"
#include "ocr/RecognisingPageWriter.h"
#include "ocr/TextRecogniser.h"
#include "support/LibraryTest.h"
#include "support/CommandOutput.h"
#include "support/TempFolder.h"
#include "support/RegisteredFormats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>

namespace {

using test_support::CommandOutput;
using test_support::RegisteredFormats;

// Recognition tests skip when Tesseract's English data is not in its data folder.
bool HaveEnglish() {
  return std::filesystem::exists(std::filesystem::path(TesseractDataFolder()) / "eng.traineddata");
}

// The whole page goes to the writer as one block of all its rows between BeginPage and FinishPage.
void AddPage(TOVPageWriter& writer, const TextPage& page) {
  writer.BeginPage(page.format);
  writer.AddRows({page.pixels, page.format.RowBytes(), static_cast<std::size_t>(page.format.height)});
  writer.FinishPage();
}

class SearchablePdfTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveEnglish()) GTEST_SKIP() << "tesseract-ocr-eng missing";
    if (CommandOutput("command -v pdftotext").empty()) GTEST_SKIP() << "poppler-utils missing";
  }

  // The pages recognised in English and written as one searchable PDF.
  std::string WriteSearchable(const std::vector<TextPage>& pages, const std::string& name) {
    // The PDF writer is wrapped in an English recogniser. Close comes before Commit so the final
    // name only ever appears on a complete file.
    const std::string file = (fTemp.Path() / name).string();
    TReplacingFile out(file);
    TOVRecognisingPageWriter writer(RegisteredFormats().FindWriterByName("pdf")->CreatePageWriter(out.Stream(), {}),
                                    std::make_unique<TOVTextRecogniser>("eng"));
    for (const TextPage& page : pages) AddPage(writer, page);
    writer.Close();
    out.Commit();
    return file;
  }

  test_support::TempFolder fTemp{"searchable-pdf"};
};

TEST_F(SearchablePdfTest, WordsOfSeveralSizesLieWhereTheyWerePainted) {
  constexpr double kDpi = 300;
  const TextPage page = PaintTextPage(1500, 620, kDpi,
                                      {{"Quarterly invoice 2026", 10, 60, 90},
                                       {"Scanning workbench", 16, 60, 250},
                                       {"Harbour lights", 28, 60, 500}});
  ASSERT_FALSE(page.pixels.empty()) << "DejaVu Sans missing";
  const std::string file = WriteSearchable({page}, "sizes.pdf");
  EXPECT_NE(CommandOutput("qpdf --check '" + file + "'").find("No syntax or stream encoding errors"), std::string::npos);
  // The image is the page the writer was given: one grey image of its pixel size.
  EXPECT_NE(CommandOutput("pdfimages -list '" + file + "'").find("1500   620  gray"), std::string::npos)
      << CommandOutput("pdfimages -list '" + file + "'");

  const auto pages = PdfWords(file);
  ASSERT_EQ(pages.size(), 1u);
  constexpr double kTolerance = 3;  // points
  // At 300 dpi one pixel is 0.24 points: a word painted at x = 100 is expected at 24 points, and
  // the 3 point tolerance is 12.5 pixels.
  const double toPoints = 72 / kDpi;
  for (const DrawnWord& drawn : page.words) {
    SCOPED_TRACE(drawn.text);
    // Each painted word must be found with exactly its own text.
    const auto found = std::find_if(pages[0].begin(), pages[0].end(), [&](const FoundWord& w) { return w.text == drawn.text; });
    ASSERT_NE(found, pages[0].end());
    EXPECT_NEAR(found->xMin, drawn.left * toPoints, kTolerance);
    EXPECT_NEAR(found->xMax, drawn.right * toPoints, kTolerance);
    EXPECT_NEAR(found->yMin, drawn.top * toPoints, kTolerance);
    EXPECT_NEAR(found->yMax, drawn.bottom * toPoints, kTolerance);
  }
}

TEST_F(SearchablePdfTest, ABatchOfThreePagesKeepsItsTextInOrder) {
  const std::vector<std::string> texts = {"Alpha first page", "Bravo second page", "Charlie third page"};
  std::vector<TextPage> pages;
  // Pages of 900×200 at 200 dpi. Each page's words are joined with single spaces and must match
  // that page's line, in page order.
  for (const std::string& text : texts) pages.push_back(PaintTextPage(900, 200, 200, {{text, 14, 40, 110}}));
  ASSERT_FALSE(pages[0].pixels.empty()) << "DejaVu Sans missing";
  const auto found = PdfWords(WriteSearchable(pages, "batch.pdf"));
  ASSERT_EQ(found.size(), 3u);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    std::string joined;
    for (const FoundWord& w : found[i]) joined += (joined.empty() ? "" : " ") + w.text;
    EXPECT_EQ(joined, texts[i]) << "page " << i + 1;
  }
}

TEST_F(SearchablePdfTest, ACrookedPageIsStraightenedBeforeItsWordsArePlaced) {
  const std::string line = "Crooked pages are straightened first";
  const TextPage page = PaintTextPage(1800, 700, 300, {{line, 14, 120, 360}}, 3);
  ASSERT_FALSE(page.pixels.empty()) << "DejaVu Sans missing";
  // How far the line's first and last words (both with ascenders) lie apart in height: a
  // straight page's line is level.
  const auto spread = [](const std::vector<FoundWord>& words) {
    // Compares the top of the first and last words; a crooked line shows a large gap here, while a
    // straightened one stays under 1.5 points.
    return words.empty() ? 0.0 : std::abs(words.front().yMin - words.back().yMin);
  };
  for (const bool deskew : {false, true}) {
    SCOPED_TRACE(deskew ? "deskewed" : "as scanned");
    const std::string file = (fTemp.Path() / (deskew ? "straight.pdf" : "crooked.pdf")).string();
    {
      TReplacingFile out(file);
      TOVRecognisingPageWriter writer(RegisteredFormats().FindWriterByName("pdf")->CreatePageWriter(out.Stream(), {}),
                                      std::make_unique<TOVTextRecogniser>("eng"), {},
                                      TOVPagePreparation{.deskew = deskew});
      AddPage(writer, page);
      writer.Close();
      out.Commit();
    }
    const auto pages = PdfWords(file);
    ASSERT_EQ(pages.size(), 1u);
    std::string joined;
    for (const FoundWord& w : pages[0]) joined += (joined.empty() ? "" : " ") + w.text;
    if (deskew) {
      EXPECT_EQ(joined, line);
      EXPECT_LT(spread(pages[0]), 1.5);
    } else {
      EXPECT_GT(spread(pages[0]), 8.0) << "the fixture's page is not crooked";
    }
  }
}

TEST_F(SearchablePdfTest, AnAbandonedBatchStopsRecognitionAndLeavesNoFile) {
  // The large page keeps recognition busy long enough for the writer to be abandoned in the middle
  // of the batch.
  const TextPage page = PaintTextPage(2400, 3000, 300, {{"Cancelled before the end", 12, 100, 300}});
  ASSERT_FALSE(page.pixels.empty()) << "DejaVu Sans missing";
  const std::string file = (fTemp.Path() / "abandoned.pdf").string();
  {
    TReplacingFile out(file);
    std::promise<void> started;
    TOVRecognisingPageWriter writer(RegisteredFormats().FindWriterByName("pdf")->CreatePageWriter(out.Stream(), {}),
                                    std::make_unique<TOVTextRecogniser>("eng"),
                                    [&](int page) {
                                      // The promise is set only for page 1, so set_value runs at
                                      // most once.
                                      if (page == 1) started.set_value();
                                    });
    AddPage(writer, page);
    AddPage(writer, page);
    // The writer was declared after out, so at scope end it is destroyed first, without Close, and
    // then the uncommitted file removes its temporary.
    started.get_future().wait();
  }
  EXPECT_TRUE(std::filesystem::is_empty(fTemp.Path())) << "left behind";
}

TEST(SearchablePdfRefusals, AMissingLanguageNamesItsPackage) {
  const struct {
    const char* languages;
    const char* message;
  } cases[] = {{"xyz", "install the package tesseract-ocr-xyz"},
               {"eng+chi_sim_xx", "tesseract-ocr-chi-sim-xx"},
               {"../eng", "Not a recognition language"},
               {"", "Not a recognition language"},
               {"eng+", "Not a recognition language"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.languages);
    try {
      TOVTextRecogniser recogniser(c.languages);
      ADD_FAILURE() << "taken";
    } catch (const EOVException& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(SearchablePdfRefusals, AFormatWithoutTextLayerIsRefused) {
  if (!HaveEnglish()) GTEST_SKIP() << "tesseract-ocr-eng missing";
  test_support::TempFolder temp("searchable-png");
  TReplacingFile out((temp.Path() / "page.png").string());
  // A PNG writer cannot take page text, so the recognising writer refuses it in its constructor.
  EXPECT_THROW(TOVRecognisingPageWriter(RegisteredFormats().FindWriterByName("png")->CreatePageWriter(out.Stream(), {}),
                                        std::make_unique<TOVTextRecogniser>("eng")),
               EOVException);
}

// The text layer alone: any Unicode text comes back out of the PDF, also past the 256 codes
// one font of the layer holds.
TEST(PdfTextLayer, UnicodeWordsComeBackOutIncludingManyDistinctCharacters) {
  if (CommandOutput("command -v pdftotext").empty()) GTEST_SKIP() << "poppler-utils missing";
  std::vector<std::string> words = {"Größe", "€42", "naïve", "\xF0\x9F\x93\x84"};
  // Ten words of 30 distinct CJK ideographs each: more characters than one font's 256 codes.
  for (char32_t first = 0x4e00; first < 0x4e00 + 300; first += 30) {
    std::string word;
    for (char32_t p = first; p < first + 30; ++p) {
      // UTF-8 three-byte form: for 0x4E00 the bytes are 0xE0|4 = E4, 0x80|0x38 = B8 and 0x80|0 =
      // 80.
      word += static_cast<char>(0xe0 | (p >> 12));
      word += static_cast<char>(0x80 | ((p >> 6) & 0x3f));
      word += static_cast<char>(0x80 | (p & 0x3f));
    }
    words.push_back(word);
  }
  TOVPageText text;
  int y = 10;
  for (const std::string& w : words) {
    // Every box spans x 10 to 590 and 14 pixels of height, plus a line at y+11. Rows are 16 apart,
    // so the 14 words end at 232, inside the 240-pixel page.
    text.words.push_back({w, 10, y, 590, y + 14, 10, y + 11, 590, y + 11});
    y += 16;
  }
  TOVPageFormat format;
  format.width = 600;
  format.height = 240;
  format.dpiX = format.dpiY = 72;
  std::vector<std::uint8_t> white(format.RowBytes() * 240, 255);
  test_support::TempFolder temp("text-layer");
  const std::string file = (temp.Path() / "unicode.pdf").string();
  {
    TReplacingFile out(file);
    auto writer = RegisteredFormats().FindWriterByName("pdf")->CreatePageWriter(out.Stream(), {});
    // Page text may be set only on a writer that takes it; here the PDF writer must.
    ASSERT_TRUE(writer->TakesPageText());
    writer->BeginPage(format);
    writer->AddRows({white, format.RowBytes(), 240});
    writer->SetPageText(text);
    writer->FinishPage();
    writer->Close();
    out.Commit();
  }
  const auto pages = PdfWords(file);
  ASSERT_EQ(pages.size(), 1u);
  std::vector<std::string> found;
  for (const FoundWord& w : pages[0]) found.push_back(w.text);
  EXPECT_EQ(found, words);
  // Each word covers its box (glyphs stretched to its width, lifted onto it from the
  // baseline), at 72 dpi one point per pixel.
  for (std::size_t i = 0; i < pages[0].size(); ++i) {
    const FoundWord& w = pages[0][i];
    EXPECT_NEAR(w.xMin, 10, 0.5) << w.text;
    EXPECT_NEAR(w.xMax, 590, 0.5) << w.text;
    EXPECT_NEAR(w.yMin, text.words[i].top, 0.5) << w.text;
    EXPECT_NEAR(w.yMax, text.words[i].bottom, 0.5) << w.text;
  }
}

}  // namespace

// The input/output component's save: a PDF asked for text gets the recognised words over the
// image; a missing language fails the save and replaces nothing.
class SearchableSaveTest : public test_support::LibraryTest {};

TEST_F(SearchableSaveTest, TheComponentSavesTheImageWithItsText) {
  if (!HaveEnglish()) GTEST_SKIP() << "tesseract-ocr-eng missing";
  const TextPage page = PaintTextPage(800, 200, 200, {{"Searchable window image", 14, 40, 110}});
  ASSERT_FALSE(page.pixels.empty()) << "DejaVu Sans missing";
  TOlvarnIO io;
  // The pixels are copied row by row with the page width as the row length.
  io.OVBitmap()->Allocate(page.format.width, page.format.height, ov8g);
  for (int y = 0; y < page.format.height; ++y)
    std::memcpy(io.OVBitmap()->ScanLine(y), page.pixels.data() + static_cast<std::size_t>(y) * page.format.width,
                page.format.width);
  io.Params().SetDpiX(200);
  io.Params().SetDpiY(200);
  // Setting a text language is what makes the PDF save recognise text.
  io.Params().PDF_TextLanguages = "eng";
  test_support::TempFolder temp("searchable-save");
  const std::string file = (temp.Path() / "image.pdf").string();
  io.SaveToFile(file);
  ASSERT_FALSE(io.Aborting()) << io.SaveFailureReason();
  const auto pages = PdfWords(file);
  ASSERT_EQ(pages.size(), 1u);
  std::string joined;
  for (const FoundWord& w : pages[0]) joined += (joined.empty() ? "" : " ") + w.text;
  EXPECT_EQ(joined, "Searchable window image");

  const std::string missing = (temp.Path() / "missing.pdf").string();
  io.Params().PDF_TextLanguages = "xyz";
  // An unknown language makes the save throw; its reason names the package, and the target file is
  // never created.
  EXPECT_THROW(io.SaveToFile(missing), EOVException);
  EXPECT_NE(io.SaveFailureReason().find("tesseract-ocr-xyz"), std::string::npos) << io.SaveFailureReason();
  EXPECT_FALSE(std::filesystem::exists(missing));
}
