// TOlvarnView: the back buffer and its rebuild (background, image, soft crop, pixel grid,
// version text), the one copy to the window per paint, and the delayed zoom filter with its
// view timer.
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <string>

#include "framework/LibraryVersion.h"
#include "settings/GlobalSettings.h"
#include "view/Background.h"
#include "view/OlvarnView.h"
#include "view/ViewMath.h"

using ovview::Round;
using ovview::Trunc;

namespace {

constexpr TColor kNoColor = 0x1FFFFFFF;

// The back buffer as a QImage: wrapped without a copy when it is one top-down block.
QImage ImageOf(TOVBitmap& bitmap) {
  // Wraps the buffer's memory directly only when it exists and its rows run top-down; a bottom-up
  // or memory-less buffer is copied row by row at 3 bytes a pixel. Drawing into a copy never
  // reaches the buffer, so a caller has to copy the rows back.
  const int w = bitmap.Width(), h = bitmap.Height();
  if (std::uint8_t* memory = bitmap.Memory(); memory != nullptr && bitmap.Origin() == ovboTOPLEFT)
    return QImage(memory, w, h, static_cast<qsizetype>(bitmap.RowLen()), QImage::Format_BGR888);
  QImage copy(w, h, QImage::Format_BGR888);
  for (int y = 0; y < h; ++y) std::copy_n(bitmap.ScanLine(y), static_cast<std::size_t>(w) * 3, copy.scanLine(y));
  return copy;
}

TRGB Invert(TRGB c) {
  return TRGB{static_cast<std::uint8_t>(~c.b), static_cast<std::uint8_t>(~c.g), static_cast<std::uint8_t>(~c.r)};
}

// One pixel of a grid line drawn with a pen mode.
TRGB PenPixel(TPenMode mode, TRGB pen, TRGB under) {
  // pmCopy draws the pen as is, pmNotCopy draws the inverted pen, pmXor combines pen and pixel
  // channel by channel, and pmNot ignores the pen and inverts what lies beneath it. Any other mode
  // falls through to the plain pen.
  switch (mode) {
    case TPenMode::pmCopy:
      return pen;
    case TPenMode::pmNotCopy:
      return Invert(pen);
    case TPenMode::pmXor:
      return TRGB{static_cast<std::uint8_t>(pen.b ^ under.b), static_cast<std::uint8_t>(pen.g ^ under.g),
                  static_cast<std::uint8_t>(pen.r ^ under.r)};
    case TPenMode::pmNot:
      return Invert(under);
  }
  return pen;
}

}  // namespace

// --- the delayed zoom filter ---

void TOlvarnView::ArmDelayedZoomFilter() {
  // The filter delay is armed only when delaying is on, a filter is chosen and either axis is off
  // 100%. While fStable is above zero, PaintToEx renders unfiltered. fStable2 is armed on every
  // call, and it alone can keep the timer running.
  if (fDelayZoomFilter && fZoomFilter != rfNone && (ZoomX() != 100 || ZoomY() != 100)) fStable = fDelayZoomTicks;
  fStable2 = fDelayAniSelTicks;
  StartViewTimer();
}

void TOlvarnView::StartViewTimer() {
  // Starts only when the timer is idle and a countdown remains, so repeated arming does not
  // restart the interval.
  if (!fViewTimer.isActive() && (fStable > 0 || fStable2 > 0)) fViewTimer.start();
}

// Called both by the view timer and by every PaintWork, so each paint also advances both
// countdowns by one tick.
void TOlvarnView::TimerStep() {
  if (!HasParentWindow()) return;
  if (fStable > 0) {
    --fStable;
    // At rest now: the next rebuild uses the filter.
    if (fStable == 0) Update();
  }
  if (fStable2 > 0) --fStable2;
}

void TOlvarnView::ViewTimerTick() {
  TimerStep();
  // The timer stops once both countdowns are spent, and ArmDelayedZoomFilter starts it again.
  if (fStable <= 0 && fStable2 <= 0) fViewTimer.stop();
}

