// The device events of one device manager: who subscribed to what, and the delivery. Events are
// raised inside the call that caused them (taking a picture, deleting an item), on the caller's
// thread, so an engine that waits for one sees it before that call returns.
#pragma once

#include "manager/DeviceIdentity.h"
#include "wia/interface/WiaInterfaces.h"

#include <memory>
#include <mutex>
#include <vector>

namespace wiaservice {

class EventHub : public std::enable_shared_from_this<EventHub> {
 public:
  // The subscription object: the subscription ends when its last reference goes.
  wia::WiaPtr<wia::IUnknown> Subscribe(const std::string& deviceId, const wia::GUID& event,
                                       wia::IWiaEventCallback* callback);
  void Raise(const wia::GUID& event, const DeviceIdentity& device, const std::string& fullItemName);
  std::size_t SubscriptionCount() const;

 private:
  struct Subscription {
    int key;
    std::string deviceId;  // empty: every device
    wia::GUID event;
    wia::WiaPtr<wia::IWiaEventCallback> callback;
  };
  class Registration;
  void Unsubscribe(int key);

  mutable std::mutex lock_;
  std::vector<Subscription> subscriptions_;
  int nextKey_ = 1;
};

}  // namespace wiaservice
