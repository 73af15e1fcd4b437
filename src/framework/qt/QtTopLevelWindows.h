// Qt top-level windows and dialogs as platform windows: each gets a platform handle when it
// is first shown (or asked for), so "disable every other top-level window" and
// "re-activate the previous window" of the platform layer act on the real widgets, and
// messages can be posted to a form. The handle is destroyed with its widget.
#pragma once

#include "platform/Window.h"

#include <QObject>

class QWidget;

class QtTopLevelWindows : public QObject {
 public:
  QtTopLevelWindows();  // watches every widget of the application
  ~QtTopLevelWindows() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// The platform handle of a top-level widget, registered now if it was not yet; `proc`
// receives the messages posted to the handle (used only at registration). 0 for widgets that
// are not windows or while no QtEventBridge is installed.
platform::HWND PlatformHandleOf(QWidget* widget, platform::WindowProc proc = {});
// The handle of a widget already registered, 0 otherwise (registers nothing).
platform::HWND ExistingPlatformHandleOf(const QWidget* widget);
// The window a new message box belongs to: the open modal window, else the active window, else
// a visible top-level window; nullptr when none is shown.
QWidget* MessageBoxOwner();
// The registered widget of a handle, nullptr for other handles.
QWidget* WidgetOfPlatformHandle(platform::HWND handle);
