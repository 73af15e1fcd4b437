// Where the scanning notions live among a SANE device's options: resolution, scan mode and depth
// (pixel type and bit depth), the scan area, the document source (flatbed, feeder, duplex),
// brightness, contrast, threshold and a paper sensor. Found by SANE's well-known option names;
// a notion the device lacks is simply absent. Lengths are converted to inches here. Pixel types
// and picture-control scales are TWAIN's, the first protocol this map served; the WIA service
// translates them at its own boundary.
#pragma once

#include "SaneDevice.h"
#include "twain/protocol/TwainProtocol.h"

#include <optional>
#include <string>
#include <vector>

namespace sanesource {

// A scan mode the device offers as a TWAIN pixel type; bilevel may be grey at depth 1.
struct ModeChoice {
  TW_UINT16 pixelType = TWPT_GRAY;
  std::string mode;  // value of the "mode" option ("" when the device has none)
  bool grayAtDepthOne = false;
};

struct FrameInches {
  double left = 0, top = 0, right = 0, bottom = 0;
};

class SaneOptionMap {
 public:
  explicit SaneOptionMap(sanecommon::SaneDevice& device);
  // Looks the options up again (after SANE asked to reload them).
  void Refresh();

  // ---- Resolution --------------------------------------------------------------------------
  std::optional<int> XResolutionOption() const { return xResolution_; }
  std::optional<int> YResolutionOption() const { return yResolution_; }
  double XResolution() const;  // dpi; 0 when unknown
  double YResolution() const;
  // Puts a resolution the device holds outside its own constraint (some backends start with a
  // value their option cannot take) on the allowed value nearest kUsualDpi. Call once on opening.
  void SettleResolution();
  static constexpr double kUsualDpi = 300;

  // ---- Pixel type and depth ------------------------------------------------------------------
  const std::vector<ModeChoice>& Modes() const { return modes_; }
  TW_UINT16 PixelType() const;
  // Bits per pixel TWAIN can have for `pixelType` with the device's depths (first: preferred).
  std::vector<TW_UINT32> BitDepthsFor(TW_UINT16 pixelType) const;
  TW_UINT32 BitDepth() const;
  bool SetPixelType(TW_UINT16 pixelType);
  bool SetBitDepth(TW_UINT32 bitsPerPixel);

  // ---- Scan area -----------------------------------------------------------------------------
  bool HasFrame() const { return tlx_ && tly_ && brx_ && bry_; }
  FrameInches Frame() const;
  FrameInches FullBed() const;
  // Sets the area (clamped to the bed); the device's own values may differ slightly.
  bool SetFrame(const FrameInches& frame);

  // ---- Document source -------------------------------------------------------------------------
  bool HasFeeder() const { return !feederSource_.empty(); }
  bool HasFlatbed() const { return !flatbedSource_.empty(); }
  bool HasDuplex() const { return !duplexSource_.empty(); }
  bool FeederSelected() const;
  bool DuplexSelected() const;
  bool SelectFeeder(bool feeder, bool duplex);
  // The device's paper sensor, when it has one.
  std::optional<bool> PaperLoaded() const;

  // ---- Picture controls, in TWAIN's scales (brightness and contrast -1000..1000, threshold 0..255)
  enum class Control { Brightness, Contrast, Threshold };
  bool Has(Control control) const;
  double Get(Control control) const;
  bool Set(Control control, double twainValue);

 private:
  double ToInches(int option, double value) const;
  double FromInches(int option, double inches) const;
  std::optional<int> ControlOption(Control control) const;

  sanecommon::SaneDevice& device_;
  std::optional<int> xResolution_, yResolution_, mode_, depth_, source_;
  std::optional<int> tlx_, tly_, brx_, bry_;
  std::optional<int> brightness_, contrast_, threshold_, paperSensor_;
  std::vector<ModeChoice> modes_;
  std::string flatbedSource_, feederSource_, duplexSource_;
};

}  // namespace sanesource
