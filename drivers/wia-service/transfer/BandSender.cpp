/*
 * Gathers page bytes into one band buffer and sends it as IT_MSG_DATA once it holds bandBytes,
 * carrying the band's offset within the current page. Flush sends a partial band, NewPage restarts
 * offsets at 0, and every message passes through Send, where only S_OK means go on.
 */
#include "transfer/BandSender.h"

#include <algorithm>
#include <cstring>

namespace wiaservice {

using namespace wia;

BandSender::BandSender(IWiaDataCallback* callback, std::size_t bandBytes)
    : callback_(callback), bandBytes_(std::max<std::size_t>(1, bandBytes)) {
  // A band of at least 1 byte lets Append always make progress; a band size of 0 would leave
  // `take` at 0 forever.
  band_.reserve(bandBytes_);
}

bool BandSender::Send(LONG message, LONG status, LONG percent, LONG offset, LONG length, std::uint8_t* buffer) {
  return callback_->BandedDataCallback(message, status, percent, offset, length, 0, length, buffer) == S_OK;
}

bool BandSender::Header(const GUID& format, LONG pageBytes, LONG pageCount) {
  WIA_DATA_CALLBACK_HEADER header;
  header.guidFormatID = format;
  header.lBufferSize = pageBytes;
  header.lPageCount = pageCount;
  std::uint8_t bytes[sizeof header];
  // The header is copied into a byte buffer because Send takes a non-const byte pointer.
  std::memcpy(bytes, &header, sizeof header);
  return Send(IT_MSG_DATA_HEADER, 0, 0, 0, sizeof header, bytes);
}

bool BandSender::Status(LONG percent) {
  return Send(IT_MSG_STATUS, IT_STATUS_TRANSFER_FROM_DEVICE, percent, 0, 0, nullptr);
}

bool BandSender::Append(const std::uint8_t* data, std::size_t length, LONG percent) {
  while (length > 0) {
    // Fills the band up to its size: with 100-byte bands, 70 queued and 50 appended, 30 complete
    // and send the band and 20 start the next.
    const std::size_t take = std::min(length, bandBytes_ - band_.size());
    band_.insert(band_.end(), data, data + take);
    data += take;
    length -= take;
    // A stop from Flush returns at once and leaves the remaining bytes unqueued.
    if (band_.size() == bandBytes_ && !Flush(percent)) return false;
  }
  return true;
}

bool BandSender::Flush(LONG percent) {
  if (band_.empty()) return true;
  const bool goOn = Send(IT_MSG_DATA, IT_STATUS_TRANSFER_TO_CLIENT, percent, static_cast<LONG>(pageOffset_),
                         static_cast<LONG>(band_.size()), band_.data());
  // The offset advances and the band empties even when the caller asked to stop.
  pageOffset_ += band_.size();
  band_.clear();
  return goOn;
}

bool BandSender::NewPage(LONG finishedPage) {
  pageOffset_ = 0;
  return Send(IT_MSG_NEW_PAGE, 0, 100, finishedPage, 0, nullptr);
}

bool BandSender::Terminate() { return Send(IT_MSG_TERMINATION, 0, 100, 0, 0, nullptr); }

}  // namespace wiaservice
