#include "scan/ScanCommand.h"

#include "acquire/AcquireParams.h"
#include "acquire/AcquireSourceText.h"
#include "bitmap/Bitmap.h"
#include "framework/Stream.h"
#include "io/FileFormatRegistry.h"
#include "io/IOParams.h"
#include "io/OlvarnIO.h"
#include "io/PageRows.h"
#include "sane/SaneDeviceList.h"
#include "sane/SaneKeptDevices.h"
#include "sane/SaneSourceNames.h"
#include "scan/DeviceCondition.h"
#include "scan/DeviceListing.h"
#include "scan/GrayPage.h"
#include "scan/IccProfileFile.h"
#include "scan/PageOutput.h"
#include "scan/PrintableName.h"
#include "scan/SaneBackendOptions.h"
#include "scan/SaneReadTest.h"
#include "scan/SourceChoice.h"
#include "scan/StreamedPage.h"
#include "scan/StripEventScope.h"
#include "scan/ValueNegotiation.h"
#include "settings/GlobalSettings.h"
#include "twain/engine/TwainDeviceSearch.h"
#include "twain/params/TwainParams.h"
#include "twain/protocol/TwainProtocol.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr double kMillimetresPerInch = 25.4;

const char* InterfaceName(TOVAcquireApi api) {
  switch (api) {
    case ovaTwain:
      return "TWAIN";
    case ovaWIA:
      return "WIA";
    case ovaDCIM:
      return "Camera card";
    default:
      return "none";
  }
}

const char* ModeName(int pixelType) {
  switch (pixelType) {
    case TWPT_BW:
      return "Lineart";
    case TWPT_GRAY:
      return "Gray";
    case TWPT_RGB:
      return "Color";
    default:
      return "other";
  }
}

int PixelTypeOf(TScanMode mode) {
  switch (mode) {
    case TScanMode::Lineart:
      return TWPT_BW;
    case TScanMode::Gray:
      return TWPT_GRAY;
    default:
      return TWPT_RGB;
  }
}

// TWAIN counts bits per pixel; the command, like the established one, bits per sample.
int SamplesPerPixel(int pixelType) { return pixelType == TWPT_RGB ? 3 : 1; }

template <typename T>
std::string Offered(const TOVTypedList<T>& list, double scale = 1, const std::function<std::string(T)>& name = {}) {
  std::string text;
  for (int i = 0; i < list.Count(); ++i) {
    if (!text.empty()) text += ", ";
    text += name ? name(list.Items(i)) : FormatValue(list.Items(i) / scale);
  }
  if (list.Count() == 0 && list.RangeMax() > 0)
    text = FormatValue(list.RangeMin() / scale) + ".." + FormatValue(list.RangeMax() / scale) + " step " +
           FormatValue(list.RangeStep() / scale);
  return text.empty() ? "(not reported)" : text;
}

// The pixel type and bits per sample a page came in.
std::pair<int, int> PageModeAndDepth(TOVBitmap& page) {
  switch (page.PixelFormat()) {
    case ov1g:
      return {TWPT_BW, 1};
    case ov16g:
      return {TWPT_GRAY, 16};
    case ov24RGB:
      return {TWPT_RGB, 8};
    case ov48RGB:
      return {TWPT_RGB, 16};
    default:
      return {TWPT_GRAY, 8};
  }
}

bool NamesExactly(const std::vector<std::string>& names, const std::string& requested) {
  return std::find(names.begin(), names.end(), requested) != names.end();
}

// Standard output as a stream a page writer writes to (front to back, no seeking).
class TOutputStream : public TStream {
 public:
  explicit TOutputStream(std::ostream& out) : fOut(out) {}
  std::size_t Read(void*, std::size_t) override { return 0; }
  std::size_t Write(const void* buffer, std::size_t count) override {
    fOut.write(static_cast<const char*>(buffer), static_cast<std::streamsize>(count));
    if (!fOut) return 0;
    fWritten += static_cast<std::int64_t>(count);
    return count;
  }
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override {
    return offset == 0 && origin != TSeekOrigin::soBeginning ? fWritten : -1;
  }
  std::int64_t Size() override { return fWritten; }
  void SetSize(std::int64_t) override { throw EStreamError("standard output cannot be resized"); }

 private:
  std::ostream& fOut;
  std::int64_t fWritten = 0;
};

}  // namespace

// A frame in millimetres.
struct DefaultFrame {
  double left = 0, top = 0, width = 0, height = 0;
};

struct TScanCommand::Session {
  TOlvarnIO io;
  TOVAcquireParams* front = nullptr;
  TOVTwainParams* twain = nullptr;
  std::vector<std::string> names;
  std::string sourceName;
  // What was asked of the source after fitting it to what it offers; the page is checked against it.
  std::optional<double> xDpi, yDpi;
  std::optional<int> pixelType, bitsPerSample;
  DefaultFrame defaultFrame;  // the device's own, when the user moves or sizes the frame
};

TScanCommand::TScanCommand(const TScanOptions& options, std::ostream& out, std::ostream& err,
                           const std::atomic<bool>& cancelRequested, bool errIsTerminal)
    : fOptions(options), fOut(out), fErr(err), fCancelRequested(cancelRequested), fErrIsTerminal(errIsTerminal) {}

