/*
 * Links the share server to the scanning engine: each function opens its own EngineSession,
 * selects a source by name and works through its TWAIN parameters. ListShareableSources and
 * ReadSourceCapabilities describe the sources, turning TWAIN resolutions, pixel types and depths
 * into eSCL terms. ReadFeederLoaded reports whether paper is in the feeder when the source can
 * tell. RunScanJob applies a TScanRequest, acquires one flatbed page or a feeder batch, and hands
 * each page to the job's encoder. It ends by calling FinishScan on the job with an error text, or
 * with an empty one.
 */
#include "share/SourceScanner.h"

#include "acquire/AcquireParams.h"
#include "bitmap/Bitmap.h"
#include "io/FileFormatInfo.h"
#include "io/IOParams.h"
#include "io/OlvarnIO.h"
#include "scan/DeviceCondition.h"
#include "scan/GrayPage.h"
#include "scan/SourceChoice.h"
#include "scan/StripEventScope.h"
#include "settings/GlobalSettings.h"
#include "share/JobPageEncoder.h"
#include "share/ShareJobs.h"
#include "twain/params/TwainParams.h"
#include "twain/protocol/TwainProtocol.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>

namespace {

// Resolutions offered when a source gives a range instead of a list.
constexpr int kStandardResolutions[] = {75, 100, 150, 200, 300, 600, 1200, 2400};

struct ModeLayout {
  int pixelType;
  int bitsPerSample;
  int samples;
};

// Bits per sample times samples is the TWAIN bit depth, so RGB48 is 16 × 3 = 48. Any mode not
// listed, RGB24 included, is 8-bit RGB.
ModeLayout LayoutOf(TEsclColorMode mode) {
  switch (mode) {
    case TEsclColorMode::BlackAndWhite1:
      return {TWPT_BW, 1, 1};
    case TEsclColorMode::Grayscale8:
      return {TWPT_GRAY, 8, 1};
    case TEsclColorMode::Grayscale16:
      return {TWPT_GRAY, 16, 1};
    case TEsclColorMode::RGB48:
      return {TWPT_RGB, 16, 3};
    default:
      return {TWPT_RGB, 8, 3};
  }
}

// Only whole positive values are kept from a list. Example for a range of 50..600 with step 100:
// only 150 is kept, since 150 − 50 = 100 is the one standard value on the step grid. With no step,
// every standard value in the range is kept. The result is sorted, with duplicates removed.
std::vector<int> OfferedResolutions(const TOVDoubleList& list) {
  std::vector<int> result;
  for (int i = 0; i < list.Count(); ++i) {
    const double value = list.Items(i);
    if (value >= 1 && value == std::floor(value)) result.push_back(static_cast<int>(value));
  }
  if (list.Count() == 0 && list.RangeMax() > 0) {
    // A range is offered as the usual steps inside it, which every client can show.
    for (const int value : kStandardResolutions) {
      if (value < list.RangeMin() || value > list.RangeMax()) continue;
      const double step = list.RangeStep();
      if (step > 0 && std::fmod(value - list.RangeMin(), step) != 0) continue;
      result.push_back(value);
    }
  }
  std::sort(result.begin(), result.end());
  result.erase(std::unique(result.begin(), result.end()), result.end());
  return result;
}

// The modes of one pixel type: the source's depth list is read with that type current.
void AddModesOf(int pixelType, const TOVIntegerList& depths, std::vector<TEsclColorMode>& modes) {
  const auto offers = [&](int bitsPerPixel) {
    // An empty depth list stands for the type's usual depth: 24 bits for RGB, 8 for gray.
    if (depths.Count() == 0) return bitsPerPixel == (pixelType == TWPT_RGB ? 24 : pixelType == TWPT_GRAY ? 8 : 1);
    return depths.IndexOf(bitsPerPixel) >= 0;
  };
  switch (pixelType) {
    case TWPT_BW:
      // Lineart is offered whatever depths the source lists.
      modes.push_back(TEsclColorMode::BlackAndWhite1);
      break;
    case TWPT_GRAY:
      if (offers(8)) modes.push_back(TEsclColorMode::Grayscale8);
      if (offers(16)) modes.push_back(TEsclColorMode::Grayscale16);
      break;
    case TWPT_RGB:
      if (offers(24)) modes.push_back(TEsclColorMode::RGB24);
      if (offers(48)) modes.push_back(TEsclColorMode::RGB48);
      break;
    default:
      break;
  }
}

struct EngineSession {
  TOlvarnIO io;
  // io is declared first, so it exists before these references are bound to its parameter objects.
  TOVAcquireParams& front = *io.AcquireParams();
  TOVTwainParams& twain = *io.TwainParams();

