// The engine's subscriber to device events. The service may hold it after the engine has gone
// (it is reference counted, and events can be in flight on the service's thread), so the engine
// detaches itself on destruction and a detached subscriber ignores what still arrives.
#pragma once

#include "wia/interface/Wia.h"

#include <mutex>

class TOVWia;

class TWiaEventCallBack : public wia::WiaObject<wia::IWiaEventCallback> {
 public:
  explicit TWiaEventCallBack(TOVWia* engine) : fEngine(engine) {}

  wia::HRESULT QueryInterface(const wia::IID& iid, void** object) override { return AnswerInterface(iid, object); }
  // Tree updated, item created and item deleted become the engine's LastEvent and fire its
  // OnItemsTreeUpdated; other events are ignored. Always succeeds.
  wia::HRESULT ImageEventCallback(const wia::GUID& eventGuid, const std::string& eventDescription,
                                  const std::string& deviceId, const std::string& deviceDescription,
                                  wia::DWORD deviceType, const std::string& fullItemName, wia::ULONG* eventType,
                                  wia::ULONG reserved) override;

  void Detach();

 private:
  std::mutex fLock;
  TOVWia* fEngine;
};