void TOlvarnView::SetDelayTimer(int value) {
  // A positive value is the interval in milliseconds. A negative value leaves the interval alone
  // here and makes RebuildBackBuffer scale it to the rebuild time. Zero changes nothing but the
  // field.
  fDelayTimer = value;
  if (value > 0) fViewTimer.setInterval(value);
}

// --- painting ---

bool TOlvarnView::CanPaint() {
  // Needs a client area of at least 1x1, and either a parent window or the off-screen option.
  return (fDisplayOptions.Contains(ovdoPaintWhenOffScreen) || HasParentWindow()) && ClientWidth() > 0 &&
         ClientHeight() > 0;
}

// The work of one paint: the back buffer brought up to date, one step of the view timer's
// countdowns, OnPaint. Exceptions are swallowed; the next paint tries again.
void TOlvarnView::PaintWork(const TOVClipRect& rect) {
  try {
    // While painting is locked the buffer is not rebuilt, but the full-update request is still
    // cleared and the countdowns still tick.
    if (fLockPaint == 0) RebuildBackBuffer(&rect);
    fFullUpdateRequest = false;
    TimerStep();
    if (OnPaint) OnPaint(this);
  } catch (...) {}
}

void TOlvarnView::Paint() {
  if (!CanPaint()) return;
  // The whole client area is rebuilt, so the paintEvent this triggers finds the buffer current and
  // only copies it.
  PaintWork(TOVClipRect{0, 0, ClientWidth(), ClientHeight()});
  // Qt copies the back buffer to the window at its next paint event.
  if (fLockPaint == 0 && isVisible()) QWidget::update();
}

void TOlvarnView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const int b = BorderWidth();
  if (b > 0) {
    painter.setPen(QColor(100, 100, 100));
    // The border is a one-pixel frame whatever BorderWidth returns; the remaining border pixels
    // keep the widget's background.
    painter.drawRect(0, 0, width() - 1, height() - 1);
  }
  // With both bars shown, the square where they meet belongs to neither bar and is filled with the
  // window colour.
  if (!fHScrollBar->isHidden() && !fVScrollBar->isHidden())
    painter.fillRect(fVScrollBar->x(), fHScrollBar->y(), fVScrollBar->width(), fHScrollBar->height(),
                     palette().window());
  if (!CanPaint() || fLockPaint > 0) return;
  const QRect client(0, 0, ClientWidth(), ClientHeight());
  // Event rectangles arrive in widget coordinates and are shifted by the border into client
  // coordinates. An empty intersection falls back to the whole client area.
  QRect rc = fFullUpdateRequest ? client : event->rect().translated(-b, -b).intersected(client);
  if (rc.isEmpty()) rc = client;
  // A paint event after Paint() only shows the buffer; one with work pending is a paint.
  const bool stale =
      fUpdateBackBuffer || fBackBuffer->Width() != client.width() || fBackBuffer->Height() != client.height();
  // QRect's right and bottom are inclusive and TOVClipRect's are exclusive: a rect at 0,0 sized
  // 100x50 has right() 99 and becomes the clip 0,0,100,50.
  if (stale) PaintWork(TOVClipRect{rc.left(), rc.top(), rc.right() + 1, rc.bottom() + 1});
  // If the rebuild could not allocate the buffer at the client size, nothing is copied.
  if (fBackBuffer->Width() != client.width() || fBackBuffer->Height() != client.height()) return;
  // The window's backing store is 32-bit: the rows are widened here in one tight loop, which
  // costs a fraction of Qt converting a 24-bit image on the way.
  if (fFrame.size() != client.size()) fFrame = QImage(client.size(), QImage::Format_RGB32);
  for (int y = rc.top(); y <= rc.bottom(); ++y) {
    const auto* s = reinterpret_cast<const TRGB*>(fBackBuffer->ScanLine(y));
    auto* d = reinterpret_cast<QRgb*>(fFrame.scanLine(y));
    // Each pixel is packed as opaque 0xFFRRGGBB from the buffer's r, g and b fields.
    for (int x = rc.left(); x <= rc.right(); ++x) d[x] = 0xFF000000u | (s[x].r << 16) | (s[x].g << 8) | s[x].b;
  }
  painter.drawImage(QPoint(b + rc.left(), b + rc.top()), fFrame, rc);
  if (OnDrawCanvas) {
    painter.save();
    // OnDrawCanvas draws in client coordinates, clipped to the client area, above the copied
    // buffer. save and restore keep the translation and clip from leaking.
    painter.translate(b, b);
    painter.setClipRect(client);
    OnDrawCanvas(this, painter, client);
    painter.restore();
  }
}

