/*
 * Finds a SANE device's scanning options by their standard names and translates between them and
 * TWAIN notions. Refresh caches the option indices, the mode values offered per pixel type, and
 * the source values for flatbed, feeder and duplex. Every getter and setter then works through
 * those cached indices, so Refresh must run again whenever the device reloads its options. Lengths
 * pass through ToInches and FromInches. Picture controls map linearly between the option's range
 * and a fixed TWAIN scale.
 */
#include "SaneOptionMap.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace sanesource {
namespace {

constexpr double kMmPerInch = 25.4;

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Matches lowercase substrings, bilevel words first, so "Halftone Grey" counts as bilevel and
// "Gray" as grey. A value matching no group returns nullopt and is not offered.
std::optional<TW_UINT16> PixelTypeOfMode(const std::string& mode) {
  const std::string m = Lower(mode);
  if (Contains(m, "lineart") || Contains(m, "binary") || Contains(m, "halftone") || Contains(m, "black") || m == "bw" ||
      Contains(m, "thresh"))
    return TWPT_BW;
  if (Contains(m, "gray") || Contains(m, "grey") || Contains(m, "mono")) return TWPT_GRAY;
  if (Contains(m, "color") || Contains(m, "colour") || Contains(m, "rgb")) return TWPT_RGB;
  return std::nullopt;
}

// TWAIN's scale of a picture control.
struct Scale {
  double min, max;
};

}  // namespace

SaneOptionMap::SaneOptionMap(sanecommon::SaneDevice& device) : device_(device) { Refresh(); }

void SaneOptionMap::Refresh() {
  auto find = [&](const char* name) { return device_.Find(name); };
  const auto resolution = find("resolution");
  xResolution_ = find("x-resolution");
  yResolution_ = find("y-resolution");
  // Separate x and y options are used only while present and active; otherwise the shared
  // "resolution" option. When that is absent too, y falls back to x's index.
  if (!xResolution_ || !device_.IsActive(*xResolution_)) xResolution_ = resolution;
  if (!yResolution_ || !device_.IsActive(*yResolution_)) yResolution_ = resolution ? resolution : xResolution_;
  mode_ = find("mode");
  depth_ = find("depth");
  source_ = find("source");
  tlx_ = find("tl-x");
  tly_ = find("tl-y");
  brx_ = find("br-x");
  bry_ = find("br-y");
  brightness_ = find("brightness");
  contrast_ = find("contrast");
  threshold_ = find("threshold");
  paperSensor_ = find("page-loaded");

  // Only the first mode value per pixel type is kept: with "Color" then "True Color", both RGB,
  // "Color" is the one chosen.
  modes_.clear();
  if (mode_) {
    for (const auto& value : device_.StringList(*mode_)) {
      const auto type = PixelTypeOfMode(value);
      if (!type) continue;
      const bool known =
          std::any_of(modes_.begin(), modes_.end(), [&](const ModeChoice& m) { return m.pixelType == *type; });
      if (!known) modes_.push_back(ModeChoice{*type, value, false});
    }
  }
  const bool hasBilevel =
      std::any_of(modes_.begin(), modes_.end(), [](const ModeChoice& m) { return m.pixelType == TWPT_BW; });
  auto grey = std::find_if(modes_.begin(), modes_.end(), [](const ModeChoice& m) { return m.pixelType == TWPT_GRAY; });
  // A device with no bilevel mode but with grey and a depth list holding 1 gets bilevel offered as
  // grey at depth 1.
  if (!hasBilevel && grey != modes_.end() && depth_) {
    const auto depths = device_.WordList(*depth_);
    if (std::find(depths.begin(), depths.end(), 1.0) != depths.end())
      modes_.push_back(ModeChoice{TWPT_BW, grey->mode, true});
  }
  // The fallback guarantees at least one choice, so front() below is always valid. Any frame
  // format other than grey counts as colour; a failed Parameters call gives grey.
  if (modes_.empty()) {
    // No mode option: the device scans what its parameters say.
    SANE_Parameters p{};
    const bool colour = device_.Parameters(p) == SANE_STATUS_GOOD && p.format != SANE_FRAME_GRAY;
    modes_.push_back(ModeChoice{colour ? TWPT_RGB : TWPT_GRAY, "", false});
  }
  // With TWAIN's values BW < GRAY < RGB, front() is bilevel whenever bilevel is offered.
  std::sort(modes_.begin(), modes_.end(),
            [](const ModeChoice& a, const ModeChoice& b) { return a.pixelType < b.pixelType; });

  flatbedSource_.clear();
  feederSource_.clear();
  duplexSource_.clear();
  if (source_) {
    for (const auto& value : device_.StringList(*source_)) {
      const std::string v = Lower(value);
      // Duplex is tested first because a value such as "ADF Duplex" also contains "adf". The first
      // value of each kind wins.
      if (Contains(v, "duplex")) {
        if (duplexSource_.empty()) duplexSource_ = value;
      } else if (Contains(v, "adf") || Contains(v, "feeder") || Contains(v, "automatic document")) {
        if (feederSource_.empty()) feederSource_ = value;
      } else if (Contains(v, "flatbed") || Contains(v, "normal") || Contains(v, "platen")) {
        if (flatbedSource_.empty()) flatbedSource_ = value;
      }
    }
    // A feeder that only offers a duplex value still counts as a feeder, through that value.
    if (feederSource_.empty()) feederSource_ = duplexSource_;
  }
}

