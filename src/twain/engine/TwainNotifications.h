// Notifications a TWAIN 2 manager delivers through the callback an application registers
// (DAT_CALLBACK, or DAT_CALLBACK2): transfer ready, close requests, device events. The manager
// may call it from inside MSG_ENABLEDS or from a thread of its own, so the callback only
// records the message and posts a wake-up to the session's window; the session's message hook
// then acts on the recorded message as on one that MSG_PROCESSEVENT returned.
//
// Without a callback (a manager that does not offer one) the modal loop polls: TOVPollTicker
// wakes it when it has waited a while for nothing, so the source is asked again.
#pragma once

#include "platform/Window.h"
#include "twain/protocol/TwainProtocol.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

// The message the callback and the poll ticker post to the session's window.
inline constexpr platform::UINT kTwainCallbackWakeMessage = 0x0400 + 0x3A1;

// How long a session waits for a message before it asks a source that cannot call back.
inline constexpr std::chrono::milliseconds kTwainPollPeriod{15};

// One session's registration. While it lives the process-wide callback finds it by the
// identities of the application and the source.
class TOVTwainNotifications {
 public:
  TOVTwainNotifications(TW_UINT32 appId, TW_UINT32 sourceId, platform::HWND window);
  ~TOVTwainNotifications();
  TOVTwainNotifications(const TOVTwainNotifications&) = delete;
  TOVTwainNotifications& operator=(const TOVTwainNotifications&) = delete;

  // The function the manager calls, and the reference it hands back with DAT_CALLBACK2.
  static TWAINCALLBACKPROC Callback();
  TW_UINT32 Key() const { return fKey; }

  // The oldest recorded notification, taken out.
  std::optional<TW_UINT16> Take();
  // MSG_PROCESSEVENT returned this notification too (a manager that does both): the recorded
  // copy must not be acted on a second time.
  void Discard(TW_UINT16 message);

  // Called by the callback, under the registry's lock.
  void Record(TW_UINT16 message);
  bool Matches(TW_UINT32 first, TW_UINT32 second) const;
  bool HasKey(TW_UINT32 key) const { return key == fKey; }

 private:
  const TW_UINT32 fAppId;
  const TW_UINT32 fSourceId;
  const platform::HWND fWindow;
  const TW_UINT32 fKey;
  std::mutex fMutex;
  std::deque<TW_UINT16> fPending;
};

// Posts kTwainCallbackWakeMessage to `window` after the loop has waited one period without
// taking a message, at most one at a time; stops when destroyed. A bounded wait for managers
// that neither call back nor post: the loop still blocks in GetMessage (so a toolkit's events
// keep running) and never spins.
class TOVPollTicker {
 public:
  TOVPollTicker(platform::HWND window, std::chrono::milliseconds period);
  ~TOVPollTicker();
  TOVPollTicker(const TOVPollTicker&) = delete;
  TOVPollTicker& operator=(const TOVPollTicker&) = delete;

  // The loop is about to wait for a message.
  void Waiting();
  // The loop took a message.
  void Took(platform::UINT message);

 private:
  void Run();

  const platform::HWND fWindow;
  const std::chrono::milliseconds fPeriod;
  std::mutex fMutex;
  std::condition_variable fWake;
  bool fStop = false;
  bool fWaiting = false;
  bool fTickQueued = false;
  std::uint64_t fTaken = 0;
  std::thread fThread;
};
