// What the TWAIN parameter set needs of the components above it. The input/output component
// and the windowed controls live in higher layers; they implement these narrow interfaces so
// the engine never includes them.
#pragma once

#include "platform/Window.h"

class TComponent;

// Implemented by the input/output components that own a parameter set.
class IOVTwainParamsOwner {
 public:
  virtual ~IOVTwainParamsOwner() = default;
  // True for the multi-image input/output component: feeder, automatic feed and duplex
  // then default to on.
  virtual bool IsMultiImageIO() const = 0;
  // Makes TWAIN the owner's selected acquisition interface.
  virtual void SelectTwainInterface() = 0;
};

// Implemented by components that stand for a control with a platform window.
class IOVWindowedControl {
 public:
  virtual ~IOVWindowedControl() = default;
  // The control's window, or 0 while it has not been created.
  virtual platform::HWND WindowHandleIfCreated() const = 0;
};

// The window of the first windowed control up the owner chain from `component` (itself
// included); 0 when there is none or its window is not created yet.
platform::HWND OVTW_OwnerWindow(const TComponent* component);