  bool Select(const std::string& name) {
    if (!twain.SelectSourceByName(name)) return false;
    front.NoteTwainSelected();
    twain.SetVisibleDialog(false);
    return true;
  }
};

}  // namespace

TSourceList ListShareableSources(const std::vector<std::string>& wanted) {
  TSourceList list;
  EngineSession session;
  std::vector<std::string> all;
  // Every source the engine knows, in its order.
  for (int i = 0; i < session.twain.SourceCount(); ++i) all.push_back(session.twain.SourceName(i));
  if (wanted.empty()) {
    list.names = all;
    return list;
  }
  for (const auto& name : wanted) {
    const TSourceChoice choice = ChooseSource(all, name);
    if (choice.index < 0) {
      list.error = choice.error;
      list.names.clear();
      return list;
    }
    const std::string& chosen = all[static_cast<std::size_t>(choice.index)];
    // Two wanted names that choose the same source list it once, in the order first asked for. A
    // name that chooses none empties the list and reports why.
    if (std::find(list.names.begin(), list.names.end(), chosen) == list.names.end()) list.names.push_back(chosen);
  }
  return list;
}

std::optional<TSourceCapabilities> ReadSourceCapabilities(const std::string& name, std::string& error) {
  EngineSession session;
  if (!session.Select(name)) {
    error = "cannot be selected";
    return std::nullopt;
  }
  TOVTwainParams& twain = session.twain;
  TSourceCapabilities caps;
  caps.resolutions = OfferedResolutions(twain.XResolution());
  std::vector<std::int32_t> types;
  for (int i = 0; i < twain.PixelType().Count(); ++i) types.push_back(twain.PixelType().Items(i));
  // A source with no pixel type list is described by its current type alone.
  if (types.empty()) types.push_back(twain.PixelType().CurrentValue());
  // Lineart first, colour last: the order clients show them in.
  std::sort(types.begin(), types.end());
  for (const std::int32_t type : types) {
    // The depth list depends on the current pixel type, so each type is made current and updated
    // before its depths are read.
    if (type != twain.PixelType().CurrentValue()) {
      twain.PixelType().SetCurrentValue(type);
      twain.Update();
    }
    AddModesOf(type, twain.BitDepth(), caps.colorModes);
  }
  // Inches become 1/300 in. The small addition keeps a product a hair under a whole number, such
  // as 3506.99999, at 3507 rather than 3506.
  caps.maxWidth = static_cast<int>(std::floor(twain.PhysicalWidth() * 300 + 1e-6));
  caps.maxHeight = static_cast<int>(std::floor(twain.PhysicalHeight() * 300 + 1e-6));
  // A flatbed may report the feeder capability fixed at off: a feeder is one that can be
  // turned on and stays on when read back.
  if (twain.IsCapabilitySupported(CAP_FEEDERENABLED)) {
    twain.SetFeederEnabled(true);
    twain.Update();
    caps.feeder = twain.FeederEnabled();
  }
  // Duplex is offered only together with a feeder.
  caps.duplex = caps.feeder && twain.DuplexSupported();
  if (caps.resolutions.empty() || caps.colorModes.empty() || caps.maxWidth <= 0 || caps.maxHeight <= 0) {
    error = "reports no resolution, colour mode or scan area";
    return std::nullopt;
  }
  return caps;
}

std::optional<bool> ReadFeederLoaded(const std::string& name) {
  EngineSession session;
  if (!session.Select(name)) return std::nullopt;
  TOVTwainParams& twain = session.twain;
  // nullopt means unknown: the source cannot be selected, or it cannot detect paper.
  if (!twain.IsCapabilitySupported(CAP_FEEDERLOADED) || !twain.PaperDetectable()) return std::nullopt;
  return twain.FeederLoaded();
}

