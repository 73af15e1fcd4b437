// The exported face of libtwaindsm.so: DSM_Entry and the hooks of DsmHooks.h.
#include "DataSourceManager.h"
#include "DsmHooks.h"

namespace {

// A function-local static is built on first use, thread-safely since C++11, and one object serves
// every caller in the process.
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
  // A null folder becomes the empty string, which SetSourceFolder takes as "use the default".
  Manager().SetSourceFolder(folder != nullptr ? folder : "");
}

extern "C" __attribute__((visibility("default"))) void TwainDsm_SetDeviceSearch(TW_UINT32 search) {
  Manager().SetDeviceSearch(search);
}

extern "C" __attribute__((visibility("default"))) void TwainDsm_SearchDevicesInBackground(TwainDsmSearchDoneProc done,
                                                                                        void* context) {
  // Starting the thread can throw std::system_error; the catch keeps the promise that done runs
  // exactly once.
  try {
    Manager().SearchDevicesInBackground(done, context);
  } catch (...) {
    if (done != nullptr) done(context);  // no thread: the caller still hears the end
  }
}
