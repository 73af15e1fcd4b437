#include "twain/TwainTransfer.h"

#include "bitmap/Bitmap.h"
#include "bitmap/FileBuffer.h"
#include "io/FileFormatRegistry.h"
#include "io/IOParams.h"
#include "io/OlvarnIO.h"
#include "io/ProgressRec.h"
#include "platform/GlobalMemory.h"
#include "settings/GlobalSettings.h"
#include "twain/TwainCapability.h"
#include "twain/TwainLog.h"
#include "twain/TwainParams.h"
#include "twain/TwainStripCopy.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

namespace {

// Left and top of a received rectangle that nothing has reached yet.
constexpr std::int32_t kNoEdge = TReceivedRect{}.Left;

// The strip buffer of one image (AllocXFerBuffer / FreeXFerBuffer): one zeroed global memory
// block, announced to the source as a handle or as a pointer.
class TransferBuffer {
 public:
  TransferBuffer() = default;
  TransferBuffer(const TransferBuffer&) = delete;
  TransferBuffer& operator=(const TransferBuffer&) = delete;
  ~TransferBuffer() { Free(); }

  void Allocate(std::uint32_t requested, std::uint32_t preferred, bool useHandle, const char* logFormat) {
    Free();
    fSize = std::max(preferred, requested);
    fUseHandle = useHandle;
    fBlock = fSize != 0 ? platform::GlobalAlloc(platform::GPTR, fSize) : nullptr;
    if (fBlock != nullptr && !useHandle) fAddress = platform::GlobalLock(fBlock);
    if (fBlock != nullptr && useHandle) fAddress = fBlock;
    OVTW_Logf(logFormat, requested, fSize);
    if (fBlock == nullptr) {
      fSize = 0;
      OVTW_Log("AllocXFerBuffer : failed!");
    }
  }

  void Free() {
    if (fBlock == nullptr) return;
    if (!fUseHandle) platform::GlobalUnlock(fBlock);
    platform::GlobalFree(fBlock);
    fBlock = nullptr;
    fAddress = nullptr;
    fSize = 0;
  }

  // The header as it goes to the source before every strip: our memory, whatever an earlier
  // answer wrote into the descriptor, and every strip field "don't care".
  void Announce(TW_IMAGEMEMXFER& xfer) const {
    xfer.Compression = TWON_DONTCARE16;
    xfer.BytesPerRow = xfer.Columns = xfer.Rows = TWON_DONTCARE32;
    xfer.XOffset = xfer.YOffset = xfer.BytesWritten = TWON_DONTCARE32;
    xfer.Memory.Flags = TWMF_APPOWNS | (fUseHandle ? TWMF_HANDLE : TWMF_POINTER);
    xfer.Memory.Length = fSize;
    xfer.Memory.TheMem = fUseHandle ? fBlock : fAddress;
  }

  // The strip's bytes: the block locked for reading.
  const std::uint8_t* Data() const { return static_cast<const std::uint8_t*>(fAddress); }
  std::uint32_t Size() const { return fSize; }