// Returns false only when allocation fails. A size or format change forces a rebuild even when
// nothing else asked for one.
bool TOlvarnView::RebuildBackBuffer(const TOVClipRect* rect) {
  const int w = ClientWidth(), h = ClientHeight();
  if (fBackBuffer->Width() != w || fBackBuffer->Height() != h || fBackBuffer->PixelFormat() != ov24RGB) {
    if (!fBackBuffer->Allocate(w, h, ov24RGB)) return false;
    fUpdateBackBuffer = true;
  }
  if (!fUpdateBackBuffer) return true;
  QElapsedTimer clock;
  clock.start();
  // A rebuild after an allocation or a full request covers everything.
  const TOVClipRect all{0, 0, w, h};
  PaintToEx(*fBackBuffer, fFullUpdateRequest ? &all : rect, true, true);
  if (OnDrawBackBuffer) OnDrawBackBuffer(this);
  if (fDrawVersion) DrawVersionText(*fBackBuffer);
  fUpdateBackBuffer = false;
  // Slow redraws stretch the view timer, so delayed redraws do not pile up.
  if (fDelayTimer < 0) fViewTimer.setInterval(std::max(210, Trunc(clock.elapsed() * 100.0 / -fDelayTimer)));
  return true;
}

void TOlvarnView::PaintToEx(TOVBitmap& bitmap, const TOVClipRect* updateRect, bool drawBackground, bool drawGadgets) {
  (void)drawGadgets;  // layer boxes and grips: the view has one locked image layer
  // Geometry is recomputed first, so offsets, sizes and lookup tables match the current zoom and
  // origin.
  Recompute();
  TOVBitmap& image = *fOVBitmap;
  const TOVViewGeometry& g = fGeometry;
  // An alpha channel whose size differs from the image's is treated like an empty image.
  if (image.Width() == 0 || image.Height() == 0 ||
      (image.HasAlphaChannel() &&
       (image.AlphaChannelOpt()->Width() != image.Width() || image.AlphaChannelOpt()->Height() != image.Height()))) {
    // Nothing to draw: the background alone, so the buffer never shows stale pixels.
    if (drawBackground) DrawBackgroundInto(bitmap, updateRect);
    return;
  }
  bool drawn = false;
  // Images smaller than fMinBitmapSize in both dimensions are not rendered; the background then
  // goes in after the soft crop.
  if (image.Width() >= fMinBitmapSize || image.Height() >= fMinBitmapSize) {
    const bool showsAlpha = fEnableAlphaChannel && image.HasAlphaChannel();
    // When the image rect starts at or before the buffer origin, reaches past both far edges and
    // no alpha shows through, every pixel is overwritten, so the background pass is skipped.
    const bool covers =
        g.fOffX < 1 && g.fOffY < 1 && g.frx >= bitmap.Width() && g.fry >= bitmap.Height() && !showsAlpha;
    if (drawBackground && !covers) DrawBackgroundInto(bitmap, updateRect);
    TOVRenderRequest request;
    // The destination is the image rect on screen; the source starts at fo1 and spans fo2 bitmap
    // pixels. The per-axis tables map screen positions to bitmap positions.
    request.xDst = g.fOffX;
    request.yDst = g.fOffY;
    request.dxDst = g.frx;
    request.dyDst = g.fry;
    request.xSrc = g.fo1x;
    request.ySrc = g.fo1y;
    request.dxSrc = g.fo2x;
    request.dySrc = g.fo2y;
    request.xTable = g.fTables.X.Scr2BmpWindow();
    request.xTableSize = g.fTables.X.Scr2BmpSize();
    request.yTable = g.fTables.Y.Scr2BmpWindow();
    request.yTableSize = g.fTables.Y.Scr2BmpSize();
    request.updateRect = updateRect;
    request.enableAlpha = fEnableAlphaChannel;
    // Unfiltered while a delayed redraw is pending, and at the natural size.
    request.filter = (fStable > 0 || (ZoomX() == 100 && ZoomY() == 100)) ? rfNone : fActualZoomFilter;
    // Records whether the renderer actually applied a filter.
    fLastDrawFiltered = OVRenderToTOVBitmap(image, bitmap, request).filtered;
    drawn = true;
    if (OnDrawLayer) OnDrawLayer(this, bitmap, 0);
  }
  OVApplySoftCrop(bitmap, fSoftCrop, fSoftCropValue, TOVImageRect{g.fOffX, g.fOffY, g.frx, g.fry});
  if (drawBackground && !drawn) DrawBackgroundInto(bitmap, updateRect);
  // The grid goes last, so it lies over the image, the soft crop and the background.
  DrawPixelGrid(bitmap);
}

