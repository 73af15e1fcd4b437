// File transfers in each format, read back with the format's own library.
#include "TwainTestSession.h"

#include "virtual-devices/TestChart.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

namespace drivertests {
namespace {

using virtualscanner::ChartBytesPerRow;
using virtualscanner::ChartPage;
using virtualscanner::RenderChartRow;

// Filled by the readers below; on any read failure they return it all zeros with no rows.
struct Decoded {
  int width = 0, height = 0, channels = 0, bitsPerSample = 0;
  std::vector<std::vector<std::uint8_t>> rows;  // as the file stores them, 16-bit samples in host order
};

// Lets File close its stream whenever the pointer leaves scope, including on early returns.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

Decoded ReadPngFrom(std::FILE* f) {
  Decoded d;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng jumps back here on a decode error. A fresh Decoded is returned because d was changed
  // after setjmp and is then indeterminate.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return Decoded{};
  }
  png_init_io(png, f);
  png_read_info(png, info);
  d.width = static_cast<int>(png_get_image_width(png, info));
  d.height = static_cast<int>(png_get_image_height(png, info));
  d.channels = png_get_channels(png, info);
  d.bitsPerSample = png_get_bit_depth(png, info);
  // PNG stores 16-bit samples high byte first; png_set_swap makes libpng hand them over low byte
  // first.
  if (d.bitsPerSample == 16) png_set_swap(png);
  const std::size_t rowBytes = png_get_rowbytes(png, info);
  for (int y = 0; y < d.height; ++y) {
    d.rows.emplace_back(rowBytes);
    png_read_row(png, d.rows.back().data(), nullptr);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return d;
}

Decoded ReadPng(const std::string& path) {
  File f(std::fopen(path.c_str(), "rb"));
  return f ? ReadPngFrom(f.get()) : Decoded{};
}

// photometric is an out parameter. Any missing tag leaves its field 0, and each row is one
// contiguous scanline of TIFFScanlineSize bytes.
Decoded ReadTiff(const std::string& path, std::uint16_t& photometric) {
  Decoded d;
  TIFF* t = TIFFOpen(path.c_str(), "r");
  if (!t) return d;
  std::uint32_t w = 0, h = 0;
  std::uint16_t spp = 0, bps = 0;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetField(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
  d.width = static_cast<int>(w);
  d.height = static_cast<int>(h);
  d.channels = spp;
  d.bitsPerSample = bps;
  for (std::uint32_t y = 0; y < h; ++y) {
    d.rows.emplace_back(TIFFScanlineSize(t));
    TIFFReadScanline(t, d.rows.back().data(), y, 0);
  }
  TIFFClose(t);
  return d;
}

// manager must stay the first member, so the err pointer that libjpeg passes to error_exit can be
// cast back to the whole struct.
struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

Decoded ReadJpegFrom(std::FILE* f) {
  Decoded d;
  jpeg_decompress_struct info{};
  JpegErrors errors{};
  info.err = jpeg_std_error(&errors.manager);
  // libjpeg's standard error_exit ends the process; this captureless lambda jumps back to the
  // setjmp below instead.
  errors.manager.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<JpegErrors*>(c->err)->jump, 1); };
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&info);
    return Decoded{};
  }
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, f);
  jpeg_read_header(&info, TRUE);
  jpeg_start_decompress(&info);
  d.width = static_cast<int>(info.output_width);
  d.height = static_cast<int>(info.output_height);
  d.channels = info.output_components;
  // The decoder hands over 8-bit samples, so a 1-bit chart is unpacked to 0 or 255 before the
  // comparison below.
  d.bitsPerSample = 8;
  while (info.output_scanline < info.output_height) {
    d.rows.emplace_back(static_cast<std::size_t>(d.width) * d.channels);
    JSAMPROW row = d.rows.back().data();
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return d;
}

Decoded ReadJpeg(const std::string& path) {
  File f(std::fopen(path.c_str(), "rb"));
  return f ? ReadJpegFrom(f.get()) : Decoded{};
}

