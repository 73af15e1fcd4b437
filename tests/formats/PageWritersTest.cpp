// Every page writer of the registry: pages written through it decode with an independent
// reader (libtiff, libpng, libjpeg, poppler and qpdf for PDF) to the pixels and density
// given; an abandoned writer leaves nothing under the file's name; the PDF writer's structure,
// page sizes and image codings.
#include "formats/RegisterFormats.h"
#include "framework/OVException.h"
#include "framework/Stream.h"
#include "io/FileFormatRegistry.h"
#include "io/ReplacingFile.h"
#include "support/TempFolder.h"
#include "support/RegisteredFormats.h"
#include "support/CommandOutput.h"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

using test_support::RegisteredFormats;

// A pixel layout to test: samples per pixel and bits per sample.
struct Layout {
  const char* name;
  int channels;
  int bits;
};
// Tests pick layouts by index: 0 is 1-bit, 1 is 8-bit grey and 3 is colour.
const Layout kLayouts[] = {{"1-bit", 1, 1}, {"8-bit grey", 1, 8}, {"16-bit grey", 1, 16}, {"colour", 3, 8}};

// A page whose rows differ (a row ending inside a byte for 1-bit pages).
struct Page {
  TOVPageFormat format;
  std::vector<std::uint8_t> bytes;
};
// Fills a page of the given width and height, with one density for both axes.
Page MakePage(const Layout& layout, int width, int height, double dpi) {
  Page page;
  page.format.width = width;
  page.format.height = height;
  page.format.channels = layout.channels;
  page.format.bitsPerSample = layout.bits;
  page.format.dpiX = page.format.dpiY = dpi;
  // For the 8-bit layouts, RowBytes packs samples without padding: a 700-wide grey page has 700
  // bytes per row.
  const std::size_t rowBytes = page.format.RowBytes();
  page.bytes.resize(rowBytes * static_cast<std::size_t>(height));
  // Byte i gets (i * 37) xor (row * 11), so rows differ: row 0 starts with 0, while row 1 starts
  // with (rowBytes * 37) ^ 11 cut to 8 bits.
  for (std::size_t i = 0; i < page.bytes.size(); ++i) page.bytes[i] = static_cast<std::uint8_t>((i * 37) ^ (i / rowBytes * 11));
  if (layout.bits == 1 && width % 8 != 0)  // the bits past the last pixel are white
    for (int y = 0; y < height; ++y) page.bytes[(y + 1) * rowBytes - 1] |= static_cast<std::uint8_t>(0xff >> (width % 8));
  return page;
}

// Writes the pages through a registry entry into a file that takes the name only when Commit runs,
// after Close has finished the writer.
void WritePages(const TOVFileFormatInfo& writerEntry, const std::string& fileName, const std::vector<Page>& pages,
                const TOVWriterOptions& options = {}) {
  TReplacingFile file(fileName);
  const std::unique_ptr<TOVPageWriter> writer = writerEntry.CreatePageWriter(file.Stream(), options);
  for (const Page& page : pages) {
    writer->BeginPage(page.format);
    // Each page goes in with one call: its bytes, the row stride and all its rows.
    writer->AddRows({page.bytes, page.format.RowBytes(), static_cast<std::size_t>(page.format.height)});
    writer->FinishPage();
  }
  writer->Close();
  file.Commit();
}

using test_support::CommandOutput;
using test_support::HaveTool;
class PageWritersTest : public ::testing::Test {
 protected:
  test_support::TempFolder fTemp{"page-writers"};
  const std::filesystem::path fFolder = fTemp.Path();
};

// The order of the writers is part of the expectation, not only their set.
TEST_F(PageWritersTest, EveryFormatOfTheLibraryHasItsWriterInTheRegistry) {
  std::vector<std::string> names;
  for (const TOVFileFormatInfo* entry : RegisteredFormats().Writers()) names.push_back(entry->WriterName);
  EXPECT_EQ(names, (std::vector<std::string>{"tiff", "jpeg", "png", "pnm", "pdf"}));
  // Lookup by file name matches the extension regardless of case, and .pgm maps to the pnm writer.
  EXPECT_EQ(RegisteredFormats().FindWriterForFile("scan.PDF")->WriterName, "pdf");
  EXPECT_EQ(RegisteredFormats().FindWriterForFile("scan.pgm")->WriterName, "pnm");
  EXPECT_TRUE(RegisteredFormats().FindWriterByName("pdf")->MultiPage);
  EXPECT_TRUE(RegisteredFormats().FindWriterByName("png")->StreamsRows);
}

