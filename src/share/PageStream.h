// One page of a job on its way to the client: the engine thread appends the encoded bytes as
// the writer produces them, a client's thread reads them in order while the page is still
// being encoded. The page ends whole, or broken off (a failed encoding, a cancelled job).
// Only a little of the page waits for its client: the engine waits while the unread bytes
// fill the buffer, so a slow client slows the scan instead of the page piling up in memory.
#pragma once

#include "framework/Stream.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class TPageStream {
 public:
  static constexpr std::size_t kDefaultUnreadLimit = 4 << 20;
  explicit TPageStream(std::size_t unreadLimit = kDefaultUnreadLimit) : fUnreadLimit(unreadLimit) {}

  // ---- the engine thread
  enum class TAppend { Appended, Broken, Stalled };
  // Appends once the unread bytes leave room (or none are unread); Stalled when no client read
  // for `wait`, Broken when the page was broken off meanwhile. Nothing is appended but on Appended.
  TAppend Append(const void* bytes, std::size_t count, std::chrono::milliseconds wait);
  void Finish();
  void BreakOff();

  // ---- the client's thread
  enum class TRead { Bytes, End, Broken, TimedOut };
  // Waits up to `wait` for bytes after what was read so far; copies up to `max` of them.
  TRead Read(char* buffer, std::size_t max, std::chrono::milliseconds wait, std::size_t& count);

 private:
  const std::size_t fUnreadLimit;
  std::mutex fMutex;
  std::condition_variable fChanged;
  std::string fData;
  std::size_t fRead = 0;  // what was read goes when it outgrows the unread rest
  bool fEnded = false;
  bool fBroken = false;
};

// The encoder's output into a page: bytes go to the client as they are written. It cannot
// seek back (a writer that needs to fails with a write error rather than send a wrong page),
// and it fails every write once `stopped` says the page is no longer wanted, or when no client
// read for `stallWait` while the page's buffer was full, which ends the encoding early.
class TPageStreamOutput : public TStream {
 public:
  TPageStreamOutput(std::shared_ptr<TPageStream> page, std::function<bool()> stopped,
                    std::chrono::milliseconds stallWait);

  std::int64_t Written() const { return fWritten; }
  // A write failed because no client read the page.
  bool Stalled() const { return fStalled; }

  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void* buffer, std::size_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  void SetSize(std::int64_t newSize) override;

 private:
  std::shared_ptr<TPageStream> fPage;
  std::function<bool()> fStopped;
  std::chrono::milliseconds fStallWait;
  std::int64_t fWritten = 0;
  bool fStalled = false;
};
