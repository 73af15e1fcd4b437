/*
 * Keeps event subscriptions under a lock. Subscribe stores a reference to the callback under a new
 * key and returns a Registration, and destroying that Registration unsubscribes the key. Raise
 * gathers every matching callback and calls them with the lock released. Registrations hold the
 * hub weakly, so one that outlives the hub does nothing when released.
 */
#include "manager/EventHub.h"

#include "wia/interface/WiaGuids.h"

#include <algorithm>

namespace wiaservice {

using namespace wia;

class EventHub::Registration final : public WiaObject<IUnknown> {
 public:
  Registration(std::weak_ptr<EventHub> hub, int key) : hub_(std::move(hub)), key_(key) {}
  ~Registration() override {
    // After the hub is gone the lock fails and nothing is unsubscribed.
    if (auto hub = hub_.lock()) hub->Unsubscribe(key_);
  }
  HRESULT QueryInterface(const IID& iid, void** object) override { return AnswerInterface(iid, object); }

 private:
  std::weak_ptr<EventHub> hub_;
  int key_;
};

WiaPtr<IUnknown> EventHub::Subscribe(const std::string& deviceId, const GUID& event, IWiaEventCallback* callback) {
  std::lock_guard guard(lock_);
  // Keys only grow, so a key is never reused within one hub.
  const int key = nextKey_++;
  subscriptions_.push_back(Subscription{key, deviceId, event, WiaPtr<IWiaEventCallback>::Share(callback)});
  // weak_from_this needs the hub to be owned by a shared_ptr, as the manager's make_shared does.
  return MakeWia<Registration>(weak_from_this(), key);
}

void EventHub::Unsubscribe(int key) {
  WiaPtr<IWiaEventCallback> released;  // released outside the lock: it may call back into us
  {
    std::lock_guard guard(lock_);
    auto it =
        std::find_if(subscriptions_.begin(), subscriptions_.end(), [&](const Subscription& s) { return s.key == key; });
    // An unknown key is ignored.
    if (it == subscriptions_.end()) return;
    released = std::move(it->callback);
    subscriptions_.erase(it);
  }
}

std::size_t EventHub::SubscriptionCount() const {
  std::lock_guard guard(lock_);
  return subscriptions_.size();
}

void EventHub::Raise(const GUID& event, const DeviceIdentity& device, const std::string& fullItemName) {
  // A callback may subscribe or unsubscribe while it runs: deliver to a copy of the list.
  std::vector<WiaPtr<IWiaEventCallback>> receivers;
  {
    std::lock_guard guard(lock_);
    for (const auto& s : subscriptions_)
      if (s.event == event && (s.deviceId.empty() || s.deviceId == device.id)) receivers.push_back(s.callback);
  }
  const char* description = event == WIA_EVENT_ITEM_CREATED   ? "An item was created"
                            : event == WIA_EVENT_ITEM_DELETED ? "An item was deleted"
                                                              : "The device changed";
  for (const auto& receiver : receivers) {
    // Reset for each receiver, since every callback gets it by pointer.
    ULONG eventType = WIA_NOTIFICATION_EVENT;
    receiver->ImageEventCallback(event, description, device.id, device.name, static_cast<DWORD>(device.type),
                                 fullItemName, &eventType, 0);
  }
}

}  // namespace wiaservice
