// A scanner's acquisition as one banded transfer: the data header, then each page as a memory
// bitmap (rows sent as the device delivers them), a BMP file or a JPEG file, IT_MSG_NEW_PAGE
// between pages and IT_MSG_TERMINATION at the end. A page of unknown length, every BMP page
// (stored bottom-up) and every JPEG page (compressed whole) is read whole before it is sent.
#pragma once

#include "devices/ScannerDevice.h"
#include "wia/interface/WiaInterfaces.h"

namespace wiaservice {

struct ScanRequest {
  wia::GUID format;        // WiaImgFmt_MEMORYBMP or WiaImgFmt_BMP
  bool multiPage = false;  // TYMED_MULTIPAGE_CALLBACK: every page the feeder gives
  int pages = 0;           // with multiPage from the feeder: how many, 0 = all
  std::size_t bandBytes = 64 * 1024;
};

// S_OK when every page went through; S_FALSE when the caller stopped the transfer; a
// WIA_ERROR_* when the device gave no first page or failed in the middle of one.
wia::HRESULT TransferScannerPages(ScannerDevice& device, const ScanRequest& request, wia::IWiaDataCallback* callback);

wia::HRESULT ResultOf(PageProblem problem);

}  // namespace wiaservice
