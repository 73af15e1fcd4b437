// Buffered transfer: the strip buffer, and the one strip loop that both routines run. What
// differs between taking one image and taking every pending image is held in a small policy.
#include "bitmap/Bitmap.h"
#include "io/IOParams.h"
#include "io/ProgressRec.h"
#include "platform/GlobalMemory.h"
#include "settings/GlobalSettings.h"
#include "twain/engine/TwainCapability.h"
#include "twain/engine/TwainLog.h"
#include "twain/engine/TwainPageBounds.h"
#include "twain/engine/TwainReceivedStrip.h"
#include "twain/engine/TwainStripCopy.h"
#include "twain/engine/TwainTransfer.h"
#include "twain/engine/TwainTransferState.h"
#include "twain/params/TwainParams.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

// ---- the buffer -------------------------------------------------------------------------------

void TOVTransferBuffer::Allocate(const TOVTwainMemory& memory, std::uint32_t requested, std::uint32_t preferred,
                                 bool useHandle, const char* logFormat) {
  Free();
  fMemory = memory;
  fSize = std::max(preferred, requested);
  fUseHandle = useHandle;
  // Announced as a handle, the block is the manager's kind (the source locks it through the
  // manager); as a pointer, the source never sees a handle, so the platform's serves.
  if (fSize != 0) fBlock = useHandle ? fMemory.Allocate(fSize) : platform::GlobalAlloc(platform::GPTR, fSize);
  if (fBlock != nullptr) fAddress = useHandle ? fMemory.Lock(fBlock) : platform::GlobalLock(fBlock);
  if (fBlock != nullptr && fAddress == nullptr) {
    if (useHandle) fMemory.Free(fBlock);
    fBlock = nullptr;
  }
  OVTW_Logf(logFormat, requested, fSize);
  if (fBlock == nullptr) {
    fSize = 0;
    OVTW_Log("AllocXFerBuffer : failed!");
  }
}

void TOVTransferBuffer::Free() {
  if (fBlock == nullptr) return;
  if (fUseHandle) {
    if (fAddress != nullptr) fMemory.Unlock(fBlock);
    fMemory.Free(fBlock);
  } else {
    platform::GlobalUnlock(fBlock);
    platform::GlobalFree(fBlock);
  }
  fBlock = nullptr;
  fAddress = nullptr;
  fSize = 0;
}

void TOVTransferBuffer::Announce(TW_IMAGEMEMXFER& xfer) const {
  xfer.Compression = TWON_DONTCARE16;
  xfer.BytesPerRow = xfer.Columns = xfer.Rows = TWON_DONTCARE32;
  xfer.XOffset = xfer.YOffset = xfer.BytesWritten = TWON_DONTCARE32;
  xfer.Memory.Flags = TWMF_APPOWNS | (fUseHandle ? TWMF_HANDLE : TWMF_POINTER);
  xfer.Memory.Length = fSize;
  xfer.Memory.TheMem = fUseHandle ? fBlock : fAddress;
}