// Each writer is dropped after 10 of its 30 rows, and its file is never committed.
TEST_F(PageWritersTest, AnAbandonedWriterLeavesNothingUnderTheName) {
  for (const TOVFileFormatInfo* entry : RegisteredFormats().Writers()) {
    SCOPED_TRACE(entry->WriterName);
    const auto target = fFolder / ("page." + entry->SuitableExtension);
    const Page page = MakePage(kLayouts[1], 40, 30, 100);
    {
      TReplacingFile file(target.string());
      const std::unique_ptr<TOVPageWriter> writer = entry->CreatePageWriter(file.Stream(), {});
      writer->BeginPage(page.format);
      writer->AddRows({page.bytes, page.format.RowBytes(), 10});
    }
    // Checking the whole folder also catches any stray file, and the folder must stay empty for
    // each later writer too.
    EXPECT_TRUE(std::filesystem::is_empty(fFolder));
  }
}

// A page whose rows are given as they arrive may turn out incomplete: PDF, which keeps a page
// apart until it is finished, leaves it out and goes on with the next; the others say they
// cannot, and refuse.
TEST_F(PageWritersTest, OnlyPdfLeavesOutAPageUnderWayAndGoesOn) {
  // Every writer gets a colour page cut off after 10 of its 30 rows.
  for (const TOVFileFormatInfo* entry : RegisteredFormats().Writers()) {
    SCOPED_TRACE(entry->WriterName);
    const Page page = MakePage(kLayouts[3], 40, 30, 100);
    const std::string name = (fFolder / ("dropped." + entry->SuitableExtension)).string();
    TReplacingFile file(name);
    const std::unique_ptr<TOVPageWriter> writer = entry->CreatePageWriter(file.Stream(), {});
    const bool drops = entry->WriterName == "pdf";
    EXPECT_EQ(writer->CanAbandonPage(), drops);
    writer->BeginPage(page.format);
    writer->AddRows({page.bytes, page.format.RowBytes(), 10});
    if (!drops) {
      // The other writers throw, and their uncommitted file is dropped at the end of the
      // iteration.
      EXPECT_THROW(writer->AbandonPage(), EOVException);
      continue;
    }
    writer->AbandonPage();
    // The abandoned page does not count as written.
    EXPECT_EQ(writer->PagesWritten(), 0);
    // Two complete pages follow, so the finished file must hold exactly those two.
    for (int i = 0; i < 2; ++i) {
      writer->BeginPage(page.format);
      writer->AddRows({page.bytes, page.format.RowBytes(), static_cast<std::size_t>(page.format.height)});
      writer->FinishPage();
    }
    writer->Close();
    file.Commit();
    // Without qpdf or pdfinfo, the outside checks are skipped, but the checks above have already
    // run.
    if (!HaveTool("qpdf") || !HaveTool("pdfinfo")) continue;
    EXPECT_NE(CommandOutput("qpdf --check '" + name + "'").find("No syntax or stream encoding errors found"),
              std::string::npos);
    // tr -s ' ' squeezes pdfinfo's column padding to single spaces, so the text matches.
    EXPECT_NE(CommandOutput("pdfinfo '" + name + "' | tr -s ' '").find("Pages: 2"), std::string::npos);
  }
}

