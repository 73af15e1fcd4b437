/*
 * Provides a bounded, thread-safe byte pipe for one page. The engine thread appends encoded bytes
 * and a client's thread reads them, both waiting on one condition variable. TPageStreamOutput
 * adapts the pipe to a TStream for page writers: it counts the bytes written and refuses any seek
 * that would move back over bytes already handed on.
 */
#include "share/PageStream.h"

#include <algorithm>
#include <cstring>

TPageStream::TAppend TPageStream::Append(const void* bytes, std::size_t count, std::chrono::milliseconds wait) {
  std::unique_lock lock(fMutex);
  // A write larger than the buffer still goes in whole once the client has read the rest.
  const auto room = [&] { return fBroken || fData.size() - fRead == 0 || fData.size() - fRead + count <= fUnreadLimit; };
  // wait_for with a predicate returns false only when the wait runs out while the condition is
  // still false.
  if (!fChanged.wait_for(lock, wait, room)) return TAppend::Stalled;
  if (fBroken) return TAppend::Broken;
  fData.append(static_cast<const char*>(bytes), count);
  fChanged.notify_all();
  return TAppend::Appended;
}

void TPageStream::Finish() {
  const std::lock_guard lock(fMutex);
  fEnded = true;
  fChanged.notify_all();
}

void TPageStream::BreakOff() {
  const std::lock_guard lock(fMutex);
  // A finished page is not broken off, so its bytes stay readable to the end.
  if (fEnded) return;
  fBroken = true;
  fData.clear();
  fRead = 0;
  fChanged.notify_all();
}

TPageStream::TRead TPageStream::Read(char* buffer, std::size_t max, std::chrono::milliseconds wait,
                                     std::size_t& count) {
  std::unique_lock lock(fMutex);
  count = 0;
  fChanged.wait_for(lock, wait, [&] { return fBroken || fEnded || fRead < fData.size(); });
  if (fBroken) return TRead::Broken;
  if (fRead < fData.size()) {
    count = std::min(max, fData.size() - fRead);
    std::memcpy(buffer, fData.data() + fRead, count);
    fRead += count;
    // Bytes already read are dropped once they make up more than half the buffer, so the string
    // does not grow with the whole page and erasing stays cheap on average.
    if (fRead == fData.size()) {
      fData.clear();
      fRead = 0;
    } else if (fRead > fData.size() / 2) {
      fData.erase(0, fRead);
      fRead = 0;
    }
    fChanged.notify_all();  // the engine may be waiting for room
    return TRead::Bytes;
  }
  // When no bytes arrived within the wait, the result is End if the page is finished and TimedOut
  // otherwise.
  return fEnded ? TRead::End : TRead::TimedOut;
}

TPageStreamOutput::TPageStreamOutput(std::shared_ptr<TPageStream> page, std::function<bool()> stopped,
                                     std::chrono::milliseconds stallWait)
    : fPage(std::move(page)), fStopped(std::move(stopped)), fStallWait(stallWait) {}

std::size_t TPageStreamOutput::Read(void*, std::size_t) { return 0; }

std::size_t TPageStreamOutput::Write(const void* buffer, std::size_t count) {
  // A zero return is a failed write, which ends the writer's encoding.
  if (fStopped()) return 0;
  switch (fPage->Append(buffer, count, fStallWait)) {
    case TPageStream::TAppend::Appended:
      fWritten += static_cast<std::int64_t>(count);
      return count;
    case TPageStream::TAppend::Stalled:
      fStalled = true;
      return 0;
    default:
      return 0;
  }
}

std::int64_t TPageStreamOutput::Seek(std::int64_t offset, TSeekOrigin origin) {
  // Only where it already is: what was written may be on its way.
  const bool stays = (origin == TSeekOrigin::soBeginning && offset == fWritten) ||
                     (origin != TSeekOrigin::soBeginning && offset == 0);
  return stays ? fWritten : -1;
}

void TPageStreamOutput::SetSize(std::int64_t newSize) {
  if (newSize != fWritten) throw EStreamError("a page on its way cannot change its size");
}
