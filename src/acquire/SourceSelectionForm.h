// The selection form (AcquireForm.h) as the front-end's source selection dialog, for programs
// with a window.
#pragma once

// Installs the form through OVSetSourceSelectionDialog; needs a QApplication when shown.
void OVInstallSourceSelectionForm();
