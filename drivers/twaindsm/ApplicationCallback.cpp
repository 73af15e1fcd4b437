#include "ApplicationCallback.h"

#include <cstring>

namespace twaindsm {

std::optional<ApplicationCallback> ReadCallback(TW_UINT16 dat, const void* data) {
  if (data == nullptr) return std::nullopt;
  // Copied out field by field: the structures are packed and may sit at any even address.
  ApplicationCallback callback;
  TW_MEMREF proc = nullptr;
  std::memcpy(&proc, data, sizeof proc);
  callback.proc = reinterpret_cast<DSMENTRYPROC>(proc);
  if (dat == DAT_CALLBACK2) {
    std::memcpy(&callback.refCon, static_cast<const char*>(data) + offsetof(TW_CALLBACK2, RefCon),
                sizeof callback.refCon);
  } else {
    TW_UINT32 refCon = 0;
    std::memcpy(&refCon, static_cast<const char*>(data) + offsetof(TW_CALLBACK, RefCon), sizeof refCon);
    callback.refCon = refCon;
  }
  return callback;
}

}  // namespace twaindsm
