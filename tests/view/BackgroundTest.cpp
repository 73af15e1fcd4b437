// The background styles by their defining pixels, the live background, wallpaper and soft crop.
#include <gtest/gtest.h>

#include <memory>

#include "bitmap/Bitmap.h"
#include "view/Background.h"

namespace {

// Tests draw each background style into a 24-bit memory buffer through OVDrawBackground and check
// chosen pixels against the background colour, its inverse, the hatch gap colour or frame shades.
// Buffer makes the target. Draw fills a TOVBackgroundParams with the style, the background, the
// image rectangle and a 4-pixel chessboard cell. ExpectPixels compares each listed point. Later
// tests build the params by hand for the gradient, the live background, wallpaper and clipping,
// and apply OVApplySoftCrop to a buffer already drawn solid.
constexpr TRGB kBg = MakeRGB(40, 80, 120);
// Each channel is 255 minus the matching kBg channel: 255-40=215, 255-80=175, 255-120=135. The
// chessboard, diagonals and photo-like cases expect this inverse.
constexpr TRGB kInverse = MakeRGB(215, 175, 135);
constexpr TColor kBgColor = RGBToColor(kBg);

// Returns an owned, allocated 24-bit memory bitmap. This helper writes no pixels itself, so every
// checked pixel comes from the drawing call under test.
std::unique_ptr<TOVBitmap> Buffer(int w, int h) {
  auto owner = std::make_unique<TOVBitmap>();
  TOVBitmap& b = *owner;
  b.SetLocation(ovMemory);
  b.Allocate(w, h, ov24RGB);
  return owner;
}

// The default 10,10 20x20 image rectangle inside a 40x40 buffer puts the image on columns and rows
// 10..29, leaving margin on every side for frames and shadows. No clip is passed.
std::unique_ptr<TOVBitmap> Draw(TOVBackgroundStyle style, int w = 40, int h = 40,
                                TOVImageRect rect = {10, 10, 20, 20}) {
  auto owner = Buffer(w, h);
  TOVBitmap& b = *owner;
  TOVBackgroundParams p;
  p.style = style;
  p.background = kBgColor;
  p.imageRect = rect;
  p.chessboardSize = 4;
  OVDrawBackground(b, p, nullptr);
  return owner;
}

struct Pixel {
  int x, y;
  TRGB colour;
};

// EXPECT_EQ does not stop the test, so each mismatch is reported separately with the label, the
// coordinates and the three channels read, and one failing point never hides the others.
void ExpectPixels(TOVBitmap& b, std::initializer_list<Pixel> pixels, const char* what) {
  for (const Pixel& p : pixels) {
    const TRGB got = b.Pixels_ov24RGB(p.x, p.y);
    EXPECT_EQ(got, p.colour) << what << " at " << p.x << "," << p.y << ": " << int(got.r) << " " << int(got.g) << " "
                             << int(got.b);
  }
}

}  // namespace

TEST(Background, HatchStylesDrawLinesInTheBackgroundColour) {
  const TRGB gap = kHatchGapColour;
  struct Case {
    TOVBackgroundStyle style;
    std::initializer_list<Pixel> pixels;
  };
  // Each case mixes points on a line (kBg) with points between lines (gap). For example,
  // horizontal expects rows 0 and 8 drawn and rows 1 and 7 as gap, so lines repeat every 8 pixels;
  // vertical has the same spacing on columns.
  const Case cases[] = {
      {ovbsSolid, {{0, 0, kBg}, {13, 27, kBg}, {39, 39, kBg}}},
      {ovbsHorizontal, {{0, 0, kBg}, {5, 8, kBg}, {0, 1, gap}, {5, 7, gap}}},
      {ovbsVertical, {{0, 3, kBg}, {8, 5, kBg}, {1, 3, gap}}},
      {ovbsFDiagonal, {{3, 3, kBg}, {11, 3, kBg}, {4, 3, gap}}},
      {ovbsBDiagonal, {{7, 0, kBg}, {0, 7, kBg}, {0, 0, gap}}},
      {ovbsCross, {{0, 5, kBg}, {5, 0, kBg}, {5, 5, gap}}},
      {ovbsDiagCross, {{3, 3, kBg}, {7, 0, kBg}, {1, 0, gap}}},
  };
  for (const Case& c : cases) {
    auto bOwner = Draw(c.style);
    TOVBitmap& b = *bOwner;
    ExpectPixels(b, c.pixels, "hatch");
  }
}

