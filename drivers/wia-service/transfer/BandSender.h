// The caller's side of a banded transfer, as messages to its IWiaDataCallback: the data header,
// status, data in bands of at most `bandBytes`, the boundary between pages and the end. Every
// call says whether the caller wants to go on: any answer but S_OK stops the transfer.
#pragma once

#include "wia/interface/WiaInterfaces.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace wiaservice {

class BandSender {
 public:
  BandSender(wia::IWiaDataCallback* callback, std::size_t bandBytes);

  bool Header(const wia::GUID& format, wia::LONG pageBytes, wia::LONG pageCount);
  bool Status(wia::LONG percent);
  // Queues page bytes, sending every full band; `percent` is how far the page has come.
  bool Append(const std::uint8_t* data, std::size_t length, wia::LONG percent);
  // Sends what is queued of the page.
  bool Flush(wia::LONG percent);
  // The page is complete and another follows; the next page's offsets start at 0.
  bool NewPage(wia::LONG finishedPage);
  bool Terminate();

 private:
  bool Send(wia::LONG message, wia::LONG status, wia::LONG percent, wia::LONG offset, wia::LONG length,
            std::uint8_t* buffer);

  wia::IWiaDataCallback* callback_;
  std::size_t bandBytes_;
  std::vector<std::uint8_t> band_;
  std::size_t pageOffset_ = 0;  // where the queued band starts in the page
};

}  // namespace wiaservice
