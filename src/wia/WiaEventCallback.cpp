/*
 * Turns the three item-tree events into the engine's own event kind and passes them on under the
 * lock that Detach also takes, so no event reaches the engine once Detach has returned.
 */
#include "wia/WiaEventCallback.h"

#include "wia/Wia.h"

namespace {

TOVWiaEvent EventOf(const wia::GUID& guid) {
  if (guid == wia::WIA_EVENT_TREE_UPDATED) return oveTreeUpdated;
  if (guid == wia::WIA_EVENT_ITEM_CREATED) return oveItemCreated;
  if (guid == wia::WIA_EVENT_ITEM_DELETED) return oveItemDeleted;
  return oveNone;
}

}  // namespace

wia::HRESULT TWiaEventCallBack::ImageEventCallback(const wia::GUID& eventGuid, const std::string&, const std::string&,
                                                   const std::string&, wia::DWORD, const std::string&, wia::ULONG*,
                                                   wia::ULONG) {
  const TOVWiaEvent event = EventOf(eventGuid);
  // Events outside those three return before the lock is taken, so they never wait on a Detach.
  if (event == oveNone) return wia::S_OK;
  // Held while the engine is told, so that the engine cannot finish its destruction meanwhile.
  std::lock_guard<std::mutex> guard(fLock);
  if (fEngine != nullptr) fEngine->NoteEvent(event);
  return wia::S_OK;
}

void TWiaEventCallBack::Detach() {
  std::lock_guard<std::mutex> guard(fLock);
  fEngine = nullptr;
}
