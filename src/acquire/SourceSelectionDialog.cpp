/*
 * A function-local static, created on first use, holds the installed dialog; the setter replaces
 * it and the getter returns a reference to it.
 */
#include "acquire/SourceSelectionDialog.h"

namespace {

TOVSourceSelectionDialog& Installed() {
  static TOVSourceSelectionDialog dialog;
  return dialog;
}

}  // namespace

void OVSetSourceSelectionDialog(TOVSourceSelectionDialog dialog) { Installed() = std::move(dialog); }

const TOVSourceSelectionDialog& OVSourceSelectionDialog() { return Installed(); }
