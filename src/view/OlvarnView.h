// TOlvarnView: the windowed control that shows one image scaled by a zoom, placed by an
// origin, with scroll bars; it paints through an off-screen back buffer and zooms and scrolls
// with the mouse and the wheel. Qt delivers the events and shows the back buffer; the
// geometry (ViewGeometry.h), the drawing (ImageRenderer.h, Background.h) and the interaction
// arithmetic (ZoomSteps.h, MouseInteract.h) are ours.
//
// The code is spread by concern: OlvarnView.cpp (life, image, input/output component,
// messages), OlvarnViewZoom.cpp (zoom, origin, fitting, smooth tasks), OlvarnViewUpdate.cpp
// (Update, locks, scroll bars, resize), OlvarnViewPaint.cpp (back buffer, delayed filter),
// OlvarnViewMouse.cpp (mouse, wheel, keys, cursors).
#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

#include "bitmap/Bitmap.h"
#include "io/OlvarnIO.h"
#include "settings/ResampleFilter.h"
#include "view/ImageRenderer.h"
#include "view/OVView.h"
#include "view/ViewCursors.h"
#include "view/ViewGeometry.h"

// Only named here: the view hands out a pointer to it through Bitmap() and never needs its layout
// in this header.
class TBitmap;

using TViewChangeEvent = std::function<void(TObject* Sender, int Change)>;
using TViewChangingEvent = std::function<void(TObject* Sender, int Change, double newValue)>;
using TOVFinishSmoothTaskEvent = std::function<void(TObject* Sender, TOVSmoothTask Task)>;
using TOVImageChangeExEvent = std::function<void(TObject* Sender, int ChangeSource)>;
using TOVZoomEvent = std::function<void(TObject* Sender, double& NewZoom)>;
using TOVSetCursorEvent = std::function<void(TObject* Sender, int& Cursor)>;
using TOVOnDrawBackground =
    std::function<void(TObject* Sender, TOVBitmap& ABitmap, const TOVClipRect& ARect, bool& Handled)>;
using TOVOnDrawCanvas = std::function<void(TObject* Sender, QPainter& ACanvas, const QRect& ARect)>;
using TOVSpecialKeyEvent =
    std::function<void(TObject* Sender, int CharCode, Qt::KeyboardModifiers Shift, bool& Handled)>;
using TOVOnDrawLayer = std::function<void(TObject* Sender, TOVBitmap& ABitmap, int LayerIndex)>;
using TOVMouseWheelEvent =
    std::function<void(TObject* Sender, Qt::KeyboardModifiers Shift, int WheelDelta, QPoint MousePos, bool& Handled)>;
using TOVMouseWheelUpDownEvent =
    std::function<void(TObject* Sender, Qt::KeyboardModifiers Shift, QPoint MousePos, bool& Handled)>;
using TOVMouseEvent =
    std::function<void(TObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y)>;
using TOVMouseMoveEvent = std::function<void(TObject* Sender, Qt::KeyboardModifiers Shift, int X, int Y)>;

// The view keeps one image (fOVBitmap) and shows it through fGeometry's zoom, origin and
// alignment. It is also the IOVAttachedView that the input/output component talks to. That
// component is fOlvarnIO, made by the first IO() call. Work the component's threads announce
// reaches the user-interface thread through the private platform window's WindowProc.
class TOlvarnView : public TOVView, public IOVAttachedView {
 public:
  // Every view draws its 37 cursors; with an owner (or a parent widget) it also sets them
  // automatically during interactions and runs its delayed-redraw timer.
  explicit TOlvarnView(QWidget* parent = nullptr, TComponent* owner = nullptr);
  // The order matters. The timers and any screen override cursor go first. Then worker threads are
  // waited for and listeners get ovctDestroying. Only then are fOlvarnIO and the platform window
  // released; the image and the back buffer go afterwards with the members.
  ~TOlvarnView() override;

