#include "VirtualSource.h"

#include "DeviceCapabilities.h"
#include "DibImage.h"
#include "ImageFileWriter.h"
#include "ScanDialog.h"
#include "SourceMemory.h"
#include "platform/GlobalMemory.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>
#include <vector>

namespace virtualscanner {
namespace {

constexpr const char* kSettingsHeader = "virtual-scanner-settings 1";
constexpr std::size_t kMaxSettingsBytes = 64 * 1024;
constexpr double kFixUnit = 65536.0;

double CapNumber(const CapabilityTable& caps, TW_UINT16 code, double fallback) {
  const auto* cap = caps.Find(code);
  return cap ? ItemNumber(cap->itemType, cap->current) : fallback;
}

std::string DefaultTransferFile() {
  std::error_code ec;
  auto folder = std::filesystem::temp_directory_path(ec);
  if (ec) folder = "/tmp";
  return (folder / "virtual-scanner-transfer.bmp").string();
}

}  // namespace

VirtualSource::VirtualSource(VirtualDeviceConfig device, const TW_IDENTITY& self, const TW_IDENTITY& app)
    : device_(std::move(device)),
      self_(self),
      app_(app),
      caps_(BuildCapabilities(device_)),
      frame_{0, 0, device_.widthInches, device_.heightInches},
      fileName_(DefaultTransferFile()),
      alive_(std::make_shared<VirtualSource*>(this)) {
  if (device_.proposedFileFormat) fileFormat_ = *device_.proposedFileFormat;
  RefreshCaption();
}

VirtualSource::~VirtualSource() { CloseDialog(); }

TW_UINT16 VirtualSource::Fail(TW_UINT16 condition) {
  condition_ = condition;
  return TWRC_FAILURE;
}

TW_UINT16 VirtualSource::TakeCondition() {
  const TW_UINT16 code = condition_;
  condition_ = TWCC_SUCCESS;
  return code;
}

TW_UINT16 VirtualSource::Entry(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
  if (device_.throwOnDat && *device_.throwOnDat == dat)
    throw std::runtime_error("virtual scanner '" + device_.name + "': scripted exception");
  if (dg == DG_CONTROL) {
    switch (dat) {
      case DAT_CAPABILITY: return Capability(msg, static_cast<TW_CAPABILITY*>(data));
      case DAT_USERINTERFACE: return UserInterface(msg, static_cast<TW_USERINTERFACE*>(data));
      case DAT_EVENT:
        if (msg == MSG_PROCESSEVENT) return ProcessEvent(static_cast<TW_EVENT*>(data));
        break;
      case DAT_PENDINGXFERS: return PendingTransfers(msg, static_cast<TW_PENDINGXFERS*>(data));
      case DAT_SETUPMEMXFER: return SetupMemory(msg, static_cast<TW_SETUPMEMXFER*>(data));
      case DAT_SETUPFILEXFER: return SetupFile(msg, static_cast<TW_SETUPFILEXFER*>(data));
      case DAT_CUSTOMDSDATA: return CustomData(msg, static_cast<TW_CUSTOMDSDATA*>(data));
      case DAT_IDENTITY:
        if (msg == MSG_GET) {
          if (data == nullptr) return Fail(TWCC_BADVALUE);
          *static_cast<TW_IDENTITY*>(data) = self_;
          return TWRC_SUCCESS;
        }
        break;
      default:
        break;
    }
  } else if (dg == DG_IMAGE) {
    switch (dat) {
      case DAT_IMAGELAYOUT: return ImageLayout(msg, static_cast<TW_IMAGELAYOUT*>(data));
      case DAT_IMAGEINFO:
        if (msg == MSG_GET) return ImageInfo(static_cast<TW_IMAGEINFO*>(data));
        break;
      case DAT_IMAGEMEMXFER:
        if (msg == MSG_GET) return MemoryTransfer(static_cast<TW_IMAGEMEMXFER*>(data));
        break;
      case DAT_IMAGENATIVEXFER:
        if (msg == MSG_GET) return NativeTransfer(static_cast<TW_HANDLE*>(data));
        break;
      case DAT_IMAGEFILEXFER:
        if (msg == MSG_GET) return FileTransfer();
        break;
      default:
        break;
    }
  }
  return Fail(TWCC_BADPROTOCOL);
}

// ---- Capabilities ------------------------------------------------------------------------------

TW_UINT16 VirtualSource::Capability(TW_UINT16 msg, TW_CAPABILITY* capability) {
  if (capability == nullptr) return Fail(TWCC_BADVALUE);
  const bool reading = msg == MSG_GET || msg == MSG_GETCURRENT || msg == MSG_GETDEFAULT || msg == MSG_QUERYSUPPORT;
  if (!reading && msg != MSG_SET && msg != MSG_RESET) return Fail(TWCC_BADPROTOCOL);
  if (!reading && state_ != 4) return Fail(TWCC_SEQERROR);
  if (capability->Cap == CAP_CAPTION) RefreshCaption();
  if (capability->Cap == CAP_FEEDERLOADED)
    caps_.SetCurrent(CAP_FEEDERLOADED, device_.feeder && SheetsAvailable() > 0 && state_ < 6 ? 1 : 0);

  CapReply reply;
  switch (msg) {
    case MSG_SET: reply = caps_.Set(*capability); break;
    case MSG_RESET: reply = caps_.Reset(*capability); break;
    case MSG_QUERYSUPPORT: reply = caps_.QuerySupport(*capability); break;
    default:
      capability->hContainer = nullptr;
      reply = caps_.Get(*capability, msg);
      break;
  }
  if (reply.rc == TWRC_FAILURE) return Fail(reply.condition);
  if (msg == MSG_SET || msg == MSG_RESET) AfterCapabilitySet(capability->Cap);
  if (msg == MSG_RESET && capability->hContainer != nullptr) {
    // The answer of a reset describes the value after the device's own rules ran.
    FreeMemory(capability->hContainer);
    capability->hContainer = nullptr;
    const CapReply after = caps_.Get(*capability, MSG_GET);
    if (after.rc == TWRC_FAILURE) return Fail(after.condition);
  }
  return reply.rc;
}

void VirtualSource::AfterCapabilitySet(TW_UINT16 code) {
  switch (code) {
    case ICAP_PIXELTYPE: {
      auto* depth = caps_.Find(ICAP_BITDEPTH);
      if (depth == nullptr) break;
      const auto type = static_cast<TW_UINT16>(CapNumber(caps_, ICAP_PIXELTYPE, TWPT_RGB));
      depth->items = depth->available = BitDepthsFor(type);
      depth->current = depth->defaultValue = depth->items.front();
      break;
    }
    case ICAP_PIXELFLAVOR:
      // A device that only produces "zero is white" data says so after any request.
      if (device_.forceVanilla) caps_.SetCurrent(ICAP_PIXELFLAVOR, TWPF_VANILLA);
      break;
    case ICAP_XRESOLUTION:
      if (device_.xResolutionMinusOne)
        if (auto* x = caps_.Find(ICAP_XRESOLUTION)) x->current = NumberItem(TWTY_FIX32, -1);
      break;
    case ICAP_SUPPORTEDSIZES: {
      const auto size = static_cast<TW_UINT16>(CapNumber(caps_, ICAP_SUPPORTEDSIZES, TWSS_NONE));
      const PaperSize paper = StandardPaperSize(size);
      if (paper.width > 0) frame_ = Frame{0, 0, paper.width, paper.height};
      break;
    }
    case ICAP_IMAGEFILEFORMAT:
      fileFormat_ = static_cast<TW_UINT16>(CapNumber(caps_, ICAP_IMAGEFILEFORMAT, TWFF_BMP));
      break;
    default:
      break;
  }
}

void VirtualSource::RefreshCaption() {
  if (auto* caption = caps_.Find(CAP_CAPTION))
    caption->text = device_.name + " page " + std::to_string(std::max(pageNumber_, 1));
}

// ---- Enabling and events -------------------------------------------------------------------------

TW_UINT16 VirtualSource::UserInterface(TW_UINT16 msg, TW_USERINTERFACE* ui) {
  if (msg == MSG_DISABLEDS) {
    if (state_ != 5) return Fail(TWCC_SEQERROR);
    CloseDialog();
    pending_ = 0;
    state_ = 4;
    return TWRC_SUCCESS;
  }
  if (msg != MSG_ENABLEDS && msg != MSG_ENABLEDSUIONLY) return Fail(TWCC_BADPROTOCOL);
  if (ui == nullptr) return Fail(TWCC_BADVALUE);
  if (state_ != 4) return Fail(TWCC_SEQERROR);
  if (device_.refuseEnable) return Fail(TWCC_BUMMER);
  uiOnly_ = msg == MSG_ENABLEDSUIONLY;
  state_ = 5;
  imagesDone_ = 0;

  const bool wantsDialog = ui->ShowUI != 0 || uiOnly_;
  if (wantsDialog && device_.dialog && device_.userAnswer == UserAnswer::Scan && IsGuiRunning()) {
    ScanDialogModel model;
    model.deviceName = device_.name;
    model.settingsOnly = uiOnly_;
    if (const auto* types = caps_.Find(ICAP_PIXELTYPE))
      for (TW_UINT32 t : types->available) model.pixelTypes.push_back(static_cast<int>(t));
    model.pixelType = static_cast<int>(CapNumber(caps_, ICAP_PIXELTYPE, TWPT_RGB));
    model.resolutions = {75, 100, 150, 200, 300, 600};
    model.resolution = YResolution();
    std::weak_ptr<VirtualSource*> alive = alive_;
    auto with = [alive](auto action) {
      return [alive, action](auto... args) {
        if (auto self = alive.lock()) action(**self, args...);
      };
    };
    ScanDialogActions actions;
    actions.apply = with([](VirtualSource& s, int type, double dpi) {
      if (s.state_ != 5) return;
      if (s.caps_.SetCurrent(ICAP_PIXELTYPE, static_cast<TW_UINT32>(type))) s.AfterCapabilitySet(ICAP_PIXELTYPE);
      s.caps_.SetCurrent(ICAP_XRESOLUTION, NumberItem(TWTY_FIX32, dpi));
      s.caps_.SetCurrent(ICAP_YRESOLUTION, NumberItem(TWTY_FIX32, dpi));
      s.AfterCapabilitySet(ICAP_XRESOLUTION);
    });
    actions.scan = with([](VirtualSource& s) {
      if (s.state_ == 5) s.StartScanning();
    });
    actions.ok = with([](VirtualSource& s) {
      if (s.state_ == 5) s.Notify(MSG_CLOSEDSOK);
    });
    actions.cancel = with([](VirtualSource& s) {
      if (s.state_ == 5) s.Notify(MSG_CLOSEDSREQ);
    });
    dialog_ = std::make_unique<ScanDialog>(model, std::move(actions));
    return TWRC_SUCCESS;
  }

  // No dialog: the scripted user answers at once.
  switch (device_.userAnswer) {
    case UserAnswer::Cancel: Notify(MSG_CLOSEDSREQ); break;
    case UserAnswer::Ok:
    case UserAnswer::Scan:
      if (uiOnly_) Notify(MSG_CLOSEDSOK);
      else StartScanning();
      break;
    case UserAnswer::Wait: break;
  }
  return TWRC_SUCCESS;
}

void VirtualSource::CloseDialog() { dialog_.reset(); }

void VirtualSource::Notify(TW_UINT16 msg) {
  const TW_ENTRYPOINT* manager = ManagerEntryPoints();
  if (manager == nullptr || manager->DSM_Entry == nullptr) return;  // nobody to tell
  manager->DSM_Entry(&self_, &app_, DG_CONTROL, DAT_NULL, msg, nullptr);
}

int VirtualSource::SheetsAvailable() const {
  const bool fromFeeder = device_.feeder && CapNumber(caps_, CAP_FEEDERENABLED, 0) != 0;
  int images = fromFeeder ? device_.pages : 1;
  if (CapNumber(caps_, CAP_DUPLEXENABLED, 0) != 0) images *= 2;
  const double count = CapNumber(caps_, CAP_XFERCOUNT, -1);
  if (count > 0) images = std::min(images, static_cast<int>(count));
  return images;
}

void VirtualSource::StartScanning() {
  pending_ = SheetsAvailable();
  if (pending_ == 0) {
    condition_ = TWCC_NOMEDIA;
    Notify(MSG_CLOSEDSREQ);
    return;
  }
  state_ = 6;  // the source moves on as it announces the transfer
  StartPage();
  Notify(MSG_XFERREADY);
}

bool VirtualSource::StartPage() {
  pageNumber_ = imagesDone_ + 1;
  pageComplete_ = false;
  nextRow_ = -1;
  RefreshCaption();
  return true;
}

TW_UINT16 VirtualSource::ProcessEvent(TW_EVENT* event) {
  if (event == nullptr) return Fail(TWCC_BADVALUE);
  if (state_ < 5) return Fail(TWCC_SEQERROR);
  // The device's dialog lives in Qt; no message of the application's queue is ours.
  event->TWMessage = MSG_NULL;
  return TWRC_NOTDSEVENT;
}

TW_UINT16 VirtualSource::PendingTransfers(TW_UINT16 msg, TW_PENDINGXFERS* pending) {
  if (pending == nullptr) return Fail(TWCC_BADVALUE);
  switch (msg) {
    case MSG_GET:
      pending->Count = static_cast<TW_UINT16>(state_ >= 6 ? pending_ : 0);
      return TWRC_SUCCESS;
    case MSG_ENDXFER:
      // In state 6 this discards the image that was ready, in 7 it ends the one transferred.
      if (state_ != 6 && state_ != 7) return Fail(TWCC_SEQERROR);
      ++imagesDone_;
      pending_ = std::max(0, pending_ - 1);
      if (pending_ > 0) {
        state_ = 6;
        StartPage();
      } else {
        state_ = 5;
      }
      pending->Count = static_cast<TW_UINT16>(pending_);
      return TWRC_SUCCESS;
    case MSG_RESET:
      if (state_ != 6) return Fail(TWCC_SEQERROR);
      pending_ = 0;
      state_ = 5;
      pending->Count = 0;
      return TWRC_SUCCESS;
    default:
      return Fail(TWCC_BADPROTOCOL);
  }
}

// ---- Layout and image information ---------------------------------------------------------------

double VirtualSource::YResolution() const {
  return CapNumber(caps_, ICAP_YRESOLUTION, kDefaultResolutionDpi);
}

double VirtualSource::XResolution() const {
  // The device behind a "-1" answer still scans square pixels.
  if (device_.xResolutionMinusOne) return YResolution();
  return CapNumber(caps_, ICAP_XRESOLUTION, kDefaultResolutionDpi);
}

ChartPage VirtualSource::CurrentPage() const {
  ChartPage page;
  page.xDpi = XResolution();
  page.yDpi = YResolution();
  page.leftInches = frame_.left;
  page.topInches = frame_.top;
  page.width = std::max(1, static_cast<int>(std::lround((frame_.right - frame_.left) * page.xDpi)));
  page.height = std::max(1, static_cast<int>(std::lround((frame_.bottom - frame_.top) * page.yDpi)));
  page.pixelType = static_cast<std::uint16_t>(CapNumber(caps_, ICAP_PIXELTYPE, TWPT_RGB));
  page.bitDepth = static_cast<std::uint16_t>(CapNumber(caps_, ICAP_BITDEPTH, 24));
  page.vanilla = CapNumber(caps_, ICAP_PIXELFLAVOR, TWPF_CHOCOLATE) == TWPF_VANILLA;
  page.threshold = static_cast<std::uint8_t>(std::clamp(CapNumber(caps_, ICAP_THRESHOLD, 128), 0.0, 255.0));
  return page;
}

TW_UINT16 VirtualSource::ImageLayout(TW_UINT16 msg, TW_IMAGELAYOUT* layout) {
  if (layout == nullptr) return Fail(TWCC_BADVALUE);
  const auto units = static_cast<TW_UINT16>(CapNumber(caps_, ICAP_UNITS, TWUN_INCHES));
  const double toUnitX = units == TWUN_CENTIMETERS ? 2.54 : units == TWUN_PIXELS ? XResolution() : 1.0;
  const double toUnitY = units == TWUN_CENTIMETERS ? 2.54 : units == TWUN_PIXELS ? YResolution() : 1.0;
  auto report = [&](const Frame& f) {
    layout->Frame = TW_FRAME{ToFix32(f.left * toUnitX), ToFix32(f.top * toUnitY), ToFix32(f.right * toUnitX),
                             ToFix32(f.bottom * toUnitY)};
    layout->DocumentNumber = 1;
    layout->PageNumber = static_cast<TW_UINT32>(std::max(pageNumber_, 1));
    layout->FrameNumber = 1;
  };
  const Frame full{0, 0, device_.widthInches, device_.heightInches};
  switch (msg) {
    case MSG_GET:
    case MSG_GETCURRENT:
      report(frame_);
      return TWRC_SUCCESS;
    case MSG_GETDEFAULT:
      report(full);
      return TWRC_SUCCESS;
    case MSG_RESET:
      if (state_ != 4) return Fail(TWCC_SEQERROR);
      frame_ = full;
      caps_.SetCurrent(ICAP_SUPPORTEDSIZES, TWSS_NONE);
      report(frame_);
      return TWRC_SUCCESS;
    case MSG_SET: {
      if (state_ != 4) return Fail(TWCC_SEQERROR);
      const Frame wanted{FromFix32(layout->Frame.Left) / toUnitX, FromFix32(layout->Frame.Top) / toUnitY,
                         FromFix32(layout->Frame.Right) / toUnitX, FromFix32(layout->Frame.Bottom) / toUnitY};
      if (!(wanted.left < wanted.right && wanted.top < wanted.bottom)) return Fail(TWCC_BADVALUE);
      const Frame clamped{std::clamp(wanted.left, 0.0, full.right), std::clamp(wanted.top, 0.0, full.bottom),
                          std::clamp(wanted.right, 0.0, full.right), std::clamp(wanted.bottom, 0.0, full.bottom)};
      if (!(clamped.right - clamped.left > 1e-3 && clamped.bottom - clamped.top > 1e-3)) return Fail(TWCC_BADVALUE);
      frame_ = clamped;
      caps_.SetCurrent(ICAP_SUPPORTEDSIZES, TWSS_NONE);
      const double tolerance = 1.0 / 1000;
      const bool moved = std::fabs(clamped.left - wanted.left) > tolerance ||
                         std::fabs(clamped.top - wanted.top) > tolerance ||
                         std::fabs(clamped.right - wanted.right) > tolerance ||
                         std::fabs(clamped.bottom - wanted.bottom) > tolerance;
      if (moved) {
        report(frame_);
        return TWRC_CHECKSTATUS;
      }
      return TWRC_SUCCESS;
    }
    default:
      return Fail(TWCC_BADPROTOCOL);
  }
}

TW_UINT16 VirtualSource::ImageInfo(TW_IMAGEINFO* info) {
  if (info == nullptr) return Fail(TWCC_BADVALUE);
  if (state_ != 6 && state_ != 7) return Fail(TWCC_SEQERROR);
  const ChartPage page = CurrentPage();
  *info = TW_IMAGEINFO{};
  info->XResolution = ToFix32(page.xDpi);
  info->YResolution = ToFix32(page.yDpi);
  info->ImageWidth = page.width;
  info->ImageLength = device_.unknownLength && !pageComplete_ ? -1 : page.height;
  const bool colour = page.pixelType == TWPT_RGB;
  info->SamplesPerPixel = colour ? 3 : 1;
  for (int i = 0; i < info->SamplesPerPixel; ++i)
    info->BitsPerSample[i] = static_cast<TW_INT16>(page.bitDepth / info->SamplesPerPixel);
  info->BitsPerPixel = static_cast<TW_INT16>(page.bitDepth);
  info->Planar = 0;
  info->PixelType = static_cast<TW_INT16>(page.pixelType);
  info->Compression = TWCP_NONE;
  return TWRC_SUCCESS;
}

// ---- Transfers ------------------------------------------------------------------------------------

TW_UINT16 VirtualSource::SetupMemory(TW_UINT16 msg, TW_SETUPMEMXFER* setup) {
  if (setup == nullptr) return Fail(TWCC_BADVALUE);
  if (msg != MSG_GET) return Fail(TWCC_BADPROTOCOL);
  if (state_ < 4 || state_ > 6) return Fail(TWCC_SEQERROR);
  const auto row = static_cast<TW_UINT32>(ChartBytesPerRow(CurrentPage()));
  setup->MinBufSize = row;
  setup->Preferred = std::max(device_.preferredBufferBytes, row);
  setup->MaxBufSize = device_.limitBufferToPreferred ? setup->Preferred : TWON_DONTCARE32;
  return TWRC_SUCCESS;
}

TW_UINT16 VirtualSource::MemoryTransfer(TW_IMAGEMEMXFER* strip) {
  if (strip == nullptr) return Fail(TWCC_BADVALUE);
  if (state_ != 6 && state_ != 7) return Fail(TWCC_SEQERROR);
  if (state_ == 7 && (pageComplete_ || nextRow_ < 0)) return Fail(TWCC_SEQERROR);
  const ChartPage page = CurrentPage();
  const std::size_t bytesPerRow = ChartBytesPerRow(page);
  const std::size_t length = strip->Memory.Length;
  const std::size_t preferred = std::max<std::size_t>(device_.preferredBufferBytes, bytesPerRow);
  if (strip->Memory.TheMem == nullptr || length < bytesPerRow) return Fail(TWCC_BADVALUE);
  if (device_.limitBufferToPreferred && length > preferred) return Fail(TWCC_BADVALUE);

  const bool isHandle = (strip->Memory.Flags & TWMF_HANDLE) != 0;
  // A handle is measured; a pointer is measured when it is a block of ours, otherwise the
  // application's Length is all there is to go on.
  const std::size_t capacity = isHandle || platform::IsGlobalHandle(strip->Memory.TheMem)
                                   ? MemorySize(strip->Memory.TheMem)
                                   : kUnmeasured;
  if (capacity < length) return Fail(TWCC_BADVALUE);

  if (state_ == 6) {
    if (device_.failPage == pageNumber_) return Fail(device_.failCondition);
    state_ = 7;
    nextRow_ = device_.rowRange ? std::min(device_.rowRange->first, page.height) : 0;
  }
  const int lastRow = device_.rowRange ? std::min(device_.rowRange->second, page.height - 1) : page.height - 1;
  const int rows = std::max(0, std::min(static_cast<int>(length / bytesPerRow), lastRow - nextRow_ + 1));

  if (device_.stripDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(device_.stripDelayMs));
  auto* out = static_cast<std::uint8_t*>(isHandle ? LockMemory(strip->Memory.TheMem) : strip->Memory.TheMem);
  if (out == nullptr) return Fail(TWCC_BADVALUE);
  for (int i = 0; i < rows; ++i)
    RenderChartRow(page, nextRow_ + i, std::span<std::uint8_t>(out + i * bytesPerRow, bytesPerRow));
  if (isHandle) UnlockMemory(strip->Memory.TheMem);

  strip->Compression = TWCP_NONE;
  strip->BytesPerRow = static_cast<TW_UINT32>(bytesPerRow);
  strip->Columns = static_cast<TW_UINT32>(page.width);
  strip->Rows = static_cast<TW_UINT32>(rows);
  strip->XOffset = 0;
  strip->YOffset = static_cast<TW_UINT32>(std::max(nextRow_, 0));
  strip->BytesWritten = static_cast<TW_UINT32>(rows * bytesPerRow);
  nextRow_ += rows;
  if (nextRow_ > lastRow) {
    pageComplete_ = true;
    return TWRC_XFERDONE;
  }
  return TWRC_SUCCESS;
}

TW_UINT16 VirtualSource::NativeTransfer(TW_HANDLE* handle) {
  if (handle == nullptr) return Fail(TWCC_BADVALUE);
  if (state_ != 6) return Fail(TWCC_SEQERROR);
  if (device_.failPage == pageNumber_) return Fail(device_.failCondition);
  const ChartPage page = CurrentPage();
  const auto size = DibSize(page);
  if (!size) return Fail(TWCC_LOWMEMORY);
  TW_HANDLE dib = AllocateMemory(*size);
  if (dib == nullptr) return Fail(TWCC_LOWMEMORY);
  auto* bytes = static_cast<std::uint8_t*>(LockMemory(dib));
  if (bytes == nullptr) {
    FreeMemory(dib);
    return Fail(TWCC_LOWMEMORY);
  }
  WriteDib(page, bytes);
  UnlockMemory(dib);
  *handle = dib;
  state_ = 7;
  pageComplete_ = true;
  return TWRC_XFERDONE;
}

TW_UINT16 VirtualSource::SetupFile(TW_UINT16 msg, TW_SETUPFILEXFER* setup) {
  if (setup == nullptr) return Fail(TWCC_BADVALUE);
  if (state_ < 4 || state_ > 6) return Fail(TWCC_SEQERROR);
  auto report = [&](const std::string& name, TW_UINT16 format) {
    std::memset(setup->FileName, 0, sizeof setup->FileName);
    std::memcpy(setup->FileName, name.data(), std::min(name.size(), sizeof setup->FileName - 1));
    setup->Format = format;
    setup->VRefNum = 0;
  };
  switch (msg) {
    case MSG_GET:
    case MSG_GETCURRENT:
      report(fileName_, fileFormat_);
      return TWRC_SUCCESS;
    case MSG_GETDEFAULT:
      report(DefaultTransferFile(), TWFF_BMP);
      return TWRC_SUCCESS;
    case MSG_RESET:
      fileName_ = DefaultTransferFile();
      fileFormat_ = TWFF_BMP;
      caps_.SetCurrent(ICAP_IMAGEFILEFORMAT, TWFF_BMP);
      report(fileName_, fileFormat_);
      return TWRC_SUCCESS;
    case MSG_SET: {
      const std::size_t length = strnlen(setup->FileName, sizeof setup->FileName);
      if (length == 0 || length == sizeof setup->FileName) return Fail(TWCC_BADVALUE);
      if (!IsWritableFormat(setup->Format)) return Fail(TWCC_BADVALUE);
      fileName_.assign(setup->FileName, length);
      fileFormat_ = setup->Format;
      caps_.SetCurrent(ICAP_IMAGEFILEFORMAT, fileFormat_);
      return TWRC_SUCCESS;
    }
    default:
      return Fail(TWCC_BADPROTOCOL);
  }
}

TW_UINT16 VirtualSource::FileTransfer() {
  if (state_ != 6) return Fail(TWCC_SEQERROR);
  if (device_.failPage == pageNumber_) return Fail(device_.failCondition);
  if (!WriteImageFile(fileName_, fileFormat_, CurrentPage()).empty()) return Fail(TWCC_FILEWRITEERROR);
  state_ = 7;
  pageComplete_ = true;
  return TWRC_XFERDONE;
}

// ---- Private settings ---------------------------------------------------------------------------

std::string VirtualSource::SaveSettings() const {
  std::ostringstream out;
  out << kSettingsHeader << '\n';
  for (TW_UINT16 code : caps_.Codes()) {
    const auto* cap = caps_.Find(code);
    if (cap->readOnly || cap->shape == CapShape::Array || cap->itemType == TWTY_STR255) continue;
    out << "cap " << code << ' ' << cap->current << '\n';
  }
  out << "frame " << std::lround(frame_.left * kFixUnit) << ' ' << std::lround(frame_.top * kFixUnit) << ' '
      << std::lround(frame_.right * kFixUnit) << ' ' << std::lround(frame_.bottom * kFixUnit) << '\n';
  return out.str();
}

bool VirtualSource::RestoreSettings(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kSettingsHeader) return false;
  CapabilityTable savedCaps = caps_;
  const Frame savedFrame = frame_;
  auto undo = [&] {
    caps_ = savedCaps;
    frame_ = savedFrame;
    return false;
  };
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string kind;
    fields >> kind;
    if (kind == "cap") {
      unsigned code = 0;
      TW_UINT32 raw = 0;
      if (!(fields >> code >> raw) || !(fields >> std::ws).eof() || code > 0xFFFF) return undo();
      const auto* cap = caps_.Find(static_cast<TW_UINT16>(code));
      if (cap == nullptr || cap->readOnly) return undo();
      if (!caps_.SetCurrent(static_cast<TW_UINT16>(code), raw)) return undo();
      AfterCapabilitySet(static_cast<TW_UINT16>(code));
    } else if (kind == "frame") {
      long l = 0, t = 0, r = 0, b = 0;
      if (!(fields >> l >> t >> r >> b) || !(fields >> std::ws).eof()) return undo();
      const Frame f{l / kFixUnit, t / kFixUnit, r / kFixUnit, b / kFixUnit};
      if (!(f.left >= 0 && f.top >= 0 && f.left < f.right && f.top < f.bottom &&
            f.right <= device_.widthInches + 1e-3 && f.bottom <= device_.heightInches + 1e-3))
        return undo();
      frame_ = f;
    } else if (!kind.empty()) {
      return undo();
    }
  }
  return true;
}

