/*
 * Answers one application's triplets for an open source: Entry lets BeforeTriplet veto a call,
 * then dispatches by data group and data type to the handlers, and anything unlisted fails with
 * TWCC_BADPROTOCOL. Failures record a condition in condition_, which TakeCondition hands to the
 * library's DAT_STATUS once and then clears. The file-transfer setup, the capability table and
 * custom settings data shown here each check the session state before acting.
 */
#include "SourceSession.h"

#include "ManagerNotice.h"
#include "SourceMemory.h"
#include "TransferFileWriter.h"

#include <algorithm>
#include <cstring>

namespace twainsource {

using namespace virtualscanner;

// fileName_ copies the parameter and defaultFileName_ then moves from it; that order holds only
// while fileName_ is declared first, since members initialise in declaration order.
SourceSession::SourceSession(const TW_IDENTITY& self, const TW_IDENTITY& app, std::string defaultFileName,
                             std::size_t maxSettingsBytes)
    : self_(self),
      app_(app),
      fileName_(defaultFileName),
      defaultFileName_(std::move(defaultFileName)),
      maxSettingsBytes_(maxSettingsBytes) {}

SourceSession::~SourceSession() = default;

TW_UINT16 SourceSession::Fail(TW_UINT16 condition) {
  condition_ = condition;
  return TWRC_FAILURE;
}

TW_UINT16 SourceSession::TakeCondition() {
  const TW_UINT16 code = condition_;
  condition_ = TWCC_SUCCESS;
  return code;
}

// The result of NotifyManager is dropped, so a notice with no reachable manager is lost silently.
void SourceSession::Notify(TW_UINT16 msg) { NotifyManager(self_, app_, msg); }

TW_UINT16 SourceSession::BeforeTriplet(TW_UINT16 /*dat*/) { return TWRC_SUCCESS; }

TW_UINT16 SourceSession::Entry(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
  // Any return other than TWRC_SUCCESS from the hook is passed back unchanged and the triplet is
  // not run.
  if (const TW_UINT16 refused = BeforeTriplet(dat); refused != TWRC_SUCCESS) return refused;
  if (dg == DG_CONTROL) {
    switch (dat) {
      case DAT_CAPABILITY:
        return Capability(msg, static_cast<TW_CAPABILITY*>(data));
      case DAT_USERINTERFACE:
        return UserInterface(msg, static_cast<TW_USERINTERFACE*>(data));
      case DAT_EVENT:
        if (msg == MSG_PROCESSEVENT) return ProcessEvent(static_cast<TW_EVENT*>(data));
        break;
      case DAT_PENDINGXFERS:
        return PendingTransfers(msg, static_cast<TW_PENDINGXFERS*>(data));
      case DAT_SETUPMEMXFER:
        return SetupMemory(msg, static_cast<TW_SETUPMEMXFER*>(data));
      case DAT_SETUPFILEXFER:
        return SetupFile(msg, static_cast<TW_SETUPFILEXFER*>(data));
      case DAT_CUSTOMDSDATA:
        return CustomData(msg, static_cast<TW_CUSTOMDSDATA*>(data));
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
      case DAT_IMAGELAYOUT:
        return ImageLayout(msg, static_cast<TW_IMAGELAYOUT*>(data));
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

TW_UINT16 SourceSession::ProcessEvent(TW_EVENT* event) {
  if (event == nullptr) return Fail(TWCC_BADVALUE);
  // Events are only valid in state 5 or later.
  if (state_ < 5) return Fail(TWCC_SEQERROR);
  // Our sources' dialogs live in Qt; no message of the application's queue is ours.
  event->TWMessage = MSG_NULL;
  // TWRC_NOTDSEVENT tells the application that the event is its own to handle.
  return TWRC_NOTDSEVENT;
}

TW_UINT16 SourceSession::SetupFile(TW_UINT16 msg, TW_SETUPFILEXFER* setup) {
  if (setup == nullptr) return Fail(TWCC_BADVALUE);
  // File setup is valid in states 4 to 6.
  if (state_ < 4 || state_ > 6) return Fail(TWCC_SEQERROR);
  auto report = [&](const std::string& name, TW_UINT16 format) {
    std::memset(setup->FileName, 0, sizeof setup->FileName);
    // At most size - 1 bytes are copied after zeroing, so the reported name always ends in a
    // terminator.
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
      // The default is always BMP under the default name, whatever was set.
      report(defaultFileName_, TWFF_BMP);
      return TWRC_SUCCESS;
    case MSG_RESET:
      fileName_ = defaultFileName_;
      fileFormat_ = TWFF_BMP;
      // Keeps ICAP_IMAGEFILEFORMAT in step with the file setup.
      caps_.SetCurrent(ICAP_IMAGEFILEFORMAT, TWFF_BMP);
      report(fileName_, fileFormat_);
      return TWRC_SUCCESS;
    case MSG_SET: {
      const std::size_t length = strnlen(setup->FileName, sizeof setup->FileName);
      // A length equal to the field size means no terminator was found, so both that and an empty
      // name are refused.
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

TW_UINT16 SourceSession::CustomData(TW_UINT16 msg, TW_CUSTOMDSDATA* data) {
  if (data == nullptr) return Fail(TWCC_BADVALUE);
  // Custom data is exchanged only in state 4.
  if (state_ != 4) return Fail(TWCC_SEQERROR);
  if (msg == MSG_GET) {
    const std::string text = SaveSettings();
    TW_HANDLE handle = AllocateMemory(text.size());
    void* bytes = handle ? LockMemory(handle) : nullptr;
    // A handle that cannot be locked is freed before failing, so nothing is leaked to the
    // application.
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
  // A foreign manager's handle passes the size test as kUnmeasured; a platform handle must hold at
  // least InfoLength bytes.
  if (data->hData == nullptr || data->InfoLength == 0 || data->InfoLength > maxSettingsBytes_ ||
      MemorySize(data->hData) < data->InfoLength)
    return Fail(TWCC_BADVALUE);
  const auto* bytes = static_cast<const char*>(LockMemory(data->hData));
  if (bytes == nullptr) return Fail(TWCC_BADVALUE);
  // The bytes are copied out before unlocking, so RestoreSettings never reads the application's
  // memory.
  const std::string text(bytes, data->InfoLength);
  UnlockMemory(data->hData);
  return RestoreSettings(text) ? TWRC_SUCCESS : Fail(TWCC_BADVALUE);
}

}  // namespace twainsource
