// What a parameter set keeps for the engine from one session to the next: the loaded data
// source manager and the hidden proxy window, so that a session need not load the one and
// create the other every time. Released by OVTW_FreeResources.
#pragma once

#include "platform/Module.h"
#include "platform/Window.h"
#include "twain/protocol/TwainProtocol.h"

#include <memory>

// The record owns the manager library together with every session that is using it: a
// session holds its own reference while the manager is loaded, so a nested session that
// releases what is kept cannot unload the library under the session still talking to it.
struct TOVTwainShared {
  TOVTwainShared() = default;
  TOVTwainShared(const TOVTwainShared&) = delete;
  TOVTwainShared& operator=(const TOVTwainShared&) = delete;
  ~TOVTwainShared();

  std::shared_ptr<platform::Module> hDSMLib;
  DSMENTRYPROC DSM_Entry = nullptr;
  platform::HWND hproxy = 0;
};
