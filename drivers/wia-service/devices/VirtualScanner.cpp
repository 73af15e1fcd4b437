/*
 * Implements the virtual flatbed and feeder. Each setter checks its value and stores it only if
 * valid, leaving the old setting otherwise. StartPage copies the current resolution, data type,
 * frame and threshold into a ChartStream, so later setting changes do not touch a page already
 * started. The stream renders rows on demand through RenderRow, which describes the page as a
 * ChartPage, draws one chart row and mirrors it for a back side. sheetsLeft_ and backPending_ put
 * fronts and backs in order across calls to StartPage.
 */
#include "devices/VirtualScanner.h"

#include "TestChart.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace wiaservice {
namespace {

constexpr int kMinDpi = 50, kMaxDpi = 1200, kDpiStep = 1;
// Pixel type codes handed to the chart renderer for bilevel, grey and colour pages.
constexpr std::uint16_t kTwainBw = 0, kTwainGray = 1, kTwainRgb = 2;

virtualscanner::ChartPage ChartOf(const PageFormat& format, DataType type, const FrameInches& frame, int threshold) {
  virtualscanner::ChartPage page;
  page.xDpi = format.xDpi;
  page.yDpi = format.yDpi;
  page.leftInches = frame.left;
  page.topInches = frame.top;
  page.width = format.width;
  page.height = format.height;
  // Threshold maps to 1-bit bilevel, Grayscale to 8-bit grey, and Color to 24-bit RGB.
  page.pixelType = type == DataType::Threshold ? kTwainBw : type == DataType::Grayscale ? kTwainGray : kTwainRgb;
  page.bitDepth = type == DataType::Threshold ? 1 : type == DataType::Grayscale ? 8 : 24;
  // Set keeps the threshold within 0..255, so the narrowing cast keeps its value.
  page.threshold = static_cast<std::uint8_t>(threshold);
  return page;
}

// Reverses the pixels of a plain row (a sheet turned over is read right to left).
void Mirror(const PageFormat& format, std::uint8_t* row) {
  // Bits run most significant first within each byte, so pixels are rebuilt from a copy into a
  // zeroed row. Example: with width 10, pixel 0 moves to pixel 9, which is byte 1, mask 0x40.
  // Padding bits past the width stay zero.
  if (format.depth == 1) {
    std::vector<std::uint8_t> copy(row, row + format.PlainBytesPerRow());
    std::fill(row, row + copy.size(), 0);
    for (int x = 0; x < format.width; ++x) {
      const int from = format.width - 1 - x;
      if (copy[from / 8] & (0x80 >> (from % 8))) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    }
    return;
  }
  const int pixelBytes = format.channels;
  // Whole pixels are swapped from both ends inward. With an odd width, such as 5, pixels 0↔4 and
  // 1↔3 swap and pixel 2 stays put.
  for (int left = 0, right = format.width - 1; left < right; ++left, --right)
    std::swap_ranges(row + left * pixelBytes, row + (left + 1) * pixelBytes, row + right * pixelBytes);
}

class ChartStream : public PageStream {
 public:
  ChartStream(PageFormat format, DataType type, FrameInches frame, int threshold, bool back)
      : format_(format), type_(type), frame_(frame), threshold_(threshold), back_(back) {}
  const PageFormat& Format() const override { return format_; }
  Chunk ReadRows(std::uint8_t* out, int maxRows) override {
    // Cancel is checked only when a call starts, so a cancel during a call takes effect on the
    // next one. From then on every call reports a failed last chunk.
    if (cancelled_.load()) return Chunk{false, 0, true};
    Chunk chunk;
    const std::size_t stride = format_.PlainBytesPerRow();
    // Rendering stops at maxRows or at the page end. Example: height 3 with maxRows 2 gives 2 rows
    // that are not last, then 1 row marked last.
    while (chunk.rows < maxRows && next_ < format_.height) {
      VirtualScanner::RenderRow(format_, type_, frame_, threshold_, back_, next_++, out + chunk.rows * stride);
      ++chunk.rows;
    }
    chunk.last = next_ == format_.height;
    return chunk;
  }
  void Cancel() override { cancelled_.store(true); }

 private:
  PageFormat format_;
  DataType type_;
  FrameInches frame_;
  int threshold_;
  bool back_;
  int next_ = 0;
  std::atomic<bool> cancelled_{false};  // set from any thread, read by the reading one
};

}  // namespace

// Any kind other than Feeder, the camera included, becomes a flatbed here. Duplex is offered only
// by a duplex feeder, and the frame starts as the whole bed.
VirtualScanner::VirtualScanner(const VirtualDeviceSettings& settings) {
  traits_.bedWidthInches = settings.widthInches;
  traits_.bedHeightInches = settings.heightInches;
  traits_.feeder = settings.kind == DeviceKind::Feeder;
  traits_.flatbed = !traits_.feeder;
  traits_.duplex = traits_.feeder && settings.duplex;
  traits_.resolutions.range = true;
  traits_.resolutions.min = kMinDpi;
  traits_.resolutions.max = kMaxDpi;
  traits_.resolutions.step = kDpiStep;
  traits_.dataTypes = {DataType::Threshold, DataType::Grayscale, DataType::Color};
  frame_ = FrameInches{0, 0, settings.widthInches, settings.heightInches};
  feederSelected_ = traits_.feeder;
  sheetsLeft_ = traits_.feeder ? settings.pages : 0;
}

