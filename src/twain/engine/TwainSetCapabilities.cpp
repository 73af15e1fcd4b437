// Applying the parameter set to the open source before an acquisition. Every step runs in a
// fixed order; a failed step is logged and the sequence goes on.
#include "twain/engine/TwainCapability.h"
#include "twain/engine/TwainLog.h"
#include "twain/params/TwainParams.h"

namespace {

void Step(const char* name) { OVTW_Logf("OVTW_SetCapabilities : %s", name); }

// ICAP_UNITS forced to inches: frames, resolutions and sizes are all exchanged in inches.
void ForceInches(tgrec& g) {
  TOVIntegerList units;
  if (GetUINT16asInteger(g, units, ICAP_UNITS) && units.CurrentValue() != TWUN_INCHES) {
    units.SetCurrentValue(TWUN_INCHES);
    SetIntegerAsUINT16Capability(g, units, ICAP_UNITS);
  }
}

// Buffered transfer needs the source to take and keep TWSX_MEMORY; anything less falls back
// to native transfer for this acquisition only.
void ChooseMemoryTransfer(tgrec& g) {
  TOVIntegerList mechanisms;
  bool memory = GetUINT16asInteger(g, mechanisms, ICAP_XFERMECH) && mechanisms.IndexOf(TWSX_MEMORY) >= 0;
  if (memory) {
    Step("TWSX_MEMORY - ICAP_XFERMECH");
    memory = SetOneUINT16Capability(g, TWSX_MEMORY, ICAP_XFERMECH) &&
             GetUINT16asInteger(g, mechanisms, ICAP_XFERMECH) && mechanisms.CurrentValue() == TWSX_MEMORY;
  }
  if (!memory) g.TransferMode = tmNative;
}

}  // namespace

void OVTW_ForceInches(tgrec& g) { ForceInches(g); }