  // --- zoom ---
  double Zoom() const { return fGeometry.fZoomX; }
  // Zoom() above reports this horizontal factor only; after SetZoomX or SetZoomY the two axes can
  // differ.
  double ZoomX() const { return fGeometry.fZoomX; }
  double ZoomY() const { return fGeometry.fZoomY; }
  // The three setters share SetZoomAxes and differ only in which axis flags they pass.
  void SetZoom(double z) { SetZoomAxes(z, true, true); }
  void SetZoomX(double z) { SetZoomAxes(z, true, false); }
  void SetZoomY(double z) { SetZoomAxes(z, false, true); }
  void SetZoomNoUpdate(double z);
  void SetZoomXNoUpdate(double z);
  void SetZoomYNoUpdate(double z);
  void ZoomIn();
  void ZoomOut();
  void ZoomAt(int x, int y, double zoomVal, bool center);
  void Fit(bool stretchSmall = true);
  void Stretch();
  void FitToWidth();
  void FitToHeight();
  double GetIdealZoom();
  void GetIdealZoom(double& x, double& y);
  // True only when both AutoShrink and AutoStretch are set; one of them alone reads as false here.
  bool AutoFit() const { return fAutoShrink && fAutoStretch; }
  void SetAutoFit(bool value);
  bool AutoShrink() const { return fAutoShrink; }
  void SetAutoShrink(bool value);
  bool AutoStretch() const { return fAutoStretch; }
  void SetAutoStretch(bool value);
  void SetZoomSmooth(double z);
  int SmoothZoomValue() const { return fSmoothZoomValue; }
  // Stored as given, with no range check; the default is 8.
  void SetSmoothZoomValue(int value) { fSmoothZoomValue = value; }

  // --- origin and layout ---
  int ViewX() const { return fGeometry.fViewX; }
  int ViewY() const { return fGeometry.fViewY; }
  // Each single-axis setter passes the current value of the other axis, so every origin change
  // goes through SetViewXY.
  void SetViewX(int x) { SetViewXY(x, ViewY()); }
  void SetViewY(int y) { SetViewXY(ViewX(), y); }
  void SetViewXY(int x, int y);
  void SetViewXYSmooth(int x, int y);
  int SmoothScrollValue() const { return fSmoothScrollValue; }
  void SetSmoothScrollValue(int value) { fSmoothScrollValue = value; }
  void CenterImage();
  void GetMaxViewXY(int& mx, int& my);
  // The lowest origin is always (0, 0), so an image can scroll exactly when GetMaxViewXY gives
  // more than 0 on an axis (see ImageScrollable).
  static void GetMinViewXY(int& mx, int& my) { mx = my = 0; }
  // True only when both the horizontal and the vertical alignment are centred.
  bool Center() const {
    return fGeometry.fImageHorizAlignment == ovhCenter && fGeometry.fImageVertAlignment == ovvCenter;
  }
  void SetCenter(bool value);
  TOVHAlign ImageHorizAlignment() const { return fGeometry.fImageHorizAlignment; }
  void SetImageHorizAlignment(TOVHAlign value);
  TOVVAlign ImageVertAlignment() const { return fGeometry.fImageVertAlignment; }
  void SetImageVertAlignment(TOVVAlign value);
  int OffsetX() const { return fGeometry.fOffX; }
  int OffsetY() const { return fGeometry.fOffY; }
  int ExtentX() const { return fGeometry.fExtX; }
  int ExtentY() const { return fGeometry.fExtY; }
  // The client area (without border and scroll bars) and the view area that shows the image.
  int ClientWidth() const;
  int ClientHeight() const;
  int ViewWidth() const;
  int ViewHeight() const;
  TOVImageRect VisibleBitmapRect();
  void SetVisibleBitmapRect(TOVImageRect r);
  void GetRenderRectangles(int& xDst, int& yDst, int& dxDst, int& dyDst, int& xSrc, int& ySrc, int& dxSrc, int& dySrc);
  TOVDisplayOptions DisplayOptions() const { return fDisplayOptions; }
  void SetDisplayOptions(TOVDisplayOptions value) { fDisplayOptions = value; }
  const TOVViewGeometry& Geometry() const { return fGeometry; }

  int XScr2Bmp(int x, bool currentLayer = false);
  int YScr2Bmp(int y, bool currentLayer = false);
  int XBmp2Scr(int x, bool currentLayer = false);
  int YBmp2Scr(int y, bool currentLayer = false);

