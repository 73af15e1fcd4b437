// TOlvarnView: click zoom, drag scroll, moving scroll, the wheel, the arrow keys and the
// cursors that go with them. The framework's events fire first, then the view's handling.
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>

#include "view/MouseInteract.h"
#include "view/OlvarnView.h"
#include "view/ViewMath.h"
#include "view/ZoomSteps.h"

using ovview::Trunc;

namespace {

// keyPressEvent intersects the current mode with this set: modifier keys change the cursor only in
// a selection mode.
constexpr TOVMouseInteract kSelectionModes{miSelect,          miSelectPolygon, miSelectCircle,
                                           miSelectMagicWand, miSelectLasso,   miSelectChromaKey};

}  // namespace

QPoint TOlvarnView::ClientPoint(QPoint widgetPoint) const { return widgetPoint - QPoint(BorderWidth(), BorderWidth()); }

// The lowest origin is 0, so any room above it on either axis makes the image draggable.
bool TOlvarnView::ImageScrollable() {
  int mx = 0, my = 0;
  GetMaxViewXY(mx, my);
  return mx > 0 || my > 0;
}

void TOlvarnView::SetMouseInteractGeneral(TOVMouseInteract value) {
  if (value == fMouseInteract) return;
  // Restoring first keeps a temporary cursor from the old mode from staying on screen.
  RestoreCursor();
  const TOVMouseInteractResolution resolved = OVResolveMouseInteract(fMouseInteract, value, fMouseInteractLayers);
  fMouseInteract = resolved.general;
  fMouseInteractLayers = resolved.layers;
  Update();
}

// --- cursors ---

void TOlvarnView::SetCursor(int id) {
  // The handler writes into the local identifier, so its choice is what gets stored and shown.
  if (OnSetCursor) OnSetCursor(this, id);
  fLCursor = id;
  fCurrentCursor = id;
  QWidget::setCursor(fCursors.Cursor(id));
}

// fLCursor is left alone, so RestoreCursor can go back to the resting cursor.
void TOlvarnView::SetTemporaryCursor(int id, bool screenToo) {
  if (!fAutoCursors) return;
  if (OnSetCursor) OnSetCursor(this, id);
  fCurrentCursor = id;
  QWidget::setCursor(fCursors.Cursor(id));
  // A drag may leave the view; the screen shows the same cursor until the release.
  if (screenToo && !fScreenCursorSaved) {
    QGuiApplication::setOverrideCursor(fCursors.Cursor(id));
    fScreenCursorSaved = true;
  }
}

void TOlvarnView::RestoreCursor() {
  fCurrentCursor = fLCursor;
  QWidget::setCursor(fCursors.Cursor(fLCursor));
  if (fScreenCursorSaved) {
    QGuiApplication::restoreOverrideCursor();
    fScreenCursorSaved = false;
  }
}

// --- mouse ---

void TOlvarnView::mousePressEvent(QMouseEvent* event) {
  const QPoint p = ClientPoint(event->position().toPoint());
  if (OnMouseDown) OnMouseDown(this, event->button(), event->modifiers(), p.x(), p.y());
  if (window()->isVisible() && focusPolicy() != Qt::NoFocus) setFocus(Qt::MouseFocusReason);
  // A right press while the left is held changes nothing, so the drag's start point survives.
  if (event->button() == Qt::RightButton && (event->buttons() & Qt::LeftButton)) return;
  if (fDelayZoomFilter) fActualZoomFilter = rfNone;
  fMouseDownX = p.x();
  fMouseDownY = p.y();
  // The origin at the press is the base for every drag step and for the final position on release.
  fHSVX1 = ViewX();
  fHSVY1 = ViewY();
  // Only the left button captures the mouse and can start a drag scroll.
  if (event->button() != Qt::LeftButton) return;
  fMouseCaptured = true;
  // A drag starts only when there is room to scroll; the hand cursor is also forced on the screen.
  if (fMouseInteract.Contains(miScroll) && ImageScrollable()) {
    fDragScrolling = true;
    SetTemporaryCursor(crHand, true);
  }
}

