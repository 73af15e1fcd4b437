#include "view/OVView.h"

#include <QEnterEvent>

TOVView::TOVView(QWidget* parent, TComponent* owner) : QWidget(parent), TComponent(owner) {
  // The back buffer covers the whole client area, so Qt need not clear it first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
}

TOVView::~TOVView() { CallBitmapChangeEvents(ovctDestroying); }

void TOVView::SetBorderStyle(TOVBorderStyle value) {
  if (value == fBorderStyle) return;
  fBorderStyle = value;
  BorderChanged();
}

void TOVView::CallBitmapChangeEvents(TOVChangeType change) {
  // A callback may remove its own entry (a component detaching), so walk a copy of the handles.
  std::vector<TOVBitmapChangeHandle> handles;
  for (auto& entry : fBmpChange) handles.push_back(&entry);
  for (TOVBitmapChangeHandle handle : handles) {
    for (auto& entry : fBmpChange) {
      if (&entry != handle) continue;
      if (entry) {
        TOVBitmapChangeCallback callback = entry;  // the entry may go while it runs
        callback(change);
      }
      break;
    }
  }
  if (change == ovctDestroying) fBmpChange.clear();
}

TOVBitmapChangeHandle TOVView::RegisterBitmapChangeEvent(TOVBitmapChangeCallback callback) {
  fBmpChange.push_back(std::move(callback));
  return &fBmpChange.back();
}

void TOVView::RemoveBitmapChangeEvent(TOVBitmapChangeHandle handle) {
  if (handle == nullptr) return;
  fBmpChange.remove_if([handle](const TOVBitmapChangeCallback& entry) { return &entry == handle; });
}

void TOVView::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  if (OnMouseEnter) OnMouseEnter(this);
}

void TOVView::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  if (OnMouseLeave) OnMouseLeave(this);
}
