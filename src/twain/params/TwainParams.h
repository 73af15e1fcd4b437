// TOVTwainParams: how a program sees and changes a TWAIN source -- the list of sources and
// the selected one, the source's capability values and choices, the transfer mode, and the
// identity announced to the manager. Capability values are read from the device the first
// time a program asks for one ("reads caps"); setters never talk to the device.
//
// The members that run engine sessions (listing sources, reading the device, probing a
// capability, releasing what sessions keep, the log) are defined with the engine, in
// engine/TwainParamsSessions.cpp, so that this folder needs nothing of the engine.
#pragma once

#include "framework/Stream.h"
#include "platform/Window.h"
#include "twain/params/StripReceivedEvent.h"
#include "twain/params/TwainShared.h"
#include "twain/params/ValueLists.h"
#include "twain/protocol/TwainProtocol.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TComponent;

// One identity per source; the list owns them.
using TOVSourceList = std::vector<std::unique_ptr<TW_IDENTITY>>;

// An acquisition frame in inches.
struct TOVDRect {
  double Left = 0, Top = 0, Right = 0, Bottom = 0;
};

enum TOVTWFilter : std::uint8_t {
  ovtwUndefined,
  ovtwRed,
  ovtwGreen,
  ovtwBlue,
  ovtwNone,
  ovtwWhite,
  ovtwCyan,
  ovtwMagenta,
  ovtwYellow,
  ovtwBlack,
};

// The capability record: what a reading from the selected source fills in.
struct TOVTWSourceCaps {
  TOVDoubleList fXResolution, fYResolution;
  TOVDoubleList fXScaling, fYScaling;
  TOVIntegerList fPixelType;
  TOVIntegerList fBitDepth;
  double fGamma = 2.2;
  double fPhysicalHeight = 0, fPhysicalWidth = 0;
  bool fFeederEnabled = false;
  TOVIntegerList fOrientation;
  bool fIndicators = true;
  TOVDRect fAcquireFrame;
  bool fBufferedTransfer = true;
  bool fUseMemoryHandle = true;
  bool fFileTransfer = false;
  bool fDuplexEnabled = false;
  bool fAcquireFrameEnabled = false;
  bool fFeederLoaded = false;
  bool fDuplexSupported = false;
  bool fPaperDetectable = false;
  TOVDoubleList fContrast, fBrightness, fThreshold, fRotation;
  bool fUndefinedImageSize = false;
  TOVIntegerList fStandardSize;
  bool fAutoFeed = false;
  bool fAutoDeskew = false, fAutoBorderDetection = false, fAutoBright = false, fAutoRotate = false;
  std::int32_t fAutoDiscardBlankPages = -2;  // -2: not sent
  TOVTWFilter fFilter = ovtwUndefined;
  double fHighlight = -1, fShadow = -1;  // -1: not sent
  std::int32_t fAcceptedImages = -2;     // -2: not sent
  bool fAutoScan = false;
  bool fDeviceOnline = false;

  // The twelve value lists, in the order the engine saves and restores their marks.
  static constexpr int kValueListCount = 12;
  TOVList* ValueList(int index);
};

class TOVTwainParams {
 public:
  explicit TOVTwainParams(TComponent* Owner = nullptr);
  TOVTwainParams(const TOVTwainParams&) = delete;
  TOVTwainParams& operator=(const TOVTwainParams&) = delete;
  virtual ~TOVTwainParams();

  void SetDefaultParams();
  void Assign(const TOVTwainParams& Source);
  void FillSourceList();
  bool SelectSourceByName(const std::string& sn);
  int SourceNameToIndex(const std::string& sName);
  int GetDefaultSource();
  bool GetFromScanner();
  void Update();
  bool IsCapabilitySupported(std::uint16_t cap);
  void FreeResources();

