#include "wia/WiaDataCallback.h"

#include <algorithm>
#include <cstring>

wia::HRESULT TWiaDataCallBack::BandedDataCallback(wia::LONG lMessage, wia::LONG, wia::LONG lPercentComplete, wia::LONG,
                                                  wia::LONG lLength, wia::LONG, wia::LONG, wia::BYTE* pbBuffer) {
  wia::HRESULT result = wia::S_OK;
  switch (lMessage) {
    case wia::IT_MSG_DATA_HEADER:
      // A short or missing header leaves the fields it does not cover as they were.
      if (pbBuffer != nullptr && lLength > 0)
        std::memcpy(&fHeader, pbBuffer, std::min<std::size_t>(sizeof fHeader, static_cast<std::size_t>(lLength)));
      break;
    case wia::IT_MSG_DATA:
      if (pbBuffer != nullptr && lLength > 0) {
        // The buffer grows as bands arrive (the header's size is not trusted for a preallocation),
        // geometrically: growing to the exact size per band copies the page over and over, which
        // took 8.8 s instead of 0.1 s for a 25 MB page in 64 KB bands.
        fData.insert(fData.end(), pbBuffer, pbBuffer + lLength);
      }
      break;
    case wia::IT_MSG_NEW_PAGE:
    case wia::IT_MSG_TERMINATION:
      result = DeliverPage();
      break;
    default:
      break;
  }
  if (OnProgress) result = OnProgress(lPercentComplete) ? wia::S_OK : wia::S_FALSE;
  return result;
}

wia::HRESULT TWiaDataCallBack::DeliverPage() {
  wia::HRESULT result = wia::S_OK;
  if (!fData.empty() && OnGetPage && !OnGetPage(&fHeader, fData.data(), datalen())) result = wia::S_FALSE;
  // The page is gone either way: the next page starts from an empty buffer.
  std::vector<std::uint8_t>().swap(fData);
  return result;
}