bool TScanCommand::WaitForNextPage(int number) {
  fErr << "Place document no. " << number << " on the scanner.\n"
       << "Press <RETURN> to continue.\nPress Ctrl + D to terminate.\n"
       << std::flush;
  std::string line;
  return static_cast<bool>(std::getline(std::cin, line));
}

void TScanCommand::Note(const std::string& text) {
  if (!text.empty()) fErr << "scanbench-scan: " << text << '\n';
}

int TScanCommand::Fail(const std::string& source, const std::string& reason) {
  Note(source.empty() ? reason : source + ": " + reason);
  return kScanExitFailure;
}

int TScanCommand::Run() {
  if (fOptions.help) {
    fOut << ScanUsage(OVFileFormats());
    // With a device, the device's options follow, as -A lists them.
    if (!fOptions.deviceName) return kScanExitSuccess;
  }
  if (fOptions.version) {
    fOut << "scanbench-scan (ScanBench) " << kScanCommandVersion << '\n';
    return kScanExitSuccess;
  }
  Session session;
  session.front = session.io.AcquireParams();
  session.twain = session.io.TwainParams();
  // A device listing searches anew; a source named exactly is first looked for among the
  // sources that need no device search (virtual ones), so naming one never waits for SANE.
  if (fOptions.listDevices) OVTW_SetDeviceSearch(TOVDeviceSearch::Fresh);
  else if (fOptions.deviceName) OVTW_SetDeviceSearch(TOVDeviceSearch::Never);
  ListSourceNames(session);
  // SANE's devices are those the SANE source's search found (none when no interface searched).
  if (fOptions.listDevices) return ListDevices(session, sanecommon::KnownDevices().value_or(std::vector<sanecommon::SaneDeviceInfo>{}));

  std::optional<std::string> requested = fOptions.deviceName;
  // SANE's own name of one device ("test:0") opens without a search, as SANE's own front-ends
  // open it: a search can take seconds, and the name already says which backend to ask.
  if (requested && !NamesExactly(session.names, *requested) && sanecommon::IsDeviceName(*requested)) {
    if (const std::optional<std::string> source = SaneSourceNameOf(*requested)) {
      session.twain->ForgetSourceList();
      ListSourceNames(session);
      if (NamesExactly(session.names, *source)) requested = *source;
    }
  }
  if (requested && !NamesExactly(session.names, *requested)) {
    // Not among them, or named by a prefix that searched devices may share: every source.
    OVTW_SetDeviceSearch(TOVDeviceSearch::IfUnknown);
    session.twain->ForgetSourceList();
    ListSourceNames(session);
    // SANE's name of a device ("test:0", or "test" for the backend's first) stands for the
    // source the SANE source lists for it, from the search that source just shared; a device
    // opened by its name alone is listed once it opened.
    if (!NamesExactly(session.names, *requested)) {
      if (const std::optional<std::string> source = SaneSourceNameOf(*requested)) {
        requested = *source;
        if (!NamesExactly(session.names, *requested)) {
          session.twain->ForgetSourceList();
          ListSourceNames(session);
        }
      }
    }
  }
  if (session.names.empty()) return Fail("", "no scanner source found");
  int index = -1;
  if (requested) {
    const TSourceChoice choice = ChooseSource(session.names, *requested);
    if (choice.index < 0) {
      // The listing shows every interface; scanning goes through TWAIN only, which is said
      // rather than reported as an unknown name.
      std::vector<std::string> others;
      session.front->FillListWithSources(others, TOVAcquireApis{ovaWIA, ovaDCIM}, false);
      for (const auto& entry : others) {
        const TOVAcquireSource source = StrToAcquireSource(entry);
        if (source.Name == *fOptions.deviceName)
          return Fail(source.Name, std::string("a ") + InterfaceName(source.Api) +
                                       " source, and this command scans through TWAIN sources only");
      }
      return Fail("", choice.error);
    }
    index = choice.index;
  } else {
    index = session.twain->GetDefaultSource();
    if (index < 0 || index >= static_cast<int>(session.names.size())) index = 0;
  }
  session.sourceName = session.names[static_cast<std::size_t>(index)];
  if (!session.twain->SelectSourceByName(session.sourceName)) return Fail(session.sourceName, "cannot be selected");
  session.front->NoteTwainSelected();
  session.twain->SetVisibleDialog(fOptions.showDialog);
  // A SANE device's own options, and its listing of them, come from the device itself.
  const std::optional<std::string> saneName = SaneNameOf(session);
  if (HasDeviceOptions(fOptions.backendOptions) && !saneName) {
    const TBackendOption& first = *std::find_if(fOptions.backendOptions.begin(), fOptions.backendOptions.end(),
                                                [](const TBackendOption& option) { return !option.standard; });
    if (first.name == "mode") {
      Note("option --mode: not Lineart, Gray or Color: " + first.value.value_or("") + " (" + session.sourceName +
           " offers no other)");
      return kScanExitUsage;
    }
    Note("unknown option: --" + first.name + " (" + session.sourceName +
         " is not a SANE device, whose own options the command takes)");
    return kScanExitUsage;
  }
  if (fOptions.readTest && !saneName) {
    Note("option --test: " + session.sourceName + " is not a SANE device, whose reads it tests");
    return kScanExitFailure;
  }
  if (saneName && (Describing() || fOptions.readTest || HasDeviceOptions(fOptions.backendOptions))) {
    if (const int status = UseSaneOptions(session, *saneName); status >= 0) return status;
  }
  if (Describing()) return DescribeSource(session);
  if (!Negotiate(session)) return kScanExitFailure;
  if (fOptions.dontScan) {
    session.twain->Update();  // the values reach the device, as the user asked, without a scan
    return kScanExitSuccess;
  }
  return Scan(session);
}

