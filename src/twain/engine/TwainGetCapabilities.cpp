// Reading every capability the parameter set shows from the selected source, in a session
// of its own. A capability the source does not answer keeps the value of the fallback.
#include "settings/GlobalSettings.h"
#include "twain/engine/TwainCapability.h"
#include "twain/engine/TwainLog.h"
#include "twain/params/TwainParams.h"
#include "twain/engine/TwainSessionGuard.h"

#include <array>

using platform::HWND;

namespace {

// A failed get leaves the list empty, so a capability the source does not answer shows no values
// at all.
void ReadDoubleOrClear(tgrec& g, TOVDoubleList& list, TW_UINT16 code) {
  if (!GetFix32asDouble(g, list, code)) list.Clear();
}

void ReadIntegerOrClear(tgrec& g, TOVIntegerList& list, TW_UINT16 code) {
  if (!GetUINT16asInteger(g, list, code)) list.Clear();
}

// Scaling that the source does not answer is shown as the single value 1.0 rather than as an empty
// list.
void ReadScaling(tgrec& g, TOVDoubleList& list, TW_UINT16 code) {
  if (GetFix32asDouble(g, list, code)) return;
  list.Clear();
  list.Add(1.0);
}

// The fallback replaces whatever the failed get may have left in `value`.
void ReadDouble(tgrec& g, double& value, TW_UINT16 code, double fallback) {
  if (!GetOneFIX32asDouble(g, value, code)) value = fallback;
}

void ReadBool(tgrec& g, bool& value, TW_UINT16 code, bool fallback) {
  if (!GetOneBoolCapability(g, value, code)) value = fallback;
}

// Reads the rest of what the parameter set shows, one capability at a time; each unanswered
// capability takes its own fallback, so one failure does not stop the others.
void ReadEverything(tgrec& g, TOVTWSourceCaps& caps) {
  ReadScaling(g, caps.fXScaling, ICAP_XSCALING);
  ReadScaling(g, caps.fYScaling, ICAP_YSCALING);
  ReadDoubleOrClear(g, caps.fContrast, ICAP_CONTRAST);
  ReadDoubleOrClear(g, caps.fBrightness, ICAP_BRIGHTNESS);
  ReadDoubleOrClear(g, caps.fThreshold, ICAP_THRESHOLD);
  ReadDoubleOrClear(g, caps.fRotation, ICAP_ROTATION);
  ReadIntegerOrClear(g, caps.fPixelType, ICAP_PIXELTYPE);
  ReadIntegerOrClear(g, caps.fBitDepth, ICAP_BITDEPTH);
  ReadDouble(g, caps.fGamma, ICAP_GAMMA, 2.2);
  ReadDouble(g, caps.fPhysicalHeight, ICAP_PHYSICALHEIGHT, 0);
  ReadDouble(g, caps.fPhysicalWidth, ICAP_PHYSICALWIDTH, 0);
  ReadBool(g, caps.fFeederEnabled, CAP_FEEDERENABLED, false);
  ReadBool(g, caps.fAutoFeed, CAP_AUTOFEED, false);
  ReadBool(g, caps.fAutoDeskew, ICAP_AUTOMATICDESKEW, false);
  ReadBool(g, caps.fAutoBorderDetection, ICAP_AUTOMATICBORDERDETECTION, false);
  ReadBool(g, caps.fAutoBright, ICAP_AUTOBRIGHT, false);
  ReadBool(g, caps.fAutoRotate, ICAP_AUTOMATICROTATE, false);
  // -2 is the value stored when the source does not answer blank-page discarding; CAP_XFERCOUNT
  // below falls back the same way.
  if (!GetOneINT32Capability(g, caps.fAutoDiscardBlankPages, ICAP_AUTODISCARDBLANKPAGES)) {
    caps.fAutoDiscardBlankPages = -2;
  }
  std::int32_t filter = 0;
  // Only the low byte of the answer is used, shifted up by one: an answer of 0x0102 keeps 0x02 and
  // gives filter 3. No answer gives ovtwUndefined.
  caps.fFilter =
      GetOneUINT16Capability(g, filter, ICAP_FILTER) ? static_cast<TOVTWFilter>((filter & 0xFF) + 1) : ovtwUndefined;
  ReadDouble(g, caps.fHighlight, ICAP_HIGHLIGHT, -1);
  ReadDouble(g, caps.fShadow, ICAP_SHADOW, -1);
  ReadBool(g, caps.fAutoScan, CAP_AUTOSCAN, false);
  ReadBool(g, caps.fDeviceOnline, CAP_DEVICEONLINE, false);
  if (!GetOneINT16Capability(g, caps.fAcceptedImages, CAP_XFERCOUNT)) caps.fAcceptedImages = -2;
  ReadBool(g, caps.fFeederLoaded, CAP_FEEDERLOADED, false);
  ReadBool(g, caps.fPaperDetectable, CAP_PAPERDETECTABLE, false);
  ReadBool(g, caps.fDuplexEnabled, CAP_DUPLEXENABLED, false);
  std::int32_t duplex = 0;
  // Duplex counts as supported only when the get succeeds and its value is not zero.
  caps.fDuplexSupported = GetOneUINT16Capability(g, duplex, CAP_DUPLEX) && duplex != 0;
  // Unanswered orientation falls back to the single value 0.
  if (!GetUINT16asInteger(g, caps.fOrientation, ICAP_ORIENTATION)) {
    caps.fOrientation.Clear();
    caps.fOrientation.Add(0);
  }
  ReadIntegerOrClear(g, caps.fStandardSize, ICAP_SUPPORTEDSIZES);
  ReadBool(g, caps.fIndicators, CAP_INDICATORS, true);
  // GetAcquireFrame leaves its outputs alone on failure, so a frame the source does not answer
  // keeps its earlier values.
  if (caps.fAcquireFrameEnabled) {
    TOVDRect& frame = caps.fAcquireFrame;
    GetAcquireFrame(g, frame.Left, frame.Top, frame.Right, frame.Bottom);
  }
}

}  // namespace

