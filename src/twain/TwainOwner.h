// What the TWAIN parameter set needs of the input/output component that owns it, which lives
// in a higher layer and implements this narrow interface so the engine never includes it.
// (The owner's window handle comes through framework/WindowedControl.h.)
#pragma once

#include "framework/WindowedControl.h"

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
