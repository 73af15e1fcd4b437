// A source library the way a foreign Linux TWAIN source is built: one device, named through
// DG_CONTROL/DAT_IDENTITY/MSG_GET with the application's identity as origin, and no device list
// of ours. It keeps the origin it was asked with, so the manager tests can check it.
#include "twain/protocol/TwainProtocol.h"

#include <cstring>

namespace {

char lastAsker[sizeof(TW_STR32)] = {};
bool askedWithoutOrigin = false;

}  // namespace

extern "C" __attribute__((visibility("default"))) TW_UINT16 DS_Entry(TW_IDENTITY* origin, TW_UINT32 dg, TW_UINT16 dat,
                                                                     TW_UINT16 msg, TW_MEMREF data) {
  if (dg != DG_CONTROL || dat != DAT_IDENTITY || msg != MSG_GET || data == nullptr) return TWRC_FAILURE;
  if (origin == nullptr) {
    askedWithoutOrigin = true;
    return TWRC_FAILURE;
  }
  std::memcpy(lastAsker, origin->ProductName, sizeof lastAsker);
  auto* identity = static_cast<TW_IDENTITY*>(data);
  *identity = TW_IDENTITY{};
  identity->ProtocolMajor = 2;
  identity->SupportedGroups = DG_CONTROL | DG_IMAGE | DF_DS2;
  std::strcpy(identity->Manufacturer, "Elsewhere");
  std::strcpy(identity->ProductName, "Single Device");
  return TWRC_SUCCESS;
}

// For the tests: the product name of the application the library was last asked for ("" when
// never), and whether a caller ever asked without naming itself.
extern "C" __attribute__((visibility("default"))) const char* SingleDevice_LastAsker() { return lastAsker; }
extern "C" __attribute__((visibility("default"))) bool SingleDevice_AskedWithoutOrigin() { return askedWithoutOrigin; }
