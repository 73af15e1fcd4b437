#include "wia/WiaDataCallback.h"

#include <algorithm>
#include <cstddef>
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
      // The buffer grows as bands arrive (the header's size is not trusted for a preallocation).
      // A page that cannot grow any more (no memory, or past 2 GiB) ends the transfer.
      if (pbBuffer != nullptr && lLength > 0 && !fData.Append(pbBuffer, static_cast<std::size_t>(lLength)))
        result = wia::E_OUTOFMEMORY;
      break;
    case wia::IT_MSG_NEW_PAGE:
    case wia::IT_MSG_TERMINATION:
      result = DeliverPage();
      break;
    default:
      break;
  }
  if (OnProgress && result != wia::E_OUTOFMEMORY) result = OnProgress(lPercentComplete) ? wia::S_OK : wia::S_FALSE;
  return result;
}

wia::HRESULT TWiaDataCallBack::DeliverPage() {
  wia::HRESULT result = wia::S_OK;
  if (!fData.Empty() && OnGetPage && !OnGetPage(&fHeader, fData)) result = wia::S_FALSE;
  // The page is gone either way: the next page starts from an empty buffer.
  fData.Clear();
  return result;
}
