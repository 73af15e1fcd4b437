/*
 * Paints the view's background styles into a 24-bit back buffer, builds the blurred "live"
 * background, and marks the area outside the image for soft cropping. OVDrawBackground wraps the
 * destination in a Canvas clipped to the optional clip rectangle, paints the chosen style, then
 * lays any wallpaper on top. OVBuildLiveBackground renders an image through OVRenderToTOVBitmap,
 * mixes it 3:1 with a colour and blurs it with two box passes. Its output is what the
 * ovbsBlurredImage style copies when the sizes match. OVApplySoftCrop ignores any clip and walks
 * the whole destination.
 */
#include "view/Background.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "bitmap/Bitmap.h"
#include "bitmap/convert/PixelConversion.h"

namespace {

struct Area {
  int left, top, right, bottom;  // exclusive right and bottom
};

// System colours such as clBtnFace pass through OVResolveColor before ColorToRGB. Every colour
// taken from the params is converted here; the fixed constants are not.
TRGB Resolve(TColor c) { return ColorToRGB(OVResolveColor(c)); }
// Complements each channel, e.g. (b,g,r) = (10,200,255) gives (245,55,0). It is the default second
// chessboard colour and the colour of the diagonal lines.
TRGB Inverse(TRGB c) {
  return TRGB{static_cast<std::uint8_t>(~c.b), static_cast<std::uint8_t>(~c.g), static_cast<std::uint8_t>(~c.r)};
}

// Put, Fill, Frame and Line never write outside the clip area. Row gives raw 24-bit scan lines, so
// callers that use it bound their own loops by Clip().
class Canvas {
 public:
  // The area is the bitmap intersected with the clip; it may come out empty (right <= left), and
  // every loop bounded by it then does nothing.
  Canvas(TOVBitmap& bitmap, const TOVClipRect* clip) : fBitmap(bitmap) {
    fArea = {0, 0, bitmap.Width(), bitmap.Height()};
    if (clip != nullptr) {
      fArea.left = std::max(fArea.left, clip->left);
      fArea.top = std::max(fArea.top, clip->top);
      fArea.right = std::min(fArea.right, clip->right);
      fArea.bottom = std::min(fArea.bottom, clip->bottom);
    }
  }
  int Width() const { return fBitmap.Width(); }
  int Height() const { return fBitmap.Height(); }
  const Area& Clip() const { return fArea; }
  TRGB* Row(int y) { return reinterpret_cast<TRGB*>(fBitmap.ScanLine(y)); }
  // Points outside the clip are dropped silently, so Line may run past the clip or the bitmap.
  void Put(int x, int y, TRGB c) {
    if (x >= fArea.left && x < fArea.right && y >= fArea.top && y < fArea.bottom) Row(y)[x] = c;
  }
  // The rectangle is clamped to the clip; std::max(l, r) turns a reversed or off-clip span (e.g.
  // l=50, r=10) into an empty fill instead of an invalid range.
  void Fill(int l, int t, int r, int b, TRGB c) {
    l = std::max(l, fArea.left);
    t = std::max(t, fArea.top);
    r = std::min(r, fArea.right);
    b = std::min(b, fArea.bottom);
    for (int y = t; y < b; ++y) std::fill(Row(y) + l, Row(y) + std::max(l, r), c);
  }
  void FillAll(TRGB c) { Fill(fArea.left, fArea.top, fArea.right, fArea.bottom, c); }
  // A one-pixel frame just outside (l, t, r, b).
  void Frame(int l, int t, int r, int b, TRGB topLeft, TRGB bottomRight) {
    // The order sets the corners: the top row and left column take topLeft, including the
    // bottom-left corner. The right column then overwrites the top-right corner with bottomRight.
    Fill(l - 1, t - 1, r + 1, t, topLeft);
    Fill(l - 1, t, l, b + 1, topLeft);
    Fill(l, b, r + 1, b + 1, bottomRight);
    Fill(r, t - 1, r + 1, b, bottomRight);
  }
  void Line(int x0, int y0, int x1, int y1, TRGB c) {
    // A simple DDA over the longer axis with truncating division, e.g. (0,0)-(9,4): steps 9, and
    // at i=3 it plots (3, 12/9=1). Equal endpoints plot one point.
    const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    for (int i = 0; i <= steps; ++i) {
      const int x = steps == 0 ? x0 : x0 + (x1 - x0) * i / steps;
      const int y = steps == 0 ? y0 : y0 + (y1 - y0) * i / steps;
      Put(x, y, c);
    }
  }