void RunScanJob(const std::string& sourceName, TShareJob& job, std::chrono::seconds clientTimeout) {
  const TScanRequest& request = job.Request();
  EngineSession session;
  if (!session.Select(sourceName)) {
    job.FinishScan("the source cannot be selected");
    return;
  }
  TOVTwainParams& twain = session.twain;
  TOVAcquireParams& front = session.front;
  const ModeLayout layout = LayoutOf(request.colorMode);
  twain.PixelType().SetCurrentValue(layout.pixelType);
  // For example, Grayscale16 sets pixel type gray and depth 16 × 1 = 16.
  twain.BitDepth().SetCurrentValue(layout.bitsPerSample * layout.samples);
  twain.XResolution().SetCurrentValue(request.resolution);
  twain.YResolution().SetCurrentValue(request.resolution);
  if (request.wholeArea) {
    // The whole area as the source measures it: its own page may be a smaller default frame
    // (SANE's devices start with one), and a frame rounded to 1/300 in would cut a part pixel.
    twain.SetAcquireFrameEnabled(true);
    // Indices 0..3 are left, top, right and bottom, in inches.
    twain.SetAcquireFrame(0, 0);
    twain.SetAcquireFrame(1, 0);
    twain.SetAcquireFrame(2, twain.PhysicalWidth());
    twain.SetAcquireFrame(3, twain.PhysicalHeight());
  } else {
    twain.SetAcquireFrameEnabled(true);
    // Request values are in 1/300 in: x = 150 with width = 2550 gives a frame from 0.5 in to 9 in.
    twain.SetAcquireFrame(0, request.x / 300.0);
    twain.SetAcquireFrame(1, request.y / 300.0);
    twain.SetAcquireFrame(2, (request.x + request.width) / 300.0);
    twain.SetAcquireFrame(3, (request.y + request.height) / 300.0);
  }
  twain.SetFeederEnabled(request.feeder);
  twain.SetDuplexEnabled(request.duplex);
  twain.SetBufferedTransfer(true);
  twain.SetFileTransfer(false);
  // Cleared so that errors left over from selection or setup are not taken for the scan's own.
  twain.LastError = 0;
  twain.LastErrorStr.clear();
  twain.LastCondition = 0;

  const bool gray = layout.pixelType == TWPT_GRAY;
  TOVWriterOptions options;
  options.threads = OVGlobalSettings().ImageProcMaxThreads();
  TJobPageEncoder encoder(job, *request.format, options, clientTimeout);
  // The lambda forwards each strip the engine receives to the encoder while stripEvents lives.
  const TStripEventScope stripEvents(twain, [&encoder](const TOVReceivedStrip& strip) { encoder.OnStrip(strip); });
  int pages = 0;
  std::string writeError;
  // Cancellation is checked at each progress report and each feeder page, and becomes the engine's
  // abort flag.
  const auto checkCancel = [&] {
    if (job.CancelRequested()) front.SetAborting(true);
  };
  const TOVProgressEvent onProgress = [&](TObject*, int) { checkCancel(); };
  // Encoder failures are caught here instead of passing through the engine's callback. A refused
  // page and an exception both abort the acquisition, and the exception's text becomes the job's
  // error.
  const auto deliver = [&](TOVBitmap& page, int dpiX, int dpiY) {
    if (gray) NarrowToGray(page);
    try {
      if (encoder.Complete(page, dpiX, dpiY)) ++pages;
      else front.SetAborting(true);
    } catch (const std::exception& e) {
      writeError = e.what();
      front.SetAborting(true);
    }
  };
  bool acquired = false;
  if (!request.feeder) {
    TOVBitmap page;
    TIOParams pageParams;
    acquired = front.Acquire(&page, &pageParams, onProgress, true);
    // A cancel during the scan or an empty bitmap delivers nothing, which leaves pages at zero.
    if (acquired && !job.CancelRequested() && page.Width() > 0) deliver(page, pageParams.DpiX(), pageParams.DpiY());
  } else {
    const TOVMultiCallBack onPage = [&](TOVBitmap* page, TIOParams*&, int dpiX, int dpiY) {
      checkCancel();
      // After a write error or a cancel, later pages are dropped while the engine winds down.
      if (page == nullptr || !writeError.empty() || job.CancelRequested()) return;
      deliver(*page, dpiX, dpiY);
    };
    acquired = front.Acquire(onPage, onProgress, true);
  }
  if (!writeError.empty()) {
    job.FinishScan(writeError);
    return;
  }
  // TWCC_NOMEDIA after at least one page means the feeder emptied, the usual end of a batch. With
  // no page scanned, it is reported as an error.
  const bool feederRanOut = pages > 0 && twain.LastCondition == TWCC_NOMEDIA;
  std::string error;
  if (pages == 0 || (twain.LastError != 0 && !feederRanOut)) {
    error = DeviceConditionMessage(twain.LastError, twain.LastCondition, twain.LastErrorStr);
    // When the engine gave no known condition, the message says whether the acquisition call
    // itself failed. For a cancelled job, FinishScan marks it Canceled whatever this text is.
    if (error.empty()) error = acquired ? "no page was scanned" : "the scan failed";
  }
  job.FinishScan(error);
}