 private:
  platform::HGLOBAL fBlock = nullptr;
  void* fAddress = nullptr;
  std::uint32_t fSize = 0;
  bool fUseHandle = true;
};

// A strip kept aside while the image's size is not known yet.
struct StoredStrip {
  TW_IMAGEMEMXFER header{};
  std::vector<std::uint8_t> bytes;
};

struct TransferState {
  // Handed to the source by address; sources that read the 32-bit fields through references
  // need them 4-byte aligned, which packing to 2 alone does not give.
  alignas(4) TW_IMAGEINFO info{};
  alignas(4) TW_SETUPMEMXFER setup{};
  TW_IMAGEMEMXFER xfer{};
  bool delayed = false;
  bool progressKnown = false;
  int lastPercent = -1;
  bool haveBase = false;
  std::uint32_t baseYOffset = 0;
  std::uint64_t furthestRow = 0;
  std::vector<StoredStrip> stored;
  TransferBuffer buffer;
};

// The routine's names in the log.
struct RoutineNames {
  const char* routine;    // "OVTW_XferReady"
  const char* allocLog;   // the AllocXFerBuffer line
  bool multi;
};
constexpr RoutineNames kSingle{"OVTW_XferReady", "AllocXFerBuffer: bufsize = %u, actual = %u", false};
constexpr RoutineNames kMulti{"OVTW_XferReadyMulti", "AllocXFerBuffer : bufsize = %u, actual = %u", true};

int RoundDpi(TW_FIX32 value) { return static_cast<int>(std::nearbyint(Fix32ToDouble(value))); }

// Bits and samples a transfer of this depth reports. A 48-bit image keeps three samples of
// 16 bits in an ov48RGB container and of 8 bits once reduced to ov24RGB.
void WriteSampleLayout(TIOParams& params, int bitsPerPixel, bool native) {
  if (bitsPerPixel >= 1 && bitsPerPixel <= 8) {
    params.BitsPerSample = bitsPerPixel;
    params.SamplesPerPixel = 1;
  } else if (bitsPerPixel == 24) {
    params.BitsPerSample = 8;
    params.SamplesPerPixel = 3;
  } else if (bitsPerPixel == 48) {
    params.BitsPerSample = native ? 16 : 8;
    params.SamplesPerPixel = 3;
  }
}

void WriteImageParams(TIOParams& params, const TW_IMAGEINFO& info, bool native) {
  WriteSampleLayout(params, info.BitsPerPixel, native);
  params.SetDpiX(RoundDpi(info.XResolution));
  params.SetDpiY(RoundDpi(info.YResolution));
  params.Width = params.OriginalWidth = info.ImageWidth;
  params.Height = params.OriginalHeight = info.ImageLength;
  params.FreeColorMap();
}

void Name(const RoutineNames& n, const char* text) { OVTW_Logf("%s : %s", n.routine, text); }

// ImageInfo of both routines. The single-image routine fills the caller's container and the
// image parameters; the multi-image routine creates a container of its own for each page.
bool ImageInfo(tgrec& g, TransferState& t, const RoutineNames& n, std::unique_ptr<TOVBitmap>& page) {
  OVTW_Logf("%s.ImageInfo", n.routine);
  try {
    t.delayed = false;
    t.info = TW_IMAGEINFO{};
    if (!OVTW_DS(g, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &t.info)) {
      OVTW_AbortAllPendingXfers(g);
      OVTW_Logf("%s.ImageInfo : not available!", n.routine);
      return false;
    }
    if (g.TransferMode != tmFile &&
        (t.info.PixelType > TWPT_RGB || t.info.Planar != 0 || t.info.Compression != TWCP_NONE)) {
      g.TransferMode = tmNative;
    }
    const std::int32_t width = t.info.ImageWidth;
    const std::int32_t length = t.info.ImageLength;
    if (!n.multi && g.IOParams != nullptr) WriteImageParams(*g.IOParams, t.info, g.NativePixelFormat);
    if (width < 0 || length < 0) {
      t.delayed = true;
      return true;
    }
    if (width == 0 || length == 0) {
      OVTW_AbortAllPendingXfers(g);
      return false;
    }
    // Without native formats the single-image routine once chose by the image parameters;
    // they are written from this same depth just above, so the depth decides for both
    // routines (a 16-bit image leaves stale parameters behind, which must not pick ov1g).
    const TOVPixelFormat format = OVTW_PixelFormatFor(t.info.BitsPerPixel, g.NativePixelFormat);
    if (n.multi) {
      page = std::make_unique<TOVBitmap>();
      g.fBitmap = page.get();
    }
    TOVBitmap* bitmap = g.fBitmap;
    if (bitmap == nullptr) {
      OVTW_AbortAllPendingXfers(g);
      OVTW_Logf("%s.ImageInfo : no image to fill!", n.routine);
      return false;
    }
    const bool reuse = bitmap->Width() == width && bitmap->Height() == length && bitmap->PixelFormat() == format;
    if (!reuse && !bitmap->Allocate(width, length, format)) {
      OVTW_AbortAllPendingXfers(g);
      OVTW_Logf("%s.ImageInfo : cannot allocate %dx%d!", n.routine, width, length);
      return false;
    }
    OVTW_Logf("%s.ImageInfo : end", n.routine);
    return true;
  } catch (...) {
    OVTW_Logf("%s.ImageInfo : exception!", n.routine);
    OVTW_AbortAllPendingXfers(g);
    return false;
  }
}

// MSG_ENDXFER of a finished image: state 6 while images are pending (a count of -1 means an
// unknown number), 5 when none is.
void EndTransfer(tgrec& g) {
  if (OVTW_DS(g, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &g.pendingXfers)) {
    g.nState = g.pendingXfers.Count != 0 ? 6 : 5;
  }
}

// ---- answers every transfer shares --------------------------------------------------------

// A failure leaves state 6, a cancel ends the modal loop; both abort the image. Returns false
// for any other answer, which the caller handles.
bool EndedWithoutImage(tgrec& g, const RoutineNames& n, TW_UINT16 rc) {
  switch (rc) {
    case TWRC_FAILURE:
      Name(n, "TWRC_FAILURE");
      g.nState = 6;
      g.fAborting = true;
      return true;
    case TWRC_CANCEL:
      Name(n, "TWRC_CANCEL");
      g.breakmodalloop = true;
      g.nState = 7;
      g.fAborting = true;
      return true;
    default:
      return false;
  }
}

// After TWRC_XFERDONE: an image the container could not take in is not a transferred image.
void EndedWithImage(tgrec& g, bool arrived) {
  g.nState = 7;
  if (arrived) {
    g.transferdone = true;
  } else {
    g.fAborting = true;
  }
}

// ---- native -------------------------------------------------------------------------------

void NativeTransfer(tgrec& g, TransferState& t, const RoutineNames& n, std::unique_ptr<TOVBitmap>& page) {
  Name(n, "Native transfer mode");
  TW_HANDLE dib = nullptr;
  OVTW_DS(g, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib);
  if (EndedWithoutImage(g, n, g.rc)) {
    // The source has said why; nothing to take in.
  } else if (g.rc == TWRC_XFERDONE) {
    Name(n, "TWRC_XFERDONE");
    bool imported = false;
    if (!t.delayed || ImageInfo(g, t, n, page)) {
      // The bitmap is sized from the block the source handed over, never from its header alone.
      imported = g.fBitmap != nullptr && !t.delayed && g.fBitmap->CopyFromDIB(dib) != 0;
    }
    EndedWithImage(g, imported);
  } else {
    g.nState = 6;
  }
  if (dib != nullptr) platform::GlobalFree(dib);
}

// ---- file ---------------------------------------------------------------------------------

// Removes the transfer's temporary file on every way out, also when the source wrote part of
// it and then failed.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string name) : fName(std::move(name)) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() { std::remove(fName.c_str()); }
  const std::string& Name() const { return fName; }