 private:
  TOVBitmap& fBitmap;
  Area fArea{};
};

// The grid is anchored at the buffer origin, not the clip, so partial repaints line up. x-y may be
// negative, but -8 % 8 is still 0. The default case paints the whole pixel in the background
// colour.
bool OnHatch(TOVBackgroundStyle style, int x, int y) {
  const bool h = y % 8 == 0, v = x % 8 == 0;
  const bool f = (x - y) % 8 == 0, b = (x + y) % 8 == 7;
  switch (style) {
    case ovbsHorizontal:
      return h;
    case ovbsVertical:
      return v;
    case ovbsFDiagonal:
      return f;
    case ovbsBDiagonal:
      return b;
    case ovbsCross:
      return h || v;
    case ovbsDiagCross:
      return f || b;
    default:
      return true;
  }
}

// Cell parity counts from the area's top-left corner, so a board inside the image rectangle starts
// there. Example: size 16, pixel (a.left+17, a.top+3) gives 1+0, which is odd, so it takes
// `second`. A size below 1 is raised to 1.
void Chessboard(Canvas& c, const Area& a, int size, TRGB first, TRGB second) {
  size = std::max(size, 1);
  const Area& k = c.Clip();
  for (int y = std::max(a.top, k.top); y < std::min(a.bottom, k.bottom); ++y) {
    TRGB* row = c.Row(y);
    for (int x = std::max(a.left, k.left); x < std::min(a.right, k.right); ++x)
      row[x] = (((x - a.left) / size + (y - a.top) / size) % 2 == 0) ? first : second;
  }
}

// Linear interpolation from a to b over num/den, e.g. Mix(0,255,50,99) = 12750/99 = 128. With den
// clamped to 1, a one-pixel-high buffer (den 0) yields a.
std::uint8_t Mix(int a, int b, int num, int den) {
  return static_cast<std::uint8_t>(a + (b - a) * num / std::max(den, 1));
}

// The shadow body is the image rectangle moved 3 pixels right and down. Pixels within 9 pixels of
// it are darkened, except those under the image itself.
void SoftShadow(Canvas& c, const TOVImageRect& r) {
  constexpr int kReach = 9, kOffset = 3;
  const int sl = r.x + kOffset, st = r.y + kOffset, sr = r.x + r.width + kOffset, sb = r.y + r.height + kOffset;
  const Area& k = c.Clip();
  for (int y = std::max(st - kReach, k.top); y < std::min(sb + kReach, k.bottom); ++y) {
    TRGB* row = c.Row(y);
    for (int x = std::max(sl - kReach, k.left); x < std::min(sr + kReach, k.right); ++x) {
      if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) continue;
      // The distance outside the body along each axis; the +1 on the far side makes the first
      // pixel past sr or sb count as 1, not 0.
      const int dx = x < sl ? sl - x : x >= sr ? x - sr + 1 : 0;
      const int dy = y < st ? st - y : y >= sb ? y - sb + 1 : 0;
      const int d = std::max(dx, dy);
      // Inside the body d=0 gives keep=128, half brightness; d=4 gives 256-128*5/9 = 185.
      // Near-side pixels at the loop's edge reach d=9 and are skipped.
      if (d >= kReach) continue;
      // Darkest (half) at the shadow's body, fading to nothing kReach pixels out.
      const int keep = 256 - 128 * (kReach - d) / kReach;
      row[x] = TRGB{static_cast<std::uint8_t>(row[x].b * keep >> 8), static_cast<std::uint8_t>(row[x].g * keep >> 8),
                    static_cast<std::uint8_t>(row[x].r * keep >> 8)};
    }
  }
}

