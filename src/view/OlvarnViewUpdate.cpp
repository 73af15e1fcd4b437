// TOlvarnView: Update in its order, the update and paint lock counters, the client and view
// areas, the scroll bars and resizing.
#include <QResizeEvent>
#include <QStyle>

#include <algorithm>

#include "view/OlvarnView.h"
#include "view/ViewMath.h"

using ovview::Round;
using ovview::Trunc;

namespace {

int ScrollBarExtent(const QScrollBar* bar) {
  // Asks the bar's own style for the bar thickness.
  return bar->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, bar);
}

bool AllowsHorizontal(TScrollStyle s) { return s == ssHorizontal || s == ssBoth; }
bool AllowsVertical(TScrollStyle s) { return s == ssVertical || s == ssBoth; }

}  // namespace

// --- areas ---

int TOlvarnView::ClientWidth() const {
  if (fDisplayOptions.Contains(ovdoPaintWhenOffScreen)) return width();
  // A view with no parent that is not yet visible reports a nominal 50 pixels.
  if (parentWidget() == nullptr && !isVisible()) return 50;
  const int bar = fVScrollBar->isHidden() ? 0 : ScrollBarExtent(fVScrollBar);
  // The area inside a border on each side, minus a shown vertical bar. With width 600, border 2
  // and an extent of 17, the result is 576 - 17 = 559.
  return std::max(0, width() - 2 * BorderWidth() - bar);
}

int TOlvarnView::ClientHeight() const {
  if (fDisplayOptions.Contains(ovdoPaintWhenOffScreen)) return height();
  if (parentWidget() == nullptr && !isVisible()) return 50;
  const int bar = fHScrollBar->isHidden() ? 0 : ScrollBarExtent(fHScrollBar);
  return std::max(0, height() - 2 * BorderWidth() - bar);
}

// No rulers: the view area is the client area.
int TOlvarnView::ViewWidth() const { return ClientWidth(); }
int TOlvarnView::ViewHeight() const { return ClientHeight(); }

// --- update ---

void TOlvarnView::Update() {
  // Calls made while updates are locked or during construction are dropped, not queued;
  // UnlockUpdate makes up for them with one Update.
  if (fUpdateLocked > 0 || fConstructing) return;
  // The reason and the guard are reset however Update is left.
  struct Reset {
    TOlvarnView& view;
    ~Reset() {
      view.fUpdateReason = ovurDefault;
      view.fInsideUpdate = false;
    }
  } reset{*this};
  // resizeEvent and showEvent check fInsideUpdate, so scroll bar changes made here do not start
  // another Update.
  fInsideUpdate = true;
  if (fBackgroundStyle == ovbsBlurredImage) fLiveBackgroundStale = true;
  SyncGeometry();
  if ((fAutoStretch || fAutoShrink) && !fTempDisableAutoFit && !IsEmpty()) DoAutoFit();

  const int w = fOVBitmap->Width(), h = fOVBitmap->Height();
  // This block runs only when the image size changes, and remembers the new size for the next
  // comparison.
  if (w != fLastImageWidth || h != fLastImageHeight) {
    fLastImageWidth = w;
    fLastImageHeight = h;
    // An alpha channel left at the old size would stop all drawing; it becomes opaque instead.
    if (TOVBitmap* alpha = fOVBitmap->AlphaChannelOpt();
        alpha != nullptr && (alpha->Width() != w || alpha->Height() != h)) {
      auto opaque = std::make_unique<TOVBitmap>();
      // A replacement mask of 255 everywhere keeps the image fully opaque. If that allocation
      // fails, the alpha channel is removed instead.
      if (opaque->Allocate(w, h, ov8g)) {
        opaque->Fill(255);
        fOVBitmap->ReplaceAlphaChannel(std::move(opaque));
      } else {
        fOVBitmap->RemoveAlphaChannel(false, clWhite);
      }
    }
  }

  if (HasParentWindow()) {
    const int clientW = ClientWidth(), clientH = ClientHeight();
    UpdateScrollBars();
    // Showing or hiding a bar changes the client size, so the whole update runs once more.
    // fUpdateInsideUpdate limits that to one nested pass, and fInsideUpdate is set again because
    // the nested Reset cleared it.
    if ((ClientWidth() != clientW || ClientHeight() != clientH) && !fUpdateInsideUpdate) {
      fUpdateInsideUpdate = true;
      Update();
      fUpdateInsideUpdate = false;
      fInsideUpdate = true;
    }
  }
  Recompute();
  // Every Update asks for a full rebuild of the back buffer.
  fUpdateBackBuffer = fFullUpdateRequest = true;
  // UpdateNoPaint sets fBlockPaint to suppress the invalidation; the buffer is still marked dirty.
  if (HasParentWindow() && !fBlockPaint && fUpdateInvalidate) QWidget::update();
}

