/*
 * Builds the capability table a virtual device offers from its configuration. Small helpers make
 * boolean, enumeration, range and read-only single-value entries, each starting with its current
 * value equal to its default. BuildCapabilities adds them in a fixed order, then adds the optional
 * writable X resolution for configurations that ask for it, then removes the configured missing
 * codes. Only after that does it add CAP_SUPPORTEDCAPS, so that list names exactly the entries
 * left, plus itself.
 */
#include "DeviceCapabilities.h"

#include <algorithm>

namespace virtualscanner {
namespace {

TW_UINT32 Fix(double value) { return NumberItem(TWTY_FIX32, value); }

// Booleans are stored as 1 or 0. They are writable unless `readOnly` is passed.
Capability Flag(TW_UINT16 code, bool value, bool readOnly = false) {
  Capability cap;
  cap.code = code;
  cap.itemType = TWTY_BOOL;
  cap.current = cap.defaultValue = value ? 1 : 0;
  cap.readOnly = readOnly;
  return cap;
}

// `initial` becomes both current and default and is not checked against `items`, so callers must
// pass one of the listed values.
Capability Choice(TW_UINT16 code, TW_UINT16 itemType, std::vector<TW_UINT32> items, TW_UINT32 initial) {
  Capability cap;
  cap.code = code;
  cap.itemType = itemType;
  cap.shape = CapShape::Enumeration;
  cap.items = std::move(items);
  cap.current = cap.defaultValue = initial;
  return cap;
}

// Every bound, the step and the initial value go through Fix, so a range holds its limits as FIX32
// items, not plain numbers.
Capability Span(TW_UINT16 code, double min, double max, double step, double initial) {
  Capability cap;
  cap.code = code;
  cap.itemType = TWTY_FIX32;
  cap.shape = CapShape::Range;
  cap.minValue = Fix(min);
  cap.maxValue = Fix(max);
  cap.stepSize = Fix(step);
  cap.current = cap.defaultValue = Fix(initial);
  return cap;
}

// A single value the application may read but never set.
Capability Fixed(TW_UINT16 code, TW_UINT16 itemType, TW_UINT32 value) {
  Capability cap;
  cap.code = code;
  cap.itemType = itemType;
  cap.current = cap.defaultValue = value;
  cap.readOnly = true;
  return cap;
}

// With `range`, the entry is a 50 to 600 dpi range in steps of 1. Otherwise it is an enumeration
// of seven common values. Both start at 100 dpi, which is one of the listed values.
Capability Resolution(TW_UINT16 code, bool range) {
  if (range) return Span(code, kMinResolutionDpi, kMaxResolutionDpi, 1, kDefaultResolutionDpi);
  std::vector<TW_UINT32> values;
  for (double dpi : {50.0, 75.0, 100.0, 150.0, 200.0, 300.0, 600.0}) values.push_back(Fix(dpi));
  return Choice(code, TWTY_FIX32, values, Fix(kDefaultResolutionDpi));
}

}  // namespace

// Any pixel type other than TWPT_BW or TWPT_GRAY, including unknown codes, gets the colour depths
// 24 and 48.
std::vector<TW_UINT32> BitDepthsFor(TW_UINT16 pixelType) {
  switch (pixelType) {
    case TWPT_BW:
      return {1};
    case TWPT_GRAY:
      return {8, 16};
    default:
      return {24, 48};
  }
}

PaperSize StandardPaperSize(TW_UINT16 size) {
  switch (size) {
    case TWSS_A4:
      // The A sizes are their millimetre sizes divided by 25.4, e.g. 210 mm / 25.4 = 8.2677 in.
      return {8.2677, 11.6929};
    case TWSS_USLETTER:
      return {8.5, 11.0};
    case TWSS_USLEGAL:
      return {8.5, 14.0};
    case TWSS_A5:
      return {5.8268, 8.2677};
    default:
      return {0, 0};
  }
}

CapabilityTable BuildCapabilities(const VirtualDeviceConfig& device) {
  CapabilityTable caps;
  Capability count;
  count.code = CAP_XFERCOUNT;
  count.itemType = TWTY_INT16;
  count.current = count.defaultValue = 0xFFFF;  // -1: as many as the device has
  // Accepts -1 or a count from 1 to 32767. Zero and other negative counts are rejected.
  count.accepts = [](double n) { return n == -1 || (n >= 1 && n <= 32767); };
  caps.Add(count);

  Capability caption = Fixed(CAP_CAPTION, TWTY_STR255, 0);
  caps.Add(caption);
  // A device without a feeder still reports the capability, but as a read-only false.
  caps.Add(device.feeder ? Flag(CAP_FEEDERENABLED, true) : Fixed(CAP_FEEDERENABLED, TWTY_BOOL, 0));
  // Reports loaded only when there is a feeder and at least one page is configured.
  caps.Add(Fixed(CAP_FEEDERLOADED, TWTY_BOOL, device.feeder && device.pages > 0 ? 1 : 0));
  caps.Add(device.feeder ? Flag(CAP_AUTOFEED, true) : Fixed(CAP_AUTOFEED, TWTY_BOOL, 0));
  caps.Add(Flag(CAP_AUTOSCAN, false));
  caps.Add(Flag(CAP_INDICATORS, true));
  caps.Add(Fixed(CAP_UICONTROLLABLE, TWTY_BOOL, 1));
  caps.Add(Fixed(CAP_DEVICEONLINE, TWTY_BOOL, 1));
  caps.Add(Fixed(CAP_PAPERDETECTABLE, TWTY_BOOL, device.feeder ? 1 : 0));
  caps.Add(Fixed(CAP_ENABLEDSUIONLY, TWTY_BOOL, 1));
  caps.Add(Fixed(CAP_CUSTOMDSDATA, TWTY_BOOL, 1));
  caps.Add(Fixed(CAP_DUPLEX, TWTY_UINT16, device.duplex ? 1 : 0));  // 1: one-pass duplex
  caps.Add(device.duplex ? Flag(CAP_DUPLEXENABLED, false) : Fixed(CAP_DUPLEXENABLED, TWTY_BOOL, 0));

  caps.Add(Choice(ICAP_COMPRESSION, TWTY_UINT16, {TWCP_NONE}, TWCP_NONE));
  caps.Add(Choice(ICAP_PIXELTYPE, TWTY_UINT16, {TWPT_BW, TWPT_GRAY, TWPT_RGB}, TWPT_RGB));
  // The default of 24 is BitDepthsFor(TWPT_RGB)'s first entry, matching the TWPT_RGB default pixel
  // type above. Change the two together.
  caps.Add(Choice(ICAP_BITDEPTH, TWTY_UINT16, BitDepthsFor(TWPT_RGB), 24));
  caps.Add(Choice(ICAP_UNITS, TWTY_UINT16, {TWUN_INCHES, TWUN_CENTIMETERS, TWUN_PIXELS}, TWUN_INCHES));
  caps.Add(Choice(ICAP_XFERMECH, TWTY_UINT16, {TWSX_NATIVE, TWSX_FILE, TWSX_MEMORY}, TWSX_NATIVE));
  caps.Add(Choice(ICAP_IMAGEFILEFORMAT, TWTY_UINT16, {TWFF_TIFF, TWFF_BMP, TWFF_JFIF, TWFF_PNG}, TWFF_BMP));
  caps.Add(Choice(ICAP_PIXELFLAVOR, TWTY_UINT16, {TWPF_CHOCOLATE, TWPF_VANILLA}, TWPF_CHOCOLATE));
  caps.Add(Choice(ICAP_PLANARCHUNKY, TWTY_UINT16, {TWPC_CHUNKY}, TWPC_CHUNKY));
  caps.Add(Resolution(ICAP_XRESOLUTION, device.resolutionRange));
  caps.Add(Resolution(ICAP_YRESOLUTION, device.resolutionRange));
  caps.Add(Fixed(ICAP_XNATIVERESOLUTION, TWTY_FIX32, Fix(kMaxResolutionDpi)));
  caps.Add(Fixed(ICAP_YNATIVERESOLUTION, TWTY_FIX32, Fix(kMaxResolutionDpi)));
  caps.Add(Choice(ICAP_XSCALING, TWTY_FIX32, {Fix(1.0)}, Fix(1.0)));
  caps.Add(Choice(ICAP_YSCALING, TWTY_FIX32, {Fix(1.0)}, Fix(1.0)));
  caps.Add(Fixed(ICAP_PHYSICALWIDTH, TWTY_FIX32, Fix(device.widthInches)));
  caps.Add(Fixed(ICAP_PHYSICALHEIGHT, TWTY_FIX32, Fix(device.heightInches)));
  std::vector<TW_UINT32> sizes{TWSS_NONE};
  for (TW_UINT16 size : {TWSS_A4, TWSS_USLETTER, TWSS_USLEGAL, TWSS_A5}) {
    const PaperSize paper = StandardPaperSize(size);
    // The 1e-3 slack lets a bed cut exactly to a paper size still offer that size despite the
    // rounded inch values. For example, an 8.5 x 11 in bed offers TWSS_NONE, USLETTER and A5, but
    // not A4 (11.6929 > 11) or USLEGAL (14 > 11).
    if (paper.width <= device.widthInches + 1e-3 && paper.height <= device.heightInches + 1e-3) sizes.push_back(size);
  }
  caps.Add(Choice(ICAP_SUPPORTEDSIZES, TWTY_UINT16, sizes, TWSS_NONE));
  caps.Add(Choice(ICAP_ORIENTATION, TWTY_UINT16, {TWOR_ROT0, TWOR_ROT90, TWOR_ROT180, TWOR_ROT270}, TWOR_ROT0));
  caps.Add(Span(ICAP_BRIGHTNESS, -1000, 1000, 1, 0));
  caps.Add(Span(ICAP_CONTRAST, -1000, 1000, 1, 0));
  caps.Add(Span(ICAP_THRESHOLD, 0, 255, 1, 128));
  // Step 90 restricts rotation to quarter turns between -360 and 360.
  caps.Add(Span(ICAP_ROTATION, -360, 360, 90, 0));
  caps.Add(Span(ICAP_HIGHLIGHT, 0, 255, 1, 255));
  caps.Add(Span(ICAP_SHADOW, 0, 255, 1, 0));
  Capability gamma;
  gamma.code = ICAP_GAMMA;
  gamma.itemType = TWTY_FIX32;
  gamma.current = gamma.defaultValue = Fix(2.2);
  // Gamma has no range or list shape, only this check: any value above 0 up to 10 is accepted.
  gamma.accepts = [](double g) { return g > 0 && g <= 10; };
  caps.Add(gamma);
  // Filters: red, green, blue, none.
  caps.Add(Choice(ICAP_FILTER, TWTY_UINT16, {0, 1, 2, 3}, 3));
  caps.Add(Flag(ICAP_AUTOBRIGHT, false));
  caps.Add(Flag(ICAP_AUTOMATICDESKEW, false));
  caps.Add(Flag(ICAP_AUTOMATICBORDERDETECTION, false));
  caps.Add(Flag(ICAP_AUTOMATICROTATE, false));
  caps.Add(Flag(ICAP_UNDEFINEDIMAGESIZE, device.unknownLength));
  Capability discard;
  discard.code = ICAP_AUTODISCARDBLANKPAGES;
  discard.itemType = TWTY_INT32;
  discard.current = discard.defaultValue = static_cast<TW_UINT32>(-2);  // disabled
  // Accepts -2 and every larger value.
  discard.accepts = [](double n) { return n >= -2; };
  caps.Add(discard);

  if (device.xResolutionMinusOne) {
    // Added with the same code as the regular X resolution entry added earlier.
    Capability minusOne = Fixed(ICAP_XRESOLUTION, TWTY_FIX32, Fix(-1));
    minusOne.readOnly = false;
    minusOne.accepts = [](double) { return true; };  // taken, and still reported as -1
    caps.Add(minusOne);
  }
  // Removal runs after every Add, including the -1 X resolution entry, so a code listed as missing
  // is gone whichever way it was added.
  for (TW_UINT16 code : device.missingCaps) caps.Remove(code);

  Capability supported;
  supported.code = CAP_SUPPORTEDCAPS;
  supported.itemType = TWTY_UINT16;
  supported.shape = CapShape::Array;
  supported.readOnly = true;
  // Collects the codes that survived removal, appends CAP_SUPPORTEDCAPS itself, and sorts them
  // ascending.
  for (TW_UINT16 code : caps.Codes()) supported.items.push_back(code);
  supported.items.push_back(CAP_SUPPORTEDCAPS);
  std::sort(supported.items.begin(), supported.items.end());
  caps.Add(supported);
  return caps;
}

}  // namespace virtualscanner