// Large pieces of packed rows skip the PNM writer's buffer: the file is the same whichever way
// the rows come, also after rows that went through the buffer.
TEST_F(PageWritersTest, PnmRowsInLargePiecesOrOneByOneMakeTheSameFile) {
  for (const Layout& layout : {kLayouts[1], kLayouts[3]}) {
    SCOPED_TRACE(layout.name);
    const Page page = MakePage(layout, 700, 120, 300);  // 84 KB or 252 KB
    const std::size_t rowBytes = page.format.RowBytes();
    std::vector<std::vector<std::uint8_t>> files;
    // Pieces of 1 and 3 rows divide 120 evenly, giving 120 and 40 calls; pieces of 117 give one
    // call of 117 rows, then one of 3 (120 - 117).
    for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{117}}) {
      // An in-memory stream keeps the bytes for comparison, so no file or commit is needed.
      TMemoryStream file;
      const auto writer = RegisteredFormats().FindWriterByName("pnm")->CreatePageWriter(file, {});
      writer->BeginPage(page.format);
      for (std::size_t top = 0; top < 120; top += piece) {
        const std::size_t rows = std::min<std::size_t>(piece, 120 - top);
        writer->AddRows({std::span(page.bytes).subspan(top * rowBytes, rows * rowBytes), rowBytes, rows});
      }
      writer->FinishPage();
      writer->Close();
      files.push_back(file.Bytes());
    }
    EXPECT_EQ(files[0], files[1]);
    EXPECT_EQ(files[0], files[2]);
    const std::string header = (layout.channels == 3 ? "P6" : "P5") + std::string("\n700 120\n255\n");
    // The file is the header followed by the pixels, with nothing between or after: 84000 bytes
    // follow the grey header.
    ASSERT_EQ(files[0].size(), header.size() + page.bytes.size());
    // The 8-bit samples are stored as given, byte for byte.
    EXPECT_TRUE(std::equal(page.bytes.begin(), page.bytes.end(), files[0].begin() + static_cast<std::ptrdiff_t>(header.size())));
  }
}

TEST_F(PageWritersTest, TiffPagesDecodeWithLibtiffToThePixelsAndDensityGiven) {
  std::vector<Page> pages;
  // pages.size() grows as pages are added, so the widths run from 21 to 24 and the densities are
  // 150, 200, 250 and 300 dpi, each page 9 rows high.
  for (const Layout& layout : kLayouts) pages.push_back(MakePage(layout, 21 + static_cast<int>(pages.size()), 9, 150 + 50.0 * pages.size()));
  const std::string name = (fFolder / "pages.tif").string();
  WritePages(*RegisteredFormats().FindWriterByName("tiff"), name, pages);
  TIFF* tiff = TIFFOpen(name.c_str(), "r");
  ASSERT_NE(tiff, nullptr);
  for (const Page& page : pages) {
    std::uint32_t width = 0, height = 0;
    float dpiX = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    // Read as a float; exact equality holds for these whole-number densities.
    TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &dpiX);
    EXPECT_EQ(width, static_cast<std::uint32_t>(page.format.width));
    EXPECT_EQ(height, static_cast<std::uint32_t>(page.format.height));
    EXPECT_EQ(dpiX, page.format.dpiX);
    std::vector<std::uint8_t> row(page.format.RowBytes());
    for (int y = 0; y < page.format.height; ++y) {
      // libtiff returns 1 for a row read without error.
      ASSERT_EQ(TIFFReadScanline(tiff, row.data(), static_cast<std::uint32_t>(y), 0), 1);
      EXPECT_EQ(std::memcmp(row.data(), page.bytes.data() + y * row.size(), row.size()), 0) << "row " << y;
    }
    // Moves on to the next page's directory.
    TIFFReadDirectory(tiff);
  }
  // The directory count checks that no extra page was written.
  EXPECT_EQ(TIFFNumberOfDirectories(tiff), pages.size());
  TIFFClose(tiff);
}