std::optional<std::string> TScanCommand::SaneNameOf(Session& session) {
  const auto& identities = session.twain->SourceListData();
  const bool fromSane = std::any_of(identities.begin(), identities.end(), [&](const auto& identity) {
    const auto text = [](const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); };
    return text(identity->ProductName, sizeof identity->ProductName) == session.sourceName &&
           text(identity->ProductFamily, sizeof identity->ProductFamily) == "SANE";
  });
  if (!fromSane) return std::nullopt;
  const std::vector<sanecommon::SaneDeviceInfo> devices =
      sanecommon::KnownDevices().value_or(std::vector<sanecommon::SaneDeviceInfo>{});
  const std::vector<std::string> names = sanecommon::TwainSourceNames(devices);
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == session.sourceName) return devices[i].name;
  return std::nullopt;
}

namespace {

// The frame of -l/-t/-x/-y straight on a SANE device, as a scan has it: -l and -t move the
// device's frame, -x and -y are its width and height, cut at the scan area's edge.
void SetSaneFrame(sanecommon::SaneDevice& device, const TScanOptions& options) {
  const auto axis = [&](const char* nearName, const char* farName, const std::optional<double>& origin,
                        const std::optional<double>& extent) {
    const auto nearIndex = device.Find(nearName), farIndex = device.Find(farName);
    if (!nearIndex || !farIndex || (!origin && !extent)) return;
    const double nearValue = device.GetNumber(*nearIndex).value_or(0);
    const double farValue = device.GetNumber(*farIndex).value_or(nearValue);
    const double start = origin.value_or(nearValue);
    double end = start + extent.value_or(farValue - nearValue);
    if (const auto range = device.RangeOf(*farIndex)) end = std::min(end, range->max);
    device.SetNumber(*nearIndex, start);
    device.SetNumber(*farIndex, end);
  };
  axis("tl-x", "br-x", options.left, options.width);
  axis("tl-y", "br-y", options.top, options.height);
}

}  // namespace

int TScanCommand::UseSaneOptions(Session& session, const std::string& saneName) {
  SANE_Status status = SANE_STATUS_GOOD;
  std::unique_ptr<sanecommon::SaneDevice> device = sanecommon::TakeDevice(saneName, status);
  if (device == nullptr) return Fail(saneName, "cannot be opened: " + sanecommon::StatusText(status));
  int result = -1;
  if (HasDeviceOptions(fOptions.backendOptions)) {
    const TBackendSettings settings = ApplyBackendOptions(*device, fOptions.backendOptions);
    if (!settings.error.empty()) {
      result = Fail(saneName, settings.error);
    } else {
      // The engine hands these to the source each time it opens it, before any capability.
      TMemoryStream& kept = session.twain->SourceSettings();
      kept.Clear();
      kept.WriteBuffer(settings.settingsText.data(), settings.settingsText.size());
    }
  }
  if (result < 0 && (Describing() || fOptions.readTest)) {
    // The listing shows the values the command line gives, ours by SANE's names for them too.
    std::vector<TBackendOption> ours;
    if (fOptions.mode) ours.push_back({"mode", std::string(ModeName(PixelTypeOf(*fOptions.mode)))});
    if (fOptions.depth) ours.push_back({"depth", std::to_string(*fOptions.depth)});
    if (fOptions.xResolution && fOptions.xResolution == fOptions.yResolution)
      ours.push_back({"resolution", FormatValue(*fOptions.xResolution)});
    if (const std::string error = ApplyBackendOptions(*device, ours).error; !error.empty()) Note(saneName + ": " + error);
  }
  if (result < 0 && fOptions.readTest) {
    SetSaneFrame(*device, fOptions);
    const SANE_Status status = RunSaneReadTest(*device, "scanbench-scan", fErr);
    fErr << std::flush;
    sanecommon::KeepDevice(std::move(device));
    return static_cast<int>(status);
  }
  if (result < 0 && Describing()) {
    // Named as the user named it, as the established command does.
    const bool namedBySane = fOptions.deviceName && *fOptions.deviceName != session.sourceName;
    fOut << DescribeSaneOptions(*device, namedBySane ? *fOptions.deviceName : saneName) << std::flush;
    result = kScanExitSuccess;
  }
  sanecommon::KeepDevice(std::move(device));
  return result;
}

void TScanCommand::ListSourceNames(Session& session) {
  session.names.clear();
  for (int i = 0; i < session.twain->SourceCount(); ++i) session.names.push_back(session.twain->SourceName(i));
}