namespace {

// ---- the policy -------------------------------------------------------------------------------

// What the single-image and the multi-image routine do differently with the same strips.
struct StripLoopPolicy {
  const TOVTransferRoutine& routine;
  // Every failed strip is asked why (and logged); the single-image routine asks only when a
  // smaller buffer might help.
  bool askWhyEveryFailure;
  // Paper jam, double feed and no media end the page like a user's cancel.
  bool feederTroubleCancels;
  // The first strip's YOffset becomes row 0 of the page.
  bool rebaseToFirstStrip;
  // Progress is reported only when the percentage changes (pages with a known length).
  bool reportChangesOnly;
  // An abort request lets the page finish while rows still arrive (the run ends after it);
  // otherwise the transfer stops after the current strip.
  bool finishPageOnAbort;
  // A failed strip raises the progress record's abort flag, so the run ends after this page.
  bool failureEndsRun;
};

const StripLoopPolicy kSinglePolicy{kSingleImageRoutine, false, false, false, false, false, false};
const StripLoopPolicy kMultiPolicy{kMultiImageRoutine, true, true, true, true, true, true};

bool UseHandle(const tgrec& g) { return g.TWParams == nullptr || g.TWParams->UseMemoryHandle(); }

// One DAT_IMAGEMEMXFER with our buffer announced afresh.
void GetStrip(tgrec& g, TOVTransferState& t) {
  t.buffer.Announce(t.xfer);
  OVTW_DS(g, DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &t.xfer);
}

// Keeps what the strip's rows occupy, nothing more.
bool StoreStrip(TOVTransferState& t, const TW_IMAGEMEMXFER& strip, TOVPageBounds& budget) {
  const std::size_t bytes =
      t.buffer.Data() != nullptr ? OVTW_StripBytes(strip, t.info.BitsPerPixel, t.buffer.Size()) : 0;
  if (!budget.Store(bytes)) return false;
  TOVStoredStrip copy;
  copy.header = strip;
  copy.bytes.assign(t.buffer.Data(), t.buffer.Data() + bytes);
  t.stored.push_back(std::move(copy));
  return true;
}

// False when the container had no row for the strip.
bool CopyStrip(tgrec& g, TOVTransferState& t, const TW_IMAGEMEMXFER& strip) {
  return g.fBitmap == nullptr || CopyBuffer(g, *g.fBitmap, t.info, strip, t.buffer.Data(), t.buffer.Size());
}

bool CopyStoredStrips(tgrec& g, TOVTransferState& t, bool logEach) {
  if (g.fBitmap == nullptr) return true;
  for (std::size_t i = 0; i < t.stored.size(); ++i) {
    if (logEach) OVTW_Logf("OVTW_XferReadyMulti : copy buffer %d", static_cast<int>(i));
    const TOVStoredStrip& s = t.stored[i];
    if (!CopyBuffer(g, *g.fBitmap, t.info, s.header, s.bytes.data(), s.bytes.size())) return false;
  }
  return true;
}

int Percent(std::uint64_t rowsSoFar, double per1) {
  const double value = std::trunc(static_cast<double>(rowsSoFar) * per1);
  return static_cast<int>(std::clamp(value, 0.0, 100.0));
}

// A delayed image once its size is known: the stored strips in order. False when the size
// is still unknown, so no image comes of the page.
bool FinishDelayed(tgrec& g, TOVTransferState& t, const TOVTransferRoutine& n) {
  if (!OVTW_TransferImageInfo(g, t, n) || t.delayed) return false;
  const bool copied = CopyStoredStrips(g, t, n.multi);
  OVTW_EndTransfer(g);
  return copied;
}

// Whoever watches rows arrive sees the strip before it is filed, with 1-bit rows already as the
// finished page will hold them.
void NotifyStripReceived(tgrec& g, const TOVTransferState& t, const TW_IMAGEMEMXFER& strip, bool firstOfPage) {
  if (g.TWParams == nullptr || !g.TWParams->OnStripReceived || t.buffer.Data() == nullptr) return;
  std::vector<std::uint8_t> inverted;
  g.TWParams->OnStripReceived(
      OVTW_ReceivedStrip(t.info, strip, t.buffer.Data(), t.buffer.Size(), g.BWToInvert, firstOfPage, inverted));
}

void LogAnswer(const StripLoopPolicy& p, TW_INT16 rc) {
  if (p.routine.multi) {
    OVTW_Logf("OVTW_XferReadyMulti : rc = %u", static_cast<unsigned>(static_cast<std::uint16_t>(rc)));
  } else {
    OVTW_LogRoutine(p.routine, rc == TWRC_SUCCESS || rc == TWRC_XFERDONE
                                   ? "DAT_IMAGEMEMXFER Ok"
                                   : "DAT_IMAGEMEMXFER FAILED! (image terminated?)");
  }
}

bool IsFeederCondition(std::uint16_t code) {
  return code == TWCC_PAPERJAM || code == TWCC_PAPERDOUBLEFEED || code == TWCC_NOMEDIA;
}

// The page ends without an image for a reason of the engine's own (no row in the container,
// more data than one image holds): like a cancel, the source is told to end the transfer.
void AbandonPage(tgrec& g, const StripLoopPolicy& p, const char* why) {
  OVTW_LogRoutine(p.routine, why);
  OVTW_RecordFailure(g, why);
  g.breakmodalloop = true;
  g.nState = 7;
  g.fAborting = true;
  if (p.failureEndsRun && g.Progress != nullptr) g.Progress->Abort();
}

// A page that ended before its length: rows that never came must not reach the caller as
// pixels. The rows that came are kept when the source now gives that length (it knows the
// page ended early); otherwise cropping keeps only the rows received, or, with cropping off,
// the rows outside them are cleared. A page without a single row is refused, and so is one
// the container cannot be cut to; the reason says how many rows came.
bool SettleShortPage(tgrec& g, TOVTransferState& t, const TOVTransferRoutine& n, std::uint64_t arrived) {
  const std::int32_t length = t.info.ImageLength;
  if (length <= 0 || arrived >= static_cast<std::uint64_t>(length) || g.fBitmap == nullptr) return true;
  TOVBitmap& page = *g.fBitmap;
  TW_IMAGEINFO now{};
  const bool sourceSaysSo = arrived > 0 && OVTW_DS(g, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &now) &&
                            now.ImageLength >= 0 && static_cast<std::uint64_t>(now.ImageLength) == arrived;
  const TReceivedRect r = g.ReceivedRect;
  const bool received = r.Top >= 0 && r.Top < length && r.Bottom >= r.Top;
  if (sourceSaysSo || (received && arrived > 0)) {
    OVTW_Logf("%s : the page ended after %llu of %d rows", n.name, static_cast<unsigned long long>(arrived),
              static_cast<int>(length));
    if (sourceSaysSo) {
      page.Crop(0, 0, page.Width() - 1, static_cast<int>(arrived) - 1);
      t.info.ImageLength = static_cast<TW_INT32>(arrived);
      if (!n.multi && g.IOParams != nullptr) g.IOParams->Height = g.IOParams->OriginalHeight = page.Height();
      return page.Height() == static_cast<int>(arrived);
    }
    if (!OVGlobalSettings().TwainCropBufferedTransferedImage()) {
      for (int y = 0; y < page.Height(); ++y)
        if (y < r.Top || y > r.Bottom) std::fill_n(page.ScanLine(y), page.RowLen(), std::uint8_t{0});
    }
    return true;
  }
  const std::string why = "The page ended after " + std::to_string(arrived) + " of " + std::to_string(length) +
                          " rows.";
  OVTW_LogRoutine(n, why.c_str());
  OVTW_RecordFailure(g, why);
  return false;
}

// When the progress handler hears of the page. Changes of the percentage are reported; so is
// a page whose percentage stands still, at least every kProgressHeartbeat, because the
// handler is the only way the user's Cancel reaches the engine.
constexpr std::chrono::milliseconds kProgressHeartbeat{250};

class ProgressPace {
 public:
  ProgressPace(bool changesOnly, bool lengthKnown) : fChangesOnly(changesOnly && lengthKnown) {}
  bool Due(int percent, TOVPageBounds::Clock::time_point now) const {
    return !fChangesOnly || percent != fLastPercent || now - fLastReport >= kProgressHeartbeat;
  }
  void Reported(int percent, TOVPageBounds::Clock::time_point now) {
    fLastPercent = percent;
    fLastReport = now;
  }

