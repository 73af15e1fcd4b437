// The built scan command writing PDF: one page, and a feeder batch into one file, checked with
// qpdf and poppler's tools: a clean structure, one page per sheet, each page sized from its
// pixels and the resolution scanned at, and the image coding its kind calls for.
#include "ScanProgramSupport.h"
#include "support/CommandOutput.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using scantest::ScanProgramTest;

using test_support::CommandOutput;
using test_support::HaveTool;
// The size pdfinfo reports in points, plus the pixel size and coding of the image pdfimages lists
// for that page.
struct PdfPage {
  double widthPts = 0, heightPts = 0;
  int widthPixels = 0, heightPixels = 0;
  std::string coding;  // "jpeg gray 8", "ccitt gray 1", ...
};

// Each page's size from pdfinfo and its one image from pdfimages -list.
std::vector<PdfPage> ReadPages(const std::string& fileName, int expectedPages) {
  // Pages are pre-sized, so a page missing from either tool's output keeps zero sizes and an empty
  // coding, which the checks then catch.
  std::vector<PdfPage> pages(static_cast<std::size_t>(expectedPages));
  std::istringstream info(CommandOutput("pdfinfo -f 1 -l " + std::to_string(expectedPages) + " '" + fileName + "'"));
  std::string line;
  while (std::getline(info, line)) {
    int number = 0;
    double w = 0, h = 0;
    // Only lines of the per-page size form with a page number in range are used, which keeps the
    // index inside the vector.
    if (std::sscanf(line.c_str(), "Page %d size: %lf x %lf pts", &number, &w, &h) == 3 && number >= 1 &&
        number <= expectedPages)
      pages[static_cast<std::size_t>(number - 1)] = {w, h, 0, 0, ""};
  }
  std::istringstream images(CommandOutput("pdfimages -list '" + fileName + "'"));
  while (std::getline(images, line)) {
    std::istringstream fields(line);
    std::string type, color, comp, bpc, enc;
    int page = 0, number = 0, width = 0, height = 0;
    // Header and separator lines fail the integer reads and are skipped, as are entries whose type
    // is not "image"; a later image on the same page overwrites an earlier one.
    if (fields >> page >> number >> type >> width >> height >> color >> comp >> bpc >> enc && type == "image" &&
        page >= 1 && page <= expectedPages) {
      PdfPage& p = pages[static_cast<std::size_t>(page - 1)];
      p.widthPixels = width;
      p.heightPixels = height;
      p.coding = enc + " " + color + " " + bpc;
    }
  }
  return pages;
}

void ExpectSizedFromDensity(const PdfPage& page, double dpi) {
  // The page size in points is pixels / dpi * 72; e.g. 638 pixels at 75 dpi gives 612.48 points.
  EXPECT_NEAR(page.widthPts, page.widthPixels / dpi * 72.0, 0.01) << page.widthPixels << " pixels";
  EXPECT_NEAR(page.heightPts, page.heightPixels / dpi * 72.0, 0.01) << page.heightPixels << " pixels";
}

class ScanPdfProgramTest : public ScanProgramTest {
 protected:
  void SetUp() override {
    ScanProgramTest::SetUp();
    // Tests are skipped, not failed, when the checking tools are absent.
    if (!HaveTool("qpdf") || !HaveTool("pdfinfo") || !HaveTool("pdfimages")) GTEST_SKIP() << "qpdf or poppler-utils missing";
  }
  std::string CheckOf(const std::string& name) const { return CommandOutput("qpdf --check '" + (fFolder / name).string() + "'"); }
  std::string PageCountOf(const std::string& name) const {
    // tr -s squeezes pdfinfo's column padding so the line compares as "Pages: 1".
    return CommandOutput("pdfinfo '" + (fFolder / name).string() + "' | grep '^Pages:' | tr -s ' '");
  }
};

TEST_F(ScanPdfProgramTest, OnePageIsAJpegPageOfTheScannedSize) {
  const auto run = Run({"--resolution", "75", "--mode", "gray", "-o", "page.pdf"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(OutputNames(), std::vector<std::string>{"page.pdf"});
  const std::string check = CheckOf("page.pdf");
  EXPECT_NE(check.find("No syntax or stream encoding errors found"), std::string::npos) << check;
  EXPECT_EQ(PageCountOf("page.pdf"), "Pages: 1\n");
  const auto pages = ReadPages((fFolder / "page.pdf").string(), 1);
  // The flatbed's page: 8.5 x 11.69 in at 75 dpi.
  EXPECT_EQ(pages[0].widthPixels, 638);
  EXPECT_EQ(pages[0].heightPixels, 877);
  EXPECT_EQ(pages[0].coding, "jpeg gray 8");
  ExpectSizedFromDensity(pages[0], 75);
}

TEST_F(ScanPdfProgramTest, FeederBatchIsOneFileWithAPagePerSheet) {
  // The virtual device gets a feeder holding three sheets, so each run should give a three-page
  // file.
  UseDevices("[Feeder]\nfeeder = yes\npages = 3\n");
  struct Case {
    const char* mode;
    const char* resolution;
    const char* coding;
  };
  // Lineart is expected as 1-bit CCITT and colour as 8-bit RGB JPEG, each at a different
  // resolution so the page sizes come from each run's own density.
  for (const Case& c : {Case{"lineart", "100", "ccitt gray 1"}, Case{"color", "50", "jpeg rgb 8"}}) {
    SCOPED_TRACE(c.mode);
    const std::string name = std::string(c.mode) + ".pdf";
    const auto run = Run({"--source", "ADF", "--resolution", c.resolution, "--mode", c.mode, "-o", name});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string check = CheckOf(name);
    EXPECT_NE(check.find("No syntax or stream encoding errors found"), std::string::npos) << check;
    EXPECT_EQ(PageCountOf(name), "Pages: 3\n");
    for (const PdfPage& page : ReadPages((fFolder / name).string(), 3)) {
      EXPECT_GT(page.widthPixels, 0);
      EXPECT_EQ(page.coding, c.coding);
      ExpectSizedFromDensity(page, std::stod(c.resolution));
    }
  }
  // After both runs only the two PDFs named by -o are expected in the folder, none per sheet.
  EXPECT_EQ(OutputNames(), (std::vector<std::string>{"color.pdf", "lineart.pdf"}));
}

}  // namespace
