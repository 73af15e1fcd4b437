// The view as a widget on Qt's offscreen platform: geometry through Update and the scroll
// bars, the lock counters, the input/output component and its messages, painting into the
// back buffer, the delayed zoom filter, and mouse, wheel and keys delivered by QTest.
#include <gtest/gtest.h>

#include <QApplication>
#include <QStyle>
#include <QTest>
#include <QWheelEvent>

#include <filesystem>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include <unistd.h>

#include "platform/MessageQueue.h"
#include "support/LibraryTest.h"
#include "view/OlvarnView.h"

namespace {

// Each test gets a shown 900 x 800 host widget holding one borderless view, so the rectangle given
// to setGeometry is the whole control, and the view's area is that rectangle minus any visible
// scroll bars.
class ViewTest : public test_support::LibraryTest {
 protected:
  void SetUp() override {
    // The library fixture is set up before the view exists, because the view uses the library from
    // its constructor onward.
    LibraryTest::SetUp();
    host = std::make_unique<QWidget>();
    host->resize(900, 800);
    view = new TOlvarnView(host.get());
    view->SetBorderStyle(bsNone);
    host->show();
  }

  // The bar thickness is read from the style rather than hard-coded, so the geometry sums hold
  // whatever the offscreen style reports.
  int Extent() const {
    return view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view->HorizontalScrollBar());
  }
  // A control whose view area is w x h once both scroll bars are shown.
  void PlaceWithBars(int w, int h) { view->setGeometry(0, 0, w + Extent(), h + Extent()); }
  void Place(int w, int h) { view->setGeometry(0, 0, w, h); }

  // Allocate only resizes the container; Update recomputes the view geometry from it, and
  // ImageChange(0) announces the new image, which is what auto fit and the image-change handlers
  // react to. ASSERT_TRUE inside a void helper returns only from the helper, so the calling test
  // goes on.
  void Load(int w, int h, TOVPixelFormat format = ov24RGB) {
    ASSERT_TRUE(view->OVBitmap()->Allocate(w, h, format));
    view->Update();
    view->ImageChange(0);
  }
  // A grey ramp, so every image pixel is told apart by its colour.
  void LoadRamp(int w, int h) {
    Load(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        view->OVBitmap()->SetPixels_ov24RGB(x, y,
                                            MakeRGB(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 7));
    // Pixels written after an Update only reach the screen after another Update (see
    // RowsReceivedDuringATransferShowAfterUpdate).
    view->Update();
  }
  // The back buffer is what Paint fills, one pixel per view pixel, with the image drawn at
  // OffsetX/OffsetY.
  TRGB Back(int x, int y) { return view->BackBuffer().Pixels_ov24RGB(x, y); }

  // A vertical angle delta of 120 is one notch, and positive means away from the user in Qt.
  // sendEvent delivers the event synchronously, so any zoom or scroll is visible as soon as this
  // returns.
  void Wheel(int delta, QPoint at = {50, 50}, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWheelEvent event(QPointF(at), QPointF(view->mapToGlobal(at)), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &event);
  }

  void TearDown() override {
    // The host owns the view as a Qt child, so resetting the host also destroys the view.
    host.reset();  // the view goes before the library it uses
    LibraryTest::TearDown();
  }

  std::unique_ptr<QWidget> host;
  // Never delete this pointer: the host's destructor does.
  TOlvarnView* view = nullptr;  // owned by host
};

// Messages posted from other threads run only when the test thread pops them. This loop drains the
// queue until PeekMessage with PM_REMOVE finds nothing.
void DispatchPosted() {
  platform::MSG msg;
  while (platform::PeekMessage(msg, 0, platform::PM_REMOVE)) platform::DispatchMessage(msg);
}

}  // namespace

// --- geometry through the widget ---

TEST_F(ViewTest, DefaultsAfterConstruction) {
  EXPECT_EQ(view->Zoom(), 100);
  EXPECT_EQ(view->ViewX(), 0);
  EXPECT_EQ(view->OVBitmap()->Width(), 1);
  EXPECT_EQ(view->OVBitmap()->PixelFormat(), ov24RGB);
  EXPECT_TRUE(view->IsEmpty());
  EXPECT_EQ(view->ScrollBars(), ssBoth);
  EXPECT_TRUE(view->Center());
  EXPECT_EQ(view->DisplayOptions(), TOVDisplayOptions{ovdoMaintainAROnZoomSelect});
  EXPECT_EQ(view->MouseWheelParams(), TOVMouseWheelParams{});
  EXPECT_EQ(view->Cursor(), crViewCross);
  EXPECT_EQ(view->LockUpdateCount(), 0);
  // A view with no parent starts 105 pixels wide, yet its view area is 50 pixels.
  TOlvarnView loose;
  EXPECT_EQ(loose.width(), 105);
  EXPECT_EQ(loose.ClientWidth(), 50) << "without parent or window the view area is 50 x 50";
}

TEST_F(ViewTest, LargeImageShowsBarsAndScrollsOnePixelFurther) {
  // Image 1000 x 800 in a 500 x 400 view: the largest origin is 1000 - 500 + 1 = 501 and 800 - 400
  // + 1 = 401, one pixel past content minus view.
  PlaceWithBars(500, 400);
  Load(1000, 800);
  EXPECT_FALSE(view->HorizontalScrollBar()->isHidden());
  EXPECT_FALSE(view->VerticalScrollBar()->isHidden());
  EXPECT_EQ(view->ClientWidth(), 500);
  EXPECT_EQ(view->ClientHeight(), 400);
  int mx = 0, my = 0;
  view->GetMaxViewXY(mx, my);
  EXPECT_EQ(mx, 501);
  EXPECT_EQ(my, 401);
  // Origins past the maximum are clamped, not rejected.
  view->SetViewXY(10000, 10000);
  EXPECT_EQ(view->ViewX(), 501);
  EXPECT_EQ(view->ViewY(), 401);
  // The bar spans 0..65535 scaled to the view width plus the maximum origin.
  QScrollBar* bar = view->HorizontalScrollBar();
  // The bar range is view width plus maximum origin, 500 + 501 = 1001 pixels, mapped onto 65536
  // units. The page is then 500 * 65536 / 1001 ≈ 32735, and the value at origin 501 is ≈ 32800.
  EXPECT_EQ(bar->pageStep(), static_cast<int>(500 / (1001 / 65536.0)));
  EXPECT_EQ(bar->value(), static_cast<int>(501 / (1001 / 65536.0)));
}