 private:
  std::string fName;
};

void FileTransfer(tgrec& g, const RoutineNames& n) {
  Name(n, "File transfer mode");
  TW_SETUPFILEXFER setup{};
  OVTW_DS(g, DG_CONTROL, DAT_SETUPFILEXFER, MSG_GET, &setup);
  GetTransferFileName(setup.FileName);
  setup.Format = OVTW_FileTransferFormat(setup.Format);
  setup.VRefNum = 0;
  // Only the name the engine chose is ever read or removed: a name the source proposes or
  // writes back is not trusted.
  const TemporaryFile file(std::string(setup.FileName, strnlen(setup.FileName, sizeof(setup.FileName))));
  OVTW_DS(g, DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup);
  OVTW_DS(g, DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr);
  if (EndedWithoutImage(g, n, g.rc)) {
    // The source has said why; nothing to take in.
  } else if (g.rc == TWRC_XFERDONE) {
    Name(n, "TWRC_XFERDONE");
    bool loaded = false;
    if (g.fBitmap != nullptr) {
      auto io = TOlvarnIO::CreateFromBitmap(g.fBitmap);
      const int format = OVFindFileFormat(file.Name(), 0);
      loaded = format != 0 && io->LoadFromFile(file.Name(), format);
    }
    if (!loaded) Name(n, "cannot load the transferred file");
    EndedWithImage(g, loaded);
  } else {
    g.nState = 6;
  }
}

