/*
 * Moves the panel's values between the window and the interface the selected source uses. Each
 * method first asks IsWia, then uses either the unified acquire parameters for a WIA device or the
 * TWAIN parameter set for anything else. Read fills a TScanPanelValues and Write applies a
 * TScanPanelEdits. Negotiate follows Write for TWAIN and does nothing for WIA. Pixel types pass
 * through one table and TwainValueOf, so the panel always deals in TWAIN values.
 */
#include "app/ScanPanelValues.h"

#include "acquire/AcquireParams.h"
#include "twain/params/TwainParams.h"

#include <cmath>

namespace {

// The unified pixel types a WIA device can be set to, with the TWAIN value the panel names
// each by.
struct WiaPixelType {
  TOVAcquirePixelType unified;
  int twainValue;
};
// Only these three types are offered to a WIA device. The 16-bit types fold into the same TWAIN
// values in TwainValueOf but are never listed.
constexpr WiaPixelType kWiaPixelTypes[] = {
    {ovapMonochrome, 0},
    {ovap8BitGrayScale, 1},
    {ovapFullColor, 2},
};

// Any type outside the cases gives -1, the same value TScanPanelValues holds when nothing is
// selected.
int TwainValueOf(TOVAcquirePixelType type) {
  switch (type) {
    case ovapMonochrome:
      return 0;
    case ovap8BitGrayScale:
    case ovap16BitGrayScale:
      return 1;
    case ovapFullColor:
    case ovapFullColor16:
      return 2;
    default:
      return -1;
  }
}

}  // namespace

double PanelNumber(double value) {
  // NaN and infinities pass through unchanged.
  if (!std::isfinite(value)) return value;
  // For example, 11.6900024414062 × 10000 = 116900.024414062 rounds to 116900, and dividing by
  // 10000 gives 11.69.
  const double rounded = std::round(value * 10000.0) / 10000.0;
  // A tiny negative such as -0.00001 rounds to -0.0, which compares equal to 0.0 and so is
  // returned as +0.0.
  return rounded == 0.0 ? 0.0 : rounded;  // no "-0"
}

bool TScanPanelSource::IsWia() const { return fAcquire.SelectedSourceApi() == ovaWIA; }

TScanPanelValues TScanPanelSource::Read() const {
  TScanPanelValues values;
  if (IsWia()) {
    values.dpiX = fAcquire.XResolution();
    values.dpiY = fAcquire.YResolution();
    // For WIA the type list is the fixed table rather than a device query, and the depth list
    // holds only the current depth.
    for (const WiaPixelType& type : kWiaPixelTypes) values.pixelTypes.push_back(type.twainValue);
    values.pixelType = TwainValueOf(fAcquire.PixelType());
    values.bitDepth = fAcquire.BitDepth();
    values.bitDepths.push_back(values.bitDepth);
    for (int i = 0; i < 4; ++i) values.frame[static_cast<std::size_t>(i)] = fAcquire.AcquireFrame(i);
    return values;
  }
  values.dpiX = fTwain.XResolution().CurrentValue();
  values.dpiY = fTwain.YResolution().CurrentValue();
  // The TWAIN lists are copied in the device's order, and CurrentValue gives the selected entry of
  // each.
  TOVIntegerList& pixelTypes = fTwain.PixelType();
  for (int i = 0; i < pixelTypes.Count(); ++i) values.pixelTypes.push_back(pixelTypes.Items(i));
  values.pixelType = pixelTypes.CurrentValue();
  TOVIntegerList& bitDepths = fTwain.BitDepth();
  for (int i = 0; i < bitDepths.Count(); ++i) values.bitDepths.push_back(bitDepths.Items(i));
  values.bitDepth = bitDepths.CurrentValue();
  values.frame = {fTwain.AcquireFrameLeft(), fTwain.AcquireFrameTop(), fTwain.AcquireFrameRight(),
                  fTwain.AcquireFrameBottom()};
  return values;
}

void TScanPanelSource::Write(const TScanPanelEdits& edits) const {
  if (IsWia()) {
    fAcquire.SetVisibleDialog(edits.visibleDialog);
    if (edits.frameEnabled)
      for (int i = 0; i < 4; ++i) fAcquire.SetAcquireFrame(i, edits.frame[static_cast<std::size_t>(i)]);
    if (edits.pixelType)
      for (const WiaPixelType& type : kWiaPixelTypes)
        if (type.twainValue == *edits.pixelType) fAcquire.SetPixelType(type.unified);
    fAcquire.SetXResolution(edits.dpiX);
    fAcquire.SetYResolution(edits.dpiY);
    return;
  }
  fTwain.SetVisibleDialog(edits.visibleDialog);
  fTwain.SetProgressIndicators(edits.progressIndicators);
  // TWAIN receives all four frame sides whatever frameEnabled says; only the WIA branch consults
  // that flag.
  fTwain.SetAcquireFrameLeft(edits.frame[0]);
  fTwain.SetAcquireFrameTop(edits.frame[1]);
  fTwain.SetAcquireFrameRight(edits.frame[2]);
  fTwain.SetAcquireFrameBottom(edits.frame[3]);
  // An empty pixelType keeps the device's current selection.
  if (edits.pixelType) fTwain.PixelType().SetCurrentValue(*edits.pixelType);
  fTwain.XResolution().SetCurrentValue(edits.dpiX);
  fTwain.YResolution().SetCurrentValue(edits.dpiY);
  fTwain.SetBufferedTransfer(edits.bufferedTransfer);
}

void TScanPanelSource::Negotiate() const {
  if (!IsWia()) fTwain.Update();
}

void TScanPanelSource::SetBitDepth(int value) const {
  if (IsWia())
    fAcquire.SetBitDepth(value);
  else
    fTwain.BitDepth().SetCurrentValue(value);
}

void TScanPanelSource::SetFrameEnabled(bool value) const {
  if (IsWia()) return;  // a WIA device always scans its set area
  fTwain.SetAcquireFrameEnabled(value);
  // The negotiation runs at once, not on the next Negotiate call.
  fTwain.Update();
}
