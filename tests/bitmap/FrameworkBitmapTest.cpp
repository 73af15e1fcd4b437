// The framework-bitmap stand-in and the container's exchange with it.
#include <QImage>

#include <cstring>

#include "BitmapTestSupport.h"
#include "bitmap/FrameworkBitmap.h"
#include "framework/OVException.h"

namespace {

using FrameworkBitmapTest = BitmapTest;

// Each container format maps to a framework pixel format, and 16-bit grey and float grey both go
// to 8 bit. 0x4100 keeps its high byte 0x41, which is 65. 0.5 becomes 127. A fill of 0x030201
// reads back as red 1, green 2, blue 3.
TEST_F(FrameworkBitmapTest, CopyToTBitmapMapsEveryFormat) {
  struct Case {
    TOVPixelFormat format;
    TPixelFormat expected;
    double fill;
    TRGB pixel;  // the framework bitmap's pixel (0, 0) afterwards
  } cases[] = {
      {ov1g, pf1bit, 1, MakeRGB(255, 255, 255)},    {ov8g, pf8bit, 77, MakeRGB(77, 77, 77)},
      {ov16g, pf8bit, 0x4100, MakeRGB(65, 65, 65)}, {ov24RGB, pf24bit, 0x030201, MakeRGB(1, 2, 3)},
      {ov32f, pf8bit, 0.5, MakeRGB(127, 127, 127)}, {ov32RGB, pf32bit, 0x030201, MakeRGB(1, 2, 3)},
  };
  for (const auto& c : cases) {
    TOVBitmap image;
    AllocateOnDisk(image, 5, 3, c.format);
    image.Fill(c.fill);
    TBitmap dest;
    image.CopyToTBitmap(dest);
    EXPECT_EQ(dest.PixelFormat(), c.expected) << int(c.format);
    EXPECT_EQ(dest.Width(), 5);
    EXPECT_EQ(dest.Height(), 3);
    EXPECT_EQ(dest.PixelColor(4, 2), c.pixel) << int(c.format);
  }
}

// Formats without a framework counterpart raise EOVException with these exact messages.
TEST_F(FrameworkBitmapTest, FormatsAFrameworkBitmapCannotHoldRaise) {
  struct Case {
    TOVPixelFormat format;
    const char* message;
  } cases[] = {{ov48RGB, "RGB48 to TBitmap not supported"},
               {ovCMYK, "CMYK to TBitmap not supported"},
               {ovCIELab, "CIELab to TBitmap not supported"}};
  for (const auto& c : cases) {
    TOVBitmap image;
    AllocateInMemory(image, 2, 2, c.format);
    TBitmap dest;
    try {
      image.CopyToTBitmap(dest);
      ADD_FAILURE() << "no exception for " << int(c.format);
    } catch (const EOVException& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

// On the framework location these four formats fail to allocate and leave the image empty.
TEST_F(FrameworkBitmapTest, FrameworkLocationRefusesFourFormatsAndHoldsTheRest) {
  for (TOVPixelFormat refused : {ov32f, ovCMYK, ov48RGB, ovCIELab}) {
    TOVBitmap image;
    image.SetLocation(ovTBitmap);
    EXPECT_FALSE(image.Allocate(4, 4, refused)) << int(refused);
    EXPECT_TRUE(image.IsEmpty());
  }
  // ov16g is held there as ov8g with a grey-ramp palette.
  TOVBitmap grey16;
  grey16.SetLocation(ovTBitmap);
  ASSERT_TRUE(grey16.Allocate(4, 4, ov16g));
  EXPECT_EQ(grey16.PixelFormat(), ov8g);
  EXPECT_EQ(grey16.BitCount(), 8);
  ASSERT_NE(grey16.FrameworkBitmap(), nullptr);
  EXPECT_TRUE(grey16.FrameworkBitmap()->PaletteIsGrayRamp());

  TOVBitmap colour;
  colour.SetLocation(ovTBitmap);
  ASSERT_TRUE(colour.Allocate(3, 2, ov24RGB));
  PaintPattern(colour);
  // Rows are the framework bitmap's rows; Memory is its lowest row address.
  EXPECT_EQ(colour.ScanLine(0), colour.FrameworkBitmap()->ScanLine(0));
  EXPECT_EQ(colour.Memory(), colour.FrameworkBitmap()->Bits());
  try {
    colour.SetPixelFormat(ovCMYK);
    ADD_FAILURE();
  } catch (const EOVException& e) {
    EXPECT_STREQ(e.what(),
                 "ovCMYK pixel format not allowed when Location=ovTBitmap. Please set TOlvarnView.LegacyBitmap=false.");
  }
  // Switching to ov32RGB keeps the pixels, so the pattern still reads back.
  colour.SetPixelFormat(ov32RGB);
  EXPECT_EQ(colour.FrameworkBitmap()->PixelFormat(), pf32bit);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(colour.Pixels(x, y), PatternColor(x, y));
}

TEST_F(FrameworkBitmapTest, MovingARefusedFormatThereKeepsTheImageWhereItWas) {
  TOVBitmap image;
  AllocateInMemory(image, 3, 2, ovCMYK);
  image.SetPixels_ovCMYK(2, 1, TCMYK{1, 2, 3, 4});
  // The move is refused without an exception, and the image keeps its location, format and pixels.
  image.SetLocation(ovTBitmap);
  EXPECT_EQ(image.Location(), ovMemory);
  EXPECT_EQ(image.PixelFormat(), ovCMYK);
  EXPECT_EQ(image.Pixels_ovCMYK(2, 1), (TCMYK{1, 2, 3, 4}));
}

// Framework 16-bit pixels are 5-6-5, so 0xFFFF expands to 248, 252, 248. INT64_MAX keeps the image
// in memory.
TEST_F(FrameworkBitmapTest, CopyFromTBitmapExpandsFramework16BitPixels) {
  TBitmap source;
  source.SetPixelFormat(pf16bit);
  ASSERT_TRUE(source.SetSize(2, 1));
  const std::uint16_t pixels[2] = {0xFFFF, 0x07E0};
  std::memcpy(source.ScanLine(0), pixels, 4);
  TOVBitmap image;
  image.SetMinFileSize(INT64_MAX);
  image.CopyFromTBitmap(source);
  ASSERT_EQ(image.PixelFormat(), ov24RGB);
  EXPECT_EQ(image.Pixels(0, 0), MakeRGB(248, 252, 248));
  EXPECT_EQ(image.Pixels(1, 0), MakeRGB(0, 252, 0));

  TBitmap indexed;
  indexed.SetPixelFormat(pf4bit);
  ASSERT_TRUE(indexed.SetSize(3, 1));
  // 0x2F holds index 2 for pixel 0 in the high nibble and 15 for pixel 1. The test expects index
  // 15 to read as white.
  indexed.ScanLine(0)[0] = 0x2F;
  image.CopyFromTBitmap(indexed);
  ASSERT_EQ(image.PixelFormat(), ov8p);
  EXPECT_EQ(image.Pixels_ov8(0, 0), 2);
  EXPECT_EQ(image.Pixels_ov8(1, 0), 15);
  EXPECT_EQ(image.Pixels(1, 0), MakeRGB(255, 255, 255));
}

TEST_F(FrameworkBitmapTest, EncapsulatedFrameworkBitmapsStayTheCallers) {
  TBitmap owned;
  owned.SetPixelFormat(pf8bit);
  ASSERT_TRUE(owned.SetSize(4, 2));
  std::vector<TRGB> palette(256, MakeRGB(1, 1, 1));
  palette[9] = MakeRGB(9, 8, 7);
  owned.SetPalette(palette);
  owned.ScanLine(1)[3] = 9;
  {
    TOVBitmap image;
    // The container works on the caller's bitmap, and palette entry 9 shows through at pixel (3,
    // 1).
    image.EncapsulateTBitmap(&owned, true);
    EXPECT_TRUE(image.EncapsulatedFromTBitmap());
    EXPECT_EQ(image.Location(), ovTBitmap);
    EXPECT_EQ(image.PixelFormat(), ov8p);
    EXPECT_EQ(image.Pixels(3, 1), MakeRGB(9, 8, 7));
    // Outside code resizes the framework bitmap; the container follows.
    owned.SetSize(6, 3);
    // UpdateFromTBitmap picks up the new size after the outside resize.
    image.UpdateFromTBitmap();
    EXPECT_EQ(image.Width(), 6);
    EXPECT_EQ(image.Height(), 3);
    EXPECT_EQ(image.ScanLine(2), owned.ScanLine(2));
  }
  EXPECT_EQ(owned.Width(), 6);  // not freed by the container
}

// Outside code may resize a framework bitmap the container lives in before telling it; the
// rows handed out must be the bitmap's current rows, never addresses of its freed pixels.
TEST_F(FrameworkBitmapTest, RowsFollowAFrameworkBitmapResizedBehindTheContainersBack) {
  // Here no UpdateFromTBitmap is called after the resize, yet the container's rows and lowest
  // address must already match the bitmap's new pixels.
  TBitmap owned;
  owned.SetPixelFormat(pf24bit);
  ASSERT_TRUE(owned.SetSize(2, 2));
  TOVBitmap image;
  image.EncapsulateTBitmap(&owned, true);
  ASSERT_EQ(image.ScanLine(1), owned.ScanLine(1));
  ASSERT_TRUE(owned.SetSize(40, 30));  // new pixels: the old rows are gone
  EXPECT_EQ(image.ScanLine(0), owned.ScanLine(0));
  EXPECT_EQ(image.ScanLine(1), owned.ScanLine(1));
  EXPECT_EQ(image.Memory(), owned.Bits());
}

TEST_F(FrameworkBitmapTest, QtImagesWrapContainerRowsWithoutACopy) {
  TOVBitmap image;
  image.SetOrigin(ovboTOPLEFT);
  AllocateInMemory(image, 5, 3, ov24RGB);
  PaintPattern(image);
  // The top-left origin makes the rows top-down, so a QImage can use Memory() and RowLen() as they
  // are. BGR888 matches the blue, green, red byte order.
  const QImage wrapped(image.Memory(), image.Width(), image.Height(), static_cast<qsizetype>(image.RowLen()),
                       QImage::Format_BGR888);
  EXPECT_EQ(wrapped.constBits(), image.Memory());
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      const TRGB c = PatternColor(x, y);
      EXPECT_EQ(wrapped.pixel(x, y), qRgb(c.r, c.g, c.b));
    }

  // A framework bitmap is bottom-up: wrapped as is, the picture is upside down.
  TBitmap bitmap;
  bitmap.SetPixelFormat(pf32bit);
  ASSERT_TRUE(bitmap.SetSize(2, 2));
  // ScanLine(0) is the top row but sits at the highest address, while Bits() is the bottom row.
  // That is why the QImage shows this pixel in its last row.
  bitmap.ScanLine(0)[0] = 200;  // blue of the top-left pixel
  const QImage flipped(bitmap.Bits(), 2, 2, static_cast<qsizetype>(bitmap.BytesPerRow()), QImage::Format_RGB32);
  EXPECT_EQ(qBlue(flipped.pixel(0, 1)), 200);
}

// Three 32-bit pixels take 12 bytes per row. The bottom row, ScanLine(3), is at Bits(), and the
// top row is 3 × 12 bytes above it.
TEST_F(FrameworkBitmapTest, AQtImageCanWrapTheRowsWithoutACopy) {
  // The row stride and the lowest row address are all a QImage needs.
  TBitmap bitmap;
  bitmap.SetPixelFormat(pf32bit);
  ASSERT_TRUE(bitmap.SetSize(3, 4));
  EXPECT_EQ(bitmap.BytesPerRow(), 12);
  EXPECT_EQ(bitmap.ScanLine(3), bitmap.Bits());
  EXPECT_EQ(bitmap.ScanLine(0), bitmap.Bits() + 3 * 12);
}

}  // namespace
