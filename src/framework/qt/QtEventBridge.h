// Joins the platform message queue of the GUI thread to Qt's event loop, for as long as the
// object lives (create it on the GUI thread after the QApplication, destroy it before):
//
// - A platform loop waiting in GetMessage runs Qt's event processing, so windows repaint
//   and timers fire while, say, the TWAIN modal loop waits for its source.
// - A post to the GUI thread wakes Qt's event dispatcher.
// - While no platform loop runs, Qt's loop drains the posted platform messages and
//   dispatches them; while one runs, the messages are left to it. Either way a message is
//   taken out of the queue exactly once.
// - Qt top-level windows and dialogs get platform window handles (see QtTopLevelWindows.h).
#pragma once

#include <memory>

class QtEventBridge {
 public:
  // Throws std::logic_error off the GUI thread, without a QApplication, or while another
  // bridge is installed.
  QtEventBridge();
  ~QtEventBridge();
  QtEventBridge(const QtEventBridge&) = delete;
  QtEventBridge& operator=(const QtEventBridge&) = delete;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};