int TScanCommand::ListDevices(Session& session, const std::vector<sanecommon::SaneDeviceInfo>& saneDevices) {
  // SANE's devices once each by SANE's names, then every other source by ours. The SANE source
  // (TWAIN) and the WIA service list the same devices again under "Vendor Model" names.
  std::vector<TListedDevice> listed;
  for (const auto& device : saneDevices) listed.push_back({device.name, device.vendor, device.model, device.type});
  const auto isSaneWiaName = [&](const std::string& name) {
    for (const auto& device : saneDevices) {
      const std::string base = device.vendor + " " + device.model;
      if (name == base) return true;
      if (name.rfind(base + " #", 0) == 0 && name.size() > base.size() + 2 &&
          name.find_first_not_of("0123456789", base.size() + 2) == std::string::npos)
        return true;
    }
    return false;
  };
  for (const auto& identity : session.twain->SourceListData()) {
    const auto text = [](const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); };
    if (text(identity->ProductFamily, sizeof identity->ProductFamily) == "SANE") continue;
    const std::string vendor = text(identity->Manufacturer, sizeof identity->Manufacturer);
    listed.push_back({text(identity->ProductName, sizeof identity->ProductName), vendor.empty() ? "TWAIN" : vendor,
                      text(identity->ProductName, sizeof identity->ProductName), "TWAIN source"});
  }
  std::vector<std::string> entries;
  session.front->FillListWithSources(entries, TOVAcquireApis{ovaWIA, ovaDCIM}, false);
  for (const auto& entry : entries) {
    const TOVAcquireSource source = StrToAcquireSource(entry);
    if (source.Api == ovaWIA && isSaneWiaName(source.Name)) continue;
    listed.push_back({source.Name, InterfaceName(source.Api), source.Name,
                      source.Api == ovaWIA ? "device" : "folder"});
  }
  // Said on standard output as the established command does; scripts may look for it.
  if (listed.empty() && fOptions.listFormat.empty())
    fOut << "\nNo scanners were identified. If you were expecting something different,\n"
            "check that the scanner is plugged in, turned on and detected by the system.\n";
  const std::string format = fOptions.listFormat.empty() ? kDefaultDeviceListFormat : fOptions.listFormat;
  for (std::size_t i = 0; i < listed.size(); ++i) fOut << FormatListedDevice(format, listed[i], static_cast<int>(i));
  fOut.flush();
  return kScanExitSuccess;
}

int TScanCommand::DescribeSource(Session& session) {
  TOVTwainParams& twain = *session.twain;
  const int pixelType = twain.PixelType().CurrentValue();
  const int samples = SamplesPerPixel(pixelType);
  fOut << "Options of \"" << session.sourceName << "\" (TWAIN):\n";
  fOut << "  --x-resolution " << Offered(twain.XResolution()) << " [" << FormatValue(twain.XResolution().CurrentValue())
       << "]\n";
  fOut << "  --y-resolution " << Offered(twain.YResolution()) << " [" << FormatValue(twain.YResolution().CurrentValue())
       << "]\n";
  fOut << "  --mode "
       << Offered<std::int32_t>(twain.PixelType(), 1, [](std::int32_t type) { return std::string(ModeName(type)); })
       << " [" << ModeName(pixelType) << "]\n";
  const int currentDepth = twain.BitDepth().CurrentValue();
  // The depths a source offers depend on its mode: each mode is set and read back in turn.
  std::vector<std::int32_t> types;
  for (int i = 0; i < twain.PixelType().Count(); ++i) types.push_back(twain.PixelType().Items(i));
  if (types.empty()) types.push_back(pixelType);
  for (const std::int32_t type : types) {
    if (type != twain.PixelType().CurrentValue()) {
      twain.PixelType().SetCurrentValue(type);
      twain.Update();
    }
    fOut << "  --depth (" << ModeName(type) << ") " << Offered(twain.BitDepth(), SamplesPerPixel(type));
    if (type == pixelType) fOut << " [" << FormatValue(static_cast<double>(currentDepth) / samples) << "]";
    fOut << '\n';
  }
  if (twain.PixelType().CurrentValue() != pixelType) {
    twain.PixelType().SetCurrentValue(pixelType);
    twain.BitDepth().SetCurrentValue(currentDepth);
    twain.Update();
  }
  const double widthMm = twain.PhysicalWidth() * kMillimetresPerInch;
  const double heightMm = twain.PhysicalHeight() * kMillimetresPerInch;
  fOut << "  -l 0.." << FormatValue(widthMm) << " mm [" << FormatValue(twain.AcquireFrameLeft() * kMillimetresPerInch)
       << "]\n";
  fOut << "  -t 0.." << FormatValue(heightMm) << " mm [" << FormatValue(twain.AcquireFrameTop() * kMillimetresPerInch)
       << "]\n";
  fOut << "  -x 0.." << FormatValue(widthMm) << " mm\n";
  fOut << "  -y 0.." << FormatValue(heightMm) << " mm\n";
  const bool feeder = twain.IsCapabilitySupported(CAP_FEEDERENABLED);
  fOut << "  --source Flatbed" << (feeder ? ", ADF" : "")
       << (feeder && twain.DuplexSupported() ? ", \"ADF Duplex\"" : "") << '\n';
  fOut << "  feeder: " << (feeder ? "yes" : "no") << "\n";
  fOut << "  duplex: " << (twain.DuplexSupported() ? "yes" : "no") << "\n";
  fOut << "  --transfer native, memory" << (twain.IsCapabilitySupported(ICAP_IMAGEFILEFORMAT) ? ", file" : "") << '\n';
  fOut.flush();
  return kScanExitSuccess;
}