TEST_F(ViewTest, SmallImageIsCentredWithoutBars) {
  Place(500, 400);
  Load(400, 300);
  // Centring gives (500 - 400) / 2 = 50 and (400 - 300) / 2 = 50.
  EXPECT_EQ(view->OffsetX(), 50);
  EXPECT_EQ(view->OffsetY(), 50);
  EXPECT_EQ(view->ExtentX(), 400);
  EXPECT_EQ(view->ExtentY(), 300);
  EXPECT_TRUE(view->HorizontalScrollBar()->isHidden());
  EXPECT_TRUE(view->VerticalScrollBar()->isHidden());
  // Forced bars are shown but disabled, because there is nothing to scroll.
  view->SetScrollBarsAlwaysVisible(true);
  EXPECT_FALSE(view->HorizontalScrollBar()->isHidden());
  EXPECT_FALSE(view->VerticalScrollBar()->isEnabled());
  EXPECT_FALSE(view->HorizontalScrollBar()->isEnabled());
}

TEST_F(ViewTest, WithoutScrollBarsNoBarAppears) {
  Place(500, 400);
  view->SetScrollBars(ssNone);
  Load(1000, 800);
  EXPECT_TRUE(view->HorizontalScrollBar()->isHidden());
  int mx = 0, my = 0;
  view->GetMaxViewXY(mx, my);
  // Without bars there is no extra pixel: 1000 - 500 = 500 and 800 - 400 = 400.
  EXPECT_EQ(mx, 500);
  EXPECT_EQ(my, 400);
}

TEST_F(ViewTest, ZoomRejectsNonPositiveValuesAfterAnnouncingThem) {
  PlaceWithBars(500, 400);
  Load(1000, 800);
  std::vector<double> announced;
  // Only change kind 2 is collected. The requested value is announced even when SetZoom then
  // rejects it.
  view->OnViewChanging = [&](TObject*, int change, double value) {
    if (change == 2) announced.push_back(value);
  };
  view->SetZoom(0);
  view->SetZoom(-5);
  EXPECT_EQ(view->ZoomX(), 100);
  EXPECT_EQ(view->ZoomY(), 100);
  EXPECT_EQ(announced, (std::vector<double>{0, -5}));
  view->OnViewChanging = nullptr;
}

TEST_F(ViewTest, ZoomStepsAndFitting) {
  PlaceWithBars(500, 400);
  Load(1000, 800);
  // ZoomIn moves along the zoom grid (100 to 125). At 5, ZoomOut reaches 1, and at 1 it stays put.
  view->ZoomIn();
  EXPECT_EQ(view->Zoom(), 125);
  view->SetZoom(5);
  view->ZoomOut();
  EXPECT_EQ(view->Zoom(), 1);
  view->ZoomOut();
  EXPECT_EQ(view->Zoom(), 1);
  view->Fit();
  // The whole control (bars included, no border) is what the image is fitted into.
  EXPECT_DOUBLE_EQ(view->Zoom(), std::min((500.0 + Extent()) / 10, (400.0 + Extent()) / 8));
  EXPECT_TRUE(view->HorizontalScrollBar()->isHidden());
  int mx = -1, my = -1;
  view->GetMaxViewXY(mx, my);
  EXPECT_EQ(mx, 0);
  EXPECT_EQ(my, 0);
}

TEST_F(ViewTest, ZoomKeepsTheMiddleAndViewChangeReportsIt) {
  PlaceWithBars(500, 400);
  Load(1000, 800);
  view->SetViewXY(100, 60);
  // These are the bitmap coordinates under the middle of the 500 x 400 view. After zooming they
  // must still lie under it, within rounding.
  const int bx = view->XScr2Bmp(250), by = view->YScr2Bmp(200);
  std::vector<int> changes;
  view->OnViewChange = [&](TObject*, int change) { changes.push_back(change); };
  view->SetZoom(200);
  EXPECT_NEAR(view->XScr2Bmp(250), bx, 1);
  EXPECT_NEAR(view->YScr2Bmp(200), by, 1);
  // Only the last reported change kind is checked, since SetZoom may report more than one.
  EXPECT_EQ(changes.back(), 1);
}

TEST_F(ViewTest, AutoFitShrinksNewImagesUntilAnExplicitZoom) {
  Place(500, 400);
  view->SetAutoFit(true);
  Load(1000, 800);
  // Auto fit shrinks the 1000 x 800 image to fit the 500 x 400 view.
  EXPECT_LT(view->Zoom(), 100);
  const double fitted = view->Zoom();
  view->SetZoom(80);
  // The reload carries its own ImageChange, and the explicit zoom outlives it. The next
  // ImageChange with Update fits again, to the same zoom, since the image size has not changed.
  Load(1000, 800);
  EXPECT_EQ(view->Zoom(), 80) << "an explicit zoom pauses auto fit";
  view->ImageChange(0);
  view->Update();
  EXPECT_EQ(view->Zoom(), fitted);
}

TEST_F(ViewTest, VisibleBitmapRectReadAndWrite) {
  PlaceWithBars(500, 400);
  Load(1000, 800);
  view->SetViewXY(100, 50);
  const TOVImageRect r = view->VisibleBitmapRect();
  EXPECT_EQ(r.x, 100);
  EXPECT_EQ(r.y, 50);
  // At 100 % the visible width equals the 500-pixel view width.
  EXPECT_EQ(r.width, 500);
  view->SetVisibleBitmapRect(TOVImageRect{0, 0, 400, 200});
  // The zoom is set from the rectangle's height: a view 400 high and a rectangle 200 high give 200
  // %.
  EXPECT_DOUBLE_EQ(view->Zoom(), 100.0 * view->ClientHeight() / 200);
  // A zero-height rectangle must not leave the paint lock it takes held.
  view->SetVisibleBitmapRect(TOVImageRect{0, 0, 10, 0});
  EXPECT_EQ(view->LockPaintCount(), 0) << "a rectangle without height leaves painting unlocked";
}