// The reads below refill the value lists, so their change marks are saved first and set again
// afterwards: the saved marks with keepMarks, otherwise empty ones.
void OVTW_ReadCapabilities(tgrec& g, TOVTWSourceCaps& caps, bool keepMarks) {
  const bool compatibility = g.TWParams != nullptr && g.TWParams->CompatibilityMode();
  std::array<TOVListChanges, TOVTWSourceCaps::kValueListCount> marks;
  for (int i = 0; i < TOVTWSourceCaps::kValueListCount; ++i) marks[i] = caps.ValueList(i)->Changed();

  // Compatibility mode reads only the two resolutions, and in the source's own units, since inches
  // are not forced.
  if (!compatibility) OVTW_ForceInches(g);
  ReadDoubleOrClear(g, caps.fXResolution, ICAP_XRESOLUTION);
  ReadDoubleOrClear(g, caps.fYResolution, ICAP_YRESOLUTION);
  if (!compatibility) ReadEverything(g, caps);

  for (int i = 0; i < TOVTWSourceCaps::kValueListCount; ++i) {
    caps.ValueList(i)->SetChanged(keepMarks ? marks[i] : TOVListChanges{});
  }
}

// True only when the source opened; otherwise `caps` is left as it was.
bool OVTW_GetCapabilities(TOVTwainParams& params, TOVTWSourceCaps& caps, bool applyFirst, HWND callwnd,
                          TOVTwainShared* shared) {
  // Listing the sources is a session of its own, so it runs before this session takes the guard
  // and the manager.
  params.FillSourceList();
  tgrec g;
  TOVTwainGuard guard(g);
  // Another session holds the engine: nothing is opened.
  if (!guard.Entered()) return false;
  const bool release = OVGlobalSettings().ReleaseTwainResources();

  // The session opens exactly as an acquisition does, so the source sees the same sequence.
  OVTW_InitSession(g);
  g.callwnd = callwnd;
  g.PTwainShared = shared;
  g.TWParams = &params;
  g.modal = true;
  // Compatibility mode switches the parameter set itself to file transfer, before the transfer
  // mode is chosen from it.
  if (params.CompatibilityMode()) params.SetFileTransfer(true);
  g.TransferMode = params.FileTransfer() ? tmFile : params.BufferedTransfer() ? tmBuffered : tmNative;
  OVTW_BeginErrorRecord(g);
  g.proxywnd = CreateProxyWindow(g);

  bool managerOpen = false;
  bool sourceOpen = false;
  if (OVTW_LoadSourceManager(g)) managerOpen = OVTW_OpenSourceManager(g, g.proxywnd);
  if (managerOpen) sourceOpen = OVTW_OpenSource(g);
  // With applyFirst the source receives the parameter set first, and the read then keeps the
  // lists' change marks.
  if (sourceOpen) {
    if (applyFirst) OVTW_SetCapabilities(g);
    OVTW_ReadCapabilities(g, caps, applyFirst);
    OVTW_CloseSource(g);
  }
  // Teardown runs in reverse order of opening; unloading and the proxy window run whatever step
  // failed, with the release setting read at the start.
  if (managerOpen) OVTW_CloseSourceManager(g, g.proxywnd);
  OVTW_UnloadSourceManager(g, release);
  DestroyProxyWindow(g.proxywnd, g, release);
  return sourceOpen;
}
