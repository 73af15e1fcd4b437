// The owner's window handle: components that stand for a control with a platform window say
// so through this interface, and anything that needs a parent window for a dialog or a device
// session walks up the owner chain to the nearest one.
#pragma once

#include "platform/Window.h"

class TComponent;

// Implemented by components that stand for a control with a platform window (the main window,
// the image view, the input/output component through its view).
class IOVWindowedControl {
 public:
  virtual ~IOVWindowedControl() = default;
  // The control's window, or 0 while it has not been created.
  virtual platform::HWND WindowHandleIfCreated() const = 0;
};

// The window of the first windowed control up the owner chain from `component` (itself
// included); 0 when there is none or its window is not created yet.
platform::HWND OwnerWindowHandle(const TComponent* component);
