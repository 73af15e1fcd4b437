/*
 * Dispatches every triplet of the manager. Entry takes the recursive lock and handles two cases
 * before it looks up the caller: DAT_NULL notifications from sources and MSG_OPENDSM. It then
 * sends an opened application's calls either to the manager's own triplets (no destination) or to
 * one of that application's open sources. Opening the manager fills the application's own source
 * list from the source folder. Opening a source finds it by Id, then by name, and records it in
 * the application's open map, which source triplets, callback registration, event processing and
 * notifications all look up by source Id. Calls into a source or an application callback copy what
 * they need and release the lock first.
 */
#include "DataSourceManager.h"

#include "DsmHooks.h"
#include "ManagerLocation.h"
#include "SourceSelectDialog.h"
#include "platform/GlobalMemory.h"
#include "platform/MessageQueue.h"

#include <dlfcn.h>

#include <cstring>
#include <thread>

namespace twaindsm {
namespace {

// Identities are packed to 2 bytes and reach us at any even address, so their Ids are
// copied (TW_UINT32{...}) before they serve as map keys: a reference to a misaligned
// field is undefined behaviour.

std::string NameOf(const TW_IDENTITY& identity) {
  // ProductName need not be terminated: strnlen stops at the array's size, so a name that fills
  // the whole field yields that many characters and never reads past it.
  return std::string(identity.ProductName, strnlen(identity.ProductName, sizeof identity.ProductName));
}

// Leaves the code for a later DAT_STATUS/MSG_GET and returns TWRC_FAILURE, so each error path is
// one expression.
TW_UINT16 Fail(TW_UINT16& condition, TW_UINT16 code) {
  condition = code;
  return TWRC_FAILURE;
}

// Reopens the file this very function was loaded from with RTLD_NOLOAD (nothing is loaded if it is
// not already mapped) and RTLD_NODELETE, so a later dlclose by the application cannot unmap code a
// detached thread still runs; when dladdr fails nothing is done.
void KeepManagerLoaded() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&KeepManagerLoaded), &info) == 0 || info.dli_fname == nullptr) return;
  // The handle is deliberately kept: RTLD_NODELETE already makes the mapping permanent.
  (void)dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

// Thin wrappers over the platform's global memory, handed to applications and sources in
// TW_ENTRYPOINT.
TW_HANDLE MemAllocate(TW_UINT32 size) { return platform::GlobalAlloc(platform::GHND, size); }
void MemFree(TW_HANDLE handle) { platform::GlobalFree(handle); }
TW_MEMREF MemLock(TW_HANDLE handle) { return platform::GlobalLock(handle); }
void MemUnlock(TW_HANDLE handle) { platform::GlobalUnlock(handle); }

}  // namespace

// Declared so its address can go into TW_ENTRYPOINT; DsmEntry.cpp defines it with C linkage.
extern "C" TW_UINT16 DSM_Entry(TW_IDENTITY*, TW_IDENTITY*, TW_UINT32, TW_UINT16, TW_UINT16, TW_MEMREF);

// Only stored: SourceFolder reads it at the next MSG_OPENDSM.
void DataSourceManager::SetSourceFolder(std::string folder) {
  std::lock_guard lock(mutex_);
  sourceFolder_ = std::move(folder);
}

void DataSourceManager::SetDeviceSearch(TW_UINT32 search) {
  std::lock_guard lock(mutex_);
  // Fresh is kept as a one-shot flag, so it never replaces the standing mode; any value other than
  // the three named ones is ignored.
  if (search == kTwainDsSearchFresh) freshSearchOnce_ = true;
  else if (search == kTwainDsSearchIfUnknown || search == kTwainDsSearchNever) deviceSearch_ = search;
}

void DataSourceManager::SearchDevicesInBackground(TwainDsmSearchDoneProc done, void* context) {
  std::filesystem::path folder;
  {
    std::lock_guard lock(mutex_);
    // Copied under the lock, so the thread never reads sourceFolder_ while another thread sets it.
    folder = SourceFolder();
  }
  KeepManagerLoaded();  // the search thread runs this library's code after the caller returns
  // Not under the manager's lock: the application's calls go on while libraries search.
  std::thread([folder = std::move(folder), done, context] {
    SearchDevices(folder);
    if (done != nullptr) done(context);
  }).detach();
}