 private:
  bool fChangesOnly;
  int fLastPercent = -1;
  TOVPageBounds::Clock::time_point fLastReport{};
};

double PhysicalLength(const tgrec& g) {
  return g.TWParams != nullptr ? g.TWParams->Capabilities().fPhysicalHeight : 0.0;
}

void StripLoop(tgrec& g, TOVTransferState& t, const StripLoopPolicy& p) {
  using Clock = TOVPageBounds::Clock;
  const TOVTransferRoutine& n = p.routine;
  TOVPageBounds bounds(t.info, PhysicalLength(g));
  const bool lengthKnown = t.info.ImageLength > 0;
  ProgressPace pace(p.reportChangesOnly, lengthKnown);
  bool reallocated = false;
  bool haveBase = false;
  std::uint32_t baseYOffset = 0;
  std::uint64_t furthestRow = 0;
  bool firstOfPage = true;
  int percent = 0;
  for (;;) {
    GetStrip(g, t);
    TW_INT16 rc = g.rc;
    LogAnswer(p, rc);
    int condition = -1;  // the source's answer, once asked (it answers once)
    if (!g.driverException && rc == TWRC_FAILURE) {
      // Asking costs a call; the single-image routine asks only when the answer can help.
      const bool smallerMayHelp = t.buffer.Size() != t.setup.Preferred && !reallocated;
      if (p.askWhyEveryFailure || smallerMayHelp) {
        condition = OVTW_GetConditionCode(g);
        if (n.multi) OVTW_Logf("OVTW_XferReadyMulti : condCode = %u", static_cast<unsigned>(condition));
        if (condition == TWCC_BADVALUE && smallerMayHelp) {
          // One reallocation per image: a buffer of the preferred size that cannot be had
          // must not be asked for again and again.
          if (n.multi) OVTW_Log("OVTW_XferReadyMulti : try to realloc");
          reallocated = true;
          t.buffer.Allocate(g.Memory, t.setup.Preferred, t.setup.Preferred, UseHandle(g), n.allocLog);
          continue;
        }
        if (p.feederTroubleCancels && IsFeederCondition(condition)) {
          OVTW_Log("OVTW_XferReadyMulti : cancelling");
          rc = TWRC_CANCEL;
        }
      }
    }
    TW_IMAGEMEMXFER strip = t.xfer;
    const bool delivered = rc == TWRC_SUCCESS || rc == TWRC_XFERDONE;
    bool abandon = false;
    bool newRows = false;
    if (delivered) {
      // The source is transferring from its first strip on: whatever ends the transfer from
      // here (an exception of the caller's handler too) must end it from state 7.
      g.nState = 7;
      bool aboveBase = false;
      if (p.rebaseToFirstStrip) {
        if (!haveBase) {
          haveBase = true;
          baseYOffset = strip.YOffset;
        }
        // A strip above the first one has no row in the page; it is dropped instead of being
        // rebased to a negative row.
        aboveBase = strip.YOffset < baseYOffset;
        strip.YOffset = aboveBase ? 0 : strip.YOffset - baseYOffset;
      }
      OVTW_LogRoutine(n, rc == TWRC_SUCCESS ? "TWRC_SUCCESS begin" : "TWRC_XFERDONE begin");
      const std::uint64_t rows =
          t.buffer.Data() != nullptr ? OVTW_StripRows(strip, t.info.BitsPerPixel, t.buffer.Size()) : 0;
      if (!bounds.Receive(t.info, strip, rows)) {
        AbandonPage(g, p, "more data than one image holds, transfer ended");
        break;
      }
      if (!aboveBase) {
        const std::string refused = bounds.RowsRefused(strip.YOffset, rows);
        if (!refused.empty()) {
          AbandonPage(g, p, refused.c_str());
          break;
        }
        NotifyStripReceived(g, t, strip, firstOfPage);
        firstOfPage = false;
      }
      if (aboveBase) {
        OVTW_LogRoutine(n, "strip above the first strip dropped");
      } else if (t.delayed) {
        if (!StoreStrip(t, strip, bounds)) {
          AbandonPage(g, p, "more data than one image holds, transfer ended");
          break;
        }
      } else if (!CopyStrip(g, t, strip)) {
        AbandonPage(g, p, "no row in the image for the strip, transfer ended");
        break;
      }
      if (rc == TWRC_XFERDONE) {
        bool produced = true;
        const std::uint64_t arrived = std::max(furthestRow, aboveBase ? 0 : std::uint64_t{strip.YOffset} + strip.Rows);
        if (n.multi) {
          // Most sources have no caption: the failed get is an answer, not an error of the transfer.
          const TOVErrorRecordKeeper keep(g);
          if (!GetOneStringCapability(g, t.caption, CAP_CAPTION)) t.caption.clear();
        }
        if (!t.delayed && !SettleShortPage(g, t, n, arrived)) {
          g.fAborting = true;
          break;
        }
        if (n.multi) {
          if (t.delayed) {
            OVTW_Log("OVTW_XferReadyMulti : get image info");
            produced = FinishDelayed(g, t, n);
          }
        } else {
          if (g.IOParams != nullptr) g.IOParams->FileName.clear();
          // A page whose size the source never tells yields no image.
          produced = !t.delayed || FinishDelayed(g, t, n);
        }
        if (produced) {
          g.transferdone = true;
        } else {
          g.fAborting = true;
        }
        if (!n.multi) FixBitmapSize(g);
        break;
      }
      OVTW_LogRoutine(n, "TWRC_SUCCESS or TWRC_XFERDONE end");
      const std::uint64_t end = aboveBase || rows == 0 ? 0 : std::uint64_t{strip.YOffset} + rows;
      if (lengthKnown && !aboveBase) {
        percent = Percent(std::uint64_t{strip.YOffset} + strip.Rows, g.Progress != nullptr ? g.Progress->per1 : 0);
      }
      // Once the user asked to stop, the page is still completed, but only while the source
      // keeps delivering new rows: a source that never finishes cannot hold the user.
      if (p.finishPageOnAbort && g.Progress != nullptr && g.Progress->IsAborting() && end <= furthestRow) {
        abandon = true;
      }
      newRows = end > furthestRow;
      furthestRow = std::max(furthestRow, end);
    } else if (rc != TWRC_FAILURE && rc != TWRC_CANCEL) {
      // Every other answer (TWRC_CHECKSTATUS and the rest) still counts against the page.
      if (!bounds.Receive(t.info, strip, 0)) {
        AbandonPage(g, p, "more data than one image holds, transfer ended");
        break;
      }
      if (p.finishPageOnAbort && g.Progress != nullptr && g.Progress->IsAborting()) abandon = true;
    }
    if (abandon) {
      OVTW_LogRoutine(n, "no progress after the abort request, cancelling");
      rc = TWRC_CANCEL;
    }
    if (rc == TWRC_FAILURE && p.failureEndsRun && g.Progress != nullptr) g.Progress->Abort();
    if (OVTW_EndedWithoutImage(g, n, rc, abandon ? -1 : condition)) break;
    const Clock::time_point now = Clock::now();
    if (newRows) {
      bounds.RowsArrived(now);
    } else if (const std::string idle = bounds.IdleFailure(now); !idle.empty()) {
      AbandonPage(g, p, idle.c_str());
      break;
    }
    // Progress after a strip and after any answer not named above; a page of unknown length
    // reports the last percentage on every strip, so that the user can always stop it.
    if (g.Progress != nullptr && g.Progress->fOnProgress && pace.Due(percent, now)) {
      pace.Reported(percent, now);
      g.Progress->ReportAlways(percent);
    }
    if (!p.finishPageOnAbort && g.Progress != nullptr && g.Progress->IsAborting()) {
      g.nState = 7;
      g.fAborting = true;
      break;
    }
  }
  t.buffer.Free();
  t.stored.clear();
}

}  // namespace

void OVTW_BufferedTransfer(tgrec& g, TOVTransferState& t, const TOVTransferRoutine& n) {
  OVTW_LogRoutine(n, "buffered transfer mode");
  t.stored.clear();
  t.setup = TW_SETUPMEMXFER{};
  OVTW_LogRoutine(n, OVTW_DS(g, DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &t.setup) ? "DAT_SETUPMEMXFER Ok"
                                                                                 : "DAT_SETUPMEMXFER FAILED!");
  t.buffer.Allocate(g.Memory, OVGlobalSettings().TwainTransferBufferSize(), t.setup.Preferred, UseHandle(g),
                    n.allocLog);
  if (g.Progress != nullptr && t.info.ImageLength > 0) g.Progress->per1 = 100.0 / t.info.ImageLength;
  StripLoop(g, t, n.multi ? kMultiPolicy : kSinglePolicy);
}