TEST_F(PageWritersTest, PngAndPnmPagesDecodeToThePixelsGiven) {
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    // 19 pixels wide, so a 1-bit row ends 3 bits into its last byte.
    const Page page = MakePage(layout, 19, 7, 300);
    const std::string png = (fFolder / "page.png").string();
    WritePages(*RegisteredFormats().FindWriterByName("png"), png, {page});
    // libpng: rows as stored, 16-bit samples swapped back to host order.
    std::FILE* file = std::fopen(png.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    png_structp reader = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(reader);
    png_init_io(reader, file);
    png_read_info(reader, info);
    // 300 dpi is 300 / 0.0254, about 11811.02 pixels per metre, stored as 11811.
    EXPECT_EQ(png_get_x_pixels_per_meter(reader, info), 11811u);  // 300 dpi
    if (layout.bits == 16) png_set_swap(reader);
    std::vector<std::uint8_t> row(png_get_rowbytes(reader, info));
    // Equal row sizes mean PNG stores the same samples per row, with no added channel.
    ASSERT_EQ(row.size(), page.format.RowBytes());
    for (int y = 0; y < page.format.height; ++y) {
      png_read_row(reader, row.data(), nullptr);
      std::vector<std::uint8_t> expected(page.bytes.begin() + y * row.size(), page.bytes.begin() + (y + 1) * row.size());
      if (layout.bits == 1) {  // the bits past the last pixel mean nothing
        // For width 19, 19 % 8 = 3, and 0xff << 5 cut to 8 bits is 0xE0, which keeps the 3 pixel
        // bits.
        const auto mask = static_cast<std::uint8_t>(0xff << (8 - page.format.width % 8));
        row.back() &= mask;
        expected.back() &= mask;
      }
      // The page's bits compare unchanged with PNG's, so a 1 bit means the same in both.
      EXPECT_TRUE(row == expected) << "row " << y;
    }
    png_destroy_read_struct(&reader, &info, nullptr);
    std::fclose(file);

    // PNM: the header, then the rows (1 = black for bits, big-endian words).
    const std::string pnm = (fFolder / "page.pnm").string();
    WritePages(*RegisteredFormats().FindWriterByName("pnm"), pnm, {page});
    std::ifstream in(pnm, std::ios::binary);
    std::string magic;
    // maximum starts at 1 because the P4 header has no maximum field.
    int width = 0, height = 0, maximum = 1;
    in >> magic >> width >> height;
    if (layout.bits != 1) in >> maximum;
    // Skips the single whitespace byte that ends the header before the binary rows.
    in.get();
    EXPECT_EQ(magic, layout.bits == 1 ? "P4" : layout.channels == 1 ? "P5" : "P6");
    EXPECT_EQ(maximum, layout.bits == 16 ? 65535 : layout.bits == 8 ? 255 : 1);
    std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(data.size(), page.bytes.size());
    for (std::size_t i = 0; i < data.size(); ++i) {
      std::uint8_t expected = page.bytes[i];
      // PBM's 1 is black, so the page's bytes are compared inverted, padding bits included.
      if (layout.bits == 1) expected = static_cast<std::uint8_t>(~expected);
      // 16-bit words are big-endian in the file, so file byte i pairs with page byte i ^ 1: file
      // byte 4 is page byte 5.
      if (layout.bits == 16) expected = page.bytes[i ^ 1];  // little-endian host
      ASSERT_EQ(data[i], expected) << "byte " << i;
    }
  }
}

