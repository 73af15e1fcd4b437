// The front-end's sources as the items of a list or combo box, for windows that list them.
#pragma once

#include "io/AcquireSource.h"

class QComboBox;
class QListWidget;
class TOVAcquireParams;

// The box's items are replaced by the sources in interface order (never sorted): raw device
// strings, or names only with `nameOnly`.
void OVFillListWithSources(TOVAcquireParams& front, QListWidget& list, TOVAcquireApis apis, bool nameOnly);
void OVFillListWithSources(TOVAcquireParams& front, QComboBox& box, TOVAcquireApis apis, bool nameOnly);
