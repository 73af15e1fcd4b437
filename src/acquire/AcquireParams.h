// TOVAcquireParams: one front-end over every acquisition interface (TWAIN, WIA, camera cards).
// It names each device with a source record, chooses a device by index, name, raw device
// string or dialog, maps one set of scan parameters onto whichever interface is selected, and
// hands an acquisition to it. The engines belong to the owner; the front-end only refers to them.
#pragma once

#include "acquire/AcquireValueTypes.h"
#include "framework/Variant.h"
#include "io/AcquireSource.h"
#include "io/ProgressRec.h"
#include "platform/Window.h"
#include "twain/engine/TwainSession.h"
#include "twain/params/ValueLists.h"

#include <string>
#include <vector>

class TComponent;
class TOVBitmap;
class TIOParams;
class TOVTwainParams;
class TOVDcimAcquire;
class TOVWia;

// The front-end asks its owner for the WIA engine, which the owner creates on first request:
// an input/output component through its WIAParams, any other owner through this interface.
// An owner that offers neither has no WIA engine.
class IOVAcquireParamsOwner {
 public:
  virtual ~IOVAcquireParamsOwner() = default;
  virtual TOVWia* WIAParams() = 0;
};

class TOVAcquireParams {
 public:
  explicit TOVAcquireParams(TComponent* Owner);
  TOVAcquireParams(const TOVAcquireParams&) = delete;
  TOVAcquireParams& operator=(const TOVAcquireParams&) = delete;

  TComponent* Owner() const { return fOwner; }
  TOVTwainParams* AttachedTwainParams() const { return fTwainParams; }
  void SetAttachedTwainParams(TOVTwainParams* params) { fTwainParams = params; }
  TOVDcimAcquire* AttachedDCIMParams() const { return fDcimParams; }
  void SetAttachedDCIMParams(TOVDcimAcquire* params) { fDcimParams = params; }
  TOVWia* AttachedWIAParams();

  // ---- sources
  // A string list: sorted (case-insensitive, locale order) unless only TWAIN or only WIA is
  // listed, so a single manager's order is kept.
  void FillListWithSources(std::vector<std::string>& ssDest, TOVAcquireApis Apis, bool bNameOnly);
  // The same in interface order, never sorted (what list and combo boxes show:
  // SourceListWidgets.h).
  std::vector<std::string> ListedSources(TOVAcquireApis Apis, bool bNameOnly);
  // A raw device string is parsed; a plain name is looked up in TWAIN, then WIA, then camera
  // cards. The none record when nothing matches.
  TOVAcquireSource FindSourceByName(const std::string& sName);
  bool SelectSource(TOVAcquireApis Apis);
  // Location: a whole number is an index (-1: the interface's default), text is a name.
  bool SetSource(TOVAcquireApi Api, const Variant& Location);
  bool SetSourceByStr(const std::string& sRawDeviceStr);
  TOVAcquireSource SelectedSource();
  TOVAcquireApi SelectedSourceApi();
  // The TWAIN parameter set selected a source: TWAIN is the selected interface now.
  void NoteTwainSelected() { fSelectedSourceApi = ovaTwain; }
  // The camera-card acquirer selected a source: camera cards are the selected interface now.
  void NoteDcimSelected() { fSelectedSourceApi = ovaDCIM; }
  // The WIA engine connected to a device by index or name: WIA is the selected interface now.
  void NoteWiaSelected() { fSelectedSourceApi = ovaWIA; }

  // ---- acquisition
  bool Acquire(TOVBitmap* DestBitmap, TIOParams* DestIOParams, const TOVProgressEvent& OnProgress,
               bool NativePixelFormat);
  bool Acquire(const TOVMultiCallBack& OnGetImage, const TOVProgressEvent& OnProgress, bool NativePixelFormat);
  bool Aborting() const { return fAborting.load(); }
  // Also passed on to the camera-card acquirer, which reads its own flag between files.
  void SetAborting(bool value);