TEST_F(PageWritersTest, JpegPagesDecodeWithLibjpegNearThePixelsAndWithTheirDensity) {
  // Each case pairs a layout with a quality and the largest mean error allowed.
  struct Case {
    const Layout& layout;
    int quality;
    int maxMeanError;  // per sample, of 255
  };
  // A smooth page, as JPEG is meant for; the noisy table page would measure the coder.
  for (const Case& c : {Case{kLayouts[1], 90, 3}, Case{kLayouts[3], 90, 3}, Case{kLayouts[1], 100, 1}}) {
    SCOPED_TRACE(std::string(c.layout.name) + " quality " + std::to_string(c.quality));
    Page page = MakePage(c.layout, 61, 33, 240);
    // dpiY differs from dpiX, so the two densities are checked separately.
    page.format.dpiY = 120;
    const std::size_t rowBytes = page.format.RowBytes();
    const auto channels = static_cast<std::size_t>(c.layout.channels);
    for (std::size_t i = 0; i < page.bytes.size(); ++i)  // at most 244: no wrap-around edges
      page.bytes[i] = static_cast<std::uint8_t>(i % rowBytes / channels * 2 + i / rowBytes * 2 + i % channels * 30);
    TOVWriterOptions options;
    options.jpegQuality = c.quality;
    const std::string name = (fFolder / "page.jpg").string();
    WritePages(*RegisteredFormats().FindWriterByName("jpeg"), name, {page}, options);

    // fclose runs on every exit, including a failed ASSERT.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(name.c_str(), "rb"), std::fclose);
    ASSERT_TRUE(file);
    jpeg_decompress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file.get());
    ASSERT_EQ(jpeg_read_header(&info, TRUE), JPEG_HEADER_OK);
    EXPECT_EQ(info.image_width, 61u);
    EXPECT_EQ(info.image_height, 33u);
    EXPECT_EQ(info.num_components, c.layout.channels);
    EXPECT_EQ(info.density_unit, 1);  // dots per inch
    EXPECT_EQ(info.X_density, 240);
    EXPECT_EQ(info.Y_density, 120);
    jpeg_start_decompress(&info);
    std::vector<std::uint8_t> row(rowBytes);
    std::uint64_t error_sum = 0;
    while (info.output_scanline < info.output_height) {
      // The row index is taken before the read, because the read advances output_scanline.
      const std::size_t y = info.output_scanline;
      JSAMPROW rows[] = {row.data()};
      jpeg_read_scanlines(&info, rows, 1);
      for (std::size_t i = 0; i < rowBytes; ++i)
        error_sum += static_cast<std::uint64_t>(std::abs(int(row[i]) - int(page.bytes[y * rowBytes + i])));
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    // An integer mean of absolute errors, truncated: a sum of 6000 over the 2013 grey samples
    // gives 2.
    EXPECT_LE(error_sum / page.bytes.size(), static_cast<std::uint64_t>(c.maxMeanError));
  }
}