void TOlvarnView::UpdateNoPaint() {
  fBlockPaint = true;
  // The flag is cleared on every exit from Update, exceptions included.
  struct Unblock {
    bool& flag;
    ~Unblock() { flag = false; }
  } unblock{fBlockPaint};
  Update();
}

void TOlvarnView::UnlockUpdate() {
  // The counter never drops below zero. Update runs whenever the count ends at zero, even for an
  // unlock that had no matching lock.
  if (fUpdateLocked > 0) --fUpdateLocked;
  if (fUpdateLocked == 0) Update();
}

int TOlvarnView::UnlockPaint() {
  if (fLockPaint > 0) --fLockPaint;
  if (fLockPaint == 0) Update();
  return fLockPaint;
}

int TOlvarnView::NPUnlockPaint() {
  // Unlike UnlockPaint, this leaves the view unrefreshed when the count reaches zero; it returns
  // the count still held.
  if (fLockPaint > 0) --fLockPaint;
  return fLockPaint;
}

// --- scroll bars ---

void TOlvarnView::SetScrollBars(TScrollStyle value) {
  fGeometry.fScrollBars = value;
  // Bars the new style rules out are hidden at once. Allowed bars are shown or hidden by
  // SetupScrollBar during Update.
  if (!AllowsHorizontal(value)) fHScrollBar->hide();
  if (!AllowsVertical(value)) fVScrollBar->hide();
  LayoutScrollBars();
  fUpdateReason = ovurComponentStuffChanged;
  Update();
}

void TOlvarnView::SetScrollBarsAlwaysVisible(bool value) {
  fScrollBarsAlwaysVisible = value;
  fUpdateReason = ovurComponentStuffChanged;
  Update();
}

void TOlvarnView::UpdateScrollBars() {
  Recompute();
  int mx = 0, my = 0;
  fGeometry.GetMaxViewXY(mx, my);
  bool moved = false;
  // An origin beyond the new maximum is pulled back. ViewChanging fires per axis (0 horizontal, 1
  // vertical) before the write, and ViewChange fires once after both.
  if (ViewX() > mx) {
    FireViewChanging(0, mx);
    fGeometry.fViewX = mx;
    moved = true;
  }
  if (ViewY() > my) {
    FireViewChanging(1, my);
    fGeometry.fViewY = my;
    moved = true;
  }
  if (moved) FireViewChange(0);
  bool shownChanged = false;
  if (AllowsHorizontal(ScrollBars())) shownChanged |= SetupScrollBar(true, mx);
  if (AllowsVertical(ScrollBars())) shownChanged |= SetupScrollBar(false, my);
  if (shownChanged) LayoutScrollBars();
}

// Returns whether the bar was shown or hidden.
bool TOlvarnView::SetupScrollBar(bool horizontal, int maxOrigin) {
  QScrollBar* bar = horizontal ? fHScrollBar : fVScrollBar;
  const bool wasShown = !bar->isHidden();
  // Signals are blocked so that setting the range and value does not feed back into the scroll
  // handlers.
  const QSignalBlocker blocker(bar);
  if (maxOrigin < 1) {
    if (fScrollBarsAlwaysVisible) {
      bar->setRange(0, 0);
      bar->setEnabled(false);
      bar->show();
    } else {
      bar->hide();
    }
  } else {
    const int viewSize = horizontal ? ViewWidth() : ViewHeight();
    double& ratio = horizontal ? fRXScroll : fRYScroll;
    // The bar works in units of 1/65536 of the content span, view plus maximum origin. With view
    // 500 and maximum origin 1500, ratio is 2000 / 65536, the page is 16384, the range is
    // 0..49152, and an origin of 1500 maps to 49152.
    ratio = (viewSize + maxOrigin) / 65536.0;
    const int page = Trunc(viewSize / ratio);
    // Positions 0 .. 65536 - page, as a bar of range 0..65535 with that page allows.
    bar->setRange(0, std::max(0, 65536 - page));
    bar->setPageStep(page);
    bar->setValue(Trunc((horizontal ? ViewX() : ViewY()) / ratio));
    bar->setEnabled(true);
    bar->show();
  }
  // True when the bar went from shown to hidden or back, so the caller knows a new layout is
  // needed.
  return wasShown != !bar->isHidden();
}

void TOlvarnView::LayoutScrollBars() {
  const int b = BorderWidth();
  const bool h = !fHScrollBar->isHidden(), v = !fVScrollBar->isHidden();
  const int he = ScrollBarExtent(fHScrollBar), ve = ScrollBarExtent(fVScrollBar);
  // Each bar runs along its inside edge and leaves room for the other bar when that one is shown.
  fHScrollBar->setGeometry(b, height() - b - he, std::max(0, width() - 2 * b - (v ? ve : 0)), he);
  fVScrollBar->setGeometry(width() - b - ve, b, ve, std::max(0, height() - 2 * b - (h ? he : 0)));
}

