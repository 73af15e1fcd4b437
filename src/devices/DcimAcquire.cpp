#include "devices/DcimAcquire.h"

// No portable-device enumeration is reachable: there are no sources to select or read.

TOVPortableDevicesSource TOVDcimAcquire::GetSources(int) { return {}; }

int TOVDcimAcquire::SourceNameToIndex(const std::string&) { return -1; }

void TOVDcimAcquire::SetSelectedSource(int) {}

bool TOVDcimAcquire::AcquireEx(bool, TOVBitmap*, TIOParams*, const TOVDcimGetImageEvent&, const std::string&, bool,
                               const TOVProgressEvent&) {
  return false;
}
