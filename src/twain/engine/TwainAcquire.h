// The blocking acquisition: a source taken from open to enabled, every message of the thread
// handed to it in a modal loop until a transfer round is done or the user closes its dialog,
// then everything taken down again.
#pragma once

#include "twain/engine/TwainSession.h"

// True when an image was transferred, or, with ShowSettingsOnly, when the source's dialog
// was closed with OK. IOParams is required when Multi is false. Returns false at once while
// another TWAIN operation runs.
bool OVTW_Acquire(TOVBitmap* Bitmap, bool Multi, TOVTwainParams* Params, bool NativePixelFormat, platform::HWND CallWnd,
                  TOVTwainShared* Shared, TProgressRec* Progress, TIOParams* IOParams, TOVMultiCallBack MultiCallBack);

// Runs until the session no longer needs messages: the source fell below state 5, a transfer
// round finished, the source was disabled, or a quit message arrived (which it takes).
void OVTW_ModalEventLoop(tgrec& g);

// The hook's answer to MSG_XFERREADY: the transfer round, unless one is already running for
// this session (a nested notification is ignored). Disables the source after a failure. An
// exception raised by a handler of the caller's ends the transfer like a failure and is kept
// in the record's TransferException; OVTW_Acquire raises it again once everything is closed.
void OVTW_TransferReady(tgrec& g);