TEST_F(ViewTest, ScrollCommandsMoveByLinesPagesAndEnds) {
  PlaceWithBars(500, 400);
  Load(1000, 800);
  // A line is 1 pixel and a page is the view width, so 1 + 500 lands exactly on the maximum 501. A
  // further page down reports false because nothing moved.
  EXPECT_TRUE(view->DoHorizScroll(ovscLineDown));
  EXPECT_EQ(view->ViewX(), 1);
  EXPECT_TRUE(view->DoHorizScroll(ovscPageDown));
  EXPECT_EQ(view->ViewX(), 501);
  EXPECT_FALSE(view->DoHorizScroll(ovscPageDown)) << "clamped at the maximum";
  EXPECT_TRUE(view->DoHorizScroll(ovscTop));
  EXPECT_EQ(view->ViewX(), 0);
  // LineStep is read on every scroll command, so the change applies at once.
  view->HScrollBarParams().LineStep = 5;
  view->DoHorizScroll(ovscLineDown);
  EXPECT_EQ(view->ViewX(), 5);
  view->DoVertScroll(ovscBottom);
  EXPECT_EQ(view->ViewY(), 401);
  view->DoVertScroll(ovscPosition, 123);
  EXPECT_EQ(view->ViewY(), 123);
  // At 300 % the origin counts zoomed pixels, so one image line up moves it by 3.
  view->SetZoom(300);
  const int y = view->ViewY();
  view->DoVertScroll(ovscLineUp);
  EXPECT_EQ(view->ViewY(), y - 3) << "a line is one zoomed pixel";
}

TEST_F(ViewTest, ScrollBarActionsScrollTheView) {
  PlaceWithBars(500, 400);
  Load(1000, 800);
  // Bar actions go through the same scrolling: a page from 0 is the 500-pixel view width, and a
  // single step is 1.
  view->HorizontalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
  EXPECT_EQ(view->ViewX(), 500);
  view->HorizontalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
  EXPECT_EQ(view->ViewX(), 0);
  view->VerticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(view->ViewY(), 1);
}

// --- update control ---

TEST_F(ViewTest, UpdateWaitsForTheUpdateLock) {
  Place(500, 400);
  Load(100, 100);
  // The update lock is counted. Update while it is held only marks the geometry stale, and the
  // geometry is recomputed when the last unlock brings the count to zero.
  view->LockUpdate();
  view->LockUpdate();
  ASSERT_TRUE(view->OVBitmap()->Allocate(300, 200, ov24RGB));
  view->Update();
  EXPECT_EQ(view->Geometry().fContentWidth, 100);
  view->UnlockUpdate();
  EXPECT_EQ(view->Geometry().fContentWidth, 100);
  view->UnlockUpdate();
  EXPECT_EQ(view->Geometry().fContentWidth, 300);
  // An unlock at zero keeps the count at 0.
  view->UnlockUpdate();
  EXPECT_EQ(view->LockUpdateCount(), 0);
  view->LockUpdate();
  // UnlockUpdateEx also brings a single lock back to zero.
  view->UnlockUpdateEx();
  EXPECT_EQ(view->LockUpdateCount(), 0);
}

TEST_F(ViewTest, PaintLockCountsAndUnlocksWithAnUpdate) {
  Place(500, 400);
  // LockPaint returns the new count. NPUnlockPaint lowers it without updating the geometry, while
  // UnlockPaint reaching zero runs Update, which is why the 300-pixel width appears. Unlocks at
  // zero stay at 0.
  EXPECT_EQ(view->LockPaint(), 1);
  EXPECT_EQ(view->LockPaint(), 2);
  EXPECT_EQ(view->NPUnlockPaint(), 1);
  ASSERT_TRUE(view->OVBitmap()->Allocate(300, 200, ov24RGB));
  EXPECT_EQ(view->UnlockPaint(), 0);
  EXPECT_EQ(view->Geometry().fContentWidth, 300);
  EXPECT_EQ(view->UnlockPaint(), 0);
  EXPECT_EQ(view->NPUnlockPaint(), 0);
}

TEST_F(ViewTest, UpdateResetsTheReasonAndMakesAStaleAlphaChannelOpaque) {
  Place(200, 200);
  Load(10, 10);
  view->OVBitmap()->AlphaChannel();
  // The container grows to 20 x 10 while a 10 x 10 alpha channel is left in place.
  ASSERT_TRUE(view->OVBitmap()->Allocate(20, 10, ov24RGB));
  view->OVBitmap()->ReplaceAlphaChannel(std::make_unique<TOVBitmap>(10, 10, ov8g));
  view->SetUpdateReason(ovurIO);
  // Update puts the reason back to ovurDefault. It also brings the alpha channel to the image
  // size, filling it with 255 (opaque), as the corner pixel (19, 9) shows.
  view->Update();
  EXPECT_EQ(view->UpdateReason(), ovurDefault);
  ASSERT_TRUE(view->HasAlphaChannel());
  EXPECT_EQ(view->AlphaChannel()->Width(), 20);
  EXPECT_EQ(view->AlphaChannel()->Pixels_ov8(19, 9), 255);
}

// --- the input/output component ---

TEST_F(ViewTest, IOIsCreatedOnFirstReadWithTheViewsHandlers) {
  std::vector<int> progress;
  // A handler set before the component exists is handed to it when it is created.
  view->SetOnProgress([&](TObject*, int per) { progress.push_back(per); });
  EXPECT_FALSE(view->HasIO());
  // The component is made on the first call to IO() and reused afterwards. It is attached to the
  // view and shares the view's bitmap.
  TOlvarnIO& io = view->IO();
  EXPECT_EQ(&view->IO(), &io);
  EXPECT_EQ(io.AttachedOlvarn(), static_cast<IOVAttachedView*>(view));
  EXPECT_EQ(io.OVBitmap(), view->OVBitmap());
  ASSERT_TRUE(io.OnProgress);
  io.OnProgress(&io, 30);
  int finished = 0;
  // Setting a handler on the view after the component exists still updates the component.
  view->SetOnFinishWork([&](TObject*) { ++finished; });
  ASSERT_TRUE(io.OnFinishWork) << "a later write reaches the component too";
  io.OnFinishWork(&io);
  EXPECT_EQ(progress, std::vector<int>{30});
  EXPECT_EQ(finished, 1);
  // DPI set on the view is read back both from the view and from the component's parameters.
  view->SetDPI(300, 150);
  EXPECT_EQ(view->DpiX(), 300);
  EXPECT_EQ(io.Params().DpiY(), 150);
}