// ---- buffered -----------------------------------------------------------------------------

bool UseHandle(const tgrec& g) { return g.TWParams == nullptr || g.TWParams->UseMemoryHandle(); }

// DAT_SETUPMEMXFER and the first buffer of an image.
void PrepareBuffered(tgrec& g, TransferState& t, const RoutineNames& n) {
  Name(n, "buffered transfer mode");
  t.stored.clear();
  t.setup = TW_SETUPMEMXFER{};
  Name(n, OVTW_DS(g, DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &t.setup) ? "DAT_SETUPMEMXFER Ok"
                                                                       : "DAT_SETUPMEMXFER FAILED!");
  t.buffer.Allocate(OVGlobalSettings().TwainTransferBufferSize(), t.setup.Preferred, UseHandle(g), n.allocLog);
  // Before the length is known there is no scale for a percentage: nothing is reported.
  t.progressKnown = g.Progress != nullptr && t.info.ImageLength > 0;
  if (t.progressKnown) g.Progress->per1 = 100.0 / t.info.ImageLength;
}

// One DAT_IMAGEMEMXFER with our buffer announced afresh.
void GetStrip(tgrec& g, TransferState& t) {
  t.buffer.Announce(t.xfer);
  OVTW_DS(g, DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &t.xfer);
}

void StoreStrip(TransferState& t, const TW_IMAGEMEMXFER& strip) {
  StoredStrip copy;
  copy.header = strip;
  std::size_t bytes = t.buffer.Size();
  if (strip.BytesWritten != TWON_DONTCARE32) bytes = std::min<std::size_t>(bytes, strip.BytesWritten);
  if (t.buffer.Data() != nullptr) copy.bytes.assign(t.buffer.Data(), t.buffer.Data() + bytes);
  t.stored.push_back(std::move(copy));
}

void CopyStrip(tgrec& g, TransferState& t, const TW_IMAGEMEMXFER& strip) {
  if (g.fBitmap != nullptr) CopyBuffer(g, *g.fBitmap, t.info, strip, t.buffer.Data(), t.buffer.Size());
}

void CopyStoredStrips(tgrec& g, TransferState& t, bool logEach) {
  if (g.fBitmap == nullptr) return;
  for (std::size_t i = 0; i < t.stored.size(); ++i) {
    if (logEach) OVTW_Logf("OVTW_XferReadyMulti : copy buffer %d", static_cast<int>(i));
    const StoredStrip& s = t.stored[i];
    CopyBuffer(g, *g.fBitmap, t.info, s.header, s.bytes.data(), s.bytes.size());
  }
}

int Percent(std::uint64_t rowsSoFar, double per1) {
  const double value = std::trunc(static_cast<double>(rowsSoFar) * per1);
  return static_cast<int>(std::clamp(value, 0.0, 100.0));
}

// A delayed image once its size is known: the stored strips in order. False when the size
// is still unknown, so no image comes of the page.
bool FinishDelayed(tgrec& g, TransferState& t, const RoutineNames& n, std::unique_ptr<TOVBitmap>& page) {
  if (!ImageInfo(g, t, n, page) || t.delayed) return false;
  CopyStoredStrips(g, t, n.multi);
  EndTransfer(g);
  return true;
}