TEST(Background, ChessboardAndDiagonalsUseTheInverseColour) {
  auto chessOwner = Draw(ovbsChessboard);
  TOVBitmap& chess = *chessOwner;
  // With a 4-pixel cell, (0,0) through (3,3) and (4,4) share the background, while (4,0) and (0,4)
  // lie in the neighbouring cells and take the inverse.
  ExpectPixels(chess, {{0, 0, kBg}, {3, 3, kBg}, {4, 0, kInverse}, {0, 4, kInverse}, {4, 4, kBg}}, "chessboard");

  auto customOwner = Buffer(8, 8);
  TOVBitmap& custom = *customOwner;
  TOVBackgroundParams p;
  p.style = ovbsChessboard;
  p.background = kBgColor;
  p.chessboardSize = 4;
  // With chessboardSecondColour set, the cell at (4,0) takes gradientEnd instead of the inverse.
  // This 8x8 buffer needs no image rectangle.
  p.chessboardSecondColour = true;
  p.gradientEnd = RGBToColor(MakeRGB(1, 2, 3));
  OVDrawBackground(custom, p, nullptr);
  ExpectPixels(custom, {{4, 0, MakeRGB(1, 2, 3)}}, "custom chessboard");

  // In a 40x20 buffer all four corners are inverse, while (2,10), the middle of the left edge,
  // stays background.
  auto diagonalsOwner = Draw(ovbsDiagonals, 40, 20);
  TOVBitmap& diagonals = *diagonalsOwner;
  ExpectPixels(diagonals, {{0, 0, kInverse}, {39, 19, kInverse}, {39, 0, kInverse}, {0, 19, kInverse}, {2, 10, kBg}},
               "diagonals");
}

TEST(Background, FramesAndShadowsSitAroundTheImageRectangle) {
  auto croppedOwner = Draw(ovbsCropped);
  TOVBitmap& cropped = *croppedOwner;
  // The face colour is resolved through OVResolveColor rather than fixed. The frame shades lie
  // just outside the 10..29 image: 160 and 105 at (8,8) and (9,9), and 227 and 255 at (30,30) and
  // (31,31).
  const TRGB face = ColorToRGB(OVResolveColor(clBtnFace));
  ExpectPixels(cropped,
               {{2, 2, face},
                {9, 9, MakeRGB(105, 105, 105)},
                {8, 8, MakeRGB(160, 160, 160)},
                {31, 31, MakeRGB(255, 255, 255)},
                {30, 30, MakeRGB(227, 227, 227)}},
               "cropped");

  auto hardOwner = Draw(ovbsCropShadow);
  TOVBitmap& hard = *hardOwner;
  // (32,20) and (16,32), right of and below the image, are shaded. (31,12), near the top right
  // corner, and (2,2) keep the background.
  const TRGB shade = ColorToRGB(OVResolveColor(cl3DDkShadow));
  ExpectPixels(hard, {{32, 20, shade}, {16, 32, shade}, {31, 12, kBg}, {2, 2, kBg}}, "crop shadow");

  auto softOwner = Draw(ovbsSoftShadow);
  TOVBitmap& soft = *softOwner;
  // Only the darkening of red and blue beside the right edge is checked, so the exact fall-off is
  // not pinned. Inside the image, (20,20) is left as background.
  const TRGB nearImage = soft.Pixels_ov24RGB(30, 20);
  EXPECT_LT(nearImage.r, kBg.r);
  EXPECT_LT(nearImage.b, kBg.b);
  ExpectPixels(soft, {{2, 2, kBg}, {20, 20, kBg}}, "soft shadow");

  // An 8x8 image at 10,10 covers 10..17. (9,12) and (18,12), just outside its left and right
  // edges, are black, and (0,0) takes kPhotoLikeColour. Inside, (10,10) and (14,10), 4 apart,
  // alternate between background and inverse.
  auto photoOwner = Draw(ovbsPhotoLike, 40, 40, {10, 10, 8, 8});
  TOVBitmap& photo = *photoOwner;
  ExpectPixels(photo,
               {{0, 0, kPhotoLikeColour},
                {9, 12, MakeRGB(0, 0, 0)},
                {18, 12, MakeRGB(0, 0, 0)},
                {10, 10, kBg},
                {14, 10, kInverse}},
               "photo-like");
}

TEST(Background, NoFrameOrShadowForAnImageSmallerThanTwoPixels) {
  // For a 1x1 image, the points beside and below it where a shadow would fall stay background.
  auto bOwner = Draw(ovbsCropShadow, 40, 40, {10, 10, 1, 1});
  TOVBitmap& b = *bOwner;
  ExpectPixels(b, {{16, 13, kBg}, {12, 16, kBg}}, "tiny image");
}

TEST(Background, GradientRunsFromBackgroundToEndColour) {
  auto bOwner = Buffer(3, 11);
  TOVBitmap& b = *bOwner;
  TOVBackgroundParams p;
  p.style = ovbsGradient;
  p.background = clBlack;
  p.gradientEnd = clWhite;
  OVDrawBackground(b, p, nullptr);
  // Over 11 rows from black to white, row 5 is 127: 255*5/10 = 127.5 shown without rounding up.
  // Row 10 reaches the end colour exactly.
  ExpectPixels(b, {{0, 0, MakeRGB(0, 0, 0)}, {1, 5, MakeRGB(127, 127, 127)}, {2, 10, MakeRGB(255, 255, 255)}},
               "gradient");
}

