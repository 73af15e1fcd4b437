#include "share/PageStream.h"

#include <algorithm>
#include <cstring>

void TPageStream::Append(const void* bytes, std::size_t count) {
  const std::lock_guard lock(fMutex);
  if (fBroken) return;
  fData.append(static_cast<const char*>(bytes), count);
  fChanged.notify_all();
}

void TPageStream::Finish() {
  const std::lock_guard lock(fMutex);
  fEnded = true;
  fChanged.notify_all();
}

void TPageStream::BreakOff() {
  const std::lock_guard lock(fMutex);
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
    if (fRead == fData.size()) {
      fData.clear();
      fRead = 0;
    } else if (fRead > fData.size() / 2) {
      fData.erase(0, fRead);
      fRead = 0;
    }
    return TRead::Bytes;
  }
  return fEnded ? TRead::End : TRead::TimedOut;
}

TPageOutput::TPageOutput(std::shared_ptr<TPageStream> page, std::function<bool()> stopped)
    : fPage(std::move(page)), fStopped(std::move(stopped)) {}

std::size_t TPageOutput::Read(void*, std::size_t) { return 0; }

std::size_t TPageOutput::Write(const void* buffer, std::size_t count) {
  if (fStopped()) return 0;
  fPage->Append(buffer, count);
  fWritten += static_cast<std::int64_t>(count);
  return count;
}

std::int64_t TPageOutput::Seek(std::int64_t offset, TSeekOrigin origin) {
  // Only where it already is: what was written may be on its way.
  const bool stays = (origin == TSeekOrigin::soBeginning && offset == fWritten) ||
                     (origin != TSeekOrigin::soBeginning && offset == 0);
  return stays ? fWritten : -1;
}

void TPageOutput::SetSize(std::int64_t newSize) {
  if (newSize != fWritten) throw EStreamError("a page on its way cannot change its size");
}
