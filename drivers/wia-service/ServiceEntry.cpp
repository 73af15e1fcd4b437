// The service library's one entry point: a new device manager over this process's service
// settings (SCANBENCH_WIA_CONFIG, else the default virtual devices and every SANE device).
#include "devices/ServiceConfig.h"
#include "manager/DeviceManager.h"
#include "wia/interface/WiaService.h"

#include <new>

extern "C" __attribute__((visibility("default"))) std::int32_t WiaService_CreateDeviceManager(
    wia::IWiaDevMgr** manager) {
  if (manager == nullptr) return wia::E_POINTER;
  *manager = nullptr;
  try {
    *manager = wia::MakeWia<wiaservice::DeviceManager>(wiaservice::LoadServiceSettings()).Detach();
    return wia::S_OK;
  } catch (const std::bad_alloc&) {
    return wia::E_OUTOFMEMORY;
  } catch (...) {
    return wia::E_FAIL;
  }
}
