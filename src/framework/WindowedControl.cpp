/*
 * Walks a component's owner chain, itself first, returning the first windowed control's handle.
 */
#include "framework/WindowedControl.h"

#include "framework/Component.h"

platform::HWND OwnerWindowHandle(const TComponent* component) {
  for (const TComponent* c = component; c != nullptr; c = c->Owner()) {
    if (const auto* control = dynamic_cast<const IOVWindowedControl*>(c)) return control->WindowHandleIfCreated();
  }
  return 0;
}
