// The short engine sessions: each opens what it needs, does one thing and takes everything
// down again inside one call -- list the sources, name the default source, show the
// manager's selection dialog, probe one capability -- and releasing what sessions keep.
// All but OVTW_FreeResources return their failure value at once while another TWAIN
// operation runs (the IsInsideTwain setting).
#pragma once

#include "platform/Window.h"
#include "twain/params/TwainParams.h"

#include <cstdint>
#include <string>

bool OVTW_GetSourceList(TOVSourceList& list, TOVTwainShared* shared, platform::HWND callwnd);
bool OVTW_GetDefaultSource(TOVTwainShared* shared, platform::HWND callwnd, std::string& name);
bool OVTW_SelectImageSource(std::string& name, TOVTwainShared* shared, platform::HWND callwnd);
bool OVTW_IsCapabilitySupported(TOVTwainParams& params, TOVTwainShared* shared, platform::HWND callwnd,
                                std::uint16_t cap);
void OVTW_FreeResources(TOVTwainShared* shared, platform::HWND callwnd);