bool TScanCommand::Negotiate(Session& session) {
  TOVTwainParams& twain = *session.twain;
  const std::string& source = session.sourceName;
  if (fOptions.left || fOptions.top || fOptions.width || fOptions.height) {
    // The device's own frame, read before any value is given: the reading asks the source anew.
    twain.SetAcquireFrameEnabled(true);
    twain.ForgetCapabilities();
    const double widthMm = twain.PhysicalWidth() * kMillimetresPerInch;
    const double heightMm = twain.PhysicalHeight() * kMillimetresPerInch;
    DefaultFrame& frame = session.defaultFrame;
    frame.left = twain.AcquireFrameLeft() * kMillimetresPerInch;
    frame.top = twain.AcquireFrameTop() * kMillimetresPerInch;
    frame.width = twain.AcquireFrameRight() * kMillimetresPerInch - frame.left;
    frame.height = twain.AcquireFrameBottom() * kMillimetresPerInch - frame.top;
    // A source that tells no frame scans its whole area.
    if (frame.width <= 0 || frame.height <= 0) frame = DefaultFrame{0, 0, widthMm, heightMm};
  }
  // Grey at one bit, as SANE's devices offer it, is TWAIN's black and white.
  std::optional<TScanMode> mode = fOptions.mode;
  if (fOptions.depth == 1 &&
      (mode == TScanMode::Gray || (!mode && twain.PixelType().CurrentValue() == TWPT_GRAY)))
    mode = TScanMode::Lineart;
  if (mode) {
    const int type = PixelTypeOf(*mode);
    if (twain.PixelType().Count() > 0 && twain.PixelType().IndexOf(type) < 0) {
      Fail(source, std::string("offers no ") + ModeName(type) + " mode");
      return false;
    }
    // The bit depths the source listed are those of its mode when it was read.
    const bool sameMode = twain.PixelType().CurrentValue() == type;
    twain.PixelType().SetCurrentValue(type);
    session.pixelType = type;
    const int samples = SamplesPerPixel(type);
    int depth = fOptions.depth.value_or(type == TWPT_BW ? 1 : 8);
    if (sameMode) {
      if (const auto offered = NearestOffered(twain.BitDepth(), depth * samples)) {
        Note(ChangeNote("depth", depth, *offered / samples));
        depth = *offered / samples;
      }
    }
    twain.BitDepth().SetCurrentValue(depth * samples);
    session.bitsPerSample = depth;
  } else if (fOptions.depth) {
    const int type = twain.PixelType().CurrentValue();
    const int samples = SamplesPerPixel(type);
    int depth = *fOptions.depth;
    if (const auto offered = NearestOffered(twain.BitDepth(), depth * samples)) {
      Note(ChangeNote("depth", depth, *offered / samples));
      depth = *offered / samples;
    }
    twain.BitDepth().SetCurrentValue(depth * samples);
    session.pixelType = type;
    session.bitsPerSample = depth;
  }
  const auto resolution = [&](const std::optional<double>& wanted, TOVDoubleList& list, const char* name,
                              std::optional<double>& chosen) {
    if (!wanted) return;
    double value = *wanted;
    if (const auto offered = NearestOffered(list, value)) {
      Note(ChangeNote(name, value, *offered));
      value = *offered;
    }
    list.SetCurrentValue(value);
    chosen = value;
  };
  const bool sameResolution =
      fOptions.xResolution && fOptions.yResolution && *fOptions.xResolution == *fOptions.yResolution;
  resolution(fOptions.xResolution, twain.XResolution(), sameResolution ? "resolution" : "x-resolution", session.xDpi);
  // One note for --resolution: the y axis follows what the x axis was given.
  if (sameResolution && session.xDpi && NearestOffered(twain.YResolution(), *session.xDpi) == session.xDpi) {
    twain.YResolution().SetCurrentValue(*session.xDpi);
    session.yDpi = session.xDpi;
  } else {
    resolution(fOptions.yResolution, twain.YResolution(), "y-resolution", session.yDpi);
  }

  if (fOptions.left || fOptions.top || fOptions.width || fOptions.height) {
    // As the established command: -x and -y are the width and height, -l and -t move the
    // device's own frame (its default, read from it) without changing its size, and the frame
    // is cut where the scan area ends.
    const double widthMm = twain.PhysicalWidth() * kMillimetresPerInch;
    const double heightMm = twain.PhysicalHeight() * kMillimetresPerInch;
    const DefaultFrame device = session.defaultFrame;
    const double left = fOptions.left.value_or(device.left), top = fOptions.top.value_or(device.top);
    if (widthMm > 0 && left >= widthMm) {
      Fail(source, "the frame starts beyond the scan area (" + FormatValue(widthMm) + " mm wide)");
      return false;
    }
    if (heightMm > 0 && top >= heightMm) {
      Fail(source, "the frame starts beyond the scan area (" + FormatValue(heightMm) + " mm high)");
      return false;
    }
    double width = fOptions.width.value_or(device.width), height = fOptions.height.value_or(device.height);
    if (widthMm > 0 && left + width > widthMm) {
      Note(ChangeNote("frame width", width, widthMm - left));
      width = widthMm - left;
    }
    if (heightMm > 0 && top + height > heightMm) {
      Note(ChangeNote("frame height", height, heightMm - top));
      height = heightMm - top;
    }
    twain.SetAcquireFrameEnabled(true);
    twain.SetAcquireFrame(0, left / kMillimetresPerInch);
    twain.SetAcquireFrame(1, top / kMillimetresPerInch);
    twain.SetAcquireFrame(2, (left + width) / kMillimetresPerInch);
    twain.SetAcquireFrame(3, (top + height) / kMillimetresPerInch);
  }

  if (fOptions.source) {
    const bool feeder = *fOptions.source != TScanSourceKind::Flatbed;
    const bool duplex = *fOptions.source == TScanSourceKind::AdfDuplex;
    if (feeder && !twain.IsCapabilitySupported(CAP_FEEDERENABLED)) {
      Fail(source, "has no document feeder");
      return false;
    }
    if (duplex && !twain.DuplexSupported()) {
      Fail(source, "does not scan both sides");
      return false;
    }
    twain.SetFeederEnabled(feeder);
    twain.SetDuplexEnabled(duplex);
  }
  const TScanTransfer transfer = fOptions.transfer.value_or(TScanTransfer::Memory);
  twain.SetBufferedTransfer(transfer == TScanTransfer::Memory);
  twain.SetFileTransfer(transfer == TScanTransfer::File);
  if (session.xDpi || session.yDpi || session.pixelType) ReportAccepted(session);
  return true;
}

