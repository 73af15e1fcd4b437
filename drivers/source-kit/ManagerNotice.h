// How a source tells the application something (MSG_XFERREADY, MSG_CLOSEDSREQ, MSG_CLOSEDSOK,
// MSG_DEVICEEVENT): the Linux way, DG_CONTROL/DAT_NULL to the manager's entry point with the
// source as origin and the application as destination; the manager passes it on (callback or
// window message).
#pragma once

#include "twain/protocol/TwainProtocol.h"

namespace virtualscanner {

// The manager's entry: the one DAT_ENTRYPOINT/MSG_SET handed over, else the DSM_Entry of a
// manager already loaded in the process (a manager that never sends DAT_ENTRYPOINT). Null
// when neither is there.
DSMENTRYPROC ManagerEntry();

// Sends the notice; returns false when no manager could be reached.
bool NotifyManager(TW_IDENTITY self, TW_IDENTITY app, TW_UINT16 msg);

}  // namespace virtualscanner