  // --- scroll bars ---
  TScrollStyle ScrollBars() const { return fGeometry.fScrollBars; }
  void SetScrollBars(TScrollStyle value);
  bool ScrollBarsAlwaysVisible() const { return fScrollBarsAlwaysVisible; }
  void SetScrollBarsAlwaysVisible(bool value);
  TOVScrollBarParams& HScrollBarParams() { return fHScrollBarParams; }
  TOVScrollBarParams& VScrollBarParams() { return fVScrollBarParams; }
  bool DoHorizScroll(TOVScrollCommand command, int position = 0);
  bool DoVertScroll(TOVScrollCommand command, int position = 0);
  // Both bars are made in the constructor as children of the widget, so Qt deletes them with it.
  // They start hidden, with range 0..65535 and no focus, and their signals go to ScrollBarAction
  // and ScrollBarMoved with the axis captured.
  QScrollBar* HorizontalScrollBar() const { return fHScrollBar; }
  QScrollBar* VerticalScrollBar() const { return fVScrollBar; }

  // --- update control ---
  void Update();
  void UpdateNoPaint();
  // Nested calls add up; each LockUpdate needs its own unlock.
  void LockUpdate() { ++fUpdateLocked; }
  void UnlockUpdate();
  // Only lowers the count, never below zero (0 stays 0), and does nothing else.
  void UnlockUpdateEx() { fUpdateLocked = std::max(fUpdateLocked - 1, 0); }
  int LockUpdateCount() const { return fUpdateLocked; }
  // Returns the count after the increment, so 1 means this call took the first lock.
  int LockPaint() override { return ++fLockPaint; }
  int UnlockPaint() override;
  int NPUnlockPaint() override;
  int LockPaintCount() const { return fLockPaint; }
  // Called from a thread other than the platform window's, it only posts OVM_IMAGECHANGE and
  // returns; the handling runs later on the window's thread. Source 0 (the attached-view overload)
  // and 2 (Clear) switch temporary auto-fit suppression back off.
  void ImageChange(int changeSource) override;

  // --- image ---
  TOVBitmap* OVBitmap() override { return fOVBitmap.get(); }
  // The framework bitmap behind the image; reading it switches LegacyBitmap on.
  TBitmap* Bitmap();
  bool OVBitmapValid() const { return fOVBitmap != nullptr; }
  // True when there is no image or both sides are under 2 pixels. The 1 x 1 blank image counts as
  // empty, but a 1 x 5 image does not.
  bool IsEmpty() const;
  // Fills every pixel with the resolved background colour, drops the alpha channel, updates, then
  // reports change source 2. 24-bit rows are filled directly; other formats go pixel by pixel.
  void Clear();
  // Reallocates to 1 x 1 in the current pixel format (24-bit if there is none) and clears. It
  // resets fImageSet last, because Clear's ImageChange may have just set it.
  void Blank();
  // The lock around Blank keeps its Update calls from redrawing in between.
  void ClearAll();
  TOVBitmap* AlphaChannel() override { return fOVBitmap->AlphaChannel(); }
  bool HasAlphaChannel() override { return fOVBitmap->HasAlphaChannel(); }
  void RemoveAlphaChannel(bool merge) override;
  // ImageChange sets this and ClearModified resets it together with the image's own flag;
  // SetModified touches only the view's flag.
  bool Modified() const { return fModified; }
  void SetModified(bool value) { fModified = value; }
  void SetBackground(TColor value) override;

  // --- input/output component ---
  TOlvarnIO& IO();
  // Lets callers test for the component without IO() creating it.
  bool HasIO() const { return fOlvarnIO != nullptr; }
  // Goes through IO(), so reading or setting the DPI creates the input/output component if there
  // is none yet.
  int DpiX();
  int DpiY();
  // Reads the other axis first, so both values are written together through SetDPI.
  void SetDpiX(int value) { SetDPI(value, DpiY()); }
  void SetDpiY(int value) { SetDPI(DpiX(), value); }
  void SetDPI(int dpiX, int dpiY);
  const TOVProgressEvent& OnProgress() const { return fOnProgress; }
  // The handler is kept here and copied into an existing component; IO() copies it into a new one.
  // Setting it before or after the component exists therefore gives the same result.
  void SetOnProgress(TOVProgressEvent handler);
  const TNotifyEvent& OnFinishWork() const { return fOnFinishWork; }
  void SetOnFinishWork(TNotifyEvent handler);
  const TOVAcquireBitmapEvent& OnAcquireBitmap() const { return fOnAcquireBitmap; }
  void SetOnAcquireBitmap(TOVAcquireBitmapEvent handler);
  // The platform window that receives the input/output component's messages.
  platform::HWND WindowHandle() const { return fWindow; }

