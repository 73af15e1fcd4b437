// A scanner's item tree: the root (the device: bed size, document handling, pages) and one
// image item "Top" (resolution, area in pixels at that resolution, data type, intent, format,
// medium) whose data transfer scans. Both read their values from the scanner whenever they are
// asked, so a change one of them makes shows in the other.
#pragma once

#include "devices/ScannerDevice.h"
#include "items/ServiceItem.h"
#include "manager/DeviceIdentity.h"

#include <memory>

namespace wiaservice {

// What the root and its image item share.
struct ScannerState {
  explicit ScannerState(std::unique_ptr<ScannerDevice> scanner, std::size_t bandBytes)
      : device(std::move(scanner)), bandBytes(bandBytes) {}
  std::unique_ptr<ScannerDevice> device;
  std::size_t bandBytes;
  wia::LONG pages = 1;       // WIA_DPS_PAGES
  bool autoAdvance = false;  // AUTO_ADVANCE in WIA_DPS_DOCUMENT_HANDLING_SELECT
};

wia::WiaPtr<ServiceItem> BuildScannerTree(const DeviceIdentity& identity, std::shared_ptr<ScannerState> state);

// Properties every root item carries: the device's information.
void DefineDeviceInfo(PropertyTable& properties, const DeviceIdentity& identity);

}  // namespace wiaservice