// 0 when there is no option or its value cannot be read.
double SaneOptionMap::XResolution() const { return xResolution_ ? device_.GetNumber(*xResolution_).value_or(0) : 0; }

double SaneOptionMap::YResolution() const {
  return yResolution_ ? device_.GetNumber(*yResolution_).value_or(0) : XResolution();
}

// Range constraint: an out-of-range value becomes kUsualDpi clamped into the range, so 0 on
// 75..1200 becomes 300. Word list: a value not in the list becomes the entry nearest 300, so {75,
// 150, 600} gives 150, the first on a tie. A value already allowed is left alone.
void SaneOptionMap::SettleResolution() {
  for (const auto option : {xResolution_, yResolution_}) {
    if (!option || !device_.IsSettable(*option)) continue;
    const auto current = device_.GetNumber(*option);
    if (!current) continue;
    std::optional<double> settled;
    if (const auto range = device_.RangeOf(*option)) {
      if (*current < range->min || *current > range->max) settled = std::clamp(kUsualDpi, range->min, range->max);
    } else if (const auto words = device_.WordList(*option); !words.empty()) {
      if (std::find(words.begin(), words.end(), *current) == words.end())
        settled = *std::min_element(words.begin(), words.end(), [](double a, double b) {
          return std::abs(a - kUsualDpi) < std::abs(b - kUsualDpi);
        });
    }
    if (settled) device_.SetNumber(*option, *settled);
  }
}

// Falls back to the first mode choice when there is no mode option or its value is unrecognised.
// Grey at depth 1 reports as bilevel.
TW_UINT16 SaneOptionMap::PixelType() const {
  if (!mode_) return modes_.front().pixelType;
  const std::string mode = device_.GetString(*mode_).value_or("");
  const auto type = PixelTypeOfMode(mode);
  if (!type) return modes_.front().pixelType;
  if (*type == TWPT_GRAY && depth_ && device_.GetNumber(*depth_).value_or(8) == 1) return TWPT_BW;
  return *type;
}

// Only depths 8 and 16 are offered, from the depth word list or, when the list is empty, the ones
// inside the depth range. RGB triples them: {1, 8, 16} gives {24, 48}. With none found the answer
// is 24 for RGB, else 8.
std::vector<TW_UINT32> SaneOptionMap::BitDepthsFor(TW_UINT16 pixelType) const {
  if (pixelType == TWPT_BW) return {1};
  std::vector<double> depths;
  if (depth_) {
    depths = device_.WordList(*depth_);
    if (depths.empty())
      if (const auto range = device_.RangeOf(*depth_))
        for (double d : {8.0, 16.0})
          if (d >= range->min && d <= range->max) depths.push_back(d);
  }
  std::vector<TW_UINT32> bits;
  for (double d : depths)
    if (d == 8 || d == 16) bits.push_back(static_cast<TW_UINT32>(pixelType == TWPT_RGB ? d * 3 : d));
  if (bits.empty()) bits.push_back(pixelType == TWPT_RGB ? 24 : 8);
  return bits;
}