  // --- rendering ---
  TOVBitmap& BackBuffer() { return *fBackBuffer; }
  TOVBackgroundStyle BackgroundStyle() const { return fBackgroundStyle; }
  void SetBackgroundStyle(TOVBackgroundStyle value);
  TColor GradientEndColor() const { return fGradientEndColor; }
  void SetGradientEndColor(TColor value);
  void SetChessboardStyle(int size, TBrushStyle brushStyle, TColor color1, TColor color2);
  void SetWallpaper(std::unique_ptr<TOVBitmap> picture);
  TOVBitmap* Wallpaper() const { return fWallpaper.get(); }
  TOVWallpaperStyle WallpaperStyle() const { return fWallpaperStyle; }
  void SetWallpaperStyle(TOVWallpaperStyle value);
  TOVResampleFilter ZoomFilter() const { return fZoomFilter; }
  void SetZoomFilter(TOVResampleFilter value);
  TOVResampleFilter ActualZoomFilter() const { return fActualZoomFilter; }
  // While this is set, a mouse press switches the active filter to none and the release restores
  // ZoomFilter and redraws filtered.
  bool DelayZoomFilter() const { return fDelayZoomFilter; }
  void SetDelayZoomFilter(bool value) { fDelayZoomFilter = value; }
  // Counted in view-timer ticks; the constructor sets that timer to fire every 210 ms.
  int DelayZoomTime() const { return fDelayZoomTicks; }
  void SetDelayZoomTime(int ticks) { fDelayZoomTicks = ticks; }
  int DelayTimer() const { return fDelayTimer; }
  void SetDelayTimer(int value);
  // Switching moves the image between the ovTBitmap and ovFile locations and tells registered
  // listeners with ovctGeneral; Bitmap() switches it on.
  bool LegacyBitmap() const { return fLegacyBitmap; }
  void SetLegacyBitmap(bool value);
  bool EnableAlphaChannel() const { return fEnableAlphaChannel; }
  void SetEnableAlphaChannel(bool value);
  int MinBitmapSize() const { return fMinBitmapSize; }
  void SetMinBitmapSize(int value) { fMinBitmapSize = value; }
  TOVSoftCropMode SoftCrop() const { return fSoftCrop; }
  void SetSoftCrop(TOVSoftCropMode value);
  int SoftCropValue() const { return fSoftCropValue; }
  void SetSoftCropValue(int value);
  bool DrawVersion() const { return fDrawVersion; }
  void SetDrawVersion(bool value);
  TOVGridKind DisplayGridKind() const { return fDisplayGridKind; }
  void SetDisplayGridKind(TOVGridKind value);
  bool DisplayGrid() const { return fDisplayGridKind != ovdgNone; }
  void SetDisplayGrid(bool value);
  // Ticks left before the filtered redraw, and before the selection redraw.
  int Stable() const { return fStable; }
  int Stable2() const { return fStable2; }
  int ViewTimerInterval() const { return fViewTimer.interval(); }
  // The constructor calls StartViewTimer only for a view built with an owner or a parent widget.
  bool ViewTimerActive() const { return fViewTimer.isActive(); }
  // Draws background, image, soft crop and grid into a 24-bit bitmap; updateRect may be null.
  void PaintToEx(TOVBitmap& bitmap, const TOVClipRect* updateRect, bool drawBackground, bool drawGadgets);
  // Copies the image part of the back buffer to (0, 0) of `bitmap` (made 24-bit of that size).
  void DrawTo(TOVBitmap& bitmap);
  void DrawBackgroundToBitmap(TOVBitmap& bitmap, int width = -1, int height = -1);
  void UpdateRect(const TOVClipRect& rect, bool updateNow);
  // Brings the back buffer up to date and has Qt show it (when the window can paint).
  void Paint();
  // Whether the last back-buffer rebuild drew the image through a filter kernel.
  bool LastDrawFiltered() const { return fLastDrawFiltered; }

