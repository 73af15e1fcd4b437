#include "twain/engine/TwainTransfer.h"

#include "bitmap/Bitmap.h"
#include "bitmap/FileBuffer.h"
#include "io/FileFormatRegistry.h"
#include "io/IOParams.h"
#include "io/RegistryDecode.h"
#include "io/ProgressRec.h"
#include "platform/GlobalMemory.h"
#include "settings/GlobalSettings.h"
#include "twain/engine/TwainCapability.h"
#include "twain/engine/TwainLog.h"
#include "twain/engine/TwainNativeImage.h"
#include "twain/engine/TwainStripCopy.h"
#include "twain/engine/TwainTransferFiles.h"
#include "twain/engine/TwainTransferState.h"
#include "twain/params/TwainParams.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>

const TOVTransferRoutine kSingleImageRoutine{"OVTW_XferReady", "AllocXFerBuffer: bufsize = %u, actual = %u", false};
const TOVTransferRoutine kMultiImageRoutine{"OVTW_XferReadyMulti", "AllocXFerBuffer : bufsize = %u, actual = %u", true};

namespace {

// Left and top of a received rectangle that nothing has reached yet.
constexpr std::int32_t kNoEdge = TReceivedRect{}.Left;

int RoundDpi(TW_FIX32 value) { return static_cast<int>(std::nearbyint(Fix32ToDouble(value))); }

// Bits and samples a transfer of this depth reports. A 48-bit image keeps three samples of
// 16 bits in an ov48RGB container and of 8 bits once reduced to ov24RGB; both routines say
// so, because parameters left as an earlier image had them would describe another image.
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

void NativeTransfer(tgrec& g, TOVTransferState& t, const TOVTransferRoutine& n) {
  OVTW_LogRoutine(n, "Native transfer mode");
  TW_HANDLE dib = nullptr;
  OVTW_DS(g, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib);
  if (OVTW_EndedWithoutImage(g, n, g.rc)) {
    // The source has said why; nothing to take in.
  } else if (g.rc == TWRC_XFERDONE) {
    OVTW_LogRoutine(n, "TWRC_XFERDONE");
    bool imported = false;
    if (!t.delayed || OVTW_TransferImageInfo(g, t, n)) {
      std::string why;
      imported = g.fBitmap != nullptr && !t.delayed &&
                 OVTW_ImportNativeImage(g.Memory, dib, *g.fBitmap, g.NativePixelFormat, why);
      // A handle that holds no image we can read is a failed transfer, never a made-up image.
      if (!why.empty()) {
        OVTW_Logf("%s : %s", n.name, why.c_str());
        OVTW_RecordFailure(g, "The native image cannot be read: " + why + ".");
      }
    }
    EndedWithImage(g, imported);
  } else {
    g.nState = 6;
  }
  g.Memory.Free(dib);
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

// Loads the transferred file into the session's container. A file that cannot be read (a
// truncated one raises the reader's stream error) is a failed transfer, recorded like one.
bool LoadTransferredFile(tgrec& g, const TOVTransferRoutine& n, const std::string& name) {
  if (g.fBitmap == nullptr) return false;
  try {
    if (OVDecodeFile(name, *g.fBitmap, false)) return true;
  } catch (const std::exception& e) {
    OVTW_Logf("%s : exception while loading the transferred file -> %s", n.name, e.what());
    OVTW_RecordFailure(g, std::string("Cannot load the transferred file: ") + e.what());
    return false;
  }
  OVTW_RecordFailure(g, "Cannot load the transferred file.");
  return false;
}

void FileTransfer(tgrec& g, const TOVTransferRoutine& n) {
  OVTW_LogRoutine(n, "File transfer mode");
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
  if (OVTW_EndedWithoutImage(g, n, g.rc)) {
    // The source has said why; nothing to take in.
  } else if (g.rc == TWRC_XFERDONE) {
    OVTW_LogRoutine(n, "TWRC_XFERDONE");
    const bool loaded = LoadTransferredFile(g, n, file.Name());
    if (!loaded) OVTW_LogRoutine(n, "cannot load the transferred file");
    EndedWithImage(g, loaded);
  } else {
    g.nState = 6;
  }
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

// ---- steps both routines share ---------------------------------------------------------------

void OVTW_LogRoutine(const TOVTransferRoutine& n, const char* text) { OVTW_Logf("%s : %s", n.name, text); }

bool OVTW_TransferImageInfo(tgrec& g, TOVTransferState& t, const TOVTransferRoutine& n) {
  OVTW_Logf("%s.ImageInfo", n.name);
  try {
    t.delayed = false;
    t.info = TW_IMAGEINFO{};
    if (!OVTW_DS(g, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &t.info)) {
      OVTW_AbortAllPendingXfers(g);
      OVTW_Logf("%s.ImageInfo : not available!", n.name);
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
      t.page = std::make_unique<TOVBitmap>();
      g.fBitmap = t.page.get();
    }
    TOVBitmap* bitmap = g.fBitmap;
    if (bitmap == nullptr) {
      OVTW_AbortAllPendingXfers(g);
      OVTW_Logf("%s.ImageInfo : no image to fill!", n.name);
      return false;
    }
    if (g.TWParams != nullptr && g.TWParams->PagesInMemoryUpTo > 0) bitmap->SetMinFileSize(g.TWParams->PagesInMemoryUpTo);
    const bool reuse = bitmap->Width() == width && bitmap->Height() == length && bitmap->PixelFormat() == format;
    if (!reuse && !bitmap->Allocate(width, length, format)) {
      OVTW_AbortAllPendingXfers(g);
      OVTW_Logf("%s.ImageInfo : cannot allocate %dx%d!", n.name, width, length);
      return false;
    }
    OVTW_Logf("%s.ImageInfo : end", n.name);
    return true;
  } catch (...) {
    OVTW_Logf("%s.ImageInfo : exception!", n.name);
    OVTW_AbortAllPendingXfers(g);
    return false;
  }
}

void OVTW_EndTransfer(tgrec& g) {
  if (OVTW_DS(g, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &g.pendingXfers)) {
    g.nState = g.pendingXfers.Count != 0 ? 6 : 5;
  }
}

bool OVTW_EndedWithoutImage(tgrec& g, const TOVTransferRoutine& n, TW_UINT16 rc, int condition) {
  switch (rc) {
    case TWRC_FAILURE: {
      OVTW_LogRoutine(n, "TWRC_FAILURE");
      // A source that raised has no condition to ask for; the failure stays a general one.
      const std::uint16_t why = condition >= 0      ? static_cast<std::uint16_t>(condition)
                                : g.driverException ? TWCC_BUMMER
                                                    : OVTW_GetConditionCode(g);
      OVTW_RecordTransferEnd(g, TWRC_FAILURE, why);
      g.nState = 6;
      g.fAborting = true;
      return true;
    }
    case TWRC_CANCEL:
      OVTW_LogRoutine(n, "TWRC_CANCEL");
      OVTW_RecordTransferEnd(g, TWRC_CANCEL, condition >= 0 ? static_cast<std::uint16_t>(condition) : TWCC_SUCCESS);
      g.breakmodalloop = true;
      g.nState = 7;
      g.fAborting = true;
      return true;
    default:
      return false;
  }
}

// ---- public -------------------------------------------------------------------------------

TW_UINT16 OVTW_FileTransferFormat(TW_UINT16 proposed) {
  switch (proposed) {
    case TWFF_TIFF:
    case TWFF_BMP:
    case TWFF_JFIF:
    case TWFF_PNG:
      return proposed;
    default:
      return TWFF_BMP;
  }
}

void GetTransferFileName(TW_STR255& fileName) {
  constexpr std::size_t kLimit = 254;
  std::string name = OVGetTempFileName(OVTW_TransferFilePrefix(), {}, ".bmp");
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
  const TOVTransferRoutine& n = kSingleImageRoutine;
  OVTW_Log("OVTW_XferReady");
  TOVTransferState t;
  if (!OVTW_TransferImageInfo(g, t, n)) {
    g.fAborting = true;
    OVTW_Log("OVTW_XferReady : ABORTED, image info not available!");
    return;
  }
  if (t.delayed) OVTW_Log("OVTW_XferReadyMulti : DelayImageInfo = True");
  switch (g.TransferMode) {
    case tmNative:
      NativeTransfer(g, t, n);
      break;
    case tmBuffered:
      OVTW_BufferedTransfer(g, t, n);
      break;
    case tmFile:
      FileTransfer(g, n);
      break;
  }
  g.breakmodalloop = true;
  OVTW_AbortAllPendingXfers(g);
  OVTW_Log("OVTW_XferReady : end");
}

void OVTW_XferReadyMulti(tgrec& g) {
  const TOVTransferRoutine& n = kMultiImageRoutine;
  OVTW_Log("OVTW_XferReadyMulti");
  const PageBitmapScope restore(g);
  std::string caption;
  for (;;) {
    OVTW_Log("OVTW_XferReadyMulti : getting another image");
    if (g.Progress != nullptr && g.Progress->IsAborting()) {
      OVTW_Log("OVTW_XferReadyMulti, ending : Aborting = true!");
      // The pending images are reset (the routine as first written left the source in state
      // 6): a source left there refuses MSG_DISABLEDS with a sequence error and keeps its
      // device busy, so the source and the engine must both be back in state 5.
      OVTW_AbortAllPendingXfers(g);
      return;
    }
    TOVTransferState t;
    t.caption = caption;
    g.fBitmap = nullptr;
    if (!OVTW_TransferImageInfo(g, t, n) || g.fAborting) {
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
      case tmNative:
        NativeTransfer(g, t, n);
        break;
      case tmBuffered:
        OVTW_BufferedTransfer(g, t, n);
        break;
      case tmFile:
        FileTransfer(g, n);
        break;
    }
    caption = t.caption;
    if (g.fBitmap != nullptr && g.fBitmap->PixelFormat() == ov1g && g.BWToInvert) InvertImageBits(*g.fBitmap);
    FixBitmapSize(g);
    const int dpiX = RoundDpi(t.info.XResolution);
    const int dpiY = RoundDpi(t.info.YResolution);
    if (!g.fAborting && g.MultiCallBack) g.MultiCallBack(g.fBitmap, g.IOParams, dpiX, dpiY);
    t.page.reset();
    g.fBitmap = nullptr;
    if (g.IOParams != nullptr) {
      WriteImageParams(*g.IOParams, t.info, g.NativePixelFormat);
      g.IOParams->FileName = caption;
    }
    if (g.nState == 7) OVTW_EndTransfer(g);
    if (g.nState != 6) {
      g.breakmodalloop = true;
      OVTW_AbortAllPendingXfers(g);
      OVTW_Log("OVTW_XferReadyMulti : end");
      return;
    }
  }
}
