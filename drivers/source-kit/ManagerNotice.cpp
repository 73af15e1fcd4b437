#include "ManagerNotice.h"

#include "SourceMemory.h"

#include <dlfcn.h>
#include <initializer_list>

namespace virtualscanner {
namespace {

DSMENTRYPROC LoadedManagerEntry() {
  if (void* symbol = dlsym(RTLD_DEFAULT, "DSM_Entry")) return reinterpret_cast<DSMENTRYPROC>(symbol);
  // Applications usually load the manager privately (RTLD_LOCAL); ask for it by name without
  // loading anything new.
  for (const char* name : {"libtwaindsm.so.2", "libtwaindsm.so"}) {
    void* handle = dlopen(name, RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) continue;
    void* symbol = dlsym(handle, "DSM_Entry");
    dlclose(handle);  // drops only the reference NOLOAD added; the application keeps its own
    if (symbol != nullptr) return reinterpret_cast<DSMENTRYPROC>(symbol);
  }
  return nullptr;
}

}  // namespace

DSMENTRYPROC ManagerEntry() {
  if (const TW_ENTRYPOINT* given = ManagerEntryPoints(); given != nullptr && given->DSM_Entry != nullptr)
    return given->DSM_Entry;
  return LoadedManagerEntry();
}

bool NotifyManager(TW_IDENTITY self, TW_IDENTITY app, TW_UINT16 msg) {
  const DSMENTRYPROC entry = ManagerEntry();
  if (entry == nullptr) return false;
  entry(&self, &app, DG_CONTROL, DAT_NULL, msg, nullptr);
  return true;
}

}  // namespace virtualscanner