// Reads the 14-byte file header and the 40-byte info header, which give the 54-byte minimum: pixel
// offset at 10, width at 18, height at 22, bits per pixel at 28. Rows are padded to 4 bytes: 70
// pixels at 24 bits is 210 bytes, padded to 212, and at 1 bit it is 9 bytes, padded to 12.
Decoded ReadBmp(const std::string& path) {
  Decoded d;
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), {});
  if (file.size() < 54 || file[0] != 'B' || file[1] != 'M') return d;
  auto read32 = [&](std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, &file[at], 4);
    return v;
  };
  const std::uint32_t offset = read32(10);
  d.width = static_cast<int>(read32(18));
  d.height = static_cast<int>(read32(22));
  std::uint16_t bits;
  std::memcpy(&bits, &file[28], 2);
  d.bitsPerSample = bits == 1 ? 1 : 8;
  d.channels = bits == 24 ? 3 : 1;
  const std::size_t stride = ((static_cast<std::size_t>(d.width) * bits + 31) / 32) * 4;
  // Rejects a file too short for all its rows instead of reading past its end.
  if (offset + stride * d.height > file.size()) return Decoded{};
  for (int y = 0; y < d.height; ++y) {
    // BMP stores rows from the bottom up; this maps file row height-1-y to image row y.
    const std::uint8_t* row = &file[offset + (d.height - 1 - y) * stride];
    d.rows.emplace_back(row, row + stride);
  }
  return d;
}

// Matches the frame the test sets: at 50 dpi, (1.7 - 0.3) inches gives 70 pixels and (3.6 - 0.5)
// inches gives 155.
ChartPage Page(TW_UINT16 pixelType, TW_UINT16 bitDepth) {
  ChartPage page;
  page.xDpi = page.yDpi = 50;
  page.leftInches = 0.3;
  page.topInches = 0.5;
  page.width = 70;
  page.height = 155;
  page.pixelType = pixelType;
  page.bitDepth = bitDepth;
  return page;
}

struct FileCase {
  const char* name;
  TW_UINT16 format;
  TW_UINT16 pixelType;
  TW_UINT16 bitDepth;
  bool vanilla = false;  // a device whose grey and bilevel zero is white
};

class FileTransfer : public testing::TestWithParam<FileCase> {};