TW_UINT16 VirtualSource::CustomData(TW_UINT16 msg, TW_CUSTOMDSDATA* data) {
  if (data == nullptr) return Fail(TWCC_BADVALUE);
  if (state_ != 4) return Fail(TWCC_SEQERROR);
  if (msg == MSG_GET) {
    const std::string text = SaveSettings();
    TW_HANDLE handle = AllocateMemory(text.size());
    void* bytes = handle ? LockMemory(handle) : nullptr;
    if (bytes == nullptr) {
      if (handle) FreeMemory(handle);
      return Fail(TWCC_LOWMEMORY);
    }
    std::memcpy(bytes, text.data(), text.size());
    UnlockMemory(handle);
    data->InfoLength = static_cast<TW_UINT32>(text.size());
    data->hData = handle;
    return TWRC_SUCCESS;
  }
  if (msg != MSG_SET) return Fail(TWCC_BADPROTOCOL);
  if (data->hData == nullptr || data->InfoLength == 0 || data->InfoLength > kMaxSettingsBytes ||
      MemorySize(data->hData) < data->InfoLength)
    return Fail(TWCC_BADVALUE);
  const auto* bytes = static_cast<const char*>(LockMemory(data->hData));
  if (bytes == nullptr) return Fail(TWCC_BADVALUE);
  const std::string text(bytes, data->InfoLength);
  UnlockMemory(data->hData);
  return RestoreSettings(text) ? TWRC_SUCCESS : Fail(TWCC_BADVALUE);
}

}  // namespace virtualscanner