TW_UINT32 SaneOptionMap::BitDepth() const {
  const TW_UINT16 type = PixelType();
  if (type == TWPT_BW) return 1;
  const double depth = depth_ ? device_.GetNumber(*depth_).value_or(8) : 8;
  return static_cast<TW_UINT32>(type == TWPT_RGB ? depth * 3 : depth);
}

// The mode is set before the depth, and a mode the device refuses fails the call. Choices without
// a mode value (no mode option) skip that step.
bool SaneOptionMap::SetPixelType(TW_UINT16 pixelType) {
  const auto choice =
      std::find_if(modes_.begin(), modes_.end(), [&](const ModeChoice& m) { return m.pixelType == pixelType; });
  if (choice == modes_.end()) return false;
  if (mode_ && !choice->mode.empty() && device_.SetString(*mode_, choice->mode) != SANE_STATUS_GOOD) return false;
  if (depth_ && device_.IsSettable(*depth_)) {
    if (choice->grayAtDepthOne) return device_.SetNumber(*depth_, 1) == SANE_STATUS_GOOD;
    // Leaving bilevel grey: the preferred depth of the new type.
    if (pixelType != TWPT_BW && device_.GetNumber(*depth_).value_or(8) == 1) {
      const TW_UINT32 bits = BitDepthsFor(pixelType).front();
      device_.SetNumber(*depth_, pixelType == TWPT_RGB ? bits / 3 : bits);
    }
  }
  return true;
}

// The request must be one of BitDepthsFor the current type. RGB bits are divided by 3, so 48 sets
// depth 16. Bilevel, or a device without a depth option, accepts its single allowed value without
// setting anything.
bool SaneOptionMap::SetBitDepth(TW_UINT32 bitsPerPixel) {
  const TW_UINT16 type = PixelType();
  const auto allowed = BitDepthsFor(type);
  if (std::find(allowed.begin(), allowed.end(), bitsPerPixel) == allowed.end()) return false;
  if (type == TWPT_BW || !depth_) return true;
  return device_.SetNumber(*depth_, type == TWPT_RGB ? bitsPerPixel / 3.0 : bitsPerPixel) == SANE_STATUS_GOOD;
}

double SaneOptionMap::ToInches(int option, double value) const {
  const SANE_Option_Descriptor* d = device_.Descriptor(option);
  if (d != nullptr && d->unit == SANE_UNIT_PIXEL) {
    const bool vertical = option == tly_ || option == bry_;
    const double dpi = vertical ? YResolution() : XResolution();
    return dpi > 0 ? value / dpi : 0;
  }
  return value / kMmPerInch;
}

double SaneOptionMap::FromInches(int option, double inches) const {
  const SANE_Option_Descriptor* d = device_.Descriptor(option);
  if (d != nullptr && d->unit == SANE_UNIT_PIXEL) {
    const bool vertical = option == tly_ || option == bry_;
    return inches * (vertical ? YResolution() : XResolution());
  }
  return inches * kMmPerInch;
}

// Without all four corner options the answer is FullBed, which is then all zeros.
FrameInches SaneOptionMap::Frame() const {
  if (!HasFrame()) return FullBed();
  auto get = [&](int option) { return ToInches(option, device_.GetNumber(option).value_or(0)); };
  return FrameInches{get(*tlx_), get(*tly_), get(*brx_), get(*bry_)};
}

// Top-left comes from each range's minimum (0 without a range). Bottom-right comes from the
// range's maximum, or else the current value.
FrameInches SaneOptionMap::FullBed() const {
  if (!HasFrame()) return FrameInches{};
  auto low = [&](int option) {
    return ToInches(option, device_.RangeOf(option).value_or(sanecommon::SaneDevice::Range{}).min);
  };
  auto high = [&](int option) {
    const auto range = device_.RangeOf(option);
    return ToInches(option, range ? range->max : device_.GetNumber(option).value_or(0));
  };
  return FrameInches{low(*tlx_), low(*tly_), high(*brx_), high(*bry_)};
}

