// The members of the parameter set that run engine sessions: releasing what sessions keep,
// listing the sources, naming the default source, reading and writing the device's
// capabilities, probing one capability, and the engine's log. The rest of TOVTwainParams
// lives with the parameter set in params/.
#include "twain/engine/TwainCapability.h"
#include "twain/engine/TwainLog.h"
#include "twain/engine/TwainShortSessions.h"
#include "twain/params/TwainParams.h"

TOVTwainParams::~TOVTwainParams() {
  try {
    OVTW_FreeResources(&TwainShared, OwnerWindow());
  } catch (...) {
    // Only the log can raise here; a destructor must still finish its work.
  }
  SetDefaultParams();
}

std::string TOVTwainParams::LogFile() { return OVTW_LogFileName(); }
void TOVTwainParams::SetLogFile(const std::string& fileName) { OVTW_SetLogFile(fileName); }

void TOVTwainParams::FillSourceList() {
  if (fSourceListDataValid) return;
  fSourceListData.clear();
  fSourceListDataValid = OVTW_GetSourceList(fSourceListData, &TwainShared, OwnerWindow());
}

TOVTWSourceCaps& TOVTwainParams::ReadCaps() {
  if (!fCapabilitiesValid) {
    OVTW_GetCapabilities(*this, fCapabilities, false, OwnerWindow(), &TwainShared);
    fCapabilitiesValid = true;
  }
  return fCapabilities;
}

int TOVTwainParams::GetDefaultSource() {
  std::string name;
  OVTW_GetDefaultSource(&TwainShared, OwnerWindow(), name);
  return IndexOfDefaultSource(name);
}

bool TOVTwainParams::GetFromScanner() {
  const bool ok = OVTW_GetCapabilities(*this, fCapabilities, false, OwnerWindow(), &TwainShared);
  fCapabilitiesValid = true;
  return ok;
}

void TOVTwainParams::Update() {
  OVTW_GetCapabilities(*this, fCapabilities, true, OwnerWindow(), &TwainShared);
  fCapabilitiesValid = true;
}

bool TOVTwainParams::IsCapabilitySupported(std::uint16_t cap) {
  return OVTW_IsCapabilitySupported(*this, &TwainShared, OwnerWindow(), cap);
}

void TOVTwainParams::FreeResources() {
  OVTW_FreeResources(&TwainShared, OwnerWindow());
  TwainShared.hDSMLib.reset();
  TwainShared.DSM_Entry = nullptr;
  TwainShared.hproxy = 0;
}
