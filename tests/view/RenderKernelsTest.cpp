// Drawing an image into the 24-bit back buffer pixel by pixel: one row kernel per source
// format, display adjustments, the alpha blend, nearest scaling through tables, and the
// filter path.
#include <gtest/gtest.h>

#include <memory>

#include <cstring>
#include <set>

#include "bitmap/Bitmap.h"
#include "bitmap/convert/ColorSpaces.h"
#include "view/ImageRenderer.h"
#include "view/RenderKernels.h"

namespace {

// Tests render small images into 24-bit memory buffers with OVRenderToTOVBitmap and check the
// pixels that result. They cover each source format's row conversion, per-image display
// adjustments, alpha blending, table-driven nearest scaling, update rectangles and resampling
// filters. Buffer pre-fills the target with a marker colour so untouched pixels can be told from
// drawn ones, and OneToOne builds a request with equal source and destination sizes. The result's
// drawn flag reports whether anything was written, and filtered reports whether the filter path
// ran. OVRenderRow is also called directly.
std::unique_ptr<TOVBitmap> Buffer(int w, int h, TRGB fill) {
  auto owner = std::make_unique<TOVBitmap>();
  TOVBitmap& b = *owner;
  b.SetLocation(ovMemory);
  b.Allocate(w, h, ov24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixels_ov24RGB(x, y, fill);
  return owner;
}

TOVRenderRequest OneToOne(int w, int h) {
  TOVRenderRequest r;
  r.dxDst = r.dxSrc = w;
  r.dyDst = r.dySrc = h;
  return r;
}

TRGB Grey(std::uint8_t g) { return TRGB{g, g, g}; }

}  // namespace

TEST(RenderRow, OneBitShowsSetBitsWhite) {
  TOVBitmap image(8, 1, ov1g);
  // Bits are read most significant first: 0b10100001 sets columns 0, 2 and 7, which show as 255
  // while the rest are 0.
  image.ScanLine(0)[0] = 0b10100001;
  auto backOwner = Buffer(8, 1, MakeRGB(9, 9, 9));
  TOVBitmap& back = *backOwner;
  ASSERT_TRUE(OVRenderToTOVBitmap(image, back, OneToOne(8, 1)).drawn);
  const std::uint8_t expected[8] = {255, 0, 255, 0, 0, 0, 0, 255};
  for (int x = 0; x < 8; ++x) EXPECT_EQ(back.Pixels_ov24RGB(x, 0), Grey(expected[x])) << x;
}

TEST(RenderRow, EveryFormatBecomesItsDisplayColour) {
  struct Case {
    TOVPixelFormat format;
    std::vector<std::uint8_t> bytes;
    TRGB expected;
  };
  // The float cases copy a float's raw bytes into the pixel: 0.5 shows as 127, and 3.0, above 1,
  // clamps to 255.
  float half = 0.5f, tooBright = 3.0f;
  std::vector<std::uint8_t> f1(4), f2(4);
  std::memcpy(f1.data(), &half, 4);
  std::memcpy(f2.data(), &tooBright, 4);
  // 16-bit grey shows the second byte, and 48-bit takes the second byte of each channel pair
  // (0xAB, 0xCD, 0x01). The CIELab bytes 10 and 246 stand for a=10 and b=-10.
  const Case cases[] = {
      {ov8g, {77}, Grey(77)},
      {ov16g, {0xFF, 0x12}, Grey(0x12)},  // the high byte, not the low one
      {ov24RGB, {1, 2, 3}, TRGB{1, 2, 3}},
      {ov32RGB, {4, 5, 6, 7}, TRGB{4, 5, 6}},
      {ov32f, f1, Grey(127)},
      {ov32f, f2, Grey(255)},  // out of range shows as the end
      {ov48RGB, {0xFF, 0xAB, 0x00, 0xCD, 0x7F, 0x01}, MakeRGB(0xAB, 0xCD, 0x01)},
      {ovCMYK, {255, 128, 0, 255}, MakeRGB(255, 128, 0)},  // complements: no ink is full
      {ovCIELab, {200, 10, 246}, OVCIELabToRGB(TCIELab{200, 10, -10})},
  };
  for (const Case& c : cases) {
    TOVBitmap image(1, 1, c.format);
    // Only the bytes listed are copied, and for each format they fill the single pixel.
    std::memcpy(image.ScanLine(0), c.bytes.data(), c.bytes.size());
    auto backOwner = Buffer(1, 1, MakeRGB(9, 9, 9));
    TOVBitmap& back = *backOwner;
    ASSERT_TRUE(OVRenderToTOVBitmap(image, back, OneToOne(1, 1)).drawn) << int(c.format);
    EXPECT_EQ(back.Pixels_ov24RGB(0, 0), c.expected) << int(c.format);
  }
}

TEST(RenderRow, PaletteImageUsesItsEntriesAndWithoutPaletteDrawsNothing) {
  TOVBitmap image(2, 1, ov8p);
  // Palette entries are indexed by the pixel byte, here 3 and 200.
  image.SetPalette(3, MakeRGB(10, 20, 30));
  image.SetPalette(200, MakeRGB(200, 100, 50));
  image.ScanLine(0)[0] = 3;
  image.ScanLine(0)[1] = 200;
  auto backOwner = Buffer(2, 1, MakeRGB(9, 9, 9));
  TOVBitmap& back = *backOwner;
  OVRenderToTOVBitmap(image, back, OneToOne(2, 1));
  EXPECT_EQ(back.Pixels_ov24RGB(0, 0), MakeRGB(10, 20, 30));
  EXPECT_EQ(back.Pixels_ov24RGB(1, 0), MakeRGB(200, 100, 50));

  // Without a palette, OVRenderRow returns false and leaves out at the marker colour.
  const TOVRowSource noPalette{ov8p, nullptr, 0, nullptr};
  const std::uint8_t row[1] = {3};
  const int column = 0;
  TRGB out = MakeRGB(9, 9, 9);
  EXPECT_FALSE(OVRenderRow(noPalette, row, &column, 1, &out));
  EXPECT_EQ(out, MakeRGB(9, 9, 9));
}

TEST(DisplayAdjustments, OffsetContrastAndLevels) {
  struct Case {
    std::array<int, 3> offsets;
    int contrast;
    double black, white;
    TRGB in, out;
  };
  // Offsets add per channel (100+10, 100-20). Contrast 10 doubles the distance from 128
  // (128-2*28=72, 128+2*100 clamps to 255), and -100 collapses everything to 128. Levels 50..150
  // map 100 to 127, clip 40 to 0 and clip 200 to 255.
  const Case cases[] = {
      {{10, 0, -20}, 0, 0, 0, MakeRGB(100, 100, 100), MakeRGB(110, 100, 80)},
      {{0, 0, 0}, 10, 0, 0, MakeRGB(100, 228, 128), MakeRGB(72, 255, 128)},   // weight 2 around 128
      {{0, 0, 0}, -100, 0, 0, MakeRGB(0, 255, 128), MakeRGB(128, 128, 128)},  // weight 0: all grey
      {{0, 0, 0}, 0, 50, 150, MakeRGB(100, 40, 200), MakeRGB(127, 0, 255)},
  };
  for (const Case& c : cases) {
    TOVBitmap image(1, 1, ov24RGB);
    image.SetPixels_ov24RGB(0, 0, c.in);
    // The offsets, contrast and levels are all set on the source image, not on the request.
    for (int i = 0; i < 3; ++i) image.SetChannelOffset(i, c.offsets[static_cast<std::size_t>(i)]);
    image.SetContrast(c.contrast);
    image.SetBlackValue(c.black);
    image.SetWhiteValue(c.white);
    auto backOwner = Buffer(1, 1, MakeRGB(0, 0, 0));
    TOVBitmap& back = *backOwner;
    OVRenderToTOVBitmap(image, back, OneToOne(1, 1));
    EXPECT_EQ(back.Pixels_ov24RGB(0, 0), c.out) << c.contrast << " " << c.offsets[0];
  }
}

TEST(DisplayAdjustments, GreyFormatsStretchBetweenBlackAndWhite) {
  TOVBitmap grey(1, 1, ov8g);
  grey.ScanLine(0)[0] = 100;
  grey.SetBlackValue(50);
  grey.SetWhiteValue(150);
  TOVBitmap deep(1, 1, ov16g);
  const std::uint16_t v = 30000;
  std::memcpy(deep.ScanLine(0), &v, 2);
  deep.SetBlackValue(20000);
  deep.SetWhiteValue(40000);
  // Both values lie halfway between black and white, (100-50)/(150-50) and
  // (30000-20000)/(40000-20000), so each renders as 127.
  for (TOVBitmap* image : {&grey, &deep}) {
    auto backOwner = Buffer(1, 1, MakeRGB(0, 0, 0));
    TOVBitmap& back = *backOwner;
    OVRenderToTOVBitmap(*image, back, OneToOne(1, 1));
    EXPECT_EQ(back.Pixels_ov24RGB(0, 0), Grey(127)) << int(image->PixelFormat());
  }
}

TEST(AlphaBlend, MixesByTheAlphaWithAnArithmeticShift) {
  TOVBitmap image(3, 1, ov24RGB);
  image.SetPixels_ov24RGB(0, 0, MakeRGB(255, 255, 255));
  image.SetPixels_ov24RGB(1, 0, MakeRGB(100, 100, 100));
  image.SetPixels_ov24RGB(2, 0, MakeRGB(0, 0, 0));
  // The alpha channel is written directly, one byte per pixel: 128 is half, 255 opaque and 0
  // transparent.
  TOVBitmap* alpha = image.AlphaChannel();
  alpha->ScanLine(0)[0] = 128;
  alpha->ScanLine(0)[1] = 255;
  alpha->ScanLine(0)[2] = 0;
  auto backOwner = Buffer(3, 1, MakeRGB(200, 200, 200));
  TOVBitmap& back = *backOwner;
  back.SetPixels_ov24RGB(0, 0, MakeRGB(0, 0, 0));
  OVRenderToTOVBitmap(image, back, OneToOne(3, 1));
  EXPECT_EQ(back.Pixels_ov24RGB(0, 0), Grey(127));  // 0 + (128 * 255) >> 8
  EXPECT_EQ(back.Pixels_ov24RGB(1, 0), Grey(100));  // 200 + (-25500 >> 8) = 200 - 100
  EXPECT_EQ(back.Pixels_ov24RGB(2, 0), Grey(200));  // transparent: the background stays

  TOVRenderRequest ignoreAlpha = OneToOne(3, 1);
  // With enableAlpha off, the transparent black pixel is drawn as it is and replaces the 200
  // background.
  ignoreAlpha.enableAlpha = false;
  auto plainOwner = Buffer(3, 1, MakeRGB(200, 200, 200));
  TOVBitmap& plain = *plainOwner;
  OVRenderToTOVBitmap(image, plain, ignoreAlpha);
  EXPECT_EQ(plain.Pixels_ov24RGB(2, 0), Grey(0));
}

TEST(AlphaBlend, AlphaChannelOfAnotherSizeDrawsNothing) {
  TOVBitmap image(2, 2, ov24RGB);
  auto odd = std::make_unique<TOVBitmap>(3, 3, ov8g);
  // A 3x3 alpha on a 2x2 image makes the render report drawn false and leave the marker colour.
  image.ReplaceAlphaChannel(std::move(odd));
  auto backOwner = Buffer(2, 2, MakeRGB(9, 9, 9));
  TOVBitmap& back = *backOwner;
  EXPECT_FALSE(OVRenderToTOVBitmap(image, back, OneToOne(2, 2)).drawn);
  EXPECT_EQ(back.Pixels_ov24RGB(0, 0), MakeRGB(9, 9, 9));
}

TEST(DirectPath, TablesScaleByNearestPixelAndClipToTheBuffer) {
  TOVBitmap image(2, 2, ov8g);
  image.ScanLine(0)[0] = 10;
  image.ScanLine(0)[1] = 20;
  image.ScanLine(1)[0] = 30;
  image.ScanLine(1)[1] = 40;
  // Zoom 200 at destination (1, 1) in a 4 x 4 buffer: the last column and row fall outside.
  const int table[4] = {0, 0, 1, 1};
  TOVRenderRequest r;
  r.xDst = r.yDst = 1;
  r.dxDst = r.dyDst = 4;
  r.dxSrc = r.dySrc = 2;
  r.xTable = r.yTable = table;
  r.xTableSize = r.yTableSize = 4;
  auto backOwner = Buffer(4, 4, MakeRGB(1, 2, 3));
  TOVBitmap& back = *backOwner;
  ASSERT_TRUE(OVRenderToTOVBitmap(image, back, r).drawn);
  // -1 marks pixels that keep the 1,2,3 fill; row 0 and column 0 lie before the destination.
  const int expected[4][4] = {{-1, -1, -1, -1}, {-1, 10, 10, 20}, {-1, 10, 10, 20}, {-1, 30, 30, 40}};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      const TRGB want = expected[y][x] < 0 ? MakeRGB(1, 2, 3) : Grey(static_cast<std::uint8_t>(expected[y][x]));
      EXPECT_EQ(back.Pixels_ov24RGB(x, y), want) << x << "," << y;
    }
}

