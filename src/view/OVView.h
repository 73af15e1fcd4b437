// TOVView: the base of every image view, a Qt widget that is also a component (so the
// input/output component can ask for free notification). It holds what all views share: the
// border, the background colour, the reason of the running update and the list of those
// registered for the view's bitmap changes. Qt only delivers events; behaviour is ours.
#pragma once

#include <QWidget>

#include <functional>
#include <list>

#include "framework/Component.h"
#include "framework/Events.h"
#include "framework/Graphics.h"
#include "io/AttachedView.h"
#include "view/ViewTypes.h"

class TOVBitmap;

class TOVView : public QWidget, public TComponent {
 public:
  explicit TOVView(QWidget* parent = nullptr, TComponent* owner = nullptr);
  // Tells every registered party that the view goes (ovctDestroying), then forgets them.
  ~TOVView() override;

  TOVBorderStyle BorderStyle() const { return fBorderStyle; }
  void SetBorderStyle(TOVBorderStyle value);
  // Width of the border in pixels: a plain one-pixel frame for bsSingle.
  int BorderWidth() const { return fBorderStyle == bsSingle ? 1 : 0; }

  TColor Background() const { return fBackground; }
  virtual void SetBackground(TColor value) { fBackground = value; }

  TOVUpdateReason UpdateReason() const { return fUpdateReason; }
  void SetUpdateReason(TOVUpdateReason value) { fUpdateReason = value; }

  virtual TOVBitmap* OVBitmap() { return nullptr; }
  virtual TOVBitmap* AlphaChannel() = 0;
  virtual bool HasAlphaChannel() = 0;
  virtual void RemoveAlphaChannel(bool merge) = 0;
  virtual int LockPaint() = 0;
  virtual int UnlockPaint() = 0;
  virtual int NPUnlockPaint() = 0;
  virtual void ImageChange(int changeSource) { (void)changeSource; }
  virtual void CallBitmapChangeEvents(TOVChangeType change);

  // Appends a callback and returns its handle; a null handle (or one not in the list) is
  // ignored by RemoveBitmapChangeEvent.
  TOVBitmapChangeHandle RegisterBitmapChangeEvent(TOVBitmapChangeCallback callback);
  void RemoveBitmapChangeEvent(TOVBitmapChangeHandle handle);
  int BitmapChangeEventCount() const { return static_cast<int>(fBmpChange.size()); }

  TNotifyEvent OnMouseEnter, OnMouseLeave;

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  // The client area changed with the border; a view lays itself out again.
  virtual void BorderChanged() {}

  TOVUpdateReason fUpdateReason = ovurDefault;

 private:
  TOVBorderStyle fBorderStyle = bsSingle;
  TColor fBackground = clBtnFace;
  // std::list keeps every entry's address, which is its handle.
  std::list<TOVBitmapChangeCallback> fBmpChange;
};