// Stretch scales by the canvas-to-paper proportion, tile wraps with modulo from the buffer origin,
// and any other style places the paper 1:1 at the origin. Canvas pixels not covered by the paper
// keep the background. Example stretch: h=600, ph=300, y=599 gives sy=299.
void Wallpaper(Canvas& c, TOVBitmap& paper, TOVWallpaperStyle style) {
  const int pw = paper.Width(), ph = paper.Height();
  if (pw <= 0 || ph <= 0) return;
  std::vector<TRGB> row(static_cast<std::size_t>(pw));
  // The palette is copied once, and each source row is converted whole by OVReadRowRGB, so any
  // pixel format the reader accepts works.
  const std::vector<TRGB> palette(paper.PaletteBuffer(), paper.PaletteBuffer() + paper.PaletteLength());
  const Area& k = c.Clip();
  const int w = c.Width(), h = c.Height();
  for (int y = k.top; y < k.bottom; ++y) {
    int sy = y;
    if (style == ovwoStretch) sy = static_cast<int>(static_cast<std::int64_t>(y) * ph / std::max(h, 1));
    else if (style == ovwoTile) sy = y % ph;
    // Only the 1:1 style can ask for a row past the paper (canvas taller than paper); the 64-bit
    // products in stretch avoid int overflow on large sizes.
    if (sy >= ph) continue;
    OVReadRowRGB(paper.PixelFormat(), paper.ScanLine(sy), pw, palette, row.data());
    TRGB* d = c.Row(y);
    for (int x = k.left; x < k.right; ++x) {
      int sx = x;
      if (style == ovwoStretch) sx = static_cast<int>(static_cast<std::int64_t>(x) * pw / std::max(w, 1));
      else if (style == ovwoTile) sx = x % pw;
      if (sx < pw) d[x] = row[static_cast<std::size_t>(sx)];
    }
  }
}

}  // namespace

