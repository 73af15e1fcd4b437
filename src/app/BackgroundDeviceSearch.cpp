#include "app/BackgroundDeviceSearch.h"

#include "twain/engine/TwainDeviceSearch.h"

#include <QMetaObject>
#include <QObject>

#include <mutex>

// What the manager's thread and the user-interface thread share: the receiver is checked and
// the call queued under the lock, and the owner clears it under the same lock, so a search
// that ends while the window goes never reaches a destroyed object.
struct TBackgroundDeviceSearch::Shared {
  std::mutex lock;
  QObject* receiver = nullptr;
  std::function<void()> found;
};

TBackgroundDeviceSearch::TBackgroundDeviceSearch(QObject& receiver, std::function<void()> found)
    : fShared(std::make_shared<Shared>()) {
  fShared->receiver = &receiver;
  fShared->found = std::move(found);
  if (!OVTW_SetDeviceSearch(TOVDeviceSearch::Never)) return;
  fStarted = OVTW_SearchDevicesInBackground([shared = fShared] {
    const std::lock_guard<std::mutex> held(shared->lock);
    if (shared->receiver == nullptr) return;
    QMetaObject::invokeMethod(
        shared->receiver,
        [shared] {
          // What the search found is kept by the manager: later listings need no search.
          OVTW_SetDeviceSearch(TOVDeviceSearch::IfUnknown);
          std::function<void()> found;
          {
            const std::lock_guard<std::mutex> held(shared->lock);
            found = shared->found;
          }
          if (found) found();
        },
        Qt::QueuedConnection);
  });
  if (!fStarted) OVTW_SetDeviceSearch(TOVDeviceSearch::IfUnknown);
}

TBackgroundDeviceSearch::~TBackgroundDeviceSearch() {
  const std::lock_guard<std::mutex> held(fShared->lock);
  fShared->receiver = nullptr;
  fShared->found = nullptr;
}