void TScanCommand::ReportAccepted(Session& session) {
  // The source is given the values and read back: what it kept is what the scan will use.
  TOVTwainParams& twain = *session.twain;
  twain.Update();
  const auto check = [&](std::optional<double>& asked, TOVDoubleList& list, const char* name) {
    if (!asked) return;
    const double kept = list.CurrentValue();
    if (kept <= 0) return;  // a source that reports no current value changes nothing we know of
    Note(ChangeNote(name, *asked, kept));
    asked = kept;
  };
  const bool same = session.xDpi == session.yDpi;
  check(session.xDpi, twain.XResolution(), same ? "resolution" : "x-resolution");
  if (same && session.yDpi) {
    const double keptY = twain.YResolution().CurrentValue();
    if (keptY > 0 && FormatValue(keptY) != FormatValue(*session.xDpi))
      Note(ChangeNote("y-resolution", *session.xDpi, keptY));
    if (keptY > 0) session.yDpi = keptY;
  } else {
    check(session.yDpi, twain.YResolution(), "y-resolution");
  }
  if (session.pixelType) {
    const int keptType = twain.PixelType().CurrentValue();
    if (keptType != *session.pixelType)
      Note(std::string("mode ") + ModeName(*session.pixelType) + " \u2192 " + ModeName(keptType));
    else if (session.bitsPerSample) {
      const int keptDepth = twain.BitDepth().CurrentValue() / SamplesPerPixel(keptType);
      if (keptDepth > 0) {
        Note(ChangeNote("depth", *session.bitsPerSample, keptDepth));
        session.bitsPerSample = keptDepth;
      }
    }
    session.pixelType = keptType;
  }
}