void TOlvarnView::DrawBackgroundInto(TOVBitmap& bitmap, const TOVClipRect* rect) {
  bool handled = false;
  if (OnDrawBackground) {
    const TOVClipRect whole{0, 0, bitmap.Width(), bitmap.Height()};
    // The handler gets the update rect, or the whole bitmap when none is given. Setting handled
    // skips the built-in background.
    OnDrawBackground(this, bitmap, rect != nullptr ? *rect : whole, handled);
  }
  if (handled) return;
  // The blurred background is rebuilt lazily, only when something has marked it stale.
  if (fBackgroundStyle == ovbsBlurredImage && fLiveBackgroundStale) RefreshLiveBackground();
  TOVBackgroundParams params;
  params.style = fBackgroundStyle;
  params.background = TOVView::Background();
  params.gradientEnd = fGradientEndColor;
  params.chessboardSize = fChessboardSize;
  params.chessboardSecondColour = fChessboardSecondColour;
  params.imageRect = TOVImageRect{fGeometry.fOffX, fGeometry.fOffY, fGeometry.frx, fGeometry.fry};
  params.edgeX = OVGlobalSettings().EdgeX();
  params.edgeY = OVGlobalSettings().EdgeY();
  params.liveBackground = fLiveBackground.get();
  params.wallpaper = fWallpaper.get();
  params.wallpaperStyle = fWallpaperStyle;
  OVDrawBackground(bitmap, params, rect);
}

void TOlvarnView::RefreshLiveBackground() {
  auto live = std::make_unique<TOVBitmap>();
  // A failed build leaves no live background. It is still marked fresh, so the next try waits
  // until Update or a resize marks it stale again.
  if (OVBuildLiveBackground(*fOVBitmap, ClientWidth(), ClientHeight(), TOVView::Background(), *live))
    fLiveBackground = std::move(live);
  else fLiveBackground.reset();
  fLiveBackgroundStale = false;
}