  // ---- plain fields
  bool VisibleDialog() const { return fVisibleDialog; }
  void SetVisibleDialog(bool v) { fVisibleDialog = v; }
  bool ShowSettingsOnly() const { return fShowSettingsOnly; }
  void SetShowSettingsOnly(bool v) { fShowSettingsOnly = v; }
  bool CompatibilityMode() const { return fCompatibilityMode; }
  void SetCompatibilityMode(bool v) { fCompatibilityMode = v; }
  std::uint16_t Language() const { return fLanguage; }
  void SetLanguage(std::uint16_t v) { fLanguage = v; }
  std::uint16_t Country() const { return fCountry; }
  void SetCountry(std::uint16_t v) { fCountry = v; }
  TMemoryStream& SourceSettings() { return fSourceSettings; }
  bool SourceListValid() const { return fSourceListDataValid; }
  // The next use of the list asks the manager again (after a device search, TwainDeviceSearch.h).
  void ForgetSourceList() { fSourceListDataValid = false; }
  bool CapabilitiesValid() const { return fCapabilitiesValid; }
  bool BufferedTransfer() const { return fCapabilities.fBufferedTransfer; }
  void SetBufferedTransfer(bool v) { fCapabilities.fBufferedTransfer = v; }
  bool UseMemoryHandle() const { return fCapabilities.fUseMemoryHandle; }
  void SetUseMemoryHandle(bool v) { fCapabilities.fUseMemoryHandle = v; }
  bool FileTransfer() const { return fCapabilities.fFileTransfer; }
  void SetFileTransfer(bool v) { fCapabilities.fFileTransfer = v; }
  bool UndefinedImageSize() const { return fCapabilities.fUndefinedImageSize; }
  void SetUndefinedImageSize(bool v) { fCapabilities.fUndefinedImageSize = v; }

  // ---- identity texts: writing keeps the first 32 characters
  const std::string& AppVersionInfo() const { return fAppVersionInfo; }
  void SetAppVersionInfo(const std::string& v);
  const std::string& AppManufacturer() const { return fAppManufacturer; }
  void SetAppManufacturer(const std::string& v);
  const std::string& AppProductFamily() const { return fAppProductFamily; }
  void SetAppProductFamily(const std::string& v);
  const std::string& AppProductName() const { return fAppProductName; }
  void SetAppProductName(const std::string& v);

  // ---- sources
  int SourceCount();
  std::string SourceName(int index) { return GetSourceName(index); }
  int SelectedSource() const { return fSelectedSource; }
  void SetSelectedSource(int index);
  static std::string LogFile();
  static void SetLogFile(const std::string& fileName);

  // ---- capabilities: every getter reads caps
  TOVDoubleList& XResolution() { return ReadCaps().fXResolution; }
  TOVDoubleList& YResolution() { return ReadCaps().fYResolution; }
  TOVDoubleList& XScaling() { return ReadCaps().fXScaling; }
  TOVDoubleList& YScaling() { return ReadCaps().fYScaling; }
  TOVDoubleList& Contrast() { return ReadCaps().fContrast; }
  TOVDoubleList& Brightness() { return ReadCaps().fBrightness; }
  TOVDoubleList& Threshold() { return ReadCaps().fThreshold; }
  TOVDoubleList& Rotation() { return ReadCaps().fRotation; }
  TOVIntegerList& PixelType() { return ReadCaps().fPixelType; }
  TOVIntegerList& BitDepth() { return ReadCaps().fBitDepth; }
  TOVIntegerList& Orientation() { return ReadCaps().fOrientation; }
  TOVIntegerList& StandardSize() { return ReadCaps().fStandardSize; }
  double Gamma() { return ReadCaps().fGamma; }
  double PhysicalHeight() { return ReadCaps().fPhysicalHeight; }
  double PhysicalWidth() { return ReadCaps().fPhysicalWidth; }
  bool FeederLoaded() { return ReadCaps().fFeederLoaded; }
  bool PaperDetectable() { return ReadCaps().fPaperDetectable; }
  bool DuplexSupported() { return ReadCaps().fDuplexSupported; }
  bool DeviceOnline() { return ReadCaps().fDeviceOnline; }