void StripLoopSingle(tgrec& g, TransferState& t) {
  const RoutineNames& n = kSingle;
  std::unique_ptr<TOVBitmap> unused;
  for (;;) {
    GetStrip(g, t);
    Name(n, g.rc == TWRC_SUCCESS || g.rc == TWRC_XFERDONE ? "DAT_IMAGEMEMXFER Ok"
                                                          : "DAT_IMAGEMEMXFER FAILED! (image terminated?)");
    if (!g.driverException && g.rc == TWRC_FAILURE && t.buffer.Size() != t.setup.Preferred &&
        OVTW_GetConditionCode(g) == TWCC_BADVALUE) {
      t.buffer.Allocate(t.setup.Preferred, t.setup.Preferred, UseHandle(g), n.allocLog);
      GetStrip(g, t);
      Name(n, g.rc == TWRC_SUCCESS || g.rc == TWRC_XFERDONE ? "DAT_IMAGEMEMXFER Ok"
                                                            : "DAT_IMAGEMEMXFER FAILED! (image terminated?)");
    }
    const TW_IMAGEMEMXFER strip = t.xfer;
    const TW_INT16 rc = g.rc;
    if (rc == TWRC_SUCCESS || rc == TWRC_XFERDONE) {
      Name(n, rc == TWRC_SUCCESS ? "TWRC_SUCCESS begin" : "TWRC_XFERDONE begin");
      if (t.delayed) {
        StoreStrip(t, strip);
      } else {
        CopyStrip(g, t, strip);
      }
      if (rc == TWRC_XFERDONE) {
        if (g.IOParams != nullptr) g.IOParams->FileName.clear();
        g.nState = 7;
        // A page whose size the source never tells yields no image.
        const bool produced = !t.delayed || FinishDelayed(g, t, n, unused);
        if (produced) {
          g.transferdone = true;
        } else {
          g.fAborting = true;
        }
        FixBitmapSize(g);
        break;
      }
      Name(n, "TWRC_SUCCESS or TWRC_XFERDONE end");
    }
    if (EndedWithoutImage(g, n, rc)) break;
    // Progress after a strip (and after any answer not named above), then the abort flag,
    // which also ends a transfer whose source never finishes.
    if (g.Progress != nullptr) {
      if (t.progressKnown && g.Progress->fOnProgress && rc == TWRC_SUCCESS) {
        const std::uint64_t end = std::uint64_t{strip.YOffset} + strip.Rows;
        g.Progress->ReportAlways(Percent(end, g.Progress->per1));
      }
      if (g.Progress->IsAborting()) {
        g.nState = 7;
        g.fAborting = true;
        break;
      }
    }
  }
  t.buffer.Free();
  t.stored.clear();
}

// Feeder troubles end the page like a user's cancel.
bool IsFeederCondition(std::uint16_t code) {
  return code == TWCC_PAPERJAM || code == TWCC_PAPERDOUBLEFEED || code == TWCC_NOMEDIA;
}

void StripLoopMulti(tgrec& g, TransferState& t, std::unique_ptr<TOVBitmap>& page, std::string& caption) {
  const RoutineNames& n = kMulti;
  for (;;) {
    GetStrip(g, t);
    TW_INT16 rc = g.rc;
    OVTW_Logf("OVTW_XferReadyMulti : rc = %u", static_cast<unsigned>(static_cast<std::uint16_t>(rc)));
    if (!g.driverException && rc == TWRC_FAILURE) {
      const std::uint16_t condition = OVTW_GetConditionCode(g);
      OVTW_Logf("OVTW_XferReadyMulti : condCode = %u", static_cast<unsigned>(condition));
      if (condition == TWCC_BADVALUE && t.buffer.Size() != t.setup.Preferred) {
        OVTW_Log("OVTW_XferReadyMulti : try to realloc");
        t.buffer.Allocate(t.setup.Preferred, t.setup.Preferred, UseHandle(g), n.allocLog);
        continue;
      }
      if (IsFeederCondition(condition)) {
        OVTW_Log("OVTW_XferReadyMulti : cancelling");
        rc = TWRC_CANCEL;
      }
    }
    TW_IMAGEMEMXFER strip = t.xfer;
    bool abandon = false;
    if (rc == TWRC_SUCCESS || rc == TWRC_XFERDONE) {
      if (!t.haveBase) {
        t.haveBase = true;
        t.baseYOffset = strip.YOffset;
      }
      // A strip above the first one has no row in the page; it is dropped instead of being
      // rebased to a negative row.
      const bool aboveBase = strip.YOffset < t.baseYOffset;
      strip.YOffset = aboveBase ? 0 : strip.YOffset - t.baseYOffset;
      Name(n, rc == TWRC_SUCCESS ? "TWRC_SUCCESS begin" : "TWRC_XFERDONE begin");
      if (aboveBase) {
        Name(n, "strip above the first strip dropped");
      } else if (t.delayed) {
        StoreStrip(t, strip);
      } else {
        CopyStrip(g, t, strip);
      }
      if (rc == TWRC_XFERDONE) {
        if (!GetOneStringCapability(g, caption, CAP_CAPTION)) caption.clear();
        g.nState = 7;
        bool produced = true;
        if (t.delayed) {
          OVTW_Log("OVTW_XferReadyMulti : get image info");
          produced = FinishDelayed(g, t, n, page);
        }
        if (produced) {
          g.transferdone = true;
        } else {
          g.fAborting = true;
        }
        break;
      }
      Name(n, "TWRC_SUCCESS or TWRC_XFERDONE end");
      // Once the user asked to stop, the page is still completed, but only while the source
      // keeps delivering new rows: a source that never finishes cannot hold the user.
      const std::uint64_t end = aboveBase ? 0 : std::uint64_t{strip.YOffset} + strip.Rows;
      if (g.Progress != nullptr && g.Progress->IsAborting() && end <= t.furthestRow) abandon = true;
      t.furthestRow = std::max(t.furthestRow, end);
    } else if (rc != TWRC_FAILURE && rc != TWRC_CANCEL) {
      if (g.Progress != nullptr && g.Progress->IsAborting()) abandon = true;
    }
    if (abandon) {
      Name(n, "no progress after the abort request, cancelling");
      rc = TWRC_CANCEL;
    }
    if (rc == TWRC_FAILURE && g.Progress != nullptr) g.Progress->Abort();
    if (EndedWithoutImage(g, n, rc)) break;
    if (t.progressKnown && g.Progress->fOnProgress && rc == TWRC_SUCCESS) {
      const int per = Percent(std::uint64_t{strip.YOffset} + strip.Rows, g.Progress->per1);
      if (per != t.lastPercent) {
        t.lastPercent = per;
        g.Progress->Report(per);
      }
    }
  }
  t.buffer.Free();
  t.stored.clear();
}