void OVDrawBackground(TOVBitmap& destination, const TOVBackgroundParams& p, const TOVClipRect* clip) {
  Canvas c(destination, clip);
  const TRGB bg = Resolve(p.background);
  const TOVImageRect& r = p.imageRect;
  // Framing and shadow styles skip their image decoration unless the image rectangle is at least
  // 2x2.
  const bool imageShown = r.width >= 2 && r.height >= 2;
  switch (p.style) {
    case ovbsSolid:
      c.FillAll(bg);
      break;
    case ovbsHorizontal:
    case ovbsVertical:
    case ovbsFDiagonal:
    case ovbsBDiagonal:
    case ovbsCross:
    case ovbsDiagCross: {
      const Area& k = c.Clip();
      for (int y = k.top; y < k.bottom; ++y) {
        TRGB* row = c.Row(y);
        // Each pixel on the hatch grid takes the background colour; the gaps between lines are
        // white.
        for (int x = k.left; x < k.right; ++x) row[x] = OnHatch(p.style, x, y) ? bg : kHatchGapColour;
      }
      break;
    }
    case ovbsChessboard:
      // This board is anchored at the buffer origin; the photo-like board is anchored at the image
      // rectangle.
      Chessboard(c, {0, 0, c.Width(), c.Height()}, p.chessboardSize, bg,
                 p.chessboardSecondColour ? Resolve(p.gradientEnd) : Inverse(bg));
      break;
    case ovbsDiagonals:
      c.FillAll(bg);
      c.Line(0, 0, c.Width() - 1, c.Height() - 1, Inverse(bg));
      c.Line(c.Width() - 1, 0, 0, c.Height() - 1, Inverse(bg));
      break;
    case ovbsCropped:
      c.FillAll(Resolve(clBtnFace));
      if (imageShown) {
        // A sunken edge: shadow above and left, light below and right, two rings deep.
        for (int ring = 1; ring <= std::max(p.edgeX, p.edgeY); ++ring) {
          const bool outer = ring == std::max(p.edgeX, p.edgeY);
          c.Frame(r.x - ring + 1, r.y - ring + 1, r.x + r.width + ring - 1, r.y + r.height + ring - 1,
                  outer ? MakeRGB(160, 160, 160) : MakeRGB(105, 105, 105),
                  outer ? MakeRGB(255, 255, 255) : MakeRGB(227, 227, 227));
        }
      }
      break;
    case ovbsCropShadow:
      c.FillAll(bg);
      if (imageShown) {
        constexpr int kShadow = 5;
        // Two strips, right and bottom, offset 5 pixels, form a hard L-shaped shadow; the image
        // itself is drawn over the part they would overlap.
        const TRGB shade = Resolve(cl3DDkShadow);
        c.Fill(r.x + r.width, r.y + kShadow, r.x + r.width + kShadow, r.y + r.height + kShadow, shade);
        c.Fill(r.x + kShadow, r.y + r.height, r.x + r.width, r.y + r.height + kShadow, shade);
      }
      break;
    case ovbsGradient: {
      const TRGB to = Resolve(p.gradientEnd);
      const Area& k = c.Clip();
      // Dividing by Height-1 makes the last row exactly `to`. The colour depends on the absolute
      // y, so a clipped repaint matches a full one.
      const int h = c.Height() - 1;
      for (int y = k.top; y < k.bottom; ++y) {
        const TRGB row{Mix(bg.b, to.b, y, h), Mix(bg.g, to.g, y, h), Mix(bg.r, to.r, y, h)};
        c.Fill(k.left, y, k.right, y + 1, row);
      }
      break;
    }
    case ovbsSoftShadow:
      c.FillAll(bg);
      if (imageShown) SoftShadow(c, r);
      break;
    case ovbsPhotoLike:
      c.FillAll(kPhotoLikeColour);
      // The black frame and the board are drawn even when the image rectangle is tiny; the grey
      // fill ignores p.background.
      c.Frame(r.x, r.y, r.x + r.width, r.y + r.height, MakeRGB(0, 0, 0), MakeRGB(0, 0, 0));
      Chessboard(c, {r.x, r.y, r.x + r.width, r.y + r.height}, p.chessboardSize, bg,
                 p.chessboardSecondColour ? Resolve(p.gradientEnd) : Inverse(bg));
      break;
    case ovbsBlurredImage: {
      TOVBitmap* live = p.liveBackground;
      // Without a prepared buffer of exactly the canvas size, the style falls back to a plain
      // fill.
      if (live == nullptr || live->Width() != c.Width() || live->Height() != c.Height()) {
        c.FillAll(bg);
        break;
      }
      const Area& k = c.Clip();
      for (int y = k.top; y < k.bottom; ++y)
        std::copy(reinterpret_cast<TRGB*>(live->ScanLine(y)) + k.left,
                  reinterpret_cast<TRGB*>(live->ScanLine(y)) + k.right, c.Row(y) + k.left);
      break;
    }
  }
  // Wallpaper is laid over every style, including the image decorations.
  if (p.wallpaper != nullptr) Wallpaper(c, *p.wallpaper, p.wallpaperStyle);
}

namespace {

// One box-blur pass along rows (horizontal) or columns, radius r.
void BoxBlur(std::vector<int>& px, int w, int h, int r, bool horizontal) {
  // n is the pixel count along the pass direction, lines the count of rows or columns. `line`
  // holds the results so the sliding sums keep reading unblurred values.
  const int n = horizontal ? w : h, lines = horizontal ? h : w;
  std::vector<int> line(static_cast<std::size_t>(n) * 3);
  for (int l = 0; l < lines; ++l) {
    auto at = [&](int i) -> int* {
      const int x = horizontal ? i : l, y = horizontal ? l : i;
      return &px[(static_cast<std::size_t>(y) * w + x) * 3];
    };
    // A sliding window: add the pixel entering on the right, drop the one leaving on the left.
    int sum[3] = {0, 0, 0}, count = 0;
    // Near the edges the window holds fewer pixels and count tracks them, so the result is an
    // average, not padding. Example r=8: i=0 averages 0..8 (9 pixels), i=8 averages 0..16, and i=9
    // averages 1..17 (17 pixels).
    for (int j = 0; j <= std::min(n - 1, r); ++j, ++count)
      for (int ch = 0; ch < 3; ++ch) sum[ch] += at(j)[ch];
    for (int i = 0; i < n; ++i) {
      for (int ch = 0; ch < 3; ++ch) line[static_cast<std::size_t>(i) * 3 + ch] = sum[ch] / count;
      if (i + r + 1 < n) {
        for (int ch = 0; ch < 3; ++ch) sum[ch] += at(i + r + 1)[ch];
        ++count;
      }
      if (i - r >= 0) {
        for (int ch = 0; ch < 3; ++ch) sum[ch] -= at(i - r)[ch];
        --count;
      }
    }
    for (int i = 0; i < n; ++i)
      for (int ch = 0; ch < 3; ++ch) at(i)[ch] = line[static_cast<std::size_t>(i) * 3 + ch];
  }
}

}  // namespace

