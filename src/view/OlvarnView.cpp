// TOlvarnView: construction and destruction, the image and its framework-bitmap form, the
// input/output component and the messages its workers post.
#include "view/OlvarnView.h"

#include <QGuiApplication>
#include <QThread>

#include "bitmap/FrameworkBitmap.h"
#include "platform/MessageQueue.h"
#include "platform/Window.h"

// The platform window that receives OVM_UPDATE, OVM_PROGRESS and OVM_FINISHWORK; destroyed
// with the view, so a message posted afterwards finds no window and is dropped.
class TOlvarnView::PlatformWindow {
 public:
  explicit PlatformWindow(platform::WindowProc proc) {
    platform::WindowParams params;
    params.className = "TOlvarnView";
    params.topLevel = false;
    params.proc = std::move(proc);
    fHandle = platform::CreateWindow(params);
  }
  ~PlatformWindow() {
    if (fHandle != 0) platform::DestroyWindow(fHandle);
  }
  PlatformWindow(const PlatformWindow&) = delete;
  PlatformWindow& operator=(const PlatformWindow&) = delete;
  platform::HWND Handle() const { return fHandle; }

 private:
  platform::HWND fHandle = 0;
};

namespace {

// The view's own message: an image change announced off the user-interface thread, carried
// over to it (wParam: the change source).
constexpr platform::UINT OVM_IMAGECHANGE = platform::WM_USER + 7010;

}  // namespace

TOlvarnView::TOlvarnView(QWidget* parent, TComponent* owner) : TOVView(parent, owner) {
  LockUpdate();
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  resize(105, 105);

  // The empty view holds a 1 x 1 24-bit image kept as the file-backed kind (small images stay
  // in memory all the same).
  fOVBitmap = std::make_unique<TOVBitmap>();
  fOVBitmap->SetLocation(ovFile);
  fOVBitmap->Allocate(1, 1, ov24RGB);
  fOVBitmap->fOwner = static_cast<TComponent*>(this);

  fBackBuffer = std::make_unique<TOVBitmap>();
  fBackBuffer->SetLocation(ovMemory);
  fBackBuffer->SetOrigin(ovboTOPLEFT);
  fBackBuffer->Allocate(10, 10, ov24RGB);

  fHScrollBar = new QScrollBar(Qt::Horizontal, this);
  fVScrollBar = new QScrollBar(Qt::Vertical, this);
  for (QScrollBar* bar : {fHScrollBar, fVScrollBar}) {
    const bool horizontal = bar == fHScrollBar;
    bar->hide();
    bar->setRange(0, 65535);
    bar->setFocusPolicy(Qt::NoFocus);
    QObject::connect(bar, &QAbstractSlider::actionTriggered, bar,
                     [this, horizontal](int action) { ScrollBarAction(horizontal, action); });
    QObject::connect(bar, &QAbstractSlider::sliderMoved, bar,
                     [this, horizontal](int position) { ScrollBarMoved(horizontal, position, false); });
    QObject::connect(bar, &QAbstractSlider::sliderReleased, bar,
                     [this, horizontal, bar] { ScrollBarMoved(horizontal, bar->sliderPosition(), true); });
  }

  fSmoothScrollTimer.setInterval(30);
  fSmoothZoomTimer.setInterval(30);
  fViewTimer.setInterval(210);
  QObject::connect(&fSmoothScrollTimer, &QTimer::timeout, this, [this] { SmoothScrollTick(); });
  QObject::connect(&fSmoothZoomTimer, &QTimer::timeout, this, [this] { SmoothZoomTick(); });
  QObject::connect(&fViewTimer, &QTimer::timeout, this, [this] { ViewTimerTick(); });

  fPlatformWindow = std::make_unique<PlatformWindow>([this](platform::HWND, platform::UINT msg, platform::WPARAM w,
                                                            platform::LPARAM l) { return WindowProc(msg, w, l); });
  fWindow = fPlatformWindow->Handle();

  const bool owned = owner != nullptr || parent != nullptr;
  fAutoCursors = owned;
  QWidget::setCursor(fCursors.Cursor(fLCursor));
  if (owned) StartViewTimer();
  fConstructing = false;
  UnlockUpdate();
}

TOlvarnView::~TOlvarnView() {
  fSmoothScrollTimer.stop();
  fSmoothZoomTimer.stop();
  fViewTimer.stop();
  if (fScreenCursorSaved) QGuiApplication::restoreOverrideCursor();
  // A load running on a worker writes into the view's image: it ends (aborted) first. Then
  // those registered, the input/output component among them, let go of the view before its
  // image and component go.
  if (fOlvarnIO) fOlvarnIO->WaitThreads(true);
  CallBitmapChangeEvents(ovctDestroying);
  fOlvarnIO.reset();
  fPlatformWindow.reset();
}

platform::LRESULT TOlvarnView::WindowProc(platform::UINT msg, platform::WPARAM wParam, platform::LPARAM lParam) {
  switch (msg) {
    case OVM_UPDATE:
      Update();
      return 0;
    case OVM_PROGRESS:
      if (fOnProgress) fOnProgress(this, static_cast<int>(wParam));
      return 0;
    case OVM_FINISHWORK:
      if (fOnFinishWork) fOnFinishWork(this);
      return 0;
    case OVM_IMAGECHANGE:
      ImageChange(static_cast<int>(wParam));
      return 0;
    default:
      return platform::DefWindowProc(fWindow, msg, wParam, lParam);
  }
}