TEST(Background, BlurredImageLaysTheImageAtThreeQuartersOverTheBackground) {
  TOVBitmap image(5, 5, ov24RGB);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) image.SetPixels_ov24RGB(x, y, MakeRGB(100, 100, 100));
  TOVBitmap live;
  // The 5x5 grey-100 image is built into a 30x20 live background over grey 200. The expected 125
  // at both corners is 100*3/4 + 200/4 = 75 + 50.
  ASSERT_TRUE(OVBuildLiveBackground(image, 30, 20, RGBToColor(MakeRGB(200, 200, 200)), live));
  auto bOwner = Buffer(30, 20);
  TOVBitmap& b = *bOwner;
  TOVBackgroundParams p;
  p.style = ovbsBlurredImage;
  p.background = kBgColor;
  p.liveBackground = &live;
  OVDrawBackground(b, p, nullptr);
  ExpectPixels(b, {{0, 0, MakeRGB(125, 125, 125)}, {29, 19, MakeRGB(125, 125, 125)}}, "live");
  // Without a live bitmap, the blurred style draws the plain background colour.
  p.liveBackground = nullptr;
  OVDrawBackground(b, p, nullptr);
  ExpectPixels(b, {{0, 0, kBg}}, "no live background yet");
}

TEST(Background, WallpaperNormalStretchedAndTiled) {
  TOVBitmap paper(2, 2, ov24RGB);
  paper.SetPixels_ov24RGB(0, 0, MakeRGB(1, 1, 1));
  paper.SetPixels_ov24RGB(1, 0, MakeRGB(2, 2, 2));
  paper.SetPixels_ov24RGB(0, 1, MakeRGB(3, 3, 3));
  paper.SetPixels_ov24RGB(1, 1, MakeRGB(4, 4, 4));
  struct Case {
    TOVWallpaperStyle style;
    std::initializer_list<Pixel> pixels;
  };
  // A 2x2 paper in a 4x4 buffer. Normal puts it at the top left and leaves (2,2) as background.
  // Stretch doubles each paper pixel, so (1,1) is paper (0,0) and (3,3) is paper (1,1). Tile
  // repeats it, so (2,2) starts a new copy.
  const Case cases[] = {
      {ovwoNormal, {{1, 1, MakeRGB(4, 4, 4)}, {2, 2, kBg}}},
      {ovwoStretch, {{1, 1, MakeRGB(1, 1, 1)}, {2, 0, MakeRGB(2, 2, 2)}, {3, 3, MakeRGB(4, 4, 4)}}},
      {ovwoTile, {{2, 2, MakeRGB(1, 1, 1)}, {3, 2, MakeRGB(2, 2, 2)}, {2, 3, MakeRGB(3, 3, 3)}}},
  };
  for (const Case& c : cases) {
    auto bOwner = Buffer(4, 4);
    TOVBitmap& b = *bOwner;
    TOVBackgroundParams p;
    p.background = kBgColor;
    p.wallpaper = &paper;
    p.wallpaperStyle = c.style;
    OVDrawBackground(b, p, nullptr);
    ExpectPixels(b, c.pixels, "wallpaper");
  }
}

TEST(Background, ClipRectangleLimitsTheDrawing) {
  auto bOwner = Draw(ovbsSolid, 10, 10);
  TOVBitmap& b = *bOwner;
  TOVBackgroundParams p;
  p.background = clBlack;
  // Only 2..3 on each axis change: (3,3) turns black while (4,4) and (1,2) keep the solid fill. So
  // {2,2,4,4} acts as left, top, right, bottom, with right and bottom excluded.
  const TOVClipRect clip{2, 2, 4, 4};
  OVDrawBackground(b, p, &clip);
  ExpectPixels(b, {{2, 2, MakeRGB(0, 0, 0)}, {3, 3, MakeRGB(0, 0, 0)}, {4, 4, kBg}, {1, 2, kBg}}, "clip");
}

TEST(SoftCrop, GridAndAddMarkOnlyTheOutside) {
  auto gridOwner = Draw(ovbsSolid, 10, 10);
  TOVBitmap& grid = *gridOwner;
  // Grid at 60 marks only outside the crop: (0,0) and (0,8) become grey 128, while (1,0) and the
  // inside point (2,2) keep kBg.
  OVApplySoftCrop(grid, ovsfGrid, 60, {2, 2, 4, 4});
  ExpectPixels(grid, {{0, 0, MakeRGB(128, 128, 128)}, {1, 0, kBg}, {2, 2, kBg}, {0, 8, MakeRGB(128, 128, 128)}},
               "grid");
  auto addOwner = Draw(ovbsSolid, 10, 10);
  TOVBitmap& add = *addOwner;
  // Add at 100 adds 100 to each channel outside the rectangle: 40+100=140, 80+100=180,
  // 120+100=220. A second pass gives 240 and clamps the others at 255. The inside point (3,3) is
  // untouched.
  OVApplySoftCrop(add, ovsfAdd, 100, {2, 2, 4, 4});
  ExpectPixels(add, {{0, 0, MakeRGB(140, 180, 220)}, {3, 3, kBg}}, "add");
  OVApplySoftCrop(add, ovsfAdd, 100, {2, 2, 4, 4});
  ExpectPixels(add, {{0, 0, MakeRGB(240, 255, 255)}}, "add clamps");
}