bool OVTW_SetCapabilities(tgrec& g) {
  OVTW_Log("OVTW_SetCapabilities");
  if (g.TWParams == nullptr) {
    OVTW_Log("OVTW_SetCapabilities : end");
    return true;
  }
  TOVTwainParams& p = *g.TWParams;
  if (p.CompatibilityMode()) {
    g.TransferMode = tmFile;
    OVTW_Log("OVTW_SetCapabilities : end");
    return true;
  }

  if (!p.CapabilitiesValid()) {
    // The properties below read the device once when the record was never read. That reading
    // goes through this session: a session of its own would open the source a second time
    // while this one holds it, and may unload the manager this session is still calling.
    OVTW_ReadCapabilities(g, p.Capabilities(), false);
    p.MarkCapabilitiesRead();
  }
  Step("ICAP_PIXELTYPE");
  // Palette and the colour models above RGB are not transferred: ask for RGB instead.
  if (p.PixelType().CurrentValue() > TWPT_RGB) p.PixelType().SetCurrentValue(TWPT_RGB);
  bool R = SetIntegerAsUINT16Capability(g, p.PixelType(), ICAP_PIXELTYPE);

  if (!p.BitDepth().Changed().Empty()) {
    Step("ICAP_BITDEPTH");
    SetIntegerAsUINT16Capability(g, p.BitDepth(), ICAP_BITDEPTH);
  }
  Step("ICAP_UNITS");
  ForceInches(g);
  if (p.AutoBright()) {
    Step("ICAP_AUTOBRIGHT");
    SetOnBoolCapability(g, true, ICAP_AUTOBRIGHT);
  }
  if (!p.Brightness().Changed().Empty()) {
    Step("ICAP_BRIGHTNESS");
    SetDoubleAsFIX32Capability(g, p.Brightness(), ICAP_BRIGHTNESS);
  }
  if (p.UndefinedImageSize()) {
    Step("ICAP_UNDEFINEDIMAGESIZE");
    SetOnBoolCapability(g, true, ICAP_UNDEFINEDIMAGESIZE);
  }
  if (!p.Contrast().Changed().Empty()) {
    Step("ICAP_CONTRAST");
    SetDoubleAsFIX32Capability(g, p.Contrast(), ICAP_CONTRAST);
  }
  if (p.Filter() != ovtwUndefined) {
    Step("ICAP_FILTER");
    SetOneUINT16Capability(g, static_cast<std::uint16_t>(p.Filter() - 1), ICAP_FILTER);
  }
  if (!p.Threshold().Changed().Empty()) {
    Step("ICAP_THRESHOLD");
    SetDoubleAsFIX32Capability(g, p.Threshold(), ICAP_THRESHOLD);
  }
  if (!p.Rotation().Changed().Empty()) {
    Step("ICAP_ROTATION");
    SetDoubleAsFIX32Capability(g, p.Rotation(), ICAP_ROTATION);
  }

  Step("ICAP_PIXELFLAVOR");
  SetOneUINT16Capability(g, TWPF_CHOCOLATE, ICAP_PIXELFLAVOR);
  {
    // A source that keeps vanilla anyway delivers 1-bit images with 0 as white.
    TOVIntegerList flavor;
    g.BWToInvert = GetUINT16asInteger(g, flavor, ICAP_PIXELFLAVOR) && flavor.CurrentValue() == TWPF_VANILLA;
  }
  Step("ICAP_COMPRESSION");
  SetOneUINT16Capability(g, TWCP_NONE, ICAP_COMPRESSION);

  if (!p.XResolution().Changed().Empty()) {
    Step("ICAP_XRESOLUTION");
    SetDoubleAsFIX32Capability(g, p.XResolution(), ICAP_XRESOLUTION);
  }
  if (!p.YResolution().Changed().Empty()) {
    Step("ICAP_YRESOLUTION");
    SetDoubleAsFIX32Capability(g, p.YResolution(), ICAP_YRESOLUTION);
  }
  if (!p.XScaling().Changed().Empty()) {
    Step("ICAP_XSCALING");
    SetDoubleAsFIX32Capability(g, p.XScaling(), ICAP_XSCALING);
  }
  if (!p.YScaling().Changed().Empty()) {
    Step("ICAP_YSCALING");
    SetDoubleAsFIX32Capability(g, p.YScaling(), ICAP_YSCALING);
  }
  {
    TOVIntegerList planarChunky;
    if (GetUINT16asInteger(g, planarChunky, ICAP_PLANARCHUNKY) && planarChunky.CurrentValue() != TWPC_CHUNKY && R &&
        p.PixelType().CurrentValue() == TWPT_RGB) {
      Step("TWPC_CHUNKY - ICAP_PLANARCHUNKY");
      R = SetOneUINT16Capability(g, TWPC_CHUNKY, ICAP_PLANARCHUNKY);
    }
  }
  if (g.TransferMode == tmBuffered) {
    if (R) {
      ChooseMemoryTransfer(g);
    } else {
      g.TransferMode = tmNative;
    }
  }

  Step("CAP_FEEDERENABLED");
  SetOnBoolCapability(g, p.FeederEnabled(), CAP_FEEDERENABLED);
  if (p.AutoFeed()) {
    Step("CAP_AUTOFEED");
    SetOnBoolCapability(g, true, CAP_AUTOFEED);
  }
  if (p.AutoDeskew()) {
    Step("ICAP_AUTOMATICDESKEW");
    SetOnBoolCapability(g, true, ICAP_AUTOMATICDESKEW);
  }
  if (p.AutoBorderDetection()) {
    Step("ICAP_AUTOMATICBORDERDETECTION");
    SetOnBoolCapability(g, true, ICAP_AUTOMATICBORDERDETECTION);
  }
  if (p.AutoRotate()) {
    Step("ICAP_AUTOMATICROTATE");
    SetOnBoolCapability(g, true, ICAP_AUTOMATICROTATE);
  }
  if (p.AutoDiscardBlankPages() != -2) {
    Step("ICAP_AUTODISCARDBLANKPAGES");
    SetOneINT32Capability(g, p.AutoDiscardBlankPages(), ICAP_AUTODISCARDBLANKPAGES);
  }
  if (p.Highlight() != -1) {
    Step("ICAP_HIGHLIGHT");
    SetOneDoubleAsFIX32Capability(g, ICAP_HIGHLIGHT, p.Highlight());
  }
  if (p.Shadow() != -1) {
    Step("ICAP_SHADOW");
    SetOneDoubleAsFIX32Capability(g, ICAP_SHADOW, p.Shadow());
  }
  Step("CAP_AUTOSCAN");
  SetOnBoolCapability(g, p.AutoScan(), CAP_AUTOSCAN);
  if (p.AcceptedImages() != -2) {
    Step("CAP_XFERCOUNT");
    SetOneINT16Capability(g, static_cast<std::int16_t>(p.AcceptedImages()), CAP_XFERCOUNT);
  }
  if (!p.StandardSize().Changed().Empty()) {
    Step("ICAP_SUPPORTEDSIZES");
    SetIntegerAsUINT16Capability(g, p.StandardSize(), ICAP_SUPPORTEDSIZES);
  }
  if (!p.Orientation().Changed().Empty()) {
    Step("ICAP_ORIENTATION");
    SetIntegerAsUINT16Capability(g, p.Orientation(), ICAP_ORIENTATION);
  }
  Step("CAP_INDICATORS");
  SetOnBoolCapability(g, p.ProgressIndicators(), CAP_INDICATORS);
  if (p.DuplexSupported()) {
    Step("CAP_DUPLEXENABLED");
    SetOnBoolCapability(g, p.DuplexEnabled(), CAP_DUPLEXENABLED);
  }
  if (p.AcquireFrameEnabled()) {
    Step("SETACQUIREFRAME");
    SetAcquireFrame(g, p.AcquireFrame(0), p.AcquireFrame(1), p.AcquireFrame(2), p.AcquireFrame(3));
  }
  OVTW_Log("OVTW_SetCapabilities : end");
  return true;
}
