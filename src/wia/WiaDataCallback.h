// TWiaDataCallBack: collects the bands of a transfer into one buffer per page and hands every
// complete page (at IT_MSG_NEW_PAGE and IT_MSG_TERMINATION) to its page handler.
//
// Bands are appended in arrival order; the band offset is not used. The buffer grows with the
// bands (not preallocated from the header's buffer size) and holds the whole page until it is
// handed on.
#pragma once

#include "wia/interface/Wia.h"

#include <cstdint>
#include <functional>
#include <vector>

// One complete page: the transfer's header, the bytes and their count; false asks to stop.
using TOVWGetPage =
    std::function<bool(const wia::WIA_DATA_CALLBACK_HEADER* header, const std::uint8_t* data, std::int32_t datalen)>;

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
  std::int32_t datalen() const { return static_cast<std::int32_t>(fData.size()); }

 private:
  wia::HRESULT DeliverPage();

  wia::WIA_DATA_CALLBACK_HEADER fHeader;
  std::vector<std::uint8_t> fData;
};