// The caller must hold mutex_ (both callers do), as sourceFolder_ is read unguarded here.
std::filesystem::path DataSourceManager::SourceFolder() const {
  if (!sourceFolder_.empty()) return sourceFolder_;
  return DefaultSourceFolder();
}

TW_UINT16 DataSourceManager::Entry(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                                   TW_MEMREF data) {
  // Some calls, such as MSG_OPENDS and MSG_CLOSEDS, reach the source with the lock held, so a
  // source that re-enters Entry on the same thread needs the mutex to be recursive.
  Lock lock(mutex_);
  // With no origin there is no application to charge, so the code goes to globalCondition_.
  if (origin == nullptr) return Fail(globalCondition_, TWCC_BADVALUE);
  // In DAT_NULL the origin is the source and dest the application, so it must be handled before
  // the application is looked up by origin.
  if (dg == DG_CONTROL && dat == DAT_NULL) return Notification(lock, origin, dest, msg);
  if (dg == DG_CONTROL && dat == DAT_PARENT && msg == MSG_OPENDSM) return OpenManager(origin, data);

  // Id 0 is never handed out (nextAppId_ starts at 1), so it means "not opened".
  auto app = origin->Id != 0 ? apps_.find(TW_UINT32{origin->Id}) : apps_.end();
  if (app == apps_.end()) {
    // State 2: the caller has not opened the manager. Only the manager's status is answered.
    if (dest == nullptr && dg == DG_CONTROL && dat == DAT_STATUS && msg == MSG_GET && data != nullptr) {
      *static_cast<TW_STATUS*>(data) = TW_STATUS{globalCondition_, 0};
      // Reading the status clears it, just as for an opened application.
      globalCondition_ = TWCC_SUCCESS;
      return TWRC_SUCCESS;
    }
    return Fail(globalCondition_, TWCC_SEQERROR);
  }
  if (dest == nullptr) return ManagerTriplet(app->second, dg, dat, msg, data);
  return SourceTriplet(lock, app->second, dest, dg, dat, msg, data);
}

TW_UINT16 DataSourceManager::OpenManager(TW_IDENTITY* origin, TW_MEMREF data) {
  // A second MSG_OPENDSM by an identity that is already open fails, and the sequence error is
  // charged to that application rather than to globalCondition_.
  if (origin->Id != 0 && apps_.count(TW_UINT32{origin->Id}) != 0) {
    apps_[TW_UINT32{origin->Id}].condition = TWCC_SEQERROR;
    return TWRC_FAILURE;
  }
  Application app;
  // On Linux the parent may be absent; the application then gets no wake-up messages.
  if (data != nullptr) app.window = *static_cast<platform::HWND*>(data);
  // The Id is written back into the caller's structure; every later call is matched to the
  // application by it.
  origin->Id = nextAppId_++;
  // An application that claims DF_APP2 learns the manager speaks version 2 through DF_DSM2 in its
  // own identity, and the stored copy below keeps it.
  if (origin->SupportedGroups & DF_APP2) origin->SupportedGroups |= DF_DSM2;
  app.identity = *origin;
  // A fresh search is used up by this one opening. Source Ids come from a counter shared by all
  // applications.
  const TW_UINT32 search = freshSearchOnce_ ? kTwainDsSearchFresh : deviceSearch_;
  freshSearchOnce_ = false;
  app.sources = FindSources(SourceFolder(), app.identity, nextSourceId_, search);
  apps_.emplace(TW_UINT32{origin->Id}, std::move(app));
  globalCondition_ = TWCC_SUCCESS;
  return TWRC_SUCCESS;
}

TW_UINT16 DataSourceManager::CloseManager(Application& app) {
  // Fails while any source is still open, so an application must close its sources first.
  if (!app.open.empty()) return Fail(app.condition, TWCC_SEQERROR);
  // Erasing destroys the Application that `app` refers to, so nothing may touch `app` after this
  // line.
  apps_.erase(TW_UINT32{app.identity.Id});
  return TWRC_SUCCESS;
}