  // --- mouse, wheel, keys, cursors ---
  TOVMouseInteract MouseInteractGeneral() const { return fMouseInteract; }
  // A repeated value is ignored. Otherwise the resting cursor comes back first, then the new mode
  // is resolved together with the layer modes and the view updates.
  void SetMouseInteractGeneral(TOVMouseInteract value);
  TOVMouseInteract MouseInteract() const { return fMouseInteract; }
  void SetMouseInteract(TOVMouseInteract value) { SetMouseInteractGeneral(value); }
  TOVMouseInteractLayers MouseInteractLayers() const { return fMouseInteractLayers; }
  void SetMouseInteractLayers(TOVMouseInteractLayers value) { fMouseInteractLayers = value; }
  // Returns a reference, so callers can change single wheel settings in place.
  TOVMouseWheelParams& MouseWheelParams() { return fMouseWheelParams; }
  void SetMouseWheelParams(const TOVMouseWheelParams& value) { fMouseWheelParams = value; }
  // Multiplies the pointer's drag distance. With rate 2, a drag of 15 pixels moves the origin 30
  // pixels the other way.
  double MouseScrollRate() const { return fMouseScrollRate; }
  void SetMouseScrollRate(double value) { fMouseScrollRate = value; }
  // Flags that act as though a modifier key were held: inverted wheel axis, fast arrow steps,
  // adding to or subtracting from the selection.
  TOVShiftLock ShiftKeyLock() const { return fShiftKeyLock; }
  void SetShiftKeyLock(TOVShiftLock value) { fShiftKeyLock = value; }
  bool EnableShiftKey() const { return fEnableShiftKey; }
  void SetEnableShiftKey(bool value) { fEnableShiftKey = value; }
  // Set in the constructor when there is an owner or a parent. When false, SetTemporaryCursor does
  // nothing and SetCursor still works.
  bool AutoCursors() const { return fAutoCursors; }
  void SetAutoCursors(bool value) { fAutoCursors = value; }
  int Cursor() const { return fLCursor; }
  // OnSetCursor gets the identifier by reference and may swap it before it becomes both the
  // resting and the current cursor.
  void SetCursor(int id);
  // The identifier of the cursor the control shows now (the resting one or a temporary one).
  int CurrentCursor() const { return fCurrentCursor; }
  const TOVViewCursors& Cursors() const { return fCursors; }

  // --- events ---
  TViewChangeEvent OnViewChange;
  TViewChangingEvent OnViewChanging;
  TOVFinishSmoothTaskEvent OnFinishSmoothTask;
  // Fired from ImageChange on the window's thread, before OnImageChangeEx.
  TNotifyEvent OnImageChange;
  // Receives the change source: 0 from the attached-view ImageChange(), 2 from Clear.
  TOVImageChangeExEvent OnImageChangeEx;
  TNotifyEvent OnPaint, OnDrawBackBuffer;
  TOVOnDrawBackground OnDrawBackground;
  TOVOnDrawLayer OnDrawLayer;
  // Draws over the window after the back buffer was copied (the whole client rectangle).
  TOVOnDrawCanvas OnDrawCanvas;
  // Sees the arrow keys before the view scrolls with them.
  TOVSpecialKeyEvent OnSpecialKey;
  // Gets the proposed zoom by reference and may change it before the click or wheel applies it.
  TOVZoomEvent OnZoomIn, OnZoomOut;
  TOVSetCursorEvent OnSetCursor;
  // X and Y are client coordinates, the widget position minus the border width.
  TOVMouseEvent OnMouseDown, OnMouseUp;
  TOVMouseMoveEvent OnMouseMove;
  // Setting Handled stops the direction-specific wheel events and the view's own wheel step.
  TOVMouseWheelEvent OnMouseWheel;
  TOVMouseWheelUpDownEvent OnMouseWheelDown, OnMouseWheelUp;

  // One tick of the view timer (delayed filter countdowns) and of the smooth tasks' timers;
  // the timers call these.
  void ViewTimerTick();
  // The smooth tasks' timers call these every 30 ms while active.
  void SmoothScrollTick();
  void SmoothZoomTick();
  // A smooth task counts as running exactly while its timer is active.
  bool SmoothScrollRunning() const { return fSmoothScrollTimer.isActive(); }
  bool SmoothZoomRunning() const { return fSmoothZoomTimer.isActive(); }

