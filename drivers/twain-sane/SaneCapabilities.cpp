/*
 * Builds the capability table a SANE source exposes from its device options, and refreshes it when
 * those options change. BuildCapabilities adds fixed answers such as compression, units, transfer
 * mechanisms, file formats and flavour, along with values read from the option map and the
 * device's constraints. Last it adds CAP_SUPPORTEDCAPS, listing every code added. SyncCapabilities
 * only touches capabilities already in the table. It rebuilds the device-constrained ones through
 * Refresh, which keeps each default while the new list still holds it, and copies current values
 * into the rest.
 */
#include "SaneCapabilities.h"

#include <algorithm>

namespace sanesource {
namespace {

using virtualscanner::Capability;
using virtualscanner::CapShape;
using virtualscanner::NumberItem;

// Every fractional value in this file is stored as a FIX32 item through NumberItem.
TW_UINT32 Fix(double value) { return NumberItem(TWTY_FIX32, value); }

// A settable two-state value, 1 for true; readOnly locks it at its present state.
Capability Flag(TW_UINT16 code, bool value, bool readOnly = false) {
  Capability cap;
  cap.code = code;
  cap.itemType = TWTY_BOOL;
  cap.current = cap.defaultValue = value ? 1 : 0;
  cap.readOnly = readOnly;
  return cap;
}

// An enumeration whose current and default values both start at initial.
Capability Choice(TW_UINT16 code, TW_UINT16 itemType, std::vector<TW_UINT32> items, TW_UINT32 initial) {
  Capability cap;
  cap.code = code;
  cap.itemType = itemType;
  cap.shape = CapShape::Enumeration;
  cap.items = std::move(items);
  cap.current = cap.defaultValue = initial;
  return cap;
}

// A read-only single value, with current and default alike.
Capability Fixed(TW_UINT16 code, TW_UINT16 itemType, TW_UINT32 value) {
  Capability cap;
  cap.code = code;
  cap.itemType = itemType;
  cap.current = cap.defaultValue = value;
  cap.readOnly = true;
  return cap;
}

// A resolution the way the option constrains it: a range stays a range, a word list becomes
// an enumeration, anything else a single value.
Capability Resolution(TW_UINT16 code, const sanecommon::SaneDevice& device, std::optional<int> option, double dpi) {
  // The default is the dpi the device has now, whatever shape follows.
  Capability cap;
  cap.code = code;
  cap.itemType = TWTY_FIX32;
  cap.current = cap.defaultValue = Fix(dpi);
  // Without a resolution option the value cannot change, so the capability is read-only.
  if (!option) {
    cap.readOnly = true;
    return cap;
  }
  if (const auto range = device.RangeOf(*option)) {
    cap.shape = CapShape::Range;
    cap.minValue = Fix(range->min);
    cap.maxValue = Fix(range->max);
    // In SANE a quantisation of 0 means any value in the range; it becomes a step of 1, so 75 to
    // 1200 with quant 0 allows every whole dpi.
    cap.stepSize = Fix(range->quant > 0 ? range->quant : 1);
    return cap;
  }
  const auto words = device.WordList(*option);
  if (!words.empty()) {
    cap.shape = CapShape::Enumeration;
    for (double w : words) cap.items.push_back(Fix(w));
    // Every listed resolution starts out available.
    cap.available = cap.items;
    return cap;
  }
  // A settable option with no constraint stays a one-value capability that the application may
  // still set.
  cap.readOnly = !device.IsSettable(*option);
  return cap;
}

Capability PictureControl(TW_UINT16 code, SaneOptionMap::Control control, const SaneOptionMap& options) {
  Capability cap;
  cap.code = code;
  cap.itemType = TWTY_FIX32;
  cap.shape = CapShape::Range;
  // Threshold spans 0 to 255; brightness and contrast span -1000 to 1000, all in steps of 1.
  const bool threshold = control == SaneOptionMap::Control::Threshold;
  cap.minValue = Fix(threshold ? 0 : -1000);
  cap.maxValue = Fix(threshold ? 255 : 1000);
  cap.stepSize = Fix(1);
  cap.current = cap.defaultValue = Fix(options.Get(control));
  return cap;
}

// The pixel types, in the order the option map lists its modes.
std::vector<TW_UINT32> PixelTypes(const SaneOptionMap& options) {
  std::vector<TW_UINT32> types;
  for (const auto& mode : options.Modes()) types.push_back(mode.pixelType);
  return types;
}

void Refresh(Capability* cap, Capability fresh) {
  if (cap == nullptr) return;
  // Lists come from the device again; what the application narrowed does not outlive a change.
  if (fresh.shape == CapShape::Enumeration) fresh.available = fresh.items;
  // The default stays what it was at build time unless the fresh list lacks it, and then becomes
  // the list's first item; an empty list keeps the old default.
  fresh.defaultValue = cap->defaultValue;
  if (fresh.shape == CapShape::Enumeration &&
      std::find(fresh.items.begin(), fresh.items.end(), fresh.defaultValue) == fresh.items.end() &&
      !fresh.items.empty())
    fresh.defaultValue = fresh.items.front();
  *cap = std::move(fresh);
}

}  // namespace

// True only for the nine codes below, the ones built from or synced with the device's options;
// every other code gives false.
bool IsDeviceCapability(TW_UINT16 code) {
  switch (code) {
    case ICAP_PIXELTYPE:
    case ICAP_BITDEPTH:
    case ICAP_XRESOLUTION:
    case ICAP_YRESOLUTION:
    case CAP_FEEDERENABLED:
    case CAP_DUPLEXENABLED:
    case ICAP_BRIGHTNESS:
    case ICAP_CONTRAST:
    case ICAP_THRESHOLD:
      return true;
    default:
      return false;
  }
}

virtualscanner::CapabilityTable BuildCapabilities(const SaneOptionMap& options, const sanecommon::SaneDevice& device) {
  virtualscanner::CapabilityTable caps;
  Capability count;
  count.code = CAP_XFERCOUNT;
  count.itemType = TWTY_INT16;
  // 0xFFFF is the 16-bit pattern of -1 in a TWTY_INT16.
  count.current = count.defaultValue = 0xFFFF;  // -1: as many as the device has
  // Accepts -1 or a count from 1 to 32767; 0 is refused.
  count.accepts = [](double n) { return n == -1 || (n >= 1 && n <= 32767); };
  caps.Add(count);

  caps.Add(Flag(CAP_INDICATORS, true));
  caps.Add(Fixed(CAP_UICONTROLLABLE, TWTY_BOOL, 1));
  caps.Add(Fixed(CAP_DEVICEONLINE, TWTY_BOOL, 1));
  caps.Add(Fixed(CAP_ENABLEDSUIONLY, TWTY_BOOL, 1));
  caps.Add(Fixed(CAP_CUSTOMDSDATA, TWTY_BOOL, 1));
  // Records whether a paper sensor exists, not whether paper is loaded.
  const bool sensor = options.PaperLoaded().has_value();
  caps.Add(Fixed(CAP_PAPERDETECTABLE, TWTY_BOOL, sensor ? 1 : 0));
  if (options.HasFeeder()) {
    const bool onlyFeeder = !options.HasFlatbed();
    // With no flatbed the feeder is the only source, so its switch is read-only.
    caps.Add(Flag(CAP_FEEDERENABLED, options.FeederSelected(), onlyFeeder));
    caps.Add(Fixed(CAP_AUTOFEED, TWTY_BOOL, 1));
    // The loaded state is reported only where a sensor exists.
    if (sensor) caps.Add(Fixed(CAP_FEEDERLOADED, TWTY_BOOL, *options.PaperLoaded() ? 1 : 0));
  }
  caps.Add(Fixed(CAP_DUPLEX, TWTY_UINT16, options.HasDuplex() ? 1 : 0));  // 1: one-pass duplex
  // Without duplex hardware the switch is fixed at off.
  caps.Add(options.HasDuplex() ? Flag(CAP_DUPLEXENABLED, options.DuplexSelected())
                               : Fixed(CAP_DUPLEXENABLED, TWTY_BOOL, 0));

  caps.Add(Choice(ICAP_COMPRESSION, TWTY_UINT16, {TWCP_NONE}, TWCP_NONE));
  caps.Add(Choice(ICAP_PIXELTYPE, TWTY_UINT16, PixelTypes(options), options.PixelType()));
  // Only the depths of the current pixel type are offered.
  caps.Add(Choice(ICAP_BITDEPTH, TWTY_UINT16, options.BitDepthsFor(options.PixelType()), options.BitDepth()));
  // Lengths are exchanged in inches only: the device's millimetres or pixels are converted.
  caps.Add(Choice(ICAP_UNITS, TWTY_UINT16, {TWUN_INCHES}, TWUN_INCHES));
  caps.Add(Choice(ICAP_XFERMECH, TWTY_UINT16, {TWSX_NATIVE, TWSX_FILE, TWSX_MEMORY}, TWSX_NATIVE));
  caps.Add(Choice(ICAP_IMAGEFILEFORMAT, TWTY_UINT16, {TWFF_TIFF, TWFF_BMP, TWFF_JFIF, TWFF_PNG}, TWFF_BMP));
  // Bilevel rows are turned round from SANE's 1 = black, so chocolate is all the source sends.
  caps.Add(Choice(ICAP_PIXELFLAVOR, TWTY_UINT16, {TWPF_CHOCOLATE}, TWPF_CHOCOLATE));
  caps.Add(Choice(ICAP_PLANARCHUNKY, TWTY_UINT16, {TWPC_CHUNKY}, TWPC_CHUNKY));
  caps.Add(Resolution(ICAP_XRESOLUTION, device, options.XResolutionOption(), options.XResolution()));
  caps.Add(Resolution(ICAP_YRESOLUTION, device, options.YResolutionOption(), options.YResolution()));
  if (options.HasFrame()) {
    const FrameInches bed = options.FullBed();
    // The physical size is the full bed's extent in inches, read-only.
    caps.Add(Fixed(ICAP_PHYSICALWIDTH, TWTY_FIX32, Fix(bed.right - bed.left)));
    caps.Add(Fixed(ICAP_PHYSICALHEIGHT, TWTY_FIX32, Fix(bed.bottom - bed.top)));
  }
  if (options.Has(SaneOptionMap::Control::Brightness))
    caps.Add(PictureControl(ICAP_BRIGHTNESS, SaneOptionMap::Control::Brightness, options));
  if (options.Has(SaneOptionMap::Control::Contrast))
    caps.Add(PictureControl(ICAP_CONTRAST, SaneOptionMap::Control::Contrast, options));
  if (options.Has(SaneOptionMap::Control::Threshold))
    caps.Add(PictureControl(ICAP_THRESHOLD, SaneOptionMap::Control::Threshold, options));

  // Built after every other capability so that Codes() already lists them all; its own code is
  // added by hand and the list is sorted in ascending order.
  Capability supported;
  supported.code = CAP_SUPPORTEDCAPS;
  supported.itemType = TWTY_UINT16;
  supported.shape = CapShape::Array;
  supported.readOnly = true;
  for (TW_UINT16 code : caps.Codes()) supported.items.push_back(code);
  supported.items.push_back(CAP_SUPPORTEDCAPS);
  std::sort(supported.items.begin(), supported.items.end());
  caps.Add(supported);
  return caps;
}

void SyncCapabilities(virtualscanner::CapabilityTable& caps, const SaneOptionMap& options,
                      const sanecommon::SaneDevice& device) {
  const TW_UINT16 type = options.PixelType();
  // Rebuilding the lists from the option map lets a new mode bring in new bit depths.
  Refresh(caps.Find(ICAP_PIXELTYPE), Choice(ICAP_PIXELTYPE, TWTY_UINT16, PixelTypes(options), type));
  Refresh(caps.Find(ICAP_BITDEPTH), Choice(ICAP_BITDEPTH, TWTY_UINT16, options.BitDepthsFor(type), options.BitDepth()));
  // Constraints are read again: a change of mode or source may change the resolutions.
  Refresh(caps.Find(ICAP_XRESOLUTION),
          Resolution(ICAP_XRESOLUTION, device, options.XResolutionOption(), options.XResolution()));
  Refresh(caps.Find(ICAP_YRESOLUTION),
          Resolution(ICAP_YRESOLUTION, device, options.YResolutionOption(), options.YResolution()));
  // These capabilities keep their constraints; only the current value follows the device.
  if (auto* feeder = caps.Find(CAP_FEEDERENABLED)) feeder->current = options.FeederSelected() ? 1 : 0;
  if (auto* duplex = caps.Find(CAP_DUPLEXENABLED)) duplex->current = options.DuplexSelected() ? 1 : 0;
  if (auto* loaded = caps.Find(CAP_FEEDERLOADED)) loaded->current = options.PaperLoaded().value_or(false) ? 1 : 0;
  const std::pair<TW_UINT16, SaneOptionMap::Control> controls[] = {
      {ICAP_BRIGHTNESS, SaneOptionMap::Control::Brightness},
      {ICAP_CONTRAST, SaneOptionMap::Control::Contrast},
      {ICAP_THRESHOLD, SaneOptionMap::Control::Threshold}};
  // Each control is updated only if it was added at build time; syncing never adds or removes a
  // capability.
  for (const auto& [code, control] : controls)
    if (auto* cap = caps.Find(code)) cap->current = Fix(options.Get(control));
  if (options.HasFrame()) {
    const FrameInches bed = options.FullBed();
    if (auto* w = caps.Find(ICAP_PHYSICALWIDTH)) w->current = Fix(bed.right - bed.left);
    if (auto* h = caps.Find(ICAP_PHYSICALHEIGHT)) h->current = Fix(bed.bottom - bed.top);
  }
}

}  // namespace sanesource