TW_UINT16 DataSourceManager::ManagerTriplet(Application& app, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                                            TW_MEMREF data) {
  // Only DG_CONTROL reaches the switch; every dat/msg it does not match ends at the final
  // BADPROTOCOL.
  if (dg != DG_CONTROL) return Fail(app.condition, TWCC_BADPROTOCOL);
  switch (dat) {
    case DAT_PARENT:
      if (msg == MSG_CLOSEDSM) return CloseManager(app);
      break;
    case DAT_IDENTITY:
      if (msg == MSG_GETFIRST || msg == MSG_GETNEXT || msg == MSG_GETDEFAULT || msg == MSG_USERSELECT ||
          msg == MSG_OPENDS || msg == MSG_CLOSEDS) {
        if (data == nullptr) return Fail(app.condition, TWCC_BADVALUE);
        return Identity(app, msg, static_cast<TW_IDENTITY*>(data));
      }
      break;
    case DAT_STATUS:
      if (msg == MSG_GET) {
        if (data == nullptr) return Fail(app.condition, TWCC_BADVALUE);
        *static_cast<TW_STATUS*>(data) = TW_STATUS{app.condition, 0};
        app.condition = TWCC_SUCCESS;
        return TWRC_SUCCESS;
      }
      break;
    case DAT_ENTRYPOINT:
      if (msg == MSG_GET) {
        if (data == nullptr) return Fail(app.condition, TWCC_BADVALUE);
        auto* entry = static_cast<TW_ENTRYPOINT*>(data);
        *entry = TW_ENTRYPOINT{sizeof(TW_ENTRYPOINT), &DSM_Entry, &MemAllocate, &MemFree, &MemLock, &MemUnlock};
        return TWRC_SUCCESS;
      }
      break;
    default:
      break;
  }
  return Fail(app.condition, TWCC_BADPROTOCOL);
}

// The source named by the last user selection, else the first listed; nothing only when the list
// is empty. Example: with sources A, B, C and default name B the result is 1, with default name Z
// it is 0. Two libraries may list the same name, and then the first wins.
std::optional<std::size_t> DataSourceManager::DefaultSource(const Application& app) const {
  if (app.sources.empty()) return std::nullopt;
  for (std::size_t i = 0; i < app.sources.size(); ++i)
    if (NameOf(app.sources[i].identity) == defaultSourceName_) return i;
  return 0;
}

TW_UINT16 DataSourceManager::Identity(Application& app, TW_UINT16 msg, TW_IDENTITY* identity) {
  switch (msg) {
    // GETFIRST resets the cursor and falls through. GETNEXT past the end returns TWRC_ENDOFLIST
    // and sets no condition; with two sources the calls give SUCCESS, SUCCESS, ENDOFLIST.
    case MSG_GETFIRST:
      app.nextListIndex = 0;
      [[fallthrough]];
    case MSG_GETNEXT:
      if (app.nextListIndex >= app.sources.size()) return TWRC_ENDOFLIST;
      *identity = app.sources[app.nextListIndex++].identity;
      return TWRC_SUCCESS;
    case MSG_GETDEFAULT: {
      auto index = DefaultSource(app);
      if (!index) return Fail(app.condition, TWCC_NODS);
      *identity = app.sources[*index].identity;
      return TWRC_SUCCESS;
    }
    case MSG_USERSELECT:
      return UserSelect(app, identity);
    case MSG_OPENDS:
      return OpenSourceOf(app, identity);
    default:
      // Only MSG_CLOSEDS arrives here, since ManagerTriplet lets through no other message.
      return CloseSourceOf(app, identity);
  }
}

TW_UINT16 DataSourceManager::UserSelect(Application& app, TW_IDENTITY* identity) {
  auto index = DefaultSource(app);
  if (!index) return Fail(app.condition, TWCC_NODS);
  std::vector<std::string> names;
  for (const auto& source : app.sources) names.push_back(NameOf(source.identity));
  // The caller's identity names the source to preselect when it is one of ours.
  const std::string wanted = NameOf(*identity);
  // The loop does not stop at a match, so when several names match, the last one is preselected.
  std::size_t preselected = *index;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == wanted) preselected = i;
  // Without a GUI the default is the answer.
  const Selection selection = ChooseSource(names, preselected);
  if (selection.outcome == SelectionOutcome::Cancelled) return TWRC_CANCEL;
  // Any outcome other than Chosen or Cancelled keeps the default found above.
  if (selection.outcome == SelectionOutcome::Chosen) index = selection.index;
  *identity = app.sources[*index].identity;
  // defaultSourceName_ is shared, so this choice becomes the default of every application in the
  // process.
  defaultSourceName_ = NameOf(*identity);
  return TWRC_SUCCESS;
}