bool OVBuildLiveBackground(TOVBitmap& image, int width, int height, TColor background, TOVBitmap& out) {
  // Empty inputs return false before out is touched.
  if (image.Width() <= 0 || image.Height() <= 0 || width <= 0 || height <= 0) return false;
  out.SetLocation(ovMemory);
  if (!out.Allocate(width, height, ov24RGB)) return false;
  // The whole image is scaled to width x height with no alpha. The filter keeps its default
  // rfNone, so scaling is nearest-pixel.
  TOVRenderRequest request;
  request.dxDst = width;
  request.dyDst = height;
  request.dxSrc = image.Width();
  request.dySrc = image.Height();
  request.enableAlpha = false;
  if (!OVRenderToTOVBitmap(image, out, request).drawn) return false;
  const TRGB bg = ColorToRGB(OVResolveColor(background));
  std::vector<int> px(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    const TRGB* row = reinterpret_cast<TRGB*>(out.ScanLine(y));
    for (int x = 0; x < width; ++x) {
      int* p = &px[(static_cast<std::size_t>(y) * width + x) * 3];
      // A 3:1 mix toward the background, e.g. 200 over 40 gives (600+40)/4 = 160.
      p[0] = (row[x].b * 3 + bg.b) / 4;
      p[1] = (row[x].g * 3 + bg.g) / 4;
      p[2] = (row[x].r * 3 + bg.r) / 4;
    }
  }
  constexpr int kStrength = 8;
  // A horizontal then a vertical pass make a separable 17x17 box (radius 8). Averages of 0..255
  // stay in byte range for the casts below.
  BoxBlur(px, width, height, kStrength, true);
  BoxBlur(px, width, height, kStrength, false);
  for (int y = 0; y < height; ++y) {
    TRGB* row = reinterpret_cast<TRGB*>(out.ScanLine(y));
    for (int x = 0; x < width; ++x) {
      const int* p = &px[(static_cast<std::size_t>(y) * width + x) * 3];
      row[x] = TRGB{static_cast<std::uint8_t>(p[0]), static_cast<std::uint8_t>(p[1]), static_cast<std::uint8_t>(p[2])};
    }
  }
  return true;
}

void OVApplySoftCrop(TOVBitmap& destination, TOVSoftCropMode mode, int value, const TOVImageRect& r) {
  // Any mode other than grid or add leaves the destination unchanged.
  if (mode != ovsfGrid && mode != ovsfAdd) return;
  for (int y = 0; y < destination.Height(); ++y) {
    TRGB* row = reinterpret_cast<TRGB*>(destination.ScanLine(y));
    for (int x = 0; x < destination.Width(); ++x) {
      if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) continue;
      if (mode == ovsfGrid) {
        // Grey on every pixel with x+y even makes a one-pixel checkerboard over the original.
        if ((x + y) % 2 == 0) row[x] = MakeRGB(128, 128, 128);
      } else {
        // value may be negative; clamping keeps bytes in range, e.g. 200+80 gives 255 and 30-50
        // gives 0.
        auto add = [value](std::uint8_t c) { return static_cast<std::uint8_t>(std::clamp(c + value, 0, 255)); };
        row[x] = TRGB{add(row[x].b), add(row[x].g), add(row[x].r)};
      }
    }
  }
}