bool VirtualScanner::SetResolution(int xDpi, int yDpi) {
  auto valid = [](int dpi) { return dpi >= kMinDpi && dpi <= kMaxDpi; };
  // The two values are checked together, so a rejected pair changes neither resolution.
  if (!valid(xDpi) || !valid(yDpi)) return false;
  xDpi_ = xDpi;
  yDpi_ = yDpi;
  return true;
}

bool VirtualScanner::SetDataType(DataType type) {
  // All three data types are listed in the traits, so only a value outside the enum is refused.
  if (std::find(traits_.dataTypes.begin(), traits_.dataTypes.end(), type) == traits_.dataTypes.end()) return false;
  dataType_ = type;
  return true;
}

bool VirtualScanner::SetFrame(const FrameInches& frame) {
  // The 1e-9 slack accepts a frame whose edge lands just past the bed through floating-point
  // rounding of left + width.
  const bool inside = frame.left >= 0 && frame.top >= 0 && frame.width > 0 && frame.height > 0 &&
                      frame.left + frame.width <= traits_.bedWidthInches + 1e-9 &&
                      frame.top + frame.height <= traits_.bedHeightInches + 1e-9;
  if (!inside) return false;
  frame_ = frame;
  return true;
}

bool VirtualScanner::Set(PictureControl control, int value) {
  const bool threshold = control == PictureControl::Threshold;
  // Threshold accepts 0..255, brightness and contrast accept -1000..1000; a refused value keeps
  // the old one.
  if (value < (threshold ? 0 : -1000) || value > (threshold ? 255 : 1000)) return false;
  controls_[static_cast<int>(control)] = value;
  return true;
}

bool VirtualScanner::SelectSource(bool feeder, bool duplex) {
  // A flatbed device can only select (false, false). A feeder device must select the feeder, and
  // duplex only if it has duplex. A refused choice changes neither flag.
  if ((feeder && !traits_.feeder) || (!feeder && !traits_.flatbed) || (duplex && !traits_.duplex)) return false;
  feederSelected_ = feeder;
  duplexSelected_ = duplex;
  return true;
}

PageFormat VirtualScanner::FormatOf(int xDpi, int yDpi, DataType type, const FrameInches& frame) {
  PageFormat format;
  format.xDpi = xDpi;
  format.yDpi = yDpi;
  // Whole pixels that fit in the frame, as the item's extents count them; the epsilon keeps a
  // frame made from whole pixels (extent / dpi) at exactly that many.
  format.width = std::max(1, static_cast<int>(std::floor(frame.width * xDpi + 1e-6)));
  // Pages are at least one pixel each way. Example: a 0.005-inch frame at 50 dpi gives 0.25, which
  // floors to 0 and becomes 1.
  format.height = std::max(1, static_cast<int>(std::floor(frame.height * yDpi + 1e-6)));
  format.channels = type == DataType::Color ? 3 : 1;
  format.depth = type == DataType::Threshold ? 1 : 8;
  return format;
}

void VirtualScanner::RenderRow(const PageFormat& format, DataType type, const FrameInches& frame, int threshold,
                               bool back, int y, std::uint8_t* out) {
  const virtualscanner::ChartPage chart = ChartOf(format, type, frame, threshold);
  const std::size_t bytes = format.PlainBytesPerRow();
  // A back side reads the chart bottom-up and then mirrors each row, which together turn the page
  // by half a turn. Example: with height 100, y 0 draws chart row 99.
  virtualscanner::RenderChartRow(chart, back ? format.height - 1 - y : y, std::span<std::uint8_t>(out, bytes));
  if (back) Mirror(format, out);
}

std::unique_ptr<PageStream> VirtualScanner::StartPage(PageProblem& problem) {
  problem = PageProblem::None;
  bool back = false;
  // A flatbed never runs out of paper. A feeder hands out a pending back first, otherwise it takes
  // a sheet and owes its back if duplex is selected. Example: 2 sheets with duplex give front,
  // back, front, back, then NoPaper.
  if (feederSelected_) {
    if (backPending_) {
      back = true;
      backPending_ = false;
    } else if (sheetsLeft_ > 0) {
      --sheetsLeft_;
      backPending_ = duplexSelected_;
    } else {
      problem = PageProblem::NoPaper;
      return nullptr;
    }
  }
  // The stream gets copies, so settings changed while it is read do not alter its rows.
  return std::make_unique<ChartStream>(FormatOf(xDpi_, yDpi_, dataType_, frame_), dataType_, frame_,
                                       Get(PictureControl::Threshold), back);
}

}  // namespace wiaservice