TW_UINT16 DataSourceManager::SourceCondition(Application& app, const SourceEntry& source) {
  TW_STATUS status{};
  // A source that does not answer its status is reported as TWCC_BUMMER.
  if (source.entry(&app.identity, DG_CONTROL, DAT_STATUS, MSG_GET, &status) != TWRC_SUCCESS) return TWCC_BUMMER;
  return status.ConditionCode;
}

TW_UINT16 DataSourceManager::OpenSourceOf(Application& app, TW_IDENTITY* identity) {
  std::optional<std::size_t> index;
  const std::string name = NameOf(*identity);
  // An identity with neither Id nor name opens the default. Otherwise every source is first
  // searched by Id and only then by name, so a matching Id wins over a matching name elsewhere.
  if (identity->Id == 0 && name.empty()) {
    index = DefaultSource(app);
  } else {
    for (std::size_t i = 0; i < app.sources.size() && !index; ++i)
      if (identity->Id != 0 && app.sources[i].identity.Id == identity->Id) index = i;
    // Ids live as long as one opening of the manager; an identity kept from an earlier one
    // still names its source.
    for (std::size_t i = 0; i < app.sources.size() && !index; ++i)
      if (!name.empty() && NameOf(app.sources[i].identity) == name) index = i;
  }
  if (!index) return Fail(app.condition, TWCC_NODS);
  SourceEntry& source = app.sources[*index];
  // Opening a source this application already has open is a sequence error.
  if (app.open.count(TW_UINT32{source.identity.Id}) != 0) return Fail(app.condition, TWCC_SEQERROR);

  // Sources that declare DF_DS2 are handed the manager's entry points ahead of MSG_OPENDS.
  if (source.identity.SupportedGroups & DF_DS2) {
    TW_ENTRYPOINT entry{sizeof(TW_ENTRYPOINT), &DSM_Entry, &MemAllocate, &MemFree, &MemLock, &MemUnlock};
    source.entry(&app.identity, DG_CONTROL, DAT_ENTRYPOINT, MSG_SET, &entry);
  }
  // The source works on a copy, so whatever it writes there leaves the stored identity alone, and
  // the caller gets back the stored one with the manager's Id.
  TW_IDENTITY sourceIdentity = source.identity;
  const TW_UINT16 rc = source.entry(&app.identity, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &sourceIdentity);
  if (rc != TWRC_SUCCESS) {
    app.condition = SourceCondition(app, source);
    return TWRC_FAILURE;
  }
  // The index into sources stays valid because the list is only ever filled in OpenManager.
  app.open.emplace(TW_UINT32{source.identity.Id}, OpenSource{*index, {}, std::nullopt});
  *identity = source.identity;
  return TWRC_SUCCESS;
}

TW_UINT16 DataSourceManager::CloseSourceOf(Application& app, TW_IDENTITY* identity) {
  auto open = app.open.find(TW_UINT32{identity->Id});
  // A listed source that is not open is a sequence error; an Id that no source has is TWCC_NODS.
  if (open == app.open.end()) {
    for (const auto& source : app.sources)
      if (source.identity.Id == identity->Id) return Fail(app.condition, TWCC_SEQERROR);
    return Fail(app.condition, TWCC_NODS);
  }
  SourceEntry& source = app.sources[open->second.index];
  TW_IDENTITY sourceIdentity = source.identity;
  const TW_UINT16 rc = source.entry(&app.identity, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &sourceIdentity);
  // A source that refuses to close stays in the open map, and CloseManager keeps failing until it
  // closes.
  if (rc != TWRC_SUCCESS) {
    app.condition = SourceCondition(app, source);
    return TWRC_FAILURE;
  }
  app.open.erase(open);
  return TWRC_SUCCESS;
}

