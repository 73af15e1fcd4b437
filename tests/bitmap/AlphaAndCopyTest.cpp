// The alpha channel, whole-image and rectangle copies, and cropping.
#include "BitmapTestSupport.h"

namespace {

using AlphaAndCopyTest = BitmapTest;

TEST_F(AlphaAndCopyTest, AnAlphaChannelStartsFullyOpaque) {
  for (TOVLocation where : {ovMemory, ovFile}) {
    TOVBitmap image;
    AllocateIn(where, image, 5, 4, ov24RGB);
    EXPECT_FALSE(image.HasAlphaChannel());
    EXPECT_EQ(image.AlphaChannelOpt(), nullptr);
    // AlphaChannel() creates the channel on demand, while AlphaChannelOpt() only reports one that
    // exists. The new channel takes the image's location and starts full, with every value 255.
    TOVBitmap* alpha = image.AlphaChannel();
    ASSERT_NE(alpha, nullptr);
    EXPECT_TRUE(alpha->IsAlpha());
    EXPECT_EQ(alpha->PixelFormat(), ov8g);
    EXPECT_EQ(alpha->Location(), where);
    EXPECT_TRUE(alpha->Full());
    EXPECT_EQ(image.Alpha(4, 3), 255);
    EXPECT_EQ(alpha->AlphaChannel(), nullptr);  // an alpha channel has none of its own
  }
}

TEST_F(AlphaAndCopyTest, AllocateWithColourAndAlpha) {
  TOVBitmap opaque;
  opaque.SetMinFileSize(INT64_MAX);
  // The low byte of the colour is red, so 0x00102030 reads back as red 0x30, green 0x20, blue
  // 0x10. Alpha 255 creates no channel.
  ASSERT_TRUE(opaque.Allocate(3, 2, static_cast<TColor>(0x00102030), 255));
  EXPECT_EQ(opaque.PixelFormat(), ov24RGB);
  EXPECT_EQ(opaque.Pixels(2, 1), MakeRGB(0x30, 0x20, 0x10));
  EXPECT_FALSE(opaque.HasAlphaChannel());
  TOVBitmap translucent;
  translucent.SetMinFileSize(INT64_MAX);
  ASSERT_TRUE(translucent.Allocate(3, 2, clWhite, 100));
  EXPECT_TRUE(translucent.Full());
  EXPECT_EQ(translucent.Alpha(2, 1), 100);
  // Alpha below 255 creates a channel that is not full, while the image's own Full flag stays set.
  EXPECT_FALSE(translucent.AlphaChannel()->Full());
}

TEST_F(AlphaAndCopyTest, FullFlagRules) {
  TOVBitmap image;
  AllocateInMemory(image, 3, 3, ov24RGB);
  image.SetAlpha(1, 1, 128);
  // Full tracks whether every value is at maximum: one value below 255 clears it, and a fill with
  // 255 sets it again.
  EXPECT_FALSE(image.AlphaChannel()->Full());
  image.AlphaChannel()->Fill(255);
  EXPECT_TRUE(image.AlphaChannel()->Full());
  image.SetAlpha(1, 1, 255);
  EXPECT_TRUE(image.AlphaChannel()->Full());

  TOVBitmap bilevel;
  AllocateInMemory(bilevel, 9, 2, ov1g);
  bilevel.Fill(1);
  EXPECT_TRUE(bilevel.Full());
  bilevel.SetPixels_ov1g(2, 1, false);
  EXPECT_FALSE(bilevel.Full());

  TOVBitmap grey;
  AllocateInMemory(grey, 5, 2, ov8g);
  grey.Fill(255);
  // SetFull only sets the flag; SyncFull rescans the pixels and restores the true value.
  grey.SetFull(false);
  grey.SyncFull();
  EXPECT_TRUE(grey.Full());
  grey.SetPixels_ov8(4, 1, 254);
  grey.SyncFull();
  EXPECT_FALSE(grey.Full());
}

TEST_F(AlphaAndCopyTest, RemovingAlphaMergesOverTheBackground) {
  TOVBitmap image;
  AllocateInMemory(image, 2, 1, ov24RGB);
  image.SetPixels(0, 0, MakeRGB(0, 100, 200));
  image.SetPixels(1, 0, MakeRGB(0, 100, 200));
  image.AlphaChannel()->Fill(0);
  image.SetAlpha(1, 0, 128);
  image.RemoveAlphaChannel(true, clWhite);
  EXPECT_FALSE(image.HasAlphaChannel());
  // Alpha 0 yields the background exactly.
  EXPECT_EQ(image.Pixels(0, 0), MakeRGB(255, 255, 255));
  // bg + floor((v − bg) × a / 256): 255 + floor(−255 × 128 / 256) = 127, 255 + floor(−155 / 2) = 177
  EXPECT_EQ(image.Pixels(1, 0), MakeRGB(127, 177, 227));
}

TEST_F(AlphaAndCopyTest, DetachReplaceAndSync) {
  TOVBitmap image;
  AllocateInMemory(image, 4, 4, ov24RGB);
  // The detached channel comes back as an ordinary bitmap, no longer marked alpha;
  // ReplaceAlphaChannel marks it again.
  std::unique_ptr<TOVBitmap> alpha = image.DetachAlphaChannel(true);
  ASSERT_NE(alpha, nullptr);
  EXPECT_FALSE(alpha->IsAlpha());
  EXPECT_FALSE(image.HasAlphaChannel());
  alpha->SetWidth(2);  // now the wrong size
  image.ReplaceAlphaChannel(std::move(alpha));
  EXPECT_TRUE(image.AlphaChannel()->IsAlpha());
  // SyncAlphaChannel(false) brings the 2-pixel-wide channel back to the image's 4 × 4, leaving
  // every value at 255 and the channel full.
  image.SyncAlphaChannel(false);
  EXPECT_EQ(image.AlphaChannel()->Width(), 4);
  EXPECT_EQ(image.AlphaChannel()->Height(), 4);
  EXPECT_EQ(image.Alpha(3, 3), 255);
  EXPECT_TRUE(image.AlphaChannel()->Full());
}

TEST_F(AlphaAndCopyTest, AssignCopiesEverythingAndAssignImageOnlyPixels) {
  TOVBitmap source;
  AllocateOnDisk(source, 6, 5, ov8p);
  for (int i = 0; i < 256; ++i) source.SetPalette(i, MakeRGB(std::uint8_t(i), 0, std::uint8_t(255 - i)));
  source.Fill(3);
  source.SetAlpha(2, 2, 40);
  source.SetDefaultDitherMethod(ovOrdered);

  TOVBitmap copy;
  copy.SetMinFileSize(INT64_MAX);
  copy.SetLocation(ovMemory);
  // Assign keeps the destination's own memory location and copies format, palette, pixels, alpha
  // and dither method from a disk image.
  copy.Assign(&source);
  EXPECT_EQ(copy.Location(), ovMemory);
  EXPECT_EQ(copy.PixelFormat(), ov8p);
  // Index 3 maps through the palette to (3, 0, 255 − 3 = 252).
  EXPECT_EQ(copy.Pixels(5, 4), MakeRGB(3, 0, 252));
  EXPECT_EQ(copy.Alpha(2, 2), 40);
  EXPECT_EQ(copy.DefaultDitherMethod(), ovOrdered);

  TOVBitmap pixelsOnly;
  AllocateInMemory(pixelsOnly, 2, 2, ov24RGB);
  pixelsOnly.SetAlpha(0, 0, 7);
  // AssignImage copies size, format and pixels, but not the dither method or the alpha channel.
  pixelsOnly.AssignImage(&source);
  EXPECT_EQ(pixelsOnly.Width(), 6);
  EXPECT_EQ(pixelsOnly.Pixels(5, 4), MakeRGB(3, 0, 252));
  EXPECT_EQ(pixelsOnly.DefaultDitherMethod(), ovThreshold);
  EXPECT_EQ(pixelsOnly.AlphaChannelOpt()->Width(), 2);  // its own alpha channel stays

  TOVBitmap empty;
  // Assigning from an empty image: AssignImage leaves the pixels as they were, while Assign
  // empties the copy.
  pixelsOnly.AssignImage(&empty);
  EXPECT_EQ(pixelsOnly.Width(), 6);
  copy.Assign(&empty);
  EXPECT_TRUE(copy.IsEmpty());
}

TEST_F(AlphaAndCopyTest, CopyRectClipsAndConvertsBilevelToColour) {
  TOVBitmap source;
  AllocateInMemory(source, 6, 6, ov24RGB);
  PaintPattern(source);
  TOVBitmap dest;
  AllocateInMemory(dest, 4, 4, ov24RGB);
  dest.Fill(0);
  source.CopyRectTo(dest, 1, 1, -1, 2, 10, 10);  // moves the source origin to (2, 1), clips to 4 × 2
  EXPECT_EQ(dest.Pixels_ov24RGB(0, 2), PatternColor(2, 1));
  EXPECT_EQ(dest.Pixels_ov24RGB(3, 3), PatternColor(5, 2));
  // Row 1 lies above the copied band, so it keeps the black fill.
  EXPECT_EQ(dest.Pixels_ov24RGB(0, 1), MakeRGB(0, 0, 0));

  TOVBitmap bits;
  AllocateInMemory(bits, 10, 1, ov1g);
  bits.Fill(0);
  bits.SetPixels_ov1g(9, 0, true);
  TOVBitmap colour;
  AllocateInMemory(colour, 3, 1, ov24RGB);
  // Bits 8 and 9 of the bilevel row become black and white; destination pixel 2 is not touched.
  bits.CopyRectTo(colour, 8, 0, 0, 0, 2, 1);
  EXPECT_EQ(colour.Pixels(0, 0), MakeRGB(0, 0, 0));
  EXPECT_EQ(colour.Pixels(1, 0), MakeRGB(255, 255, 255));

  TOVBitmap otherFormat;
  AllocateInMemory(otherFormat, 3, 1, ov8g);
  otherFormat.Fill(9);
  source.CopyRectTo(otherFormat, 0, 0, 0, 0, 3, 1);
  EXPECT_EQ(otherFormat.Pixels_ov8(0, 0), 9);  // no rule for this pair: nothing copied
}

TEST_F(AlphaAndCopyTest, CropKeepsTheInclusiveRectangleWithItsAlpha) {
  TOVBitmap image;
  AllocateOnDisk(image, 8, 6, ov24RGB);
  PaintPattern(image);
  image.SetAlpha(3, 2, 77);
  // The corners are inclusive: (2, 1) to (5, 3) gives 5 − 2 + 1 = 4 by 3 − 1 + 1 = 3, and the
  // alpha value at (3, 2) moves to (1, 1).
  image.Crop(2, 1, 5, 3);
  ASSERT_EQ(image.Width(), 4);
  ASSERT_EQ(image.Height(), 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(image.Pixels_ov24RGB(x, y), PatternColor(x + 2, y + 1));
  EXPECT_EQ(image.Alpha(1, 1), 77);
  image.Crop(3, 0, 2, 2);  // x2 < x1: nothing
  EXPECT_EQ(image.Width(), 4);
}

TEST_F(AlphaAndCopyTest, PaletteWritesOutsideThePaletteAreIgnored) {
  TOVBitmap image;
  AllocateInMemory(image, 2, 2, ov8p);
  EXPECT_EQ(image.PaletteLength(), 256);
  // Indices 256 and −1 lie outside the 256 entries, so both writes are dropped.
  image.SetPalette(256, MakeRGB(1, 2, 3));
  image.SetPalette(-1, MakeRGB(1, 2, 3));
  EXPECT_EQ(image.GetPalette(256), MakeRGB(0, 0, 0));
  TOVBitmap copy;
  image.SetPalette(5, MakeRGB(9, 9, 9));
  image.SetPaletteUsed(17);
  // CopyPaletteTo carries both the entries and the used count, even to a bitmap with no pixels.
  image.CopyPaletteTo(&copy);
  EXPECT_EQ(copy.GetPalette(5), MakeRGB(9, 9, 9));
  EXPECT_EQ(copy.PaletteUsed(), 17);
}

}  // namespace
