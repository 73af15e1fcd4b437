#include "sane/SaneScanner.h"

#include "sane/SaneDeviceSettings.h"
#include "sane/SaneKeptDevices.h"
#include "sane/SanePageReader.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace wiaservice {
namespace {

DataType DataTypeOf(TW_UINT16 pixelType) {
  return pixelType == TWPT_BW ? DataType::Threshold : pixelType == TWPT_GRAY ? DataType::Grayscale : DataType::Color;
}

TW_UINT16 PixelTypeOf(DataType type) {
  return type == DataType::Threshold ? TWPT_BW : type == DataType::Grayscale ? TWPT_GRAY : TWPT_RGB;
}

PageProblem ProblemOf(SANE_Status status) {
  switch (status) {
    case SANE_STATUS_NO_DOCS:
      return PageProblem::NoPaper;
    case SANE_STATUS_JAMMED:
      return PageProblem::PaperJam;
    case SANE_STATUS_DEVICE_BUSY:
      return PageProblem::Busy;
    default:
      return PageProblem::DeviceError;
  }
}

// A cancel may come from any thread while this stream's owner reads; only the owner calls the
// device. Cancel therefore just raises a flag of this page: the owner ends the page at its next
// read (a read in flight is bounded by its own limit), or when it lets go of the unfinished page.
// A cancel that comes after the page ended concerns no page, and never the next one.
class SanePageStream : public PageStream {
 public:
  SanePageStream(sanecommon::SaneDevice& device, int xDpi, int yDpi) : device_(device), reader_(device) {
    format_.xDpi = xDpi;
    format_.yDpi = yDpi;
  }
  ~SanePageStream() override {
    if (cancelRequested_.load() && !ended_) device_.Cancel();
  }
  SANE_Status Begin() {
    const SANE_Status status = reader_.Begin();
    const sanecommon::PageGeometry& g = reader_.Geometry();
    format_.width = g.width;
    format_.height = g.height;
    format_.channels = g.channels;
    format_.depth = g.depth;
    return status;
  }
  const PageFormat& Format() const override { return format_; }
  Chunk ReadRows(std::uint8_t* out, int maxRows) override {
    if (ended_) return Chunk{!cancelled_, 0, true};
    if (cancelRequested_.load()) return EndCancelled();
    const auto chunk = reader_.ReadRows(out, maxRows);
    if (reader_.Complete()) format_.height = reader_.RowsDelivered();
    if (chunk.status != SANE_STATUS_GOOD || chunk.last) ended_ = true;
    if (!ended_ && cancelRequested_.load()) return EndCancelled();
    return Chunk{chunk.status == SANE_STATUS_GOOD, chunk.rows, chunk.last};
  }
  void Cancel() override { cancelRequested_.store(true); }

 private:
  Chunk EndCancelled() {
    ended_ = cancelled_ = true;
    device_.Cancel();
    return Chunk{false, 0, true};
  }

  sanecommon::SaneDevice& device_;
  sanecommon::SanePageReader reader_;
  PageFormat format_;
  std::atomic<bool> cancelRequested_{false};
  bool ended_ = false;      // the owner's: no row follows
  bool cancelled_ = false;  // ended by a cancel
};

}  // namespace

std::unique_ptr<SaneScanner> SaneScanner::Open(const std::string& name) {
  SANE_Status status = SANE_STATUS_GOOD;
  auto device = sanecommon::TakeDevice(name, status);
  if (device == nullptr) return nullptr;
  return std::unique_ptr<SaneScanner>(new SaneScanner(std::move(device)));
}

SaneScanner::SaneScanner(std::unique_ptr<sanecommon::SaneDevice> device) : device_(std::move(device)), map_(*device_) {
  map_.SettleResolution();
  sanecommon::StartFromFirstSettings(*device_);
  map_.Refresh();  // the values put back may have made other options active
  ReadTraits();
}

SaneScanner::~SaneScanner() {
  EndAcquisition();
  // The next session of this process (here or in the SANE source) takes it back.
  sanecommon::KeepDevice(std::move(device_));
}