TEST_F(ViewTest, WorkerMessagesReachTheViewOnItsThread) {
  Place(300, 300);
  std::vector<std::pair<TObject*, int>> progress;
  int finished = 0;
  view->SetOnProgress([&](TObject* s, int per) { progress.emplace_back(s, per); });
  view->SetOnFinishWork([&](TObject*) { ++finished; });
  ASSERT_TRUE(view->OVBitmap()->Allocate(250, 120, ov24RGB));
  // Posting needs a native handle, so one is made here on the test thread, before the worker
  // starts.
  const platform::HWND window = view->EnsureWindowHandle();
  ASSERT_NE(window, 0u);
  std::thread worker([window] {
    platform::PostMessage(window, OVM_PROGRESS, 42, 0);
    platform::PostMessage(window, OVM_UPDATE, 0, 0);
    platform::PostMessage(window, OVM_FINISHWORK, 0, 0);
  });
  worker.join();
  // PostMessage only queues the messages, so no handler has run by the time the worker has been
  // joined.
  EXPECT_TRUE(progress.empty()) << "nothing runs on the worker";
  DispatchPosted();
  ASSERT_EQ(progress.size(), 1u);
  // The sender is the view seen through its TComponent base; the double cast picks that base's
  // TObject.
  EXPECT_EQ(progress[0].first, static_cast<TObject*>(static_cast<TComponent*>(view)));
  EXPECT_EQ(progress[0].second, 42);
  EXPECT_EQ(finished, 1);
  // OVM_UPDATE runs Update, so the 250-pixel width allocated earlier shows up in the geometry.
  EXPECT_EQ(view->Geometry().fContentWidth, 250) << "OVM_UPDATE ran Update";
}

TEST_F(ViewTest, BitmapChangeCallbacksHearImageChangesAndDestruction) {
  std::vector<TOVChangeType> heard;
  // A second view of the test's own, so its destruction can be observed inside the test.
  auto own = std::make_unique<TOlvarnView>(host.get());
  own->RegisterBitmapChangeEvent([&](TOVChangeType c) { heard.push_back(c); });
  const TOVBitmapChangeHandle removed =
      own->RegisterBitmapChangeEvent([&](TOVChangeType) { heard.push_back(ovctPaint); });
  // Once removed, the second callback never fires, so ovctPaint never appears. Removing nullptr is
  // accepted as well.
  own->RemoveBitmapChangeEvent(removed);
  own->RemoveBitmapChangeEvent(nullptr);
  own->ImageChange(0);
  // Creating the component means destruction runs with one attached, and ovctDestroying must still
  // arrive.
  own->IO();  // an attached component lets go of the view when it goes
  own.reset();
  EXPECT_EQ(heard, (std::vector<TOVChangeType>{ovctImageChange, ovctDestroying}));
}

TEST_F(ViewTest, ReadingBitmapSwitchesLegacyBitmapOn) {
  std::vector<TOVChangeType> heard;
  const TOVBitmapChangeHandle handle = view->RegisterBitmapChangeEvent([&](TOVChangeType c) { heard.push_back(c); });
  ASSERT_FALSE(view->LegacyBitmap());
  // The first read of Bitmap() moves storage to ovTBitmap and fires one ovctGeneral notification.
  TBitmap* bitmap = view->Bitmap();
  EXPECT_NE(bitmap, nullptr);
  EXPECT_TRUE(view->LegacyBitmap());
  EXPECT_EQ(view->OVBitmap()->Location(), ovTBitmap);
  EXPECT_EQ(heard, std::vector<TOVChangeType>{ovctGeneral});
  // Switching legacy mode off moves storage away from ovTBitmap again.
  view->SetLegacyBitmap(false);
  EXPECT_NE(view->OVBitmap()->Location(), ovTBitmap);
  view->RemoveBitmapChangeEvent(handle);
}

// --- painting ---

TEST_F(ViewTest, TinyImageDrawsOnlyTheBackground) {
  // Only the default 1 x 1 image is loaded. The back buffer takes the full view size (60 x 40),
  // and the corners and middle all show the background colour.
  Place(60, 40);
  view->SetBackground(RGBToColor(MakeRGB(10, 20, 30)));
  view->Paint();
  ASSERT_EQ(view->BackBuffer().Width(), 60);
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{30, 20}, std::pair{59, 39}})
    EXPECT_EQ(Back(x, y), MakeRGB(10, 20, 30));
}

TEST_F(ViewTest, OneBitImageShowsSetBitsWhiteAtItsOffset) {
  Place(100, 100);
  view->SetBackground(RGBToColor(MakeRGB(1, 2, 3)));
  Load(8, 2, ov1g);
  // Bits are read from the most significant bit down: 0b10000001 sets columns 0 and 7 of row 0,
  // and 0b01000000 sets column 1 of row 1.
  view->OVBitmap()->ScanLine(0)[0] = 0b10000001;
  view->OVBitmap()->ScanLine(1)[0] = 0b01000000;
  view->Update();
  view->Paint();
  const int ox = view->OffsetX(), oy = view->OffsetY();
  // Centring an 8 x 2 image in 100 x 100 gives (100 - 8) / 2 = 46 and (100 - 2) / 2 = 49. Set bits
  // are white, clear bits black, and the column left of the image is background.
  EXPECT_EQ(ox, 46);
  EXPECT_EQ(oy, 49);
  EXPECT_EQ(Back(ox, oy), MakeRGB(255, 255, 255));
  EXPECT_EQ(Back(ox + 1, oy), MakeRGB(0, 0, 0));
  EXPECT_EQ(Back(ox + 7, oy), MakeRGB(255, 255, 255));
  EXPECT_EQ(Back(ox + 1, oy + 1), MakeRGB(255, 255, 255));
  EXPECT_EQ(Back(ox - 1, oy), MakeRGB(1, 2, 3));
}

TEST_F(ViewTest, ImageCoveringTheClientAreaSkipsTheBackground) {
  Place(50, 40);
  int backgrounds = 0;
  view->OnDrawBackground = [&](TObject*, TOVBitmap&, const TOVClipRect&, bool&) { ++backgrounds; };
  // At 100 % the 80 x 60 image covers the 50 x 40 view, so the background handler is never called.
  // At 25 % the image is 20 x 15 and leaves room around it.
  Load(80, 60);
  view->Paint();
  EXPECT_EQ(backgrounds, 0);
  view->SetZoom(25);
  view->Paint();
  EXPECT_GT(backgrounds, 0);
  view->OnDrawBackground = nullptr;
}

TEST_F(ViewTest, ZoomTwoHundredDoublesEveryPixel) {
  PlaceWithBars(50, 50);
  LoadRamp(100, 100);
  view->SetZoom(200);
  // At 200 % the origin counts zoomed pixels: 20 and 40 put bitmap column 10 and row 20 at the
  // top-left corner. Screen columns 2x and 2x + 1 show bitmap column 10 + x, so their red is 10 +
  // x.
  view->SetViewXY(20, 40);
  view->Paint();
  for (int x = 0; x < 10; ++x) {
    EXPECT_EQ(Back(2 * x, 0), Back(2 * x + 1, 0)) << x;
    EXPECT_EQ(Back(2 * x, 0).r, 10 + x) << x;
    EXPECT_EQ(Back(0, 2 * x + 1).g, 20 + x) << x;
  }
}