void TOlvarnView::ScrollBarAction(bool horizontal, int action) {
  TOVScrollCommand command;
  switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
      command = ovscLineDown;
      break;
    case QAbstractSlider::SliderSingleStepSub:
      command = ovscLineUp;
      break;
    case QAbstractSlider::SliderPageStepAdd:
      command = ovscPageDown;
      break;
    case QAbstractSlider::SliderPageStepSub:
      command = ovscPageUp;
      break;
    case QAbstractSlider::SliderToMinimum:
      command = ovscTop;
      break;
    case QAbstractSlider::SliderToMaximum:
      command = ovscBottom;
      break;
    default:
      return;  // thumb moves arrive through sliderMoved
  }
  if (horizontal) DoHorizScroll(command);
  else DoVertScroll(command);
  // The bar shows where the origin went, not the step Qt would have taken by itself.
  QScrollBar* bar = horizontal ? fHScrollBar : fVScrollBar;
  // The new origin may have been limited or rounded, so the slider is set from ViewX or ViewY.
  bar->setSliderPosition(Trunc((horizontal ? ViewX() : ViewY()) / (horizontal ? fRXScroll : fRYScroll)));
}

void TOlvarnView::ScrollBarMoved(bool horizontal, int position, bool released) {
  const TOVScrollBarParams& params = horizontal ? fHScrollBarParams : fVScrollBarParams;
  // With tracking off, only the release of the thumb scrolls.
  if (!released && !params.Tracking) return;
  // Converts bar units back to view pixels through the ratio from SetupScrollBar: in its example,
  // 49152 * ratio gives 1500.
  if (horizontal) DoHorizScroll(ovscPosition, Round(position * fRXScroll));
  else DoVertScroll(ovscPosition, Round(position * fRYScroll));
}

namespace {

int ScrollTarget(TOVScrollCommand command, int position, int origin, int maxOrigin, double zoomD100, int viewSize,
                 const TOVScrollBarParams& params) {
  // A line is the integer zoom factor times LineStep, with -1 counting as 1. A page is the view
  // size when PageStep is -1, else PageStep lines. At zoomD100 4 with PageStep 10, a line is 4 and
  // a page is 40.
  const int line = std::max(Trunc(zoomD100), 1) * (params.LineStep != -1 ? params.LineStep : 1);
  const int page = params.PageStep == -1 ? viewSize : line * params.PageStep;
  switch (command) {
    case ovscPosition:
      return position;
    case ovscBottom:
      // Only Bottom uses the maximum. Line and page targets can fall outside 0..maxOrigin, and
      // what happens to them is left to SetViewX and SetViewY.
      return maxOrigin;
    case ovscTop:
      return 0;
    case ovscLineDown:
      return origin + line;
    case ovscLineUp:
      return origin - line;
    case ovscPageDown:
      return origin + page;
    case ovscPageUp:
      return origin - page;
  }
  return origin;
}

}  // namespace

bool TOlvarnView::DoHorizScroll(TOVScrollCommand command, int position) {
  int mx = 0, my = 0;
  GetMaxViewXY(mx, my);
  const int old = ViewX();
  SetViewX(ScrollTarget(command, position, old, mx, fGeometry.fZoomD100X, ViewWidth(), fHScrollBarParams));
  // Reports whether the origin actually moved.
  return ViewX() != old;
}

bool TOlvarnView::DoVertScroll(TOVScrollCommand command, int position) {
  int mx = 0, my = 0;
  GetMaxViewXY(mx, my);
  const int old = ViewY();
  SetViewY(ScrollTarget(command, position, old, my, fGeometry.fZoomD100Y, ViewHeight(), fVScrollBarParams));
  return ViewY() != old;
}

// --- resize ---

void TOlvarnView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The bars are laid out on every resize, even inside Update, so they always follow the widget
  // edges.
  LayoutScrollBars();
  // A resize caused by Update's own work does not start another Update.
  if (fInsideUpdate) return;
  fLiveBackgroundStale = true;
  fUpdateReason = ovurComponentStuffChanged;
  Update();
}

// A view shown for the first time as a window of its own gets its real view area now.
void TOlvarnView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // ClientWidth and ClientHeight no longer report the nominal 50 once the view is shown, so the
  // geometry is computed again.
  if (!fInsideUpdate) Update();
}

void TOlvarnView::BorderChanged() {
  // The bars move inward with the new border before the client area is computed again.
  LayoutScrollBars();
  fUpdateReason = ovurComponentStuffChanged;
  Update();
}