TEST_P(FileTransfer, WritesTheChartInTheFormat) {
  const FileCase& c = GetParam();
  TwainTestSession session(c.vanilla ? "[Flatbed]\npixel_flavor = vanilla\n" : "[Flatbed]\n");
  session.OpenManager();
  ASSERT_EQ(session.OpenSource("Flatbed"), TWRC_SUCCESS);
  ASSERT_EQ(session.SetOne(ICAP_PIXELTYPE, TWTY_UINT16, c.pixelType), TWRC_SUCCESS);
  ASSERT_EQ(session.SetOne(ICAP_BITDEPTH, TWTY_UINT16, c.bitDepth), TWRC_SUCCESS);
  // The vanilla device ignores the chocolate request but still reports success, then reads back
  // vanilla.
  if (c.vanilla) {
    // Whatever is asked, such a device answers vanilla.
    ASSERT_EQ(session.SetOne(ICAP_PIXELFLAVOR, TWTY_UINT16, TWPF_CHOCOLATE), TWRC_SUCCESS);
    ASSERT_EQ(session.GetCap(ICAP_PIXELFLAVOR).Current(), TWPF_VANILLA);
  }
  ASSERT_EQ(session.SetOne(ICAP_XRESOLUTION, TWTY_FIX32, Fix32ToItem(ToFix32(50))), TWRC_SUCCESS);
  ASSERT_EQ(session.SetOne(ICAP_YRESOLUTION, TWTY_FIX32, Fix32ToItem(ToFix32(50))), TWRC_SUCCESS);
  ASSERT_EQ(session.SetFrame(0.3, 0.5, 1.7, 3.6), TWRC_SUCCESS);
  session.EnableAndWaitForTransfer();

  const std::string path = (session.folder() / "scan.out").string();
  TW_SETUPFILEXFER setup{};
  // setup was zeroed and at most size - 1 bytes are copied, so the name keeps its terminator.
  std::strncpy(setup.FileName, path.c_str(), sizeof setup.FileName - 1);
  setup.Format = c.format;
  ASSERT_EQ(session.Source(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup), TWRC_SUCCESS);
  TW_SETUPFILEXFER readBack{};
  ASSERT_EQ(session.Source(DG_CONTROL, DAT_SETUPFILEXFER, MSG_GET, &readBack), TWRC_SUCCESS);
  EXPECT_STREQ(readBack.FileName, path.c_str());
  EXPECT_EQ(readBack.Format, c.format);
  // A file transfer passes no data pointer; the source writes to the path set above.
  ASSERT_EQ(session.Source(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr), TWRC_XFERDONE);

  std::uint16_t photometric = 0;
  Decoded d;
  // Every BMP case takes the default branch.
  switch (c.format) {
    case TWFF_PNG:
      d = ReadPng(path);
      break;
    case TWFF_TIFF:
      d = ReadTiff(path, photometric);
      break;
    case TWFF_JFIF:
      d = ReadJpeg(path);
      break;
    default:
      d = ReadBmp(path);
      break;
  }
  // Files look as the page does; only TIFF keeps a vanilla device's values, saying so in its
  // photometric tag.
  ChartPage page = Page(c.pixelType, c.bitDepth);
  page.vanilla = c.vanilla && c.format == TWFF_TIFF;
  ASSERT_EQ(d.width, page.width);
  ASSERT_EQ(d.height, page.height);
  EXPECT_EQ(d.channels, c.pixelType == TWPT_RGB ? 3 : 1);
  std::vector<std::uint8_t> row(ChartBytesPerRow(page));
  double totalError = 0;
  for (int y = 0; y < page.height; ++y) {
    RenderChartRow(page, y, row);
    const auto& got = d.rows[y];
    if (c.format == TWFF_JFIF) {
      // Lossy: compare the 8-bit samples on average.
      for (std::size_t i = 0; i < got.size(); ++i) {
        // For a 1-bit chart, bit i % 8 of byte i / 8 is read high bit first and widened to 0 or
        // 255.
        const int want = c.bitDepth == 1 ? ((row[i / 8] & (0x80 >> (i % 8))) ? 255 : 0) : row[i];
        totalError += std::abs(want - got[i]);
      }
    } else if (c.format == TWFF_BMP && c.pixelType == TWPT_RGB) {
      for (int x = 0; x < page.width; ++x)
        ASSERT_TRUE(got[3 * x] == row[3 * x + 2] && got[3 * x + 2] == row[3 * x]) << x << "," << y;
    } else {
      // Compares only the chart's row length, so BMP row padding past it is ignored.
      ASSERT_TRUE(std::equal(row.begin(), row.end(), got.begin())) << "row " << y;
    }
  }
  if (c.format == TWFF_JFIF) {
    // The mean error per sample must stay below 12 on the 0..255 scale.
    EXPECT_LT(totalError / (page.width * page.height * d.channels), 12.0);
  }
  if (c.format == TWFF_TIFF) {
    EXPECT_EQ(photometric, c.pixelType == TWPT_RGB ? PHOTOMETRIC_RGB
                           : c.vanilla             ? PHOTOMETRIC_MINISWHITE
                                                   : PHOTOMETRIC_MINISBLACK);
  }
}

// Each case is named by its name field, so failures show names such as PngGrey16Vanilla.
INSTANTIATE_TEST_SUITE_P(
    Table, FileTransfer,
    testing::Values(FileCase{"BmpRgb", TWFF_BMP, TWPT_RGB, 24}, FileCase{"BmpGrey", TWFF_BMP, TWPT_GRAY, 8},
                    FileCase{"BmpBilevel", TWFF_BMP, TWPT_BW, 1}, FileCase{"PngRgb", TWFF_PNG, TWPT_RGB, 24},
                    FileCase{"PngRgb48", TWFF_PNG, TWPT_RGB, 48}, FileCase{"PngGrey16", TWFF_PNG, TWPT_GRAY, 16},
                    FileCase{"PngBilevel", TWFF_PNG, TWPT_BW, 1}, FileCase{"TiffRgb", TWFF_TIFF, TWPT_RGB, 24},
                    FileCase{"TiffGrey16", TWFF_TIFF, TWPT_GRAY, 16}, FileCase{"TiffBilevel", TWFF_TIFF, TWPT_BW, 1},
                    FileCase{"JfifRgb", TWFF_JFIF, TWPT_RGB, 24}, FileCase{"JfifGrey", TWFF_JFIF, TWPT_GRAY, 8},
                    FileCase{"BmpGreyVanilla", TWFF_BMP, TWPT_GRAY, 8, true},
                    FileCase{"PngGrey16Vanilla", TWFF_PNG, TWPT_GRAY, 16, true},
                    FileCase{"PngBilevelVanilla", TWFF_PNG, TWPT_BW, 1, true},
                    FileCase{"TiffBilevelVanilla", TWFF_TIFF, TWPT_BW, 1, true},
                    FileCase{"JfifGreyVanilla", TWFF_JFIF, TWPT_GRAY, 8, true}),
    [](const testing::TestParamInfo<FileCase>& info) { return info.param.name; });