TEST_F(PageWritersTest, PdfPagesAreSizedFromTheirDensityAndCodedByKind) {
  if (!HaveTool("qpdf") || !HaveTool("pdfimages") || !HaveTool("pdfinfo")) GTEST_SKIP() << "qpdf or poppler-utils missing";
  // A 1-bit letter page at 200 dpi, a grey page at 100 dpi and a colour page at 300 dpi.
  const std::vector<Page> pages = {MakePage(kLayouts[0], 1700, 2200, 200), MakePage(kLayouts[1], 100, 50, 100),
                                   MakePage(kLayouts[3], 90, 60, 300)};
  const std::string name = (fFolder / "batch.pdf").string();
  WritePages(*RegisteredFormats().FindWriterByName("pdf"), name, pages);
  const std::string check = CommandOutput("qpdf --check '" + name + "'");
  EXPECT_NE(check.find("No syntax or stream encoding errors found"), std::string::npos) << check;
  const std::string info = CommandOutput("pdfinfo -f 1 -l 3 '" + name + "' | tr -s ' '");
  EXPECT_NE(info.find("Pages: 3"), std::string::npos) << info;
  // Sizes in points are pixels / dpi * 72: 1700 / 200 * 72 = 612 and 2200 / 200 * 72 = 792.
  EXPECT_NE(info.find("Page 1 size: 612 x 792 pts"), std::string::npos) << info;
  // 100 / 100 * 72 = 72 and 50 / 100 * 72 = 36.
  EXPECT_NE(info.find("Page 2 size: 72 x 36 pts"), std::string::npos) << info;
  // 90 / 300 * 72 = 21.6 and 60 / 300 * 72 = 14.4.
  EXPECT_NE(info.find("Page 3 size: 21.6 x 14.4 pts"), std::string::npos) << info;
  EXPECT_NE(info.find("Producer: ScanBench"), std::string::npos) << info;
  EXPECT_NE(info.find("CreationDate:"), std::string::npos) << info;
  const std::string images = CommandOutput("pdfimages -list '" + name + "'");
  std::vector<std::string> codings;
  std::istringstream lines(images);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string page, number, type, width, height, color, comp, bpc, enc;
    // Only lines with at least nine fields, whose third field is image, are kept; this drops the
    // heading and separator lines.
    if (fields >> page >> number >> type >> width >> height >> color >> comp >> bpc >> enc && type == "image")
      codings.push_back(enc + " " + color + " " + bpc);
  }
  // By default, 1-bit pages are coded with CCITT and grey and colour pages with JPEG, one image
  // per page in page order.
  EXPECT_EQ(codings, (std::vector<std::string>{"ccitt gray 1", "jpeg gray 8", "jpeg rgb 8"})) << images;

  // Lossless pages: Flate, and the decoded pixels are the page's.
  const std::string lossless = (fFolder / "lossless.pdf").string();
  TOVWriterOptions options;
  options.lossless = true;
  WritePages(*RegisteredFormats().FindWriterByName("pdf"), lossless, {pages[1]}, options);
  EXPECT_NE(CommandOutput("pdfimages -list '" + lossless + "'").find("image"), std::string::npos);
  const std::string extracted = CommandOutput("pdfimages '" + lossless + "' '" + (fFolder / "img").string() + "'");
  // If the checks below fail, the trace shows pdfimages' output and the files in the folder.
  SCOPED_TRACE(extracted + CommandOutput("ls '" + fFolder.string() + "'"));
  // poppler writes a grey image as P5 or as P6 with equal channels, by version.
  const bool asPpm = std::filesystem::exists(fFolder / "img-000.ppm");
  std::ifstream pgm(fFolder / (asPpm ? "img-000.ppm" : "img-000.pgm"), std::ios::binary);
  std::string magic;
  int width = 0, height = 0, maximum = 0;
  pgm >> magic >> width >> height >> maximum;
  // Skips the single whitespace byte between the header and the pixels.
  pgm.get();
  std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(pgm)), {});
  EXPECT_EQ(magic, asPpm ? "P6" : "P5");
  // Compares width, height and maximum in one expectation.
  EXPECT_EQ(std::tie(width, height, maximum), std::make_tuple(100, 50, 255));
  if (asPpm) {
    std::vector<std::uint8_t> grey;
    // Each pixel's three channels must match; the first is kept, giving one byte per pixel as in
    // the page.
    for (std::size_t i = 0; i + 2 < data.size(); i += 3) {
      ASSERT_TRUE(data[i] == data[i + 1] && data[i] == data[i + 2]) << "pixel " << i / 3;
      grey.push_back(data[i]);
    }
    data = grey;
  }
  // Lossless coding must give back the page's bytes exactly.
  EXPECT_TRUE(data == pages[1].bytes);
}

TEST_F(PageWritersTest, PdfGroup4PageDecodesToTheBitsGiven) {
  if (!HaveTool("pdfimages")) GTEST_SKIP() << "poppler-utils missing";
  // 37 pixels wide, so each row ends 5 bits into its last byte.
  const Page page = MakePage(kLayouts[0], 37, 23, 150);
  const std::string name = (fFolder / "bits.pdf").string();
  WritePages(*RegisteredFormats().FindWriterByName("pdf"), name, {page});
  // Only the extracted file is checked; pdfimages names the first image bits-000.
  CommandOutput("pdfimages '" + name + "' '" + (fFolder / "bits").string() + "'");
  std::ifstream pbm(fFolder / "bits-000.pbm", std::ios::binary);
  std::string magic;
  int width = 0, height = 0;
  pbm >> magic >> width >> height;
  pbm.get();
  std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(pbm)), {});
  ASSERT_EQ(magic, "P4");
  ASSERT_EQ(data.size(), page.bytes.size());
  const std::size_t rowBytes = page.format.RowBytes();
  for (std::size_t i = 0; i < data.size(); ++i) {
    // PBM: 1 = black; the bits past the last pixel mean nothing.
    const std::uint8_t mask = (i % rowBytes == rowBytes - 1) ? static_cast<std::uint8_t>(0xff << (8 - 37 % 8)) : 0xff;
    // The file's byte is inverted before masking, since the page's 1 bits are white.
    ASSERT_EQ(static_cast<std::uint8_t>(~data[i]) & mask, page.bytes[i] & mask) << "byte " << i;
  }
}

}  // namespace