// The container of a page goes back to the caller's when the routine is done with it.
class PageBitmapScope {
 public:
  explicit PageBitmapScope(tgrec& g) : fSession(g), fCallerBitmap(g.fBitmap) {}
  PageBitmapScope(const PageBitmapScope&) = delete;
  PageBitmapScope& operator=(const PageBitmapScope&) = delete;
  ~PageBitmapScope() { fSession.fBitmap = fCallerBitmap; }

 private:
  tgrec& fSession;
  TOVBitmap* fCallerBitmap;
};

}  // namespace

// ---- public -------------------------------------------------------------------------------

TW_UINT16 OVTW_FileTransferFormat(TW_UINT16 proposed) {
  switch (proposed) {
    case TWFF_TIFF: case TWFF_BMP: case TWFF_JFIF: case TWFF_PNG: return proposed;
    default: return TWFF_BMP;
  }
}

void GetTransferFileName(TW_STR255& fileName) {
  constexpr std::size_t kLimit = 254;
  std::string name = OVGetTempFileName("~ovtemp", {}, ".bmp");
  if (name.size() > kLimit) name = OVGlobalSettings().DefTempPath() + "olvarntwain03.bmp";
  if (name.size() > kLimit) name = "olvarntwain03.bmp";
  std::memset(fileName, 0, sizeof(fileName));
  std::memcpy(fileName, name.data(), name.size());
}

void FixBitmapSize(tgrec& g) {
  const TReceivedRect r = g.ReceivedRect;
  if (g.fBitmap == nullptr || !OVGlobalSettings().TwainCropBufferedTransferedImage()) return;
  if (r.Left == kNoEdge || r.Top == kNoEdge || r.Right == 0 || r.Bottom == 0) return;
  OVTW_Logf("FixBitmapSize: %u %u %u %u", static_cast<unsigned>(r.Left), static_cast<unsigned>(r.Top),
            static_cast<unsigned>(r.Right), static_cast<unsigned>(r.Bottom));
  g.fBitmap->Crop(r.Left, r.Top, r.Right, r.Bottom);
}