TEST_F(ViewTest, RowsReceivedDuringATransferShowAfterUpdate) {
  Place(40, 40);
  Load(20, 20);
  // Black first, so the rows written later stand out.
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) view->OVBitmap()->SetPixels_ov24RGB(x, y, MakeRGB(0, 0, 0));
  view->Update();
  view->Paint();
  const int ox = view->OffsetX(), oy = view->OffsetY();
  // The 20 x 20 image sits at (10, 10) in the 40 x 40 view.
  EXPECT_EQ(Back(ox, oy + 3), MakeRGB(0, 0, 0));
  // The transfer fills rows 0..4 of the container and reports progress; the window updates.
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 20; ++x) view->OVBitmap()->SetPixels_ov24RGB(x, y, MakeRGB(200, 100, 50));
  view->Update();
  view->Paint();
  // Row 3 shows the new colour and row 5, which was not written, stays black.
  EXPECT_EQ(Back(ox, oy + 3), MakeRGB(200, 100, 50));
  EXPECT_EQ(Back(ox, oy + 5), MakeRGB(0, 0, 0));
}

TEST_F(ViewTest, ResizeReallocatesTheBackBufferOnTheNextPaint) {
  Place(60, 40);
  view->Paint();
  EXPECT_EQ(view->BackBuffer().Width(), 60);
  // The resize alone does not touch the buffer; the next Paint reallocates it to 90 x 70.
  Place(90, 70);
  view->Paint();
  EXPECT_EQ(view->BackBuffer().Width(), 90);
  EXPECT_EQ(view->BackBuffer().Height(), 70);
}

TEST_F(ViewTest, ZoomFilterIsNotUsedAtOneHundred) {
  Place(60, 60);
  LoadRamp(30, 30);
  view->SetZoomFilter(rfBicubic);
  view->Paint();
  // At 100 % there is no scaling, so the filter is skipped even though one is set.
  EXPECT_FALSE(view->LastDrawFiltered());
  view->SetZoom(150);
  view->Paint();
  EXPECT_TRUE(view->LastDrawFiltered());
}

TEST_F(ViewTest, DelayedFilterDrawsUnfilteredFirstAndFilteredWhenAtRest) {
  Place(120, 120);
  Load(40, 40, ov8g);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) view->OVBitmap()->ScanLine(y)[x] = ((x + y) % 2) ? 255 : 0;
  view->SetZoomFilter(rfBicubic);
  view->SetDelayZoomFilter(true);
  // SetZoom already paints. With the delay on, that paint uses nearest-pixel scaling and starts
  // the timer.
  view->SetZoom(150);
  auto levels = [&] {
    std::set<int> seen;
    // Samples the top-left 40 x 40 of the 60 x 60 zoomed image, which starts at (30, 30) in the
    // 120 x 120 view.
    for (int y = view->OffsetY(); y < view->OffsetY() + 40; ++y)
      for (int x = view->OffsetX(); x < view->OffsetX() + 40; ++x) seen.insert(Back(x, y).g);
    return seen.size();
  };
  EXPECT_FALSE(view->LastDrawFiltered());
  EXPECT_EQ(levels(), 2u) << "nearest pixel while zooming";
  EXPECT_GT(view->Stable(), 0);
  EXPECT_TRUE(view->ViewTimerActive());
  int ticks = 0;
  // Each tick lowers Stable. The loop is capped at 10 ticks, and the count must reach zero within
  // 4.
  while (view->Stable() > 0 && ticks < 10) {
    view->ViewTimerTick();
    ++ticks;
  }
  EXPECT_LE(ticks, 4);
  view->Paint();
  EXPECT_TRUE(view->LastDrawFiltered());
  EXPECT_GT(levels(), 2u);
  // Once the filtered paint is done nothing is pending, so the timer stops.
  EXPECT_FALSE(view->ViewTimerActive()) << "nothing pending: the timer is off";
}

TEST_F(ViewTest, MousePressDropsTheFilterUntilRelease) {
  Place(100, 100);
  LoadRamp(60, 60);
  view->SetZoomFilter(rfTriangle);
  view->SetDelayZoomFilter(true);
  // While a button is held the actual filter is rfNone; release restores the chosen filter.
  QTest::mousePress(view, Qt::LeftButton, {}, QPoint(30, 30));
  EXPECT_EQ(view->ActualZoomFilter(), rfNone);
  QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(31, 30));
  EXPECT_EQ(view->ActualZoomFilter(), rfTriangle);
}

// --- mouse, wheel, keys ---

TEST_F(ViewTest, ClickZoomInAndOutAboutThePointer) {
  PlaceWithBars(400, 300);
  LoadRamp(600, 600);
  // With zoom and scroll together, a left click zooms in and a right click zooms out about the
  // pointer.
  view->SetMouseInteractGeneral({miZoom, miScroll});
  const QPoint at(120, 90);
  const int bx = view->XScr2Bmp(at.x());
  QTest::mouseClick(view, Qt::LeftButton, {}, at);
  EXPECT_EQ(view->Zoom(), 200);
  EXPECT_NEAR(view->XScr2Bmp(at.x()), bx, 1) << "the point under the pointer stays there";
  QTest::mouseClick(view, Qt::RightButton, {}, at);
  // A right click steps 200 back to 100, then 100 to 75.
  EXPECT_EQ(view->Zoom(), 100);
  QTest::mouseClick(view, Qt::RightButton, {}, at);
  EXPECT_EQ(view->Zoom(), 75);
  view->SetZoom(30);
  double announced = 0;
  // The handler receives the new zoom (30 gives 33) before it is applied, and may change it.
  view->OnZoomIn = [&](TObject*, double& z) { announced = z; };
  QTest::mouseClick(view, Qt::LeftButton, {}, at);
  EXPECT_EQ(announced, 33);
  EXPECT_EQ(view->Zoom(), 33);
  // Writing 0 into the zoom vetoes the step.
  view->OnZoomOut = [](TObject*, double& z) { z = 0; };  // a handler may veto
  QTest::mouseClick(view, Qt::RightButton, {}, at);
  EXPECT_EQ(view->Zoom(), 33);
}