  // ---- unified parameters of the selected interface
  bool VisibleDialog();
  void SetVisibleDialog(bool v);
  double XResolution();
  void SetXResolution(double v);
  double YResolution();
  void SetYResolution(double v);
  double Contrast();
  void SetContrast(double v);
  double Brightness();
  void SetBrightness(double v);
  double Threshold();
  void SetThreshold(double v);
  TOVAcquireRotation Rotation();
  void SetRotation(TOVAcquireRotation v);
  TOVAcquirePixelType PixelType();
  void SetPixelType(TOVAcquirePixelType v);
  int BitDepth();
  void SetBitDepth(int v);
  bool FeederEnabled();
  void SetFeederEnabled(bool v);
  bool AutoFeed();
  void SetAutoFeed(bool v);
  bool DuplexEnabled();
  void SetDuplexEnabled(bool v);
  bool AcquireFrameEnabled();
  void SetAcquireFrameEnabled(bool v);
  bool FeederLoaded();
  bool PaperDetectable();
  bool DuplexSupported();
  TOVAcquireOrientation Orientation();
  void SetOrientation(TOVAcquireOrientation v);
  // Index 0 to 3: left, top, right, bottom in inches; other indexes read 0 and are not written.
  double AcquireFrame(int index);
  void SetAcquireFrame(int index, double v);
  double AcquireFrameLeft() { return AcquireFrame(0); }
  double AcquireFrameTop() { return AcquireFrame(1); }
  double AcquireFrameRight() { return AcquireFrame(2); }
  double AcquireFrameBottom() { return AcquireFrame(3); }
  void SetAcquireFrameLeft(double v) { SetAcquireFrame(0, v); }
  void SetAcquireFrameTop(double v) { SetAcquireFrame(1, v); }
  void SetAcquireFrameRight(double v) { SetAcquireFrame(2, v); }
  void SetAcquireFrameBottom(double v) { SetAcquireFrame(3, v); }
  double PhysicalWidth();
  double PhysicalHeight();
  int PhysicalWidthPixels();
  int PhysicalHeightPixels();
  bool IsPixelTypeSupported(TOVAcquirePixelType PixelType);

  // The window of the nearest windowed control up the owner chain (0 when none exists yet):
  // the parent of the TWAIN dialogs and sessions.
  platform::HWND OwnerWindow() const;

 private:
  // The interface whose values the unified parameters use right now: TWAIN and WIA only
  // when their engine is there, otherwise ovaNone.
  TOVAcquireApi ValueApi();
  std::vector<std::string> SourceEntries(TOVAcquireApis Apis, bool bNameOnly);
  int DeviceCount(TOVAcquireApi api);
  TOVAcquireSource SourceOf(TOVAcquireApi api, int index);
  bool SetTwainSource(int index, const std::string* name);
  bool SelectWithDialog(TOVAcquireApis Apis);
  bool DoAcquire(bool multiple, TOVBitmap* bitmap, TIOParams* params, const TOVMultiCallBack& onGetImage,
                 const TOVProgressEvent& onProgress, bool nativePixelFormat);
  bool AcquireFromTwain(bool multiple, TOVBitmap* bitmap, TIOParams* params, const TOVMultiCallBack& onGetImage,
                        const TOVProgressEvent& onProgress, bool nativePixelFormat);
  bool AcquireFromWia(bool multiple, TOVBitmap* bitmap, const TOVMultiCallBack& onGetImage);
  using TwainRealList = TOVDoubleList& (TOVTwainParams::*)();
  double RealValue(TwainRealList list, std::uint32_t wiaId);
  void SetRealValue(TwainRealList list, std::uint32_t wiaId, double v);
  double WiaItemReal(std::uint32_t id);
  void SetWiaItemReal(std::uint32_t id, double v);
  bool WiaDocumentHandlingHas(std::int32_t bit);
  void SetWiaDocumentHandlingBit(std::int32_t bit, bool on);

  TComponent* fOwner;
  TOVTwainParams* fTwainParams = nullptr;
  TOVDcimAcquire* fDcimParams = nullptr;
  bool fDuplex = false;
  TOVWia* fWiaParams = nullptr;
  bool fWIAVisibleDialog = true;
  TAbortFlag fAborting{false};
  TOVAcquireApi fSelectedSourceApi = ovaTwain;
};