bool OVTW_AbortAllPendingXfers(tgrec& g) {
  OVTW_Log("OVTW_AbortAllPendingXfers");
  g.breakmodalloop = true;
  if (g.nState == 7 && OVTW_DS(g, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &g.pendingXfers)) {
    g.nState = g.pendingXfers.Count != 0 ? 6 : 5;
  }
  if (g.nState == 6 && OVTW_DS(g, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &g.pendingXfers)) g.nState = 5;
  OVTW_EmptyMessageQueue(g);
  const bool ok = g.nState <= 5;
  OVTW_Log(ok ? "OVTW_AbortAllPendingXfers : Ok" : "OVTW_AbortAllPendingXfers : FAILED!");
  return ok;
}

void OVTW_XferReady(tgrec& g) {
  const RoutineNames& n = kSingle;
  OVTW_Log("OVTW_XferReady");
  TransferState t;
  std::unique_ptr<TOVBitmap> unused;
  if (!ImageInfo(g, t, n, unused)) {
    g.fAborting = true;
    OVTW_Log("OVTW_XferReady : ABORTED, image info not available!");
    return;
  }
  if (t.delayed) OVTW_Log("OVTW_XferReadyMulti : DelayImageInfo = True");
  switch (g.TransferMode) {
    case tmNative: NativeTransfer(g, t, n, unused); break;
    case tmBuffered:
      PrepareBuffered(g, t, n);
      StripLoopSingle(g, t);
      break;
    case tmFile: FileTransfer(g, n); break;
  }
  g.breakmodalloop = true;
  OVTW_AbortAllPendingXfers(g);
  OVTW_Log("OVTW_XferReady : end");
}

void OVTW_XferReadyMulti(tgrec& g) {
  const RoutineNames& n = kMulti;
  OVTW_Log("OVTW_XferReadyMulti");
  const PageBitmapScope restore(g);
  std::string caption;
  for (;;) {
    OVTW_Log("OVTW_XferReadyMulti : getting another image");
    if (g.Progress != nullptr && g.Progress->IsAborting()) {
      OVTW_Log("OVTW_XferReadyMulti, ending : Aborting = true!");
      // The pending images are reset, so the source and the engine agree on state 5.
      OVTW_AbortAllPendingXfers(g);
      return;
    }
    TransferState t;
    std::unique_ptr<TOVBitmap> page;
    g.fBitmap = nullptr;
    if (!ImageInfo(g, t, n, page) || g.fAborting) {
      OVTW_Log("OVTW_XferReadyMulti, ending : ABORTED, image info not available!");
      g.fAborting = true;
      OVTW_AbortAllPendingXfers(g);
      return;
    }
    if (t.delayed) OVTW_Log("OVTW_XferReadyMulti : DelayImageInfo = True");
    // Every page starts with nothing received: a page that the image information turned into
    // a native one must not be cropped to the rectangle of the buffered page before it.
    g.ReceivedRect = TReceivedRect{};
    switch (g.TransferMode) {
      case tmNative: NativeTransfer(g, t, n, page); break;
      case tmBuffered:
        PrepareBuffered(g, t, n);
        t.lastPercent = -1;
        StripLoopMulti(g, t, page, caption);
        break;
      case tmFile: FileTransfer(g, n); break;
    }
    if (g.fBitmap != nullptr && g.fBitmap->PixelFormat() == ov1g && g.BWToInvert) InvertImageBits(*g.fBitmap);
    FixBitmapSize(g);
    const int dpiX = RoundDpi(t.info.XResolution);
    const int dpiY = RoundDpi(t.info.YResolution);
    if (!g.fAborting && g.MultiCallBack) g.MultiCallBack(g.fBitmap, g.IOParams, dpiX, dpiY);
    page.reset();
    g.fBitmap = nullptr;
    if (g.IOParams != nullptr) {
      WriteImageParams(*g.IOParams, t.info, g.NativePixelFormat);
      g.IOParams->FileName = caption;
    }
    if (g.nState == 7) EndTransfer(g);
    if (g.nState != 6) {
      g.breakmodalloop = true;
      OVTW_AbortAllPendingXfers(g);
      OVTW_Log("OVTW_XferReadyMulti : end");
      return;
    }
  }
}
