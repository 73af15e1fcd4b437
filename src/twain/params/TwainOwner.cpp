/*
 * Finds the platform window of the nearest windowed control up a component's owner chain.
 */
#include "twain/params/TwainOwner.h"

#include "framework/Component.h"

platform::HWND OVTW_OwnerWindow(const TComponent* component) {
  for (const TComponent* c = component; c != nullptr; c = c->Owner()) {
    // The first windowed control ends the search, even when its window is not created yet, so 0
    // can come back while a higher control has one.
    if (const auto* control = dynamic_cast<const IOVWindowedControl*>(c)) return control->WindowHandleIfCreated();
  }
  return 0;
}