TEST_F(ViewTest, PressAndReleaseApartNeverZoomButScroll) {
  PlaceWithBars(200, 200);
  LoadRamp(600, 600);
  view->SetMouseInteractGeneral({miZoom, miScroll});
  view->SetViewXY(100, 100);
  // A one-pixel move is no click, so nothing zooms. At rate 2 the view scrolls the other way twice
  // as far: 100 - 2 * 1 = 98.
  view->SetMouseScrollRate(2);
  QTest::mousePress(view, Qt::LeftButton, {}, QPoint(50, 50));
  QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(51, 50));
  EXPECT_EQ(view->Zoom(), 100);
  EXPECT_EQ(view->ViewX(), 98);
  EXPECT_EQ(view->ViewY(), 100);
}

TEST_F(ViewTest, DragScrollMovesWithThePointerUnderTheHandCursor) {
  PlaceWithBars(200, 200);
  LoadRamp(600, 600);
  view->SetMouseInteractGeneral({miZoom, miScroll});
  view->SetViewXY(100, 100);
  QTest::mousePress(view, Qt::LeftButton, {}, QPoint(50, 50));
  EXPECT_EQ(view->CurrentCursor(), crHand);
  // The view follows the pointer: x moves by -20, so ViewX goes to 100 + 20 = 120, and y moves by
  // +10, so ViewY goes to 100 - 10 = 90.
  QTest::mouseMove(view, QPoint(30, 60));
  EXPECT_EQ(view->ViewX(), 120);
  EXPECT_EQ(view->ViewY(), 90);
  QTest::mouseMove(view, QPoint(50, 50));
  QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(50, 50));
  // Back at the press position: the release zooms, as a click there does.
  EXPECT_EQ(view->Zoom(), 200);
  EXPECT_EQ(view->CurrentCursor(), crViewCross);
}

TEST_F(ViewTest, WheelZoomsByEightPerCent) {
  PlaceWithBars(200, 200);
  LoadRamp(300, 300);
  // One notch away from the user zooms out by 8 % (100 to 92); one toward the user zooms in (100
  // to 108).
  Wheel(120);
  EXPECT_EQ(view->Zoom(), 92);
  view->SetZoom(100);
  Wheel(-120);
  EXPECT_EQ(view->Zoom(), 108);
  view->SetZoom(5);
  // Only the sign of the delta counts, so -240 is a single step. At 5 %, 8 % is less than 1, and
  // the step is raised to 1, giving 6.
  Wheel(-240);
  EXPECT_EQ(view->Zoom(), 6);
  bool handled = true;
  // A handler that sets handled to true stops the default zoom.
  view->OnMouseWheel = [&](TObject*, Qt::KeyboardModifiers, int, QPoint, bool& h) { h = handled; };
  Wheel(120);
  EXPECT_EQ(view->Zoom(), 6) << "a handler that takes the wheel suppresses the zoom";
}

TEST_F(ViewTest, WheelScrollsHorizontallyWhenOnlyThatIsPossible) {
  Place(200, 200);
  LoadRamp(1000, 150);
  // The wheel is set to scroll vertically, but the 1000 x 150 image cannot scroll that way (my is
  // 0), so it scrolls horizontally instead, by 8 % of 200 = 16.
  view->MouseWheelParams().Action = ovmwVScroll;
  int mx = 0, my = 0;
  view->GetMaxViewXY(mx, my);
  ASSERT_GT(mx, 0);
  ASSERT_EQ(my, 0);
  Wheel(-120);
  EXPECT_EQ(view->ViewX(), 16) << "8 % of the 200-pixel view";
  Place(200, 200);
  // A 300 x 300 image can scroll both ways, so the wheel now scrolls vertically.
  LoadRamp(300, 300);
  view->SetViewXY(0, 0);
  Wheel(-120);
  EXPECT_EQ(view->ViewX(), 0);
  EXPECT_GT(view->ViewY(), 0);
  const int y = view->ViewY();
  Wheel(-120, {50, 50}, Qt::ControlModifier);
  EXPECT_GT(view->ViewX(), 0) << "Ctrl turns the wheel horizontal";
  EXPECT_EQ(view->ViewY(), y);
}