void TOlvarnView::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = ClientPoint(event->position().toPoint());
  if (OnMouseMove) OnMouseMove(this, event->modifiers(), p.x(), p.y());
  // The origin is the press origin minus the pointer displacement times the rate. With press
  // origin 100, press x 50, pointer x 70 and rate 1, the new x is 80.
  if (fMouseCaptured && fMouseInteract.Contains(miScroll)) {
    SetViewXY(fHSVX1 - Trunc((p.x() - fMouseDownX) * fMouseScrollRate),
              fHSVY1 - Trunc((p.y() - fMouseDownY) * fMouseScrollRate));
    fLastMovePos = p;
    return;
  }
  // Moving scroll acts only with no button held and only when the pointer really moved.
  if (event->buttons() == Qt::NoButton && fMouseInteract.Contains(miMovingScroll) && p != fLastMovePos) {
    int mx = 0, my = 0;
    GetMaxViewXY(mx, my);
    // Sizes are at least 1 so the divisions below are defined. With width 500, maximum origin 1000
    // and pointer at 250, the new x is (0.5 - 0.02) x 1.05 x 1000 = 504.
    const int w = std::max(ClientWidth(), 1), h = std::max(ClientHeight(), 1);
    const int x = std::clamp(p.x(), 0, w - 1), y = std::clamp(p.y(), 0, h - 1);
    // The origin follows the pointer over the whole range, with a small margin at both ends.
    SetViewXYSmooth(Trunc((static_cast<double>(x) / w - 0.02) * 1.05 * mx),
                    Trunc((static_cast<double>(y) / h - 0.02) * 1.05 * my));
  }
  // Recorded so that a repeated event at the same spot does not scroll again.
  fLastMovePos = p;
}

void TOlvarnView::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint p = ClientPoint(event->position().toPoint());
  if (OnMouseUp) OnMouseUp(this, event->button(), event->modifiers(), p.x(), p.y());
  const bool left = event->button() == Qt::LeftButton;
  // Taken before the capture is cleared so the drag branch below still knows the press began in
  // the view.
  const bool wasCaptured = fMouseCaptured && left;
  if (left) fMouseCaptured = false;
  // Only a release at exactly the press point is a click; any movement makes it a drag.
  const bool atPress = p.x() == fMouseDownX && p.y() == fMouseDownY;
  // A click zoom wins over drag scrolling: the hand cursor goes first, then the zoom runs at the
  // click point.
  if (fMouseInteract.Contains(miZoom) && atPress && (left || event->button() == Qt::RightButton)) {
    if (left && fDragScrolling) {
      fDragScrolling = false;
      RestoreCursor();
    }
    ClickZoom(event->button(), p.x(), p.y());
  } else if (left && wasCaptured && fMouseInteract.Contains(miScroll) && ImageScrollable()) {
    SetViewXY(fHSVX1 - Trunc((p.x() - fMouseDownX) * fMouseScrollRate),
              fHSVY1 - Trunc((p.y() - fMouseDownY) * fMouseScrollRate));
  }
  // Ends a drag that was not a click, including one released away from the press point.
  if (left && fDragScrolling) {
    fDragScrolling = false;
    RestoreCursor();
  }
  // The filter comes back with a redraw only if the press held it back.
  if (fActualZoomFilter != fZoomFilter) {
    fActualZoomFilter = fZoomFilter;
    Update();  // the filtered redraw
  }
}

// The new step is computed from the horizontal zoom, and the handler may adjust it. Nothing
// happens when both axes already have that value, so no redundant zoom or redraw occurs.
void TOlvarnView::ClickZoom(Qt::MouseButton button, int x, int y) {
  double newZoom = 0;
  if (button == Qt::LeftButton) {
    newZoom = OVClickZoomIn(ZoomX());
    if (OnZoomIn) OnZoomIn(this, newZoom);
  } else {
    newZoom = OVClickZoomOut(ZoomX());
    if (OnZoomOut) OnZoomOut(this, newZoom);
  }
  if (newZoom == ZoomX() && newZoom == ZoomY()) return;
  ZoomAt(x, y, newZoom, false);
}

// --- wheel ---

void TOlvarnView::wheelEvent(QWheelEvent* event) {
  // Qt reports vertical wheel motion here, 120 units per notch on a common wheel.
  const int delta = event->angleDelta().y();
  if (delta == 0 && event->angleDelta().x() != 0) {
    event->ignore();  // horizontal wheels go to the default handling
    return;
  }
  const QPoint p = ClientPoint(event->position().toPoint());
  bool handled = false;
  // The general handler goes first, then the one for the direction; whichever sets handled stops
  // the rest.
  if (OnMouseWheel) OnMouseWheel(this, event->modifiers(), delta, p, handled);
  if (!handled && delta < 0 && OnMouseWheelDown) OnMouseWheelDown(this, event->modifiers(), p, handled);
  if (!handled && delta > 0 && OnMouseWheelUp) OnMouseWheelUp(this, event->modifiers(), p, handled);
  // Accepted even when handled, so the event does not travel on to the parent widget.
  event->accept();
  if (handled) return;
  WheelStep(delta, p, event->modifiers());
}