void SaneScanner::ReadTraits() {
  const sanesource::FrameInches bed = map_.FullBed();
  traits_.bedWidthInches = bed.right - bed.left;
  traits_.bedHeightInches = bed.bottom - bed.top;
  traits_.feeder = map_.HasFeeder();
  traits_.flatbed = map_.HasFlatbed() || !traits_.feeder;
  traits_.duplex = map_.HasDuplex();
  traits_.dataTypes.clear();
  for (const auto& mode : map_.Modes()) traits_.dataTypes.push_back(DataTypeOf(mode.pixelType));

  ResolutionChoices& r = traits_.resolutions;
  r = ResolutionChoices{};
  if (const auto option = map_.XResolutionOption()) {
    if (const auto range = device_->RangeOf(*option)) {
      r.range = true;
      r.min = static_cast<int>(std::ceil(range->min));
      r.max = static_cast<int>(std::floor(range->max));
      r.step = std::max(1, static_cast<int>(std::lround(range->quant)));
    } else {
      for (double dpi : device_->WordList(*option)) r.list.push_back(static_cast<int>(std::lround(dpi)));
    }
  }
  if (!r.range && r.list.empty()) r.list.push_back(XResolution());
}

int SaneScanner::XResolution() const { return static_cast<int>(std::lround(map_.XResolution())); }
int SaneScanner::YResolution() const { return static_cast<int>(std::lround(map_.YResolution())); }

bool SaneScanner::SetResolution(int xDpi, int yDpi) {
  const auto x = map_.XResolutionOption(), y = map_.YResolutionOption();
  if (!x) return false;
  if (!y || x == y) {
    // One resolution for both directions: whichever of the two changed sets it.
    const int dpi = xDpi != XResolution() ? xDpi : yDpi;
    return device_->SetNumber(*x, dpi) == SANE_STATUS_GOOD;
  }
  return device_->SetNumber(*x, xDpi) == SANE_STATUS_GOOD && device_->SetNumber(*y, yDpi) == SANE_STATUS_GOOD;
}

sanesource::SaneOptionMap::Control SaneScanner::ControlOf(PictureControl control) {
  using Control = sanesource::SaneOptionMap::Control;
  return control == PictureControl::Brightness ? Control::Brightness
         : control == PictureControl::Contrast ? Control::Contrast
                                               : Control::Threshold;
}

int SaneScanner::Get(PictureControl control) const {
  return static_cast<int>(std::lround(map_.Get(ControlOf(control))));
}

DataType SaneScanner::CurrentDataType() const { return DataTypeOf(map_.PixelType()); }

bool SaneScanner::SetDataType(DataType type) {
  const TW_UINT16 pixelType = PixelTypeOf(type);
  if (!map_.SetPixelType(pixelType)) return false;
  // Bitmaps carry 8 bits per sample: prefer that depth where the device offers it.
  if (type != DataType::Threshold) map_.SetBitDepth(type == DataType::Color ? 24 : 8);
  return true;
}

FrameInches SaneScanner::Frame() const {
  const sanesource::FrameInches f = map_.Frame();
  return FrameInches{f.left, f.top, f.right - f.left, f.bottom - f.top};
}

bool SaneScanner::SetFrame(const FrameInches& frame) {
  return map_.SetFrame(
      sanesource::FrameInches{frame.left, frame.top, frame.left + frame.width, frame.top + frame.height});
}

bool SaneScanner::SelectSource(bool feeder, bool duplex) {
  if (!map_.SelectFeeder(feeder, duplex)) return false;
  // Another source may bring another bed and other choices.
  map_.Refresh();
  ReadTraits();
  return true;
}

std::unique_ptr<PageStream> SaneScanner::StartPage(PageProblem& problem) {
  problem = PageProblem::None;
  const SANE_Status status = device_->Start();
  if (status != SANE_STATUS_GOOD) {
    problem = ProblemOf(status);
    return nullptr;
  }
  started_ = true;
  auto stream = std::make_unique<SanePageStream>(*device_, XResolution(), YResolution());
  if (stream->Begin() != SANE_STATUS_GOOD) {
    problem = PageProblem::DeviceError;
    return nullptr;
  }
  return stream;
}

void SaneScanner::EndAcquisition() {
  if (!started_) return;
  started_ = false;
  device_->Cancel();
}

}  // namespace wiaservice