TEST_F(ViewTest, ArrowKeysScrollByOneOrTen) {
  PlaceWithBars(200, 200);
  LoadRamp(600, 600);
  view->SetViewXY(50, 50);
  // An arrow key scrolls 1 pixel and Shift+arrow scrolls 10: right gives 51, Shift+down 60, left
  // 50, up 59.
  QTest::keyClick(view, Qt::Key_Right);
  EXPECT_EQ(view->ViewX(), 51);
  QTest::keyClick(view, Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(view->ViewY(), 60);
  QTest::keyClick(view, Qt::Key_Left);
  QTest::keyClick(view, Qt::Key_Up);
  EXPECT_EQ(view->ViewX(), 50);
  EXPECT_EQ(view->ViewY(), 59);
}

TEST_F(ViewTest, MouseInteractConflictsResolveThroughTheView) {
  // Lasso selection cannot be combined with zoom, so the view keeps only the lasso.
  view->SetMouseInteractGeneral({miZoom, miSelectLasso});
  EXPECT_EQ(view->MouseInteractGeneral(), TOVMouseInteract{miSelectLasso});
}

TEST_F(ViewTest, SmoothTasksReachTheirTargetAndReportTheEnd) {
  PlaceWithBars(200, 200);
  LoadRamp(600, 600);
  std::vector<TOVSmoothTask> finished;
  view->OnFinishSmoothTask = [&](TObject*, TOVSmoothTask t) { finished.push_back(t); };
  // Smooth tasks run only when ticked, so the loops drive them by hand, capped at 200 ticks. Each
  // must land exactly on its target and report ovstScroll, then ovstZoom, in that order.
  view->SetViewXYSmooth(100, 37);
  EXPECT_TRUE(view->SmoothScrollRunning());
  for (int i = 0; i < 200 && view->SmoothScrollRunning(); ++i) view->SmoothScrollTick();
  EXPECT_EQ(view->ViewX(), 100);
  EXPECT_EQ(view->ViewY(), 37);
  view->SetZoomSmooth(200);
  for (int i = 0; i < 200 && view->SmoothZoomRunning(); ++i) view->SmoothZoomTick();
  EXPECT_EQ(view->Zoom(), 200);
  EXPECT_EQ(finished, (std::vector<TOVSmoothTask>{ovstScroll, ovstZoom}));
}

TEST_F(ViewTest, CursorsAreRegisteredAndReplaceable) {
  // Cursor ids map to registered names, and the id after the last one (1815) gives an empty name.
  EXPECT_EQ(OVViewCursorName(1778), "ZOOMMENO");
  EXPECT_EQ(OVViewCursorName(1782), "MANO");
  EXPECT_EQ(OVViewCursorName(1796), "CROCE2-");
  EXPECT_EQ(OVViewCursorName(1797), "1795");
  EXPECT_EQ(OVViewCursorName(1806), "1803");
  EXPECT_EQ(OVViewCursorName(1807), "1805");
  EXPECT_EQ(OVViewCursorName(1814), "ROT4");
  EXPECT_EQ(OVViewCursorName(1815), "");
  // Every id from kFirstViewCursor to kLastViewCursor has a loaded pixmap.
  for (int id = kFirstViewCursor; id <= kLastViewCursor; ++id)
    EXPECT_FALSE(view->Cursors().Cursor(id).pixmap().isNull()) << id;
  // The handler may swap the cursor being set, so crZoomIn ends up as crMove.
  view->OnSetCursor = [](TObject*, int& c) { c = crMove; };
  view->SetCursor(crZoomIn);
  EXPECT_EQ(view->Cursor(), crMove);
}

TEST_F(ViewTest, ImageChangeFromAWorkerRunsOnTheViewsThread) {
  std::vector<int> sources;
  view->OnImageChangeEx = [&](TObject*, int source) { sources.push_back(source); };
  // Called from a worker, ImageChange only posts a message; the handler runs once the test thread
  // dispatches it.
  std::thread worker([this] { view->ImageChange(0); });
  worker.join();
  EXPECT_TRUE(sources.empty());
  DispatchPosted();
  EXPECT_EQ(sources, std::vector<int>{0});
  view->OnImageChangeEx = nullptr;
}

TEST_F(ViewTest, PaintEventShowsTheBackBufferInTheClientArea) {
  view->SetBorderStyle(bsSingle);
  Place(60, 50);
  view->SetBackground(RGBToColor(MakeRGB(10, 20, 30)));
  Load(4, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) view->OVBitmap()->SetPixels_ov24RGB(x, y, MakeRGB(200, 100, 50));
  view->Update();
  // grab() runs a real paint event. The image is drawn inside the 1-pixel border, at border plus
  // offset.
  const QImage shown = view->grab().toImage();
  const int b = view->BorderWidth();
  EXPECT_EQ(b, 1);
  const QPoint image(b + view->OffsetX() + 1, b + view->OffsetY() + 1);
  EXPECT_EQ(shown.pixelColor(image), QColor(200, 100, 50));
  // The 4 x 4 image is centred far from the corner, so the pixel at border + 2 shows the
  // background.
  EXPECT_EQ(shown.pixelColor(b + 2, b + 2), QColor(10, 20, 30));
}

TEST_F(ViewTest, ThumbDragWithoutTrackingScrollsOnRelease) {
  PlaceWithBars(200, 200);
  LoadRamp(800, 800);
  QScrollBar* bar = view->HorizontalScrollBar();
  view->HScrollBarParams().Tracking = false;
  // With Tracking off, moving the thumb while it is held does not scroll. Releasing it scrolls to
  // the thumb's position: half the range is about half the maximum origin, 300 for an 800-pixel
  // image in a 200-pixel view.
  bar->setSliderDown(true);
  bar->setSliderPosition(bar->maximum() / 2);
  EXPECT_EQ(view->ViewX(), 0);
  bar->setSliderDown(false);
  EXPECT_NEAR(view->ViewX(), 300, 2);
  view->HScrollBarParams().Tracking = true;
  // With Tracking on, the view follows the thumb while it is still held.
  bar->setSliderDown(true);
  bar->setSliderPosition(0);
  EXPECT_EQ(view->ViewX(), 0);
  bar->setSliderDown(false);
}

TEST_F(ViewTest, MovingScrollFollowsThePointer) {
  PlaceWithBars(200, 200);
  LoadRamp(600, 600);
  view->SetMouseInteractGeneral({miMovingScroll});
  int mx = 0, my = 0;
  view->GetMaxViewXY(mx, my);
  // Just moving the pointer starts a smooth scroll toward a target proportional to its position.
  // The target is (fraction of view - 0.02) * 1.05 * maximum origin; with a 200-pixel view, x =
  // 150 gives 0.7665 of the maximum.
  QTest::mouseMove(view, QPoint(150, 50));
  ASSERT_TRUE(view->SmoothScrollRunning());
  for (int i = 0; i < 300 && view->SmoothScrollRunning(); ++i) view->SmoothScrollTick();
  const int w = view->ClientWidth(), h = view->ClientHeight();
  EXPECT_EQ(view->ViewX(), static_cast<int>((150.0 / w - 0.02) * 1.05 * mx));
  EXPECT_EQ(view->ViewY(), static_cast<int>((50.0 / h - 0.02) * 1.05 * my));
}

TEST_F(ViewTest, PixelGridAtFourHundredPerCent) {
  Place(100, 100);
  Load(10, 10);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) view->OVBitmap()->SetPixels_ov24RGB(x, y, MakeRGB(255, 255, 255));
  view->SetDisplayGridKind(ovdgPixelGrid);
  // At 400 % every image pixel is 4 screen pixels, so column ox + 4 and row oy + 8 lie on grid
  // lines, drawn black, while (ox + 2, oy + 2) is inside a pixel and stays white.
  view->SetZoom(400);
  view->Paint();
  const int ox = view->OffsetX(), oy = view->OffsetY();
  EXPECT_EQ(Back(ox + 4, oy + 2), MakeRGB(0, 0, 0));
  EXPECT_EQ(Back(ox + 2, oy + 8), MakeRGB(0, 0, 0));
  EXPECT_EQ(Back(ox + 2, oy + 2), MakeRGB(255, 255, 255));
  // At 200 % the zoom is below the grid's minimum, so no line is drawn.
  view->SetZoom(200);
  view->Paint();
  EXPECT_EQ(Back(view->OffsetX() + 4, view->OffsetY() + 1), MakeRGB(255, 255, 255)) << "below the minimum zoom";
}

TEST_F(ViewTest, VersionTextSitsInTheLowerRightCorner) {
  Place(300, 100);
  view->SetBackground(RGBToColor(MakeRGB(10, 20, 30)));
  view->SetDrawVersion(true);
  view->Paint();
  int marked = 0;
  // The version text covers more than 100 pixels of the lower-right 150 x 20 strip, and the
  // top-left corner stays background.
  for (int y = 80; y < 100; ++y)
    for (int x = 150; x < 300; ++x) marked += Back(x, y) != MakeRGB(10, 20, 30);
  EXPECT_GT(marked, 100);
  EXPECT_EQ(Back(5, 5), MakeRGB(10, 20, 30));
}

