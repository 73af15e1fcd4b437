// The manager's state and triplets. One object serves every application that opens the
// manager in this process; each application has its own source list, open sources, pending
// notifications, registered callbacks and last condition code.
#pragma once

#include "ApplicationCallback.h"
#include "DsmHooks.h"
#include "SourceCatalog.h"
#include "platform/Window.h"
#include "twain/protocol/TwainProtocol.h"

#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace twaindsm {

class DataSourceManager {
 public:
  TW_UINT16 Entry(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data);

  // Empty: the default folder (see ManagerLocation.h).
  void SetSourceFolder(std::string folder);
  // How the next openings list devices that libraries search for (DsmHooks.h).
  void SetDeviceSearch(TW_UINT32 search);
  // A new device search of every library on a thread of its own; `done` runs there at its end.
  void SearchDevicesInBackground(TwainDsmSearchDoneProc done, void* context);

 private:
  // Calls into a source or an application's callback are made with the lock released, so a
  // source may notify from a thread of its own while the application is inside another call.
  using Lock = std::unique_lock<std::recursive_mutex>;

  struct OpenSource {
    std::size_t index;                    // into Application::sources
    std::deque<TW_UINT16> notifications;  // kept until the application processes an event
    // Registered after MSG_OPENDS; from then on notifications go to it instead of the queue.
    std::optional<ApplicationCallback> callback;
  };
  struct Application {
    TW_IDENTITY identity{};
    platform::HWND window = 0;
    std::vector<SourceEntry> sources;
    std::size_t nextListIndex = 0;
    std::map<TW_UINT32, OpenSource> open;  // by source Id
    TW_UINT16 condition = TWCC_SUCCESS;
  };

  TW_UINT16 ManagerTriplet(Application& app, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data);
  TW_UINT16 SourceTriplet(Lock& lock, Application& app, TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                          TW_MEMREF data);
  TW_UINT16 RegisterCallback(Application& app, OpenSource& source, TW_UINT16 dat, TW_MEMREF data);
  TW_UINT16 OpenManager(TW_IDENTITY* origin, TW_MEMREF data);
  TW_UINT16 CloseManager(Application& app);
  TW_UINT16 Identity(Application& app, TW_UINT16 msg, TW_IDENTITY* identity);
  TW_UINT16 OpenSourceOf(Application& app, TW_IDENTITY* identity);
  TW_UINT16 CloseSourceOf(Application& app, TW_IDENTITY* identity);
  TW_UINT16 UserSelect(Application& app, TW_IDENTITY* identity);
  TW_UINT16 ProcessEvent(Lock& lock, Application& app, OpenSource& source, TW_IDENTITY* dest, TW_MEMREF data);
  TW_UINT16 Notification(Lock& lock, TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT16 msg);
  std::optional<std::size_t> DefaultSource(const Application& app) const;
  TW_UINT16 SourceCondition(Application& app, const SourceEntry& source);
  std::filesystem::path SourceFolder() const;

  std::recursive_mutex mutex_;  // sources may call back (DAT_NULL) from inside a forwarded call
  std::map<TW_UINT32, Application> apps_;
  TW_UINT32 nextAppId_ = 1;
  TW_UINT32 nextSourceId_ = 1;
  TW_UINT16 globalCondition_ = TWCC_SUCCESS;  // for callers that are not (or no longer) open
  std::string sourceFolder_;
  std::string defaultSourceName_;  // the last user selection becomes the default
  TW_UINT32 deviceSearch_ = kTwainDsSearchIfUnknown;
  bool freshSearchOnce_ = false;  // the next listing searches anew, then deviceSearch_ again
};

}  // namespace twaindsm