bool SaneOptionMap::SetFrame(const FrameInches& frame) {
  if (!HasFrame()) return false;
  const FrameInches bed = FullBed();
  auto set = [&](int option, double inches) {
    return device_.SetNumber(option, FromInches(option, inches)) == SANE_STATUS_GOOD;
  };
  // Bottom-right to the far corner first, so no intermediate area has its corners crossed
  // (some backends swap crossed corners silently).
  bool ok = set(*brx_, bed.right) && set(*bry_, bed.bottom);
  // Each edge is clamped into the bed, so a left of -1 becomes bed.left. Because of &&, the first
  // refused value stops the remaining sets.
  ok = ok && set(*tlx_, std::clamp(frame.left, bed.left, bed.right)) &&
       set(*tly_, std::clamp(frame.top, bed.top, bed.bottom));
  ok = ok && set(*brx_, std::clamp(frame.right, bed.left, bed.right)) &&
       set(*bry_, std::clamp(frame.bottom, bed.top, bed.bottom));
  return ok;
}

bool SaneOptionMap::FeederSelected() const {
  if (!source_) return false;
  const std::string value = device_.GetString(*source_).value_or("");
  // An empty current value never counts as selected, since it would otherwise match an empty
  // feeder or duplex value.
  return !value.empty() && (value == feederSource_ || value == duplexSource_);
}

bool SaneOptionMap::DuplexSelected() const {
  return source_ && !duplexSource_.empty() && device_.GetString(*source_).value_or("") == duplexSource_;
}

bool SaneOptionMap::SelectFeeder(bool feeder, bool duplex) {
  // A device without a source option can only satisfy a flatbed request. Duplex takes precedence
  // over feeder, and a kind the device lacks fails.
  if (!source_) return !feeder && !duplex;
  const std::string& value = duplex ? duplexSource_ : feeder ? feederSource_ : flatbedSource_;
  if (value.empty()) return false;
  return device_.SetString(*source_, value) == SANE_STATUS_GOOD;
}

std::optional<bool> SaneOptionMap::PaperLoaded() const {
  if (!paperSensor_) return std::nullopt;
  const auto value = device_.GetNumber(*paperSensor_);
  if (!value) return std::nullopt;
  // Any nonzero sensor value means paper is loaded.
  return *value != 0;
}

std::optional<int> SaneOptionMap::ControlOption(Control control) const {
  switch (control) {
    case Control::Brightness:
      return brightness_;
    case Control::Contrast:
      return contrast_;
    case Control::Threshold:
      return threshold_;
  }
  return std::nullopt;
}

namespace {
Scale TwainScale(SaneOptionMap::Control control) {
  return control == SaneOptionMap::Control::Threshold ? Scale{0, 255} : Scale{-1000, 1000};
}
}  // namespace

bool SaneOptionMap::Has(Control control) const {
  const auto option = ControlOption(control);
  // A range is required because Get and Set map linearly onto it.
  return option && device_.IsActive(*option) && device_.RangeOf(*option).has_value();
}

// Brightness on a range of -100..100 at 0 gives -1000 + 100/200 × 2000 = 0. Threshold on 0..100 at
// 50 gives 127.5. With no option, or a range of no width, the answer is the scale's minimum.
double SaneOptionMap::Get(Control control) const {
  const auto option = ControlOption(control);
  const Scale scale = TwainScale(control);
  if (!option) return scale.min;
  const auto range = device_.RangeOf(*option);
  const double value = device_.GetNumber(*option).value_or(0);
  if (!range || range->max <= range->min) return scale.min;
  return scale.min + (value - range->min) / (range->max - range->min) * (scale.max - scale.min);
}

bool SaneOptionMap::Set(Control control, double twainValue) {
  const auto option = ControlOption(control);
  if (!option) return false;
  const auto range = device_.RangeOf(*option);
  if (!range || range->max <= range->min) return false;
  const Scale scale = TwainScale(control);
  const double t = std::clamp((twainValue - scale.min) / (scale.max - scale.min), 0.0, 1.0);
  return device_.SetNumber(*option, range->min + t * (range->max - range->min)) == SANE_STATUS_GOOD;
}

}  // namespace sanesource
