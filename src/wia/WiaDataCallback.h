// TWiaDataCallBack: collects the bands of a transfer into one buffer per page and hands every
// complete page (at IT_MSG_NEW_PAGE and IT_MSG_TERMINATION) to its page handler.
//
// Bands are appended in arrival order; the band offset is not used. The page buffer grows with
// the bands (not preallocated from the header's buffer size), each band copied into it once;
// the page handler may give back what it has decoded (TWiaPageStream) while it decodes.
#pragma once

#include "wia/WiaPageBuffer.h"
#include "wia/interface/Wia.h"

#include <cstdint>
#include <functional>

// One complete page: the transfer's header and the page's bytes, which the handler may release
// as it reads them; false asks to stop.
using TOVWGetPage = std::function<bool(const wia::WIA_DATA_CALLBACK_HEADER* header, TWiaPageBuffer& page)>;

class TWiaDataCallBack : public wia::WiaObject<wia::IWiaDataCallback> {
 public:
  wia::HRESULT QueryInterface(const wia::IID& iid, void** object) override { return AnswerInterface(iid, object); }
  wia::HRESULT BandedDataCallback(wia::LONG lMessage, wia::LONG lStatus, wia::LONG lPercentComplete, wia::LONG lOffset,
                                  wia::LONG lLength, wia::LONG lReserved, wia::LONG lResLength,
                                  wia::BYTE* pbBuffer) override;

  // Both are dropped by the engine when its transfer returns: the service must not reach the
  // engine through a callback it still holds.
  TOVWGetPage OnGetPage;
  std::function<bool(int per)> OnProgress;

  const wia::WIA_DATA_CALLBACK_HEADER& header() const { return fHeader; }
  std::int32_t datalen() const { return static_cast<std::int32_t>(fData.Size()); }

 private:
  wia::HRESULT DeliverPage();

  wia::WIA_DATA_CALLBACK_HEADER fHeader;
  TWiaPageBuffer fData;
};