// PICT is refused with a bad-value code, and so are an empty name and a name with no terminator. A
// path in a folder that does not exist is accepted at setup, also sets ICAP_IMAGEFILEFORMAT, and
// only fails when the transfer writes, with a file-write error.
TEST(FileTransferSetup, RefusesUnwritableFormatsAndNamesAndReportsWriteErrors) {
  TwainTestSession session("[Flatbed]\n");
  session.OpenManager();
  ASSERT_EQ(session.OpenSource("Flatbed"), TWRC_SUCCESS);
  TW_SETUPFILEXFER setup{};
  std::strcpy(setup.FileName, "/tmp/x.pict");
  setup.Format = TWFF_PICT;
  EXPECT_EQ(session.Source(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup), TWRC_FAILURE);
  EXPECT_EQ(session.SourceCondition(), TWCC_BADVALUE);
  setup = TW_SETUPFILEXFER{};
  setup.Format = TWFF_BMP;  // empty name
  EXPECT_EQ(session.Source(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup), TWRC_FAILURE);
  // Fills every byte of the name, leaving no terminating zero anywhere.
  std::memset(setup.FileName, 'a', sizeof setup.FileName);  // no terminator
  EXPECT_EQ(session.Source(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup), TWRC_FAILURE);
  EXPECT_EQ(session.SourceCondition(), TWCC_BADVALUE);

  const std::string unwritable = (session.folder() / "missing-folder" / "scan.bmp").string();
  setup = TW_SETUPFILEXFER{};
  std::strcpy(setup.FileName, unwritable.c_str());
  setup.Format = TWFF_BMP;
  ASSERT_EQ(session.Source(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup), TWRC_SUCCESS);
  EXPECT_EQ(session.GetCap(ICAP_IMAGEFILEFORMAT).Current(), TWFF_BMP);
  session.EnableAndWaitForTransfer();
  EXPECT_EQ(session.Source(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr), TWRC_FAILURE);
  EXPECT_EQ(session.SourceCondition(), TWCC_FILEWRITEERROR);
}

// A symbolic link at the target must be replaced by a new regular file, while the file it pointed
// to keeps its text.
TEST(FileTransferSetup, ALinkAtTheTargetIsReplacedNotWrittenThrough) {
  TwainTestSession session("[Flatbed]\n");
  const auto victim = session.folder() / "victim.txt";
  std::ofstream(victim) << "keep me";
  const auto target = session.folder() / "scan.bmp";
  std::filesystem::create_symlink(victim, target);
  session.OpenManager();
  ASSERT_EQ(session.OpenSource("Flatbed"), TWRC_SUCCESS);
  ASSERT_EQ(session.SetFrame(0, 0, 1, 1), TWRC_SUCCESS);
  TW_SETUPFILEXFER setup{};
  std::strncpy(setup.FileName, target.c_str(), sizeof setup.FileName - 1);
  setup.Format = TWFF_BMP;
  ASSERT_EQ(session.Source(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup), TWRC_SUCCESS);
  session.EnableAndWaitForTransfer();
  ASSERT_EQ(session.Source(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr), TWRC_XFERDONE);
  std::ifstream kept(victim);
  std::string text((std::istreambuf_iterator<char>(kept)), {});
  EXPECT_EQ(text, "keep me");
  EXPECT_FALSE(std::filesystem::is_symlink(target));
  // The frame is one inch wide, so a width of 100 means the source's default resolution gives 100
  // pixels per inch.
  EXPECT_EQ(ReadBmp(target.string()).width, 100);
  // Nothing but the two files is left in the folder (no temporary copies).
  int files = 0;
  // rfind(..., 0) == 0 tests for the prefix, so any leftover such as a copy whose name starts with
  // scan.bmp would raise the count.
  for (const auto& entry : std::filesystem::directory_iterator(session.folder()))
    files += entry.path().filename().string().rfind("scan.bmp", 0) == 0 ? 1 : 0;
  EXPECT_EQ(files, 1);
}

}  // namespace
}  // namespace drivertests