void TOlvarnView::DrawPixelGrid(TOVBitmap& bitmap) {
  if (fDisplayGridKind != ovdgPixelGrid) return;
  const TOVViewGeometry& g = fGeometry;
  const int minZoom = OVGlobalSettings().MinZoomDisplayGrid();
  // The grid is skipped only when both axes are below the minimum zoom.
  if (ZoomX() < minZoom && ZoomY() < minZoom) return;
  if (!(g.fContentWidth > 1 || g.fContentHeight > 1) || g.fo2x <= 0 || g.fo2y <= 0) return;
  const TPen pen = OVGlobalSettings().GridPen();
  const int major = OVGlobalSettings().GridMajorStep();
  const TRGB colour = ColorToRGB(OVResolveColor(pen.Color));
  auto modeFor = [&](int i) {
    // When a major step above 1 is set, every major-th line (index 0, major, 2*major ...) gets a
    // contrasting mode: pmCopy becomes pmNotCopy and any other mode becomes pmCopy.
    if (major > 1 && i % major == 0) return pen.Mode == TPenMode::pmCopy ? TPenMode::pmNotCopy : TPenMode::pmCopy;
    return pen.Mode;
  };
  const int bw = bitmap.Width(), bh = bitmap.Height();
  // fo2x + 1 lines bound the fo2x visible columns. With fOffX 10, frx 400 and fo2x 4, lines fall
  // at x 10, 110, 210, 310 and 410, and those off the buffer are skipped.
  for (int i = 0; i <= g.fo2x; ++i) {
    const int x = Round(g.fOffX + static_cast<double>(i) * g.frx / g.fo2x);
    if (x < 0 || x >= bw) continue;
    const TPenMode mode = modeFor(i);
    // Each vertical line covers only the image's rows, clipped to the buffer.
    for (int y = std::max(g.fOffY, 0); y < std::min(g.fOffY + g.fry, bh); ++y) {
      TRGB* p = reinterpret_cast<TRGB*>(bitmap.ScanLine(y)) + x;
      *p = PenPixel(mode, colour, *p);
    }
  }
  for (int i = 0; i <= g.fo2y; ++i) {
    const int y = Round(g.fOffY + static_cast<double>(i) * g.fry / g.fo2y);
    if (y < 0 || y >= bh) continue;
    const TPenMode mode = modeFor(i);
    TRGB* row = reinterpret_cast<TRGB*>(bitmap.ScanLine(y));
    // Horizontal lines also cross the vertical ones, so the crossing pixels get the pen twice;
    // with xor or not modes they toggle back.
    for (int x = std::max(g.fOffX, 0); x < std::min(g.fOffX + g.frx, bw); ++x) row[x] = PenPixel(mode, colour, row[x]);
  }
}

void TOlvarnView::DrawVersionText(TOVBitmap& bitmap) {
  QImage target = ImageOf(bitmap);
  const bool wrapped = target.constBits() == bitmap.Memory();
  {
    QPainter p(&target);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(13);
    p.setFont(font);
    const QString text = QStringLiteral("Olvarn Version ") + QString::fromUtf8(kOlvarnVersionText) +
                         QStringLiteral(" - ") + QStringLiteral(__DATE__);
    const QRect box = p.fontMetrics().boundingRect(text).adjusted(-2, 0, 2, 0);
    // The label sits at the bottom-right corner of the view area, and its box is widened by 2
    // pixels on each side.
    const QRect at(ViewWidth() - box.width(), ViewHeight() - box.height(), box.width(), box.height());
    p.fillRect(at, Qt::white);
    p.setPen(Qt::black);
    p.drawText(at, Qt::AlignCenter, text);
  }
  if (!wrapped)
    for (int y = 0; y < bitmap.Height(); ++y)
      std::copy_n(target.constScanLine(y), static_cast<std::size_t>(bitmap.Width()) * 3, bitmap.ScanLine(y));
}

void TOlvarnView::DrawTo(TOVBitmap& bitmap) {
  const TOVViewGeometry& g = fGeometry;
  // Negative offsets clamp to 0, and the copy is cut to whatever part of the image rect lies
  // inside the back buffer.
  const int x0 = std::max(g.fOffX, 0), y0 = std::max(g.fOffY, 0);
  const int w = std::min(g.frx, fBackBuffer->Width() - x0), h = std::min(g.fry, fBackBuffer->Height() - y0);
  // If nothing is visible or the allocation fails, the target bitmap is left untouched.
  if (w <= 0 || h <= 0 || !bitmap.Allocate(w, h, ov24RGB)) return;
  for (int y = 0; y < h; ++y)
    std::copy_n(fBackBuffer->ScanLine(y0 + y) + static_cast<std::ptrdiff_t>(x0) * 3, static_cast<std::size_t>(w) * 3,
                bitmap.ScanLine(y));
}

