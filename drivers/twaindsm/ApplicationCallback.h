// What an application registers with DAT_CALLBACK or DAT_CALLBACK2 / MSG_REGISTER_CALLBACK to
// hear about a source's notifications without a window: the procedure and the value handed
// back to it. The two structures differ only in the width of RefCon.
#pragma once

#include "twain/protocol/TwainProtocol.h"

#include <optional>

namespace twaindsm {

struct ApplicationCallback {
  DSMENTRYPROC proc = nullptr;
  TW_UINTPTR refCon = 0;
};

// Reads either structure (`dat` says which); nothing when the data is missing. A null
// procedure is a valid registration: it withdraws the callback.
std::optional<ApplicationCallback> ReadCallback(TW_UINT16 dat, const void* data);

}  // namespace twaindsm