TW_UINT16 DataSourceManager::SourceTriplet(Lock& lock, Application& app, TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat,
                                           TW_UINT16 msg, TW_MEMREF data) {
  auto open = app.open.find(TW_UINT32{dest->Id});
  // Only this application's open sources are looked up, so the Id of a source another application
  // opened gives BADDEST.
  if (open == app.open.end()) return Fail(app.condition, TWCC_BADDEST);
  if (dg == DG_CONTROL && dat == DAT_EVENT && msg == MSG_PROCESSEVENT)
    return ProcessEvent(lock, app, open->second, dest, data);
  // Callbacks belong to the manager: a source never sees the registration.
  if (dg == DG_CONTROL && (dat == DAT_CALLBACK || dat == DAT_CALLBACK2) && msg == MSG_REGISTER_CALLBACK)
    return RegisterCallback(app, open->second, dat, data);
  const SourceEntry source = app.sources[open->second.index];  // the library stays loaded
  lock.unlock();
  // The application's identity stays where it is until the application closes the manager, so
  // a source may keep the pointer. Exceptions of a source pass through untouched, as they would
  // through any C++ manager.
  return source.entry(&app.identity, dg, dat, msg, data);
}

TW_UINT16 DataSourceManager::RegisterCallback(Application& app, OpenSource& source, TW_UINT16 dat, TW_MEMREF data) {
  auto callback = ReadCallback(dat, data);
  if (!callback) return Fail(app.condition, TWCC_BADVALUE);
  // Stored on the open source, so it goes when that source closes. A null procedure clears it and
  // notifications return to the queue.
  if (callback->proc == nullptr) source.callback.reset();
  else source.callback = *callback;
  return TWRC_SUCCESS;
}

TW_UINT16 DataSourceManager::ProcessEvent(Lock& lock, Application& app, OpenSource& source, TW_IDENTITY* dest,
                                          TW_MEMREF data) {
  auto* event = static_cast<TW_EVENT*>(data);
  if (event == nullptr) return Fail(app.condition, TWCC_BADVALUE);
  // Pending notifications are handed out one per call, oldest first, whatever message the event
  // carries.
  if (!source.notifications.empty()) {
    event->TWMessage = source.notifications.front();
    source.notifications.pop_front();
    return TWRC_DSEVENT;
  }
  // Our own wake-up message whose notification was already taken: still ours, nothing to do.
  const auto* message = static_cast<const platform::MSG*>(event->pEvent);
  // Only a wake-up for this very source is swallowed; a wake-up posted for another source goes on
  // to this source below.
  if (message != nullptr && message->message == kTwainDsmWakeUpMessage &&
      message->wParam == static_cast<platform::WPARAM>(dest->Id)) {
    event->TWMessage = MSG_NULL;
    return TWRC_DSEVENT;
  }
  const SourceEntry entry = app.sources[source.index];
  // Anything else is for the source to judge, with the lock released first.
  lock.unlock();
  return entry.entry(&app.identity, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, data);
}

TW_UINT16 DataSourceManager::Notification(Lock& lock, TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT16 msg) {
  // A source may send only these four notifications; dest names the application and origin the
  // source.
  if (msg != MSG_XFERREADY && msg != MSG_CLOSEDSREQ && msg != MSG_CLOSEDSOK && msg != MSG_DEVICEEVENT)
    return Fail(globalCondition_, TWCC_BADPROTOCOL);
  if (dest == nullptr) return Fail(globalCondition_, TWCC_BADDEST);
  auto app = apps_.find(TW_UINT32{dest->Id});
  if (app == apps_.end()) return Fail(globalCondition_, TWCC_BADDEST);
  auto open = app->second.open.find(TW_UINT32{origin->Id});
  // A source that this application has not opened cannot notify it.
  if (open == app->second.open.end()) return Fail(app->second.condition, TWCC_BADPROTOCOL);
  if (const auto& callback = open->second.callback) {
    // The application hears it at once, on the source's thread, possibly from inside the call
    // that caused it (MSG_ENABLEDS); it is not queued as well, or it would act twice.
    const ApplicationCallback call = *callback;
    TW_IDENTITY source = app->second.sources[open->second.index].identity;
    TW_IDENTITY application = app->second.identity;
    lock.unlock();
    // The callback gets copies of both identities, taken before the unlock, never the stored
    // structures.
    call.proc(&source, &application, DG_CONTROL, DAT_NULL, msg, reinterpret_cast<TW_MEMREF>(call.refCon));
    return TWRC_SUCCESS;
  }
  // Queued before the post, with wParam the source Id and lParam the notification, so ProcessEvent
  // finds the entry when the message comes back; without a window the queue alone holds it.
  open->second.notifications.push_back(msg);
  if (app->second.window != 0) platform::PostMessage(app->second.window, kTwainDsmWakeUpMessage, origin->Id, msg);
  return TWRC_SUCCESS;
}

}  // namespace twaindsm