TEST_F(ViewTest, StretchAndFitToWidthFillTheControl) {
  Place(500, 400);
  Load(1000, 200);
  // Stretch fits each axis on its own: 500 / 1000 gives 50 % across and 400 / 200 gives 200 %
  // down.
  view->Stretch();
  EXPECT_DOUBLE_EQ(view->ZoomX(), 50);
  EXPECT_DOUBLE_EQ(view->ZoomY(), 200);
  EXPECT_TRUE(view->HorizontalScrollBar()->isHidden());
  view->SetZoom(100);
  Load(1000, 2000);
  // A 2000-high image at the fitted width still overflows vertically. The vertical bar stays and
  // narrows the view, so the zoom is ClientWidth / 1000 * 100.
  view->FitToWidth();
  // The vertical bar stays (the image is taller than the view), so the view width is what fits.
  EXPECT_FALSE(view->VerticalScrollBar()->isHidden());
  EXPECT_DOUBLE_EQ(view->Zoom(), view->ClientWidth() / 10.0);
}

TEST_F(ViewTest, WheelZoomAboutThePointerKeepsThePointUnderIt) {
  PlaceWithBars(300, 300);
  LoadRamp(900, 900);
  view->SetViewXY(200, 200);
  // Absolute variation adds or takes Value points, zooming about the pointer. With the direction
  // inverted, a notch away from the user goes from 100 to 200.
  view->MouseWheelParams().ZoomPosition = ovmwMouse;
  view->MouseWheelParams().Variation = ovmwAbsolute;
  view->MouseWheelParams().Value = 100;
  view->MouseWheelParams().InvertDirection = true;
  const QPoint at(80, 120);
  const int bx = view->XScr2Bmp(at.x()), by = view->YScr2Bmp(at.y());
  Wheel(120, at);
  EXPECT_EQ(view->Zoom(), 200) << "inverted: away from the user zooms in";
  EXPECT_NEAR(view->XScr2Bmp(at.x()), bx, 1);
  EXPECT_NEAR(view->YScr2Bmp(at.y()), by, 1);
}

TEST_F(ViewTest, ShiftAndCtrlMarkTheSelectionCursor) {
  view->SetMouseInteractGeneral({miSelect});
  // Only while a selection mode is on, Shift shows the add cursor and Ctrl the subtract cursor;
  // releasing the key restores the cross.
  QTest::keyPress(view, Qt::Key_Shift, Qt::ShiftModifier);
  EXPECT_EQ(view->CurrentCursor(), crCrossAdd);
  QTest::keyRelease(view, Qt::Key_Shift, Qt::NoModifier);
  EXPECT_EQ(view->CurrentCursor(), crViewCross);
  QTest::keyPress(view, Qt::Key_Control, Qt::ControlModifier);
  EXPECT_EQ(view->CurrentCursor(), crCrossSubtract);
  QTest::keyRelease(view, Qt::Key_Control, Qt::NoModifier);
  EXPECT_EQ(view->CurrentCursor(), crViewCross);
  view->SetMouseInteractGeneral({miZoom, miScroll});
  QTest::keyPress(view, Qt::Key_Shift, Qt::ShiftModifier);
  EXPECT_EQ(view->CurrentCursor(), crViewCross) << "only the selection modes mark the cursor";
  QTest::keyRelease(view, Qt::Key_Shift, Qt::NoModifier);
}

TEST_F(ViewTest, ClosingTheViewDuringAnAsynchronousLoadEndsTheLoadFirst) {
  const std::string file =
      (std::filesystem::temp_directory_path() / ("ovviewtest-" + std::to_string(::getpid()) + ".png")).string();
  Load(1500, 1500);
  view->IO().SaveToFilePNG(file);
  // Each view is destroyed while its asynchronous load may still be running, three times over.
  for (int i = 0; i < 3; ++i) {
    auto other = std::make_unique<TOlvarnView>(host.get());
    other->IO().SetAsyncMode(true);
    EXPECT_TRUE(other->IO().LoadFromFilePNG(file));
    other.reset();  // must neither crash nor leave a worker writing into a freed image
  }
  std::filesystem::remove(file);
}

TEST_F(ViewTest, CanvasHandlerDrawsOverTheWindowAndSpecialKeyTakesArrows) {
  Place(60, 50);
  // The canvas handler draws after the view has painted: a 3 x 3 red square at the rect's top-left
  // shows at (1, 1) but not at (10, 10).
  view->OnDrawCanvas = [](TObject*, QPainter& canvas, const QRect& rect) {
    canvas.fillRect(rect.left(), rect.top(), 3, 3, Qt::red);
  };
  const QImage shown = view->grab().toImage();
  EXPECT_EQ(shown.pixelColor(1, 1), QColor(Qt::red));
  EXPECT_NE(shown.pixelColor(10, 10), QColor(Qt::red));
  view->OnDrawCanvas = nullptr;

  PlaceWithBars(200, 200);
  LoadRamp(600, 600);
  std::vector<int> keys;
  // The handler sees every arrow key. Marking Right as handled stops its scroll; Down is left
  // unhandled and scrolls by 1.
  view->OnSpecialKey = [&](TObject*, int key, Qt::KeyboardModifiers, bool& handled) {
    keys.push_back(key);
    handled = key == Qt::Key_Right;
  };
  QTest::keyClick(view, Qt::Key_Right);
  EXPECT_EQ(view->ViewX(), 0);
  QTest::keyClick(view, Qt::Key_Down);
  EXPECT_EQ(view->ViewY(), 1);
  EXPECT_EQ(keys, (std::vector<int>{Qt::Key_Right, Qt::Key_Down}));
  view->OnSpecialKey = nullptr;
}

TEST_F(ViewTest, WorkersAskWhetherTheViewHasAParentWithoutTouchingTheWidget) {
  // From a worker thread the answer must match the one on the view's thread, for a view with a
  // parent and for one without.
  ASSERT_TRUE(view->HasParentWindow());
  bool fromWorker = false;
  std::thread worker([&] { fromWorker = view->HasParentWindow(); });
  worker.join();
  EXPECT_TRUE(fromWorker);
  TOlvarnView loose;
  EXPECT_FALSE(loose.HasParentWindow());
  std::thread other([&] { fromWorker = loose.HasParentWindow(); });
  other.join();
  EXPECT_FALSE(fromWorker);
}
