// The exported face of libtwaindsm.so: DSM_Entry and the source-folder setter.
#include "DataSourceManager.h"
#include "DsmHooks.h"

namespace {

twaindsm::DataSourceManager& Manager() {
  static twaindsm::DataSourceManager manager;
  return manager;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) TW_UINT16 DSM_Entry(TW_IDENTITY* origin, TW_IDENTITY* dest,
                                                                      TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                                                                      TW_MEMREF data) {
  return Manager().Entry(origin, dest, dg, dat, msg, data);
}

extern "C" __attribute__((visibility("default"))) void TwainDsm_SetSourceFolder(const char* folder) {
  Manager().SetSourceFolder(folder != nullptr ? folder : "");
}