void TOlvarnView::WheelStep(int delta, QPoint p, Qt::KeyboardModifiers modifiers) {
  const TOVMouseWheelParams& params = fMouseWheelParams;
  // The Ctrl key or the matching lock flag switches vertical scrolling to horizontal.
  const bool ctrl = (modifiers & Qt::ControlModifier) || fShiftKeyLock.Contains(ovssCtrl_InvertWheel);
  const int c = OVWheelDirection(delta, params.InvertDirection);
  switch (params.Action) {
    case ovmwNone:
      return;
    case ovmwVScroll: {
      int mx = 0, my = 0;
      GetMaxViewXY(mx, my);
      // It scrolls horizontally with Ctrl, or when only the horizontal axis has room, so a wide
      // short image still moves.
      if (ctrl || (mx > 0 && my == 0)) SetViewX(ViewX() + c * OVWheelScrollStep(ZoomX(), ViewWidth(), params));
      else SetViewY(ViewY() + c * OVWheelScrollStep(ZoomY(), ViewHeight(), params));
      return;
    }
    case ovmwZoom:
    case ovmwZoomView: {
      // The zoom and OnZoomIn/OnZoomOut handlers may adjust the value; it is then applied either
      // at the centre or around the pointer.
      double newZoom = OVWheelZoom(ZoomX(), c, params);
      if (newZoom > ZoomX() && OnZoomIn) OnZoomIn(this, newZoom);
      else if (newZoom < ZoomX() && OnZoomOut) OnZoomOut(this, newZoom);
      if (params.ZoomPosition == ovmwCenter) SetZoom(newZoom);
      else ZoomAt(p.x(), p.y(), newZoom, false);
      return;
    }
    case ovmwNavigate:
      // Stepping through the images of a multi-image file needs the component's Seek, which
      // the input/output component does not offer yet; the wheel does nothing meanwhile.
      return;
  }
}

// --- keys and focus ---

void TOlvarnView::keyPressEvent(QKeyEvent* event) {
  const bool shift = (event->modifiers() & Qt::ShiftModifier) != 0;
  const bool ctrl = (event->modifiers() & Qt::ControlModifier) != 0;
  // Shift or the fast-move lock makes each arrow step 10 pixels instead of 1.
  const int step = (shift || fShiftKeyLock.Contains(ovssShift_FastMove)) ? 10 : 1;
  const bool arrow = event->key() == Qt::Key_Left || event->key() == Qt::Key_Right || event->key() == Qt::Key_Up ||
                     event->key() == Qt::Key_Down;
  // Only arrow keys reach OnSpecialKey; if it handles one, the view does not scroll.
  if (arrow && OnSpecialKey) {
    bool handled = false;
    OnSpecialKey(this, event->key(), event->modifiers(), handled);
    if (handled) {
      event->accept();
      return;
    }
  }
  switch (event->key()) {
    case Qt::Key_Left:
      SetViewX(ViewX() - step);
      event->accept();
      return;
    case Qt::Key_Right:
      SetViewX(ViewX() + step);
      event->accept();
      return;
    case Qt::Key_Up:
      SetViewY(ViewY() - step);
      event->accept();
      return;
    case Qt::Key_Down:
      SetViewY(ViewY() + step);
      event->accept();
      return;
    default:
      break;
  }
  // In a selection mode, Shift (when enabled) shows an add cursor and Ctrl a subtract cursor, as
  // temporary cursors only on the widget.
  if (!(fMouseInteract * kSelectionModes).Empty()) {
    if ((shift || fShiftKeyLock.Contains(ovssShift_AddToSel)) && fEnableShiftKey) {
      if (fCurrentCursor == crViewCross) SetTemporaryCursor(crCrossAdd, false);
      else if (fCurrentCursor == 1793) SetTemporaryCursor(crCross2Add, false);
    } else if (ctrl || fShiftKeyLock.Contains(ovssCtrl_SubFromSel)) {
      if (fCurrentCursor == crViewCross) SetTemporaryCursor(crCrossSubtract, false);
    }
  }
  QWidget::keyPressEvent(event);
}

void TOlvarnView::keyReleaseEvent(QKeyEvent* event) {
  // Releasing a modifier key still reports it among the modifiers on some platforms.
  const bool shift = (event->modifiers() & Qt::ShiftModifier) != 0 && event->key() != Qt::Key_Shift;
  const bool ctrl = (event->modifiers() & Qt::ControlModifier) != 0 && event->key() != Qt::Key_Control;
  // Each release drops the add or subtract cursor once its modifier is no longer held.
  if (!shift && (fCurrentCursor == crCrossAdd || fCurrentCursor == crCross2Add)) RestoreCursor();
  if (!ctrl && fCurrentCursor == crCrossSubtract) RestoreCursor();
  QWidget::keyReleaseEvent(event);
}

void TOlvarnView::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  // Each gain or loss of focus schedules a repaint.
  QWidget::update();
}

void TOlvarnView::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  QWidget::update();
}