  bool FeederEnabled() { return ReadCaps().fFeederEnabled; }
  void SetFeederEnabled(bool v) { fCapabilities.fFeederEnabled = v; }
  bool AutoFeed() { return ReadCaps().fAutoFeed; }
  void SetAutoFeed(bool v) { fCapabilities.fAutoFeed = v; }
  bool AutoDeskew() { return ReadCaps().fAutoDeskew; }
  void SetAutoDeskew(bool v) { fCapabilities.fAutoDeskew = v; }
  bool AutoBorderDetection() { return ReadCaps().fAutoBorderDetection; }
  void SetAutoBorderDetection(bool v) { fCapabilities.fAutoBorderDetection = v; }
  bool AutoBright() { return ReadCaps().fAutoBright; }
  void SetAutoBright(bool v) { fCapabilities.fAutoBright = v; }
  bool AutoRotate() { return ReadCaps().fAutoRotate; }
  void SetAutoRotate(bool v) { fCapabilities.fAutoRotate = v; }
  bool AutoScan() { return ReadCaps().fAutoScan; }
  void SetAutoScan(bool v) { fCapabilities.fAutoScan = v; }
  bool DuplexEnabled() { return ReadCaps().fDuplexEnabled; }
  void SetDuplexEnabled(bool v) { fCapabilities.fDuplexEnabled = v; }
  bool AcquireFrameEnabled() { return ReadCaps().fAcquireFrameEnabled; }
  void SetAcquireFrameEnabled(bool v) { fCapabilities.fAcquireFrameEnabled = v; }
  bool ProgressIndicators() { return ReadCaps().fIndicators; }
  void SetProgressIndicators(bool v) { fCapabilities.fIndicators = v; }
  std::int32_t AutoDiscardBlankPages() { return ReadCaps().fAutoDiscardBlankPages; }
  void SetAutoDiscardBlankPages(std::int32_t v) { fCapabilities.fAutoDiscardBlankPages = v; }
  std::int32_t AcceptedImages() { return ReadCaps().fAcceptedImages; }
  void SetAcceptedImages(std::int32_t v) { fCapabilities.fAcceptedImages = v; }
  TOVTWFilter Filter() { return ReadCaps().fFilter; }
  void SetFilter(TOVTWFilter v) { fCapabilities.fFilter = v; }
  double Highlight() { return ReadCaps().fHighlight; }
  void SetHighlight(double v) { fCapabilities.fHighlight = v; }
  double Shadow() { return ReadCaps().fShadow; }
  void SetShadow(double v) { fCapabilities.fShadow = v; }
  // Index 0 to 3: Left, Top, Right, Bottom in inches; other indexes read 0 and are not written.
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

  // The capability record without reading the device (the engine fills it).
  TOVTWSourceCaps& Capabilities() { return fCapabilities; }
  const TOVSourceList& SourceListData() const { return fSourceListData; }
  TComponent* Owner() const { return fOwner; }
  platform::HWND OwnerWindow() const;

  // Marks the capability record as read; the engine calls it after reading the device
  // through a session it already holds open.
  void MarkCapabilitiesRead() { fCapabilitiesValid = true; }
  // The next read asks the source again instead of answering from what was read before.
  void ForgetCapabilities() { fCapabilitiesValid = false; }

  TOVTwainShared TwainShared;
  std::int32_t LastError = 0;
  std::string LastErrorStr;
  // The source's condition code behind the last error when a transfer ended without its image
  // (a paper jam, an open cover); 0 when the last error carries none.
  std::uint16_t LastCondition = 0;
  // The first non-zero return code (and its text) of the most recent session that opened the
  // source; later failures of the same session leave it alone, so a caller still sees what
  // went wrong first after LastError has been overwritten. 0 after a clean session.
  std::int32_t FirstError = 0;
  std::string FirstErrorStr;
  // Every buffered-transfer strip the engine receives, before it files the strip (into the
  // container, or aside while the length is unknown). Not saved, restored or assigned.
  TOVStripReceivedEvent OnStripReceived;
  // Pages of more bytes than this are filed in the container's disk store (a row in memory at
  // a time) instead of memory; 0 leaves it to the container's own setting. For a caller that
  // takes the rows from the strip event or writes the page row by row, so that a large page
  // never sits whole in memory. Not saved, restored or assigned.
  std::int64_t PagesInMemoryUpTo = 0;

 private:
  TOVTWSourceCaps& ReadCaps();
  std::string GetSourceName(int idx);
  // The first source whose name starts with `name` (ASCII case ignored); 0 when none does,
  // -1 for an empty list.
  int IndexOfDefaultSource(const std::string& name);
  void MakeTwainSelected();
  bool OwnerIsMultiImageIO() const;

  TComponent* fOwner;
  bool fVisibleDialog = true;
  bool fShowSettingsOnly = false;
  TOVSourceList fSourceListData;
  std::int32_t fSelectedSource = 0;
  bool fSourceListDataValid = false;
  bool fCapabilitiesValid = false;
  TOVTWSourceCaps fCapabilities;
  std::string fAppVersionInfo, fAppManufacturer, fAppProductFamily, fAppProductName;
  bool fCompatibilityMode = false;
  std::uint16_t fLanguage = 65535, fCountry = 1;
  TMemoryStream fSourceSettings;
};