TEST(DirectPath, UpdateRectangleLimitsTheWork) {
  TOVBitmap image(4, 4, ov24RGB);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) image.SetPixels_ov24RGB(x, y, MakeRGB(50, 60, 70));
  auto backOwner = Buffer(4, 4, MakeRGB(0, 0, 0));
  TOVBitmap& back = *backOwner;
  // Only row 1, columns 1 and 2 are drawn, so the rectangle's right and bottom are excluded; (0,1)
  // and (1,2) stay black.
  const TOVClipRect clip{1, 1, 3, 2};
  TOVRenderRequest r = OneToOne(4, 4);
  r.updateRect = &clip;
  OVRenderToTOVBitmap(image, back, r);
  EXPECT_EQ(back.Pixels_ov24RGB(1, 1), MakeRGB(50, 60, 70));
  EXPECT_EQ(back.Pixels_ov24RGB(2, 1), MakeRGB(50, 60, 70));
  EXPECT_EQ(back.Pixels_ov24RGB(0, 1), MakeRGB(0, 0, 0));
  EXPECT_EQ(back.Pixels_ov24RGB(1, 2), MakeRGB(0, 0, 0));
}

TEST(FilterPath, KernelsSmoothWhereNearestKeepsHardEdges) {
  TOVBitmap image(4, 4, ov8g);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) image.ScanLine(y)[x] = ((x + y) % 2) ? 255 : 0;
  auto levels = [&](TOVResampleFilter filter) {
    auto backOwner = Buffer(6, 6, MakeRGB(1, 2, 3));
    TOVBitmap& back = *backOwner;
    TOVRenderRequest r;
    r.dxDst = r.dyDst = 6;
    r.dxSrc = r.dySrc = 4;
    r.filter = filter;
    const TOVRenderResult result = OVRenderToTOVBitmap(image, back, r);
    EXPECT_TRUE(result.drawn);
    // Only rfNone skips the filter path; every other filter, rfNearest included, must report
    // filtered true.
    EXPECT_EQ(result.filtered, filter != rfNone);
    std::set<int> seen;
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 6; ++x) seen.insert(back.Pixels_ov24RGB(x, y).g);
    return seen;
  };
  EXPECT_EQ(levels(rfNone), (std::set<int>{0, 255}));
  for (TOVResampleFilter f : {rfTriangle, rfHermite, rfBell, rfBSpline, rfLanczos3, rfMitchell, rfLinear, rfFastLinear,
                              rfBilinear, rfBicubic, rfWICLinear, rfWICCubic})
    EXPECT_GT(levels(f).size(), 2u) << int(f);
  // rfNearest goes through the filter path yet, like rfNone, keeps only 0 and 255.
  EXPECT_EQ(levels(rfNearest), (std::set<int>{0, 255}));
}