bool TOlvarnView::HasParentWindow() {
  // The input/output component asks from its worker threads, which must not read the
  // widget's state: they get the answer the user-interface thread last worked out.
  if (QThread::currentThread() != thread()) return fHasParentWindow.load();
  const bool has = parentWidget() != nullptr || isVisible();
  fHasParentWindow.store(has);
  return has;
}

void TOlvarnView::UpdateFromIO() {
  fUpdateReason = ovurIO;
  Update();
}

void TOlvarnView::ClearModified() {
  fModified = false;
  fOVBitmap->SetModified(false);
}

// --- image ---

bool TOlvarnView::IsEmpty() const {
  return fOVBitmap == nullptr || (fOVBitmap->Width() < 2 && fOVBitmap->Height() < 2);
}

void TOlvarnView::RemoveAlphaChannel(bool merge) {
  fOVBitmap->RemoveAlphaChannel(merge, OVResolveColor(TOVView::Background()));
  Update();
}

void TOlvarnView::Clear() {
  const TRGB colour = ColorToRGB(OVResolveColor(TOVView::Background()));
  TOVBitmap& b = *fOVBitmap;
  for (int y = 0; y < b.Height(); ++y) {
    if (b.PixelFormat() == ov24RGB) {
      auto* row = reinterpret_cast<TRGB*>(b.ScanLine(y));
      if (row != nullptr) std::fill(row, row + b.Width(), colour);
    } else {
      for (int x = 0; x < b.Width(); ++x) b.SetPixels(x, y, colour);
    }
  }
  b.RemoveAlphaChannel(false, clWhite);
  Update();
  ImageChange(2);
}

void TOlvarnView::Blank() {
  fOVBitmap->Allocate(1, 1, fOVBitmap->PixelFormat() == ovnull ? ov24RGB : fOVBitmap->PixelFormat());
  Clear();
  fImageSet = false;
}

void TOlvarnView::ClearAll() {
  LockUpdate();
  Blank();
  UnlockUpdate();
}

void TOlvarnView::SetBackground(TColor value) {
  TOVView::SetBackground(value);
  fLiveBackgroundStale = true;
  fUpdateReason = ovurComponentStuffChanged;
  Update();
}

void TOlvarnView::ImageChange(int changeSource) {
  // The input/output component announces a finished load from its worker thread; the view's
  // state and the callbacks belong to the user-interface thread, so the change goes there.
  if (fWindow != 0 && platform::GetWindowThreadId(fWindow) != platform::GetCurrentThreadId()) {
    platform::PostMessage(fWindow, OVM_IMAGECHANGE, static_cast<platform::WPARAM>(changeSource), 0);
    return;
  }
  fModified = true;
  if (changeSource == 0 || changeSource == 2) fTempDisableAutoFit = false;
  if (OnImageChange) OnImageChange(this);
  if (OnImageChangeEx) OnImageChangeEx(this, changeSource);
  fLiveBackgroundStale = true;
  if (!fImageSet && !fConstructing && fUpdateReason != ovurComponentStuffChanged) fImageSet = true;
  CallBitmapChangeEvents(ovctImageChange);
}

TBitmap* TOlvarnView::Bitmap() {
  SetLegacyBitmap(true);
  return fOVBitmap->VclBitmap();
}

void TOlvarnView::SetLegacyBitmap(bool value) {
  if (value == fLegacyBitmap) return;
  fLegacyBitmap = value;
  fOVBitmap->SetLocation(value ? ovTBitmap : ovFile);
  // An attached input/output component re-reads the image (it may live elsewhere now).
  CallBitmapChangeEvents(ovctGeneral);
  Update();
}

// --- input/output component ---

TOlvarnIO& TOlvarnView::IO() {
  if (!fOlvarnIO) {
    fOlvarnIO = std::make_unique<TOlvarnIO>(this);
    fOlvarnIO->SetAttachedOlvarn(this);
    fOlvarnIO->OnProgress = fOnProgress;
    fOlvarnIO->OnFinishWork = fOnFinishWork;
    fOlvarnIO->OnAcquireBitmap = fOnAcquireBitmap;
  }
  return *fOlvarnIO;
}

void TOlvarnView::SetOnProgress(TOVProgressEvent handler) {
  fOnProgress = std::move(handler);
  if (fOlvarnIO) fOlvarnIO->OnProgress = fOnProgress;
}

void TOlvarnView::SetOnFinishWork(TNotifyEvent handler) {
  fOnFinishWork = std::move(handler);
  if (fOlvarnIO) fOlvarnIO->OnFinishWork = fOnFinishWork;
}

void TOlvarnView::SetOnAcquireBitmap(TOVAcquireBitmapEvent handler) {
  fOnAcquireBitmap = std::move(handler);
  if (fOlvarnIO) fOlvarnIO->OnAcquireBitmap = fOnAcquireBitmap;
}

int TOlvarnView::DpiX() { return IO().Params().DpiX(); }
int TOlvarnView::DpiY() { return IO().Params().DpiY(); }

void TOlvarnView::SetDPI(int dpiX, int dpiY) {
  IO().Params().SetDpiX(dpiX);
  IO().Params().SetDpiY(dpiY);
}
