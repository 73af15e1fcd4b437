#include "twain/engine/TwainNotifications.h"

#include "platform/MessageQueue.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace {

// Every live registration. The callback holds the lock while it records and posts, so a
// registration is never destroyed under it.
struct Registry {
  std::mutex mutex;
  std::vector<TOVTwainNotifications*> sessions;
};

Registry& TheRegistry() {
  // Never destroyed: a manager's thread may still call back while the process exits.
  static auto* registry = new Registry;
  return *registry;
}

TW_UINT32 NextKey() {
  static std::atomic<TW_UINT32> next{1};
  return next++;
}

bool IsNotification(TW_UINT16 msg) {
  return msg == MSG_XFERREADY || msg == MSG_CLOSEDSREQ || msg == MSG_CLOSEDSOK || msg == MSG_DEVICEEVENT;
}

TW_UINT16 OnNotification(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT32 /*dg*/, TW_UINT16 dat, TW_UINT16 msg,
                         TW_MEMREF data) {
  if (dat != DAT_NULL || !IsNotification(msg)) return TWRC_FAILURE;
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  // The identities tell whose notification it is; the reference of DAT_CALLBACK2, when a
  // manager hands it back as the data, settles it for managers that pass no identities.
  const TW_UINT32 first = origin != nullptr ? TW_UINT32{origin->Id} : 0;
  const TW_UINT32 second = dest != nullptr ? TW_UINT32{dest->Id} : 0;
  TOVTwainNotifications* target = nullptr;
  for (TOVTwainNotifications* session : registry.sessions) {
    if (session->Matches(first, second)) target = session;
  }
  if (target == nullptr && data != nullptr) {
    const auto key = static_cast<TW_UINT32>(reinterpret_cast<std::uintptr_t>(data));
    for (TOVTwainNotifications* session : registry.sessions) {
      if (session->HasKey(key)) target = session;
    }
  }
  if (target == nullptr && registry.sessions.size() == 1) target = registry.sessions.front();
  if (target == nullptr) return TWRC_FAILURE;
  target->Record(msg);
  return TWRC_SUCCESS;
}

}  // namespace

TOVTwainNotifications::TOVTwainNotifications(TW_UINT32 appId, TW_UINT32 sourceId, platform::HWND window)
    : fAppId(appId), fSourceId(sourceId), fWindow(window), fKey(NextKey()) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  registry.sessions.push_back(this);
}

TOVTwainNotifications::~TOVTwainNotifications() {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  std::erase(registry.sessions, this);
}

TWAINCALLBACKPROC TOVTwainNotifications::Callback() { return &OnNotification; }

bool TOVTwainNotifications::Matches(TW_UINT32 first, TW_UINT32 second) const {
  // Managers differ in which identity they pass as origin; the pair decides.
  return (first == fSourceId && second == fAppId) || (first == fAppId && second == fSourceId);
}

void TOVTwainNotifications::Record(TW_UINT16 message) {
  {
    std::lock_guard lock(fMutex);
    fPending.push_back(message);
  }
  platform::PostMessage(fWindow, kTwainCallbackWakeMessage, fSourceId, message);
}

std::optional<TW_UINT16> TOVTwainNotifications::Take() {
  std::lock_guard lock(fMutex);
  if (fPending.empty()) return std::nullopt;
  const TW_UINT16 message = fPending.front();
  fPending.pop_front();
  return message;
}

void TOVTwainNotifications::Discard(TW_UINT16 message) {
  std::lock_guard lock(fMutex);
  const auto it = std::find(fPending.begin(), fPending.end(), message);
  if (it != fPending.end()) fPending.erase(it);
}

// ---- polling ---------------------------------------------------------------------------------

TOVPollTicker::TOVPollTicker(platform::HWND window, std::chrono::milliseconds period)
    : fWindow(window), fPeriod(period), fThread([this] { Run(); }) {}

TOVPollTicker::~TOVPollTicker() {
  {
    std::lock_guard lock(fMutex);
    fStop = true;
  }
  fWake.notify_all();
  fThread.join();
}

void TOVPollTicker::Waiting() {
  std::lock_guard lock(fMutex);
  fWaiting = true;
}

void TOVPollTicker::Took(platform::UINT message) {
  std::lock_guard lock(fMutex);
  fWaiting = false;
  ++fTaken;
  if (message == kTwainCallbackWakeMessage) fTickQueued = false;
}

void TOVPollTicker::Run() {
  std::unique_lock lock(fMutex);
  std::uint64_t seen = fTaken;
  while (!fStop) {
    fWake.wait_for(lock, fPeriod, [this] { return fStop; });
    if (fStop) break;
    // A whole period of waiting without a message: ask the source again.
    if (fWaiting && fTaken == seen && !fTickQueued) {
      fTickQueued = true;
      platform::PostMessage(fWindow, kTwainCallbackWakeMessage, 0, 0);
    }
    seen = fTaken;
  }
}