TEST(FilterPath, ShrinkingOneBitGivesDensityOrProjection) {
  // 2 x 2 blocks with two set bits each, halved.
  TOVBitmap image(4, 2, ov1g);
  image.ScanLine(0)[0] = 0b10100000;
  image.ScanLine(1)[0] = 0b10100000;
  struct Case {
    TOVResampleFilter filter;
    std::uint8_t level;
  };
  // Each 2x2 block holds two set bits out of four: the averaging filters give 128, rfProjectBW
  // gives 0 and rfProjectWB gives 255.
  for (const Case c : {Case{rfBicubic, 128}, Case{rfTriangle, 128}, Case{rfProjectBW, 0}, Case{rfProjectWB, 255},
                       Case{rfWICFant, 128}}) {
    auto backOwner = Buffer(2, 1, MakeRGB(1, 2, 3));
    TOVBitmap& back = *backOwner;
    TOVRenderRequest r;
    r.dxDst = 2;
    r.dyDst = 1;
    r.dxSrc = 4;
    r.dySrc = 2;
    r.filter = c.filter;
    ASSERT_TRUE(OVRenderToTOVBitmap(image, back, r).drawn) << int(c.filter);
    EXPECT_EQ(back.Pixels_ov24RGB(0, 0), Grey(c.level)) << int(c.filter);
    EXPECT_EQ(back.Pixels_ov24RGB(1, 0), Grey(c.level)) << int(c.filter);
  }
}

TEST(Render, NothingWhenSizesAreZeroOrTheDestinationLiesBeyond) {
  TOVBitmap image(2, 2, ov24RGB);
  auto backOwner = Buffer(2, 2, MakeRGB(9, 9, 9));
  TOVBitmap& back = *backOwner;
  TOVRenderRequest r = OneToOne(2, 2);
  // A destination at x 2 of a 2-wide buffer lies wholly beyond it, and a zero source width leaves
  // nothing to scale. Both return drawn false and leave the marker.
  r.xDst = 2;
  EXPECT_FALSE(OVRenderToTOVBitmap(image, back, r).drawn);
  r = OneToOne(2, 2);
  r.dxSrc = 0;
  EXPECT_FALSE(OVRenderToTOVBitmap(image, back, r).drawn);
  EXPECT_EQ(back.Pixels_ov24RGB(0, 0), MakeRGB(9, 9, 9));
}