  // --- IOVAttachedView ---
  TComponent* ViewComponent() override { return this; }
  TOVBitmap* ViewBitmap() override { return fOVBitmap.get(); }
  // There is a single image and no layers, so any existing image is selectable.
  bool SelectLayerWithBitmap() override { return fOVBitmap != nullptr; }
  // Worker threads get the value the user-interface thread last computed and stored.
  bool HasParentWindow() override;
  // Returns the handle made in the constructor; nothing is created here.
  platform::HWND EnsureWindowHandle() override { return fWindow; }
  // Marks the update as coming from the input/output component before running the normal Update.
  void UpdateFromIO() override;
  void ImageChange() override { ImageChange(0); }
  TColor Background() override { return TOVView::Background(); }
  // Always false: the view shows one image.
  bool IsMultiImageView() override { return false; }
  void ClearModified() override;
  // Listeners registered here get ovctImageChange from ImageChange, ovctGeneral from
  // SetLegacyBitmap and ovctDestroying from the destructor.
  TOVBitmapChangeHandle RegisterBitmapChange(TOVBitmapChangeCallback callback) override {
    return RegisterBitmapChangeEvent(std::move(callback));
  }
  void RemoveBitmapChange(TOVBitmapChangeHandle handle) override { RemoveBitmapChangeEvent(handle); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void BorderChanged() override;

 private:
  // Owns the platform window handle and destroys it. It cannot be copied, so only one object ever
  // destroys the handle.
  class PlatformWindow;

  // geometry helpers
  void SyncGeometry();
  void Recompute();
  void SetZoomAxes(double z, bool x, bool y);
  void Margins(bool borderMetricX, bool borderMetricY, int& left, int& right, int& top, int& bottom);
  void DoAutoFit();
  void StopSmoothScroll();
  void FireViewChanging(int change, double value);
  void FireViewChange(int change);
  // update helpers
  void UpdateScrollBars();
  bool SetupScrollBar(bool horizontal, int maxOrigin);
  void LayoutScrollBars();
  void ScrollBarAction(bool horizontal, int action);
  void ScrollBarMoved(bool horizontal, int position, bool released);
  // paint helpers
  void ArmDelayedZoomFilter();
  void TimerStep();
  void StartViewTimer();
  bool CanPaint();
  void PaintWork(const TOVClipRect& rect);
  bool RebuildBackBuffer(const TOVClipRect* rect);
  void DrawBackgroundInto(TOVBitmap& bitmap, const TOVClipRect* rect);
  void DrawPixelGrid(TOVBitmap& bitmap);
  void DrawVersionText(TOVBitmap& bitmap);
  void RefreshLiveBackground();
  // mouse helpers
  bool ImageScrollable();
  void SetTemporaryCursor(int id, bool screenToo);
  void RestoreCursor();
  void ClickZoom(Qt::MouseButton button, int x, int y);
  void WheelStep(int delta, QPoint clientPos, Qt::KeyboardModifiers modifiers);
  // Subtracts the border width on both axes. With border 2, widget point (10, 10) becomes client
  // point (8, 8).
  QPoint ClientPoint(QPoint widgetPoint) const;
  // Handles the four view messages on the window's thread; any other message goes to the default
  // procedure.
  platform::LRESULT WindowProc(platform::UINT msg, platform::WPARAM wParam, platform::LPARAM lParam);

  // The zoom, origin, alignment and scroll-bar style that the public accessors read.
  TOVViewGeometry fGeometry;
  // Made in the constructor as a 1 x 1 24-bit image whose owner is the view.
  std::unique_ptr<TOVBitmap> fOVBitmap;
  // Created by IO() on first use. The destructor waits for its threads before releasing it.
  std::unique_ptr<TOlvarnIO> fOlvarnIO;
  // In memory with a top-left origin, starting at 10 x 10.
  std::unique_ptr<TOVBitmap> fBackBuffer;
  QImage fFrame;  // the back buffer widened to the window's 32-bit pixels for the copy
  std::unique_ptr<TOVBitmap> fLiveBackground;
  std::unique_ptr<TOVBitmap> fWallpaper;
  TOVViewCursors fCursors;
  // A copy of fPlatformWindow's handle. ImageChange compares that window's thread with the calling
  // thread to decide whether to post.
  platform::HWND fWindow = 0;
  std::atomic<bool> fHasParentWindow{false};  // HasParentWindow's last answer, for workers
  std::unique_ptr<PlatformWindow> fPlatformWindow;

  QScrollBar* fHScrollBar = nullptr;  // children of the widget
  QScrollBar* fVScrollBar = nullptr;
  double fRXScroll = 1, fRYScroll = 1;
  bool fScrollBarsAlwaysVisible = false;
  TOVScrollBarParams fHScrollBarParams, fVScrollBarParams;

  // ImageChange clears fTempDisableAutoFit for change sources 0 and 2.
  bool fAutoShrink = false, fAutoStretch = false, fTempDisableAutoFit = false;
  TOVDisplayOptions fDisplayOptions{ovdoMaintainAROnZoomSelect};
  // Nesting counts for LockPaint and LockUpdate.
  int fLockPaint = 0, fUpdateLocked = 0;
  bool fInsideUpdate = false, fUpdateInsideUpdate = false;
  // True until the constructor's end, so image changes made during construction do not set
  // fImageSet.
  bool fConstructing = true;
  int fLastImageWidth = -1, fLastImageHeight = -1;
  // fImageSet becomes true on the first image change made outside construction and not caused by a
  // component setting; Blank resets it.
  bool fModified = false, fImageSet = false;

  int fSmoothScrollValue = 8, fSmoothZoomValue = 8;
  int fSmoothTargetX = 0, fSmoothTargetY = 0;
  // The smooth-zoom target, starting at 100.
  double fSmoothTargetZoom = 100;
  QTimer fSmoothScrollTimer, fSmoothZoomTimer;

  // Kept here so IO() can hand them to a component created later; WindowProc also calls the first
  // two for posted messages.
  TOVProgressEvent fOnProgress;
  TNotifyEvent fOnFinishWork;
  TOVAcquireBitmapEvent fOnAcquireBitmap;

  // rendering state
  bool fUpdateBackBuffer = true, fFullUpdateRequest = true, fBlockPaint = false, fUpdateInvalidate = true;
  TOVBackgroundStyle fBackgroundStyle = ovbsSolid;
  TColor fGradientEndColor = clSystemColor | 16;  // the button-shadow colour
  int fChessboardSize = 16;
  TBrushStyle fChessboardBrushStyle = bsSolid;
  bool fChessboardSecondColour = false;
  TOVWallpaperStyle fWallpaperStyle = ovwoNormal;
  // fActualZoomFilter is the filter in force now. It is rfNone while a delayed filter is held back
  // during a press, and fZoomFilter otherwise.
  TOVResampleFilter fZoomFilter = rfNone, fActualZoomFilter = rfNone;
  bool fDelayZoomFilter = false;
  int fDelayZoomTicks = 4, fStable = 0, fDelayAniSelTicks = 2, fStable2 = 0, fDelayTimer = -20;
  QTimer fViewTimer;
  bool fLegacyBitmap = false, fEnableAlphaChannel = true;
  int fMinBitmapSize = 2;
  TOVSoftCropMode fSoftCrop = ovsfNone;
  int fSoftCropValue = 60;
  bool fDrawVersion = false;
  TOVGridKind fDisplayGridKind = ovdgNone;
  // SetBackground and ImageChange mark the live background stale.
  bool fLiveBackgroundStale = true;
  bool fLastDrawFiltered = false;

  // interaction state
  TOVMouseInteract fMouseInteract;
  TOVMouseInteractLayers fMouseInteractLayers;
  TOVMouseWheelParams fMouseWheelParams;
  double fMouseScrollRate = 1;
  TOVShiftLock fShiftKeyLock;
  bool fEnableShiftKey = true;
  bool fAutoCursors = false;
  // fLCursor is the resting cursor; fCurrentCursor can hold a temporary one until RestoreCursor.
  int fLCursor = crViewCross, fCurrentCursor = crViewCross;
  // Each override cursor pushed on the application must be popped once; this flag keeps it to one
  // push, which RestoreCursor or the destructor pops.
  bool fScreenCursorSaved = false;
  // The press point in client coordinates and the origin at that moment; a drag measures from
  // these rather than adding up small steps.
  int fMouseDownX = 0, fMouseDownY = 0, fHSVX1 = 0, fHSVY1 = 0;
  // fMouseCaptured means the left button went down in the view; fDragScrolling means that press
  // started a hand-cursor drag.
  bool fMouseCaptured = false, fDragScrolling = false;
  // Starts off-window so that the first move always counts as a change.
  QPoint fLastMovePos{-1, -1};
};
