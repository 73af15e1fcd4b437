// What an application registers with DAT_CALLBACK or DAT_CALLBACK2 / MSG_REGISTER_CALLBACK to
// hear about a source's notifications without a window: the procedure and the value handed
// back to it. The two structures differ only in the width of RefCon.
#pragma once

#include "twain/protocol/TwainProtocol.h"

#include <optional>

namespace twaindsm {

// DG_CONTROL / DAT_CALLBACK or DAT_CALLBACK2 / this message registers the callback.
inline constexpr TW_UINT16 kMsgRegisterCallback = 0x0902;

#pragma pack(push, 2)
// DAT_CALLBACK2: RefCon is pointer-wide (18 bytes on 64-bit Linux).
struct WideCallback {
  TW_MEMREF CallBackProc;
  TW_UINTPTR RefCon;
  TW_INT16 Message;
};
#pragma pack(pop)
static_assert(sizeof(WideCallback) == 18 && offsetof(WideCallback, Message) == 16);

struct ApplicationCallback {
  DSMENTRYPROC proc = nullptr;
  TW_UINTPTR refCon = 0;
};

// Reads either structure (`dat` says which); nothing when the data is missing. A null
// procedure is a valid registration: it withdraws the callback.
std::optional<ApplicationCallback> ReadCallback(TW_UINT16 dat, const void* data);

}  // namespace twaindsm
