/*
 * Each public call builds a local session record, takes the re-entry guard, loads and opens the
 * source manager through a window, does its one query, then closes the manager and ends in
 * EndShortSession. EndShortSession unloads the manager and tears down the proxy, passing the
 * ReleaseTwainResources setting to both. The guard is declared after the record, so its destructor
 * runs first while the record's window list still exists. OVTW_FreeResources takes no guard and
 * takes down the manager and proxy kept in the shared record.
 */
#include "twain/engine/TwainShortSessions.h"

#include "settings/GlobalSettings.h"
#include "twain/engine/TwainCapability.h"
#include "twain/engine/TwainLog.h"
#include "twain/params/TwainParams.h"
#include "twain/engine/TwainSession.h"
#include "twain/engine/TwainSessionGuard.h"

#include <cstring>

using platform::HWND;

namespace {

bool ReleaseResources() { return OVGlobalSettings().ReleaseTwainResources(); }

// The start every short session shares.
void StartShortSession(tgrec& g, TOVTwainShared* shared, HWND callwnd) {
  OVTW_InitSession(g);
  g.PTwainShared = shared;
  g.callwnd = callwnd;
}

// The end every short session shares: unload and the proxy window, kept or released.
void EndShortSession(tgrec& g, HWND proxy) {
  // Reached on every path once the guard has entered, also when loading or opening failed, so a
  // partly started session is taken down too.
  OVTW_UnloadSourceManager(g, ReleaseResources());
  if (proxy != 0) DestroyProxyWindow(proxy, g, ReleaseResources());
}

}  // namespace

bool OVTW_GetSourceList(TOVSourceList& list, TOVTwainShared* shared, HWND callwnd) {
  tgrec g;
  TOVTwainGuard guard(g);
  if (!guard.Entered()) return false;
  StartShortSession(g, shared, callwnd);
  list.clear();
  const HWND proxy = CreateProxyWindow(g);
  bool opened = false;
  if (OVTW_LoadSourceManager(g) && OVTW_OpenSourceManager(g, proxy)) {
    opened = true;
    TW_UINT16 msg = MSG_GETFIRST;
    for (;;) {
      auto identity = std::make_unique<TW_IDENTITY>();
      // A fresh record for each get: an entry is kept only when its product name is not empty, and
      // the first failed get ends the loop, the end of the list included.
      if (!OVTW_Mgr(g, DG_CONTROL, DAT_IDENTITY, msg, identity.get())) break;  // ENDOFLIST or failure
      if (identity->ProductName[0] != '\0') list.push_back(std::move(identity));
      msg = MSG_GETNEXT;
    }
    OVTW_CloseSourceManager(g, proxy);
  }
  EndShortSession(g, proxy);
  // True once the manager opened, even when it listed no source.
  return opened;
}

bool OVTW_GetDefaultSource(TOVTwainShared* shared, HWND callwnd, std::string& name) {
  name.clear();
  tgrec g;
  TOVTwainGuard guard(g);
  if (!guard.Entered()) return false;
  StartShortSession(g, shared, callwnd);
  const HWND proxy = CreateProxyWindow(g);
  bool found = false;
  if (OVTW_LoadSourceManager(g) && OVTW_OpenSourceManager(g, proxy)) {
    g.SourceId = TW_IDENTITY{};
    if (OVTW_Mgr(g, DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, &g.SourceId)) {
      name = OVTW_IdentityName(g.SourceId.ProductName);
      found = true;
    }
    OVTW_CloseSourceManager(g, proxy);
  }
  EndShortSession(g, proxy);
  return found;
}

bool OVTW_SelectImageSource(std::string& name, TOVTwainShared* shared, HWND callwnd) {
  tgrec g;
  TOVTwainGuard guard(g);
  if (!guard.Entered()) return false;
  StartShortSession(g, shared, callwnd);
  // With the modeless setting the dialog's parent is an engine proxy window; otherwise the
  // caller's window is the parent, no proxy is made, and EndShortSession gets 0 for it.
  const bool modeless = OVGlobalSettings().ModelessSelectTwainSource();
  const HWND proxy = modeless ? CreateProxyWindow(g) : 0;
  const HWND parent = modeless ? proxy : callwnd;
  bool chosen = false;
  if (OVTW_LoadSourceManager(g) && OVTW_OpenSourceManager(g, parent)) {
    g.SourceId = TW_IDENTITY{};
    // Fills SourceId with the default source before the user's selection; its result is ignored.
    OVTW_Mgr(g, DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, &g.SourceId);
    chosen = OVTW_Mgr(g, DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, &g.SourceId);
    // The name is taken whether or not a source was chosen; the return value tells which.
    name = OVTW_IdentityName(g.SourceId.ProductName);
    OVTW_CloseSourceManager(g, parent);
  }
  EndShortSession(g, proxy);
  return chosen;
}

bool OVTW_IsCapabilitySupported(TOVTwainParams& params, TOVTwainShared* shared, HWND callwnd, std::uint16_t cap) {
  // Runs before the guard, so it happens even while another TWAIN operation is under way.
  params.FillSourceList();
  tgrec g;
  TOVTwainGuard guard(g);
  if (!guard.Entered()) return false;
  StartShortSession(g, shared, callwnd);
  g.TWParams = &params;
  OVTW_BeginErrorRecord(g);
  const HWND proxy = CreateProxyWindow(g);
  bool supported = false;
  if (OVTW_LoadSourceManager(g) && OVTW_OpenSourceManager(g, proxy)) {
    if (OVTW_OpenSource(g)) {
      TW_CAPABILITY capability{};
      supported = GetCapability(g, capability, cap);
      // The container is freed whether or not the get succeeded.
      OVTW_FreeContainer(g, capability);
      OVTW_CloseSource(g);
    }
    OVTW_CloseSourceManager(g, proxy);
  }
  EndShortSession(g, proxy);
  return supported;
}

void OVTW_FreeResources(TOVTwainShared* shared, HWND callwnd) {
  if (shared == nullptr) return;
  tgrec g;
  StartShortSession(g, shared, callwnd);
  // The kept library and entry point are copied in so the teardown acts on the manager the shared
  // record holds.
  g.hDSMLib = shared->hDSMLib;
  g.DSM_Entry = shared->DSM_Entry;
  if (shared->hproxy != 0) DestroyProxyWindow(shared->hproxy, g, true);
  if (shared->hDSMLib) {
    // State 2 is TWAIN's manager-loaded state, set by hand because this record never loaded the
    // manager itself.
    g.nState = 2;
    OVTW_UnloadSourceManager(g, true);
  }
}
