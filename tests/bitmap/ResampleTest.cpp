// Resizing without a filter and through the kernels.
#include "BitmapTestSupport.h"
#include "bitmap/convert/Resample.h"

namespace {

using ResampleTest = BitmapTest;

// The kernels every filtered test loops over; rfNone is left out here and is tested alone as the
// nearest-value case below.
const TOVResampleFilter kKernels[] = {rfTriangle, rfHermite, rfBell,       rfBSpline,  rfLanczos3,
                                      rfMitchell, rfLinear,  rfFastLinear, rfBilinear, rfBicubic};

// For each kernel this checks a centre weight above one half, a zero weight just past
// OVResampleSupport, and equal weights at +0.3 and -0.3, so the kernel is symmetric.
TEST_F(ResampleTest, KernelsAreOneAtTheCentreAndVanishBeyondTheirSupport) {
  for (TOVResampleFilter f : kKernels) {
    const double support = OVResampleSupport(f);
    EXPECT_GT(OVResampleKernel(f, 0), 0.5) << int(f);
    // Probing 0.01 past the reported support avoids asserting the value exactly at the edge.
    EXPECT_EQ(OVResampleKernel(f, support + 0.01), 0) << int(f);
    EXPECT_DOUBLE_EQ(OVResampleKernel(f, 0.3), OVResampleKernel(f, -0.3)) << int(f);
  }
}

// Going from 17x9 to 40x5 grows one axis and shrinks the other in one call, so both directions of
// every kernel are exercised; a uniform image stays uniform only if each output pixel's weights
// sum to one.
TEST_F(ResampleTest, FlatImagesStayFlatThroughEveryKernelAndFormat) {
  for (TOVResampleFilter f : kKernels) {
    for (TOVPixelFormat format : {ov8g, ov24RGB, ov16g, ov48RGB}) {
      TOVBitmap image;
      AllocateInMemory(image, 17, 9, format);
      // The 16-bit grey format gets 0x6400 and the others a packed colour; the pixel read back at
      // (3, 3) before resampling is the reference, so the test does not depend on how each format
      // stores the fill.
      image.Fill(format == ov16g ? 0x6400 : 0x00643C14);
      const TRGB before = image.Pixels(3, 3);
      ASSERT_TRUE(image.Resample(40, 5, f));
      ASSERT_EQ(image.Width(), 40);
      ASSERT_EQ(image.Height(), 5);
      for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 40; ++x) ASSERT_EQ(image.Pixels(x, y), before) << int(f) << " " << int(format);
    }
  }
}

TEST_F(ResampleTest, NearestKeepsValuesAndHalvingAveragesNeighbours) {
  TOVBitmap image;
  AllocateInMemory(image, 4, 1, ov8g);
  const std::uint8_t levels[] = {0, 100, 200, 250};
  for (int x = 0; x < 4; ++x) image.SetPixels_ov8(x, 0, levels[x]);
  TOVBitmap twice;
  twice.Assign(&image);
  // Doubling with rfNone repeats each source pixel, so output x reads source x / 2; checking row 1
  // also covers the vertical duplication.
  ASSERT_TRUE(twice.Resample(8, 2, rfNone));
  for (int x = 0; x < 8; ++x) EXPECT_EQ(twice.Pixels_ov8(x, 1), levels[x / 2]);
  ASSERT_TRUE(image.Resample(2, 1, rfTriangle));
  // Shrinking widens the triangle to two source pixels each side of the centre (0.5 and 2.5):
  // weights 0.75, 0.75, 0.25 over levels 0, 100, 200, then 0.25, 0.75, 0.75 over 100, 200, 250.
  EXPECT_EQ(image.Pixels_ov8(0, 0), 71);   // 125 / 1.75
  EXPECT_EQ(image.Pixels_ov8(1, 0), 207);  // 362.5 / 1.75
}

// The one transparent pixel at (0, 0) becomes a 2x2 block after doubling, so (1, 1) is 0 while the
// far corner keeps 255.
TEST_F(ResampleTest, AlphaChannelFollowsTheNewSize) {
  TOVBitmap image;
  AllocateInMemory(image, 4, 4, ov24RGB);
  image.SetAlpha(0, 0, 0);
  ASSERT_TRUE(image.Resample(8, 8, rfNone));
  EXPECT_EQ(image.AlphaChannel()->Width(), 8);
  EXPECT_EQ(image.Alpha(1, 1), 0);
  EXPECT_EQ(image.Alpha(7, 7), 255);
  // A zero width is refused with false.
  EXPECT_FALSE(image.Resample(0, 8, rfNone));
}

}  // namespace