void TOlvarnView::DrawBackgroundToBitmap(TOVBitmap& bitmap, int width, int height) {
  // Only the pair -1, -1 means the widget's full size, border and scroll bars included; any other
  // non-positive size draws nothing.
  if (width == -1 && height == -1) {
    width = this->width();
    height = this->height();
  }
  if (width <= 0 || height <= 0 || !bitmap.Allocate(width, height, ov24RGB)) return;
  DrawBackgroundInto(bitmap, nullptr);
}

void TOlvarnView::UpdateRect(const TOVClipRect& rect, bool updateNow) {
  fUpdateBackBuffer = true;
  const int b = BorderWidth();
  // rect uses exclusive right and bottom edges in client coordinates, and is shifted by the border
  // into widget coordinates.
  const QRect r(rect.left + b, rect.top + b, rect.right - rect.left, rect.bottom - rect.top);
  // repaint paints at once when visible; otherwise Qt queues the area for its next paint event.
  if (updateNow && isVisible()) repaint(r);
  else QWidget::update(r);
}

// --- rendering properties ---

void TOlvarnView::SetBackgroundStyle(TOVBackgroundStyle value) {
  fBackgroundStyle = value;
  // Any style change marks the blurred background for rebuilding at the next draw.
  fLiveBackgroundStale = true;
  fUpdateReason = ovurComponentStuffChanged;
  Update();
}

void TOlvarnView::SetGradientEndColor(TColor value) {
  fGradientEndColor = value;
  Update();
}

void TOlvarnView::SetChessboardStyle(int size, TBrushStyle brushStyle, TColor color1, TColor color2) {
  // Sizes below 1 become 1.
  fChessboardSize = std::max(size, 1);
  fChessboardBrushStyle = brushStyle;
  // kNoColor in either colour argument leaves that colour as it was.
  if (color1 != kNoColor) TOVView::SetBackground(color1);
  if (color2 != kNoColor) {
    // The second chessboard colour shares fGradientEndColor with the gradient, so setting one
    // changes the other.
    fGradientEndColor = color2;
    fChessboardSecondColour = true;
  }
  Update();
}

void TOlvarnView::SetWallpaper(std::unique_ptr<TOVBitmap> picture) {
  fWallpaper = std::move(picture);
  Update();
}

void TOlvarnView::SetWallpaperStyle(TOVWallpaperStyle value) {
  fWallpaperStyle = value;
  Update();
}

void TOlvarnView::SetZoomFilter(TOVResampleFilter value) {
  // Sets both the requested and the actual filter.
  fZoomFilter = fActualZoomFilter = value;
  Update();
}

void TOlvarnView::SetEnableAlphaChannel(bool value) {
  fEnableAlphaChannel = value;
  Update();
}

void TOlvarnView::SetSoftCrop(TOVSoftCropMode value) {
  fSoftCrop = value;
  Update();
}

void TOlvarnView::SetSoftCropValue(int value) {
  fSoftCropValue = value;
  Update();
}

void TOlvarnView::SetDrawVersion(bool value) {
  fDrawVersion = value;
  // This bypasses Update. Only the buffer is marked dirty and repainted, and the geometry stays as
  // it is.
  fUpdateBackBuffer = true;
  Paint();
}

void TOlvarnView::SetDisplayGridKind(TOVGridKind value) {
  fDisplayGridKind = value;
  Update();
}

void TOlvarnView::SetDisplayGrid(bool value) {
  // Turning the grid on keeps any grid kind already chosen, and chooses the pixel grid only when
  // none is set.
  if (value && fDisplayGridKind == ovdgNone) SetDisplayGridKind(ovdgPixelGrid);
  else if (!value) SetDisplayGridKind(ovdgNone);
}