int TScanCommand::Scan(Session& session) {
  TOVTwainParams& twain = *session.twain;
  TOVAcquireParams& front = *session.front;
  const std::string& source = session.sourceName;
  const std::string formatName = fOptions.format.empty() ? std::string("pnm") : fOptions.format;
  const TOVFileFormatInfo* format = OVFileFormats().FindWriterByName(formatName);
  if (format == nullptr) return Fail("", "no page writer named " + formatName);
  const bool multiPage = fOptions.outputFile && format->MultiPage;
  // How many pages are taken: a batch or a multi-page file takes what the feeder holds (or
  // --batch-count); every other output one page. A flatbed gives one page.
  const bool feeder = twain.FeederEnabled();
  // On a flatbed a batch is a scan per page, as with the established command: without a count
  // it goes on until the device has no more documents, fails or is cancelled (a multi-page
  // file without a batch takes one flatbed page).
  const bool batchPages = fOptions.batch || multiPage;
  const int wanted =
      !batchPages ? 1 : !feeder ? fOptions.batchCount.value_or(fOptions.batch ? 0 : 1) : fOptions.batchCount.value_or(0);
  const bool scanPerPage = batchPages && (fOptions.batchPrompt || (!feeder && wanted != 1));
  if (wanted > 0) twain.SetAcceptedImages(scanPerPage ? 1 : wanted);
  const std::string pattern =
      fOptions.batchPattern.empty() ? "out%d." + format->SuitableExtension : fOptions.batchPattern;
  TOVWriterOptions writerOptions;
  writerOptions.jpegQuality = fOptions.jpegQuality;
  writerOptions.lossless = fOptions.lossless;
  writerOptions.bilevelFlate = fOptions.bilevelFlate;
  writerOptions.threads = OVGlobalSettings().ImageProcMaxThreads();
  if (fOptions.iccProfile) {
    TIccProfileFile profile = ReadIccProfile(*fOptions.iccProfile);
    if (!profile.error.empty()) return Fail("", profile.error);
    writerOptions.iccProfile = std::move(profile.bytes);
  }

  // Recognition's language data is loaded before the scan, so a missing language fails at once;
  // the recogniser serves the first output file, further batch files load their own.
  std::mutex errLock;  // the recognition worker reports progress beside this thread
  TOVLoadedRecogniser recogniser;
  const auto recogniseText = [&](TPageOutput& output) {
    if (!fOptions.ocrLanguages) return;
    if (!recogniser) recogniser = LoadTextRecogniser(*fOptions.ocrLanguages);
    output.RecogniseText(std::move(recogniser), [&](int page) {
      if (!fOptions.progress) return;
      const std::lock_guard lock(errLock);
      fErr << (fErrIsTerminal ? "\r" : "") << "Recognising page " << page << "\n" << std::flush;
    }, TOVPagePreparation{fOptions.autoRotate, fOptions.deskew});
  };
  // The output file is claimed before the scan: a folder that cannot take it fails at once.
  std::unique_ptr<TPageOutput> single;
  try {
    if (fOptions.ocrLanguages) recogniser = LoadTextRecogniser(*fOptions.ocrLanguages);
    // Turning pages upright is a help, not a condition of the scan: without its data the pages
    // are recognised as they lie, and the user is told once.
    if (fOptions.autoRotate) {
      if (const std::string missing = OrientationDataMissing(); !missing.empty())
        fErr << "scanbench-scan: " << missing << "\n";
    }
    if (fOptions.outputFile && (!fOptions.batch || multiPage)) {
      single = std::make_unique<TPageOutput>(*fOptions.outputFile, *format, writerOptions);
      recogniseText(*single);
    }
  } catch (const std::exception& e) {
    return Fail("", e.what());
  }
  TOutputStream standardOutput(fOut);

  int pages = 0;
  // Pages of a writer that takes rows before the height is known, or once it is known at the
  // page's beginning, are encoded while their strips arrive; a batch page claims its file when
  // its first strip comes (or, when it was not streamed, when it is complete).
  // A page of a multi-page file streams only into a writer that can leave it out again, since
  // the file's earlier pages stay.
  const bool streamPages = format->StreamsRowsOfKnownHeight && (single || fOptions.batch) &&
                           (!multiPage || single->Writer().CanAbandonPage());
  std::unique_ptr<TPageOutput> batchFile;
  const auto claimBatchFile = [&]() -> TPageOutput& {
    batchFile = std::make_unique<TPageOutput>(BatchFileName(pattern, fOptions.batchStart + pages * fOptions.batchIncrement), *format, writerOptions);
    recogniseText(*batchFile);
    return *batchFile;
  };
  TStreamedPage streamed([&]() -> TOVPageWriter& { return single ? single->Writer() : claimBatchFile().Writer(); },
                         true, !format->StreamsRows);
  const TStripEventScope stripEvents(
      twain, streamPages ? TOVStripReceivedEvent([&](const TOVReceivedStrip& strip) { streamed.OnStrip(strip); })
                         : TOVStripReceivedEvent());
  // What the source scans with, asked for or its own: a grey page the transfer widened to
  // colour is written as the grey page it is.
  const bool scansGray = session.pixelType ? *session.pixelType == TWPT_GRAY
                                           : twain.CapabilitiesValid() && twain.PixelType().CurrentValue() == TWPT_GRAY;
  bool stoppedByUs = false;
  std::string writeError;
  int lastPercent = -1;
  const auto checkCancel = [&] {
    if (fCancelRequested.load()) front.SetAborting(true);
  };
  const TOVProgressEvent onProgress = [&](TObject*, int percent) {
    checkCancel();
    if (!fOptions.progress || percent == lastPercent) return;
    lastPercent = percent;
    const std::lock_guard lock(errLock);
    if (fErrIsTerminal) fErr << "\rProgress: " << percent << "%" << std::flush;
    else fErr << "Progress: " << percent << "%\n" << std::flush;
  };
  const TOVMultiCallBack onPage = [&](TOVBitmap* page, TIOParams*&, int dpiX, int dpiY) {
    checkCancel();
    // A page that arrived complete is kept even when a cancel is on its way.
    if (page == nullptr || !writeError.empty() || stoppedByUs) return;
    if (scansGray) NarrowToGray(*page);
    if (pages == 0 || scanPerPage) {
      // A capability the source refused while the session was set up (a flatbed asked to turn
      // its feeder off) stays in the last error although the scan runs; from the first page of
      // a session on, an error is one of the transfer.
      twain.LastError = 0;
      twain.LastErrorStr.clear();
      twain.LastCondition = 0;
    }
    if (pages == 0) {
      // The values the source accepted are what counts: say where the page differs from the request.
      const auto [type, depth] = PageModeAndDepth(*page);
      if (session.xDpi)
        Note(ChangeNote(session.yDpi == session.xDpi ? "resolution" : "x-resolution", *session.xDpi, dpiX));
      if (session.yDpi && session.yDpi != session.xDpi) Note(ChangeNote("y-resolution", *session.yDpi, dpiY));
      if (session.pixelType && *session.pixelType != type)
        Note(std::string("mode ") + ModeName(*session.pixelType) + " \u2192 " + ModeName(type));
      else if (session.bitsPerSample) Note(ChangeNote("depth", *session.bitsPerSample, depth));
    }
    try {
      if (multiPage) {
        const bool claimed = streamed.ClaimedWriter();
        if (!(streamPages && streamed.Complete(*page, dpiX, dpiY))) {
          // A page begun in the file and then abandoned is left out; the page goes in whole.
          if (claimed) single->Writer().AbandonPage();
          WriteBitmapPage(single->Writer(), *page, dpiX, dpiY);
        }
      } else if (fOptions.batch || single) {
        std::unique_ptr<TPageOutput>& output = fOptions.batch ? batchFile : single;
        const bool claimed = streamed.ClaimedWriter();
        if (!(streamPages && streamed.Complete(*page, dpiX, dpiY))) {
          // A page begun on a writer and then abandoned takes its file with it.
          if (claimed) output.reset();
          if (!output) {
            if (fOptions.batch) claimBatchFile();
            else {
              single = std::make_unique<TPageOutput>(*fOptions.outputFile, *format, writerOptions);
              recogniseText(*single);
            }
          }
          WriteBitmapPage(output->Writer(), *page, dpiX, dpiY);
        }
        if (fOptions.batch) {
          batchFile->Commit();
          batchFile.reset();
        }
      } else {
        // PNM is written front to back; the other writers go back in their file (PNG's sizes
        // and checksums, TIFF's directories, PDF's cross-references), so their page is made in
        // memory and then written out.
        if (formatName == "pnm") {
          const std::unique_ptr<TOVPageWriter> writer = format->CreatePageWriter(standardOutput, writerOptions);
          WriteBitmapPage(*writer, *page, dpiX, dpiY);
          writer->Close();
        } else {
          TMemoryStream file;
          const std::unique_ptr<TOVPageWriter> writer = format->CreatePageWriter(file, writerOptions);
          WriteBitmapPage(*writer, *page, dpiX, dpiY);
          writer->Close();
          if (standardOutput.Write(file.Bytes().data(), file.Bytes().size()) != file.Bytes().size())
            throw EStreamError("cannot write to standard output");
        }
        fOut.flush();
        if (!fOut) throw EStreamError("cannot write to standard output");
      }
      ++pages;
      // The last strip of a page ends the transfer rather than reporting progress.
      if (lastPercent != 100) onProgress(nullptr, 100);
    } catch (const std::exception& e) {
      writeError = e.what();
      front.SetAborting(true);
      return;
    }
    if (wanted > 0 && pages >= wanted) {
      stoppedByUs = true;
      front.SetAborting(true);
    }
  };

  twain.LastError = 0;
  twain.LastErrorStr.clear();
  twain.LastCondition = 0;
  bool acquired = false;
  // One page: the single-image transfer, which a cancel stops in the middle of the page
  // (the multi-page one completes the page under way).
  const auto acquireOnePage = [&] {
    TOVBitmap page;
    TIOParams pageParams;
    const bool ok = front.Acquire(&page, &pageParams, onProgress, true);
    TIOParams* delivered = &pageParams;
    if (ok && !fCancelRequested.load() && page.Width() > 0) onPage(&page, delivered, pageParams.DpiX(), pageParams.DpiY());
    return ok;
  };
  if (scanPerPage) {
    for (int taken = 0; wanted <= 0 || taken < wanted; ++taken) {
      if (fOptions.batchPrompt && !WaitForNextPage(fOptions.batchStart + pages * fOptions.batchIncrement)) break;
      const int before = pages;
      acquired = acquireOnePage();
      if (!acquired || pages == before || fCancelRequested.load() || !writeError.empty()) break;
    }
  } else if (wanted == 1) {
    acquired = acquireOnePage();
  } else {
    acquired = front.Acquire(onPage, onProgress, true);
  }
  if (fOptions.progress && fErrIsTerminal && lastPercent >= 0) fErr << '\n';
  if (!writeError.empty()) return Fail(source, writeError);
  // Complete pages stay when the scan ends early: batch files are in place already, a
  // multi-page file keeps its pages.
  const auto keepCompletePages = [&] {
    if (!multiPage || pages == 0) return;
    try {
      single->Commit();
    } catch (const std::exception& e) {
      Note(e.what());
    }
  };
  if (fCancelRequested.load()) {
    // A cancelled searchable file is abandoned whole: its recognition stops with it.
    if (!fOptions.ocrLanguages) keepCompletePages();
    return Fail(source, "cancelled");
  }
  // A feeder that runs out of paper after the first page has ended the batch, whichever way
  // the source says so.
  const bool feederRanOut = pages > 0 && twain.LastCondition == TWCC_NOMEDIA;
  const bool deviceError = twain.LastError != 0 && !stoppedByUs && !feederRanOut;
  if (pages == 0 || deviceError) {
    std::string reason = DeviceConditionMessage(twain.LastError, twain.LastCondition, twain.LastErrorStr);
    if (reason.empty()) reason = acquired ? "no page was scanned" : "the scan failed or was cancelled";
    if (pages > 0) {
      keepCompletePages();
      reason += " (" + std::to_string(pages) + (pages == 1 ? " page" : " pages") + " kept)";
    }
    return Fail(source, reason);
  }
  try {
    if (single) single->Commit();
  } catch (const std::exception& e) {
    return Fail(source, e.what());
  }
  if (pages > 1 || fOptions.batch) Note(std::to_string(pages) + (pages == 1 ? " page" : " pages") + " scanned");
  return kScanExitSuccess;
}
