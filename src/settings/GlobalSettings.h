// The library-wide settings: one process-wide object that every component reads at the
// moment it needs a value, so a change affects every later operation.
//
// OVGlobalSettings() creates the instance with its defaults on first use (no locking: the
// first call happens on the user-interface thread at start-up); DestroySingletonInstance()
// frees it, and the next OVGlobalSettings() starts again from the defaults.
#pragma once

#include "framework/Graphics.h"
#include "platform/Window.h"
#include "settings/ResampleFilter.h"
#include "settings/SettingsEnums.h"
#include "settings/SettingsRecords.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TOVFileFormats;  // io/FileFormatRegistry.h: a layer above, only pointed at here

// A setting with nothing special about it: a field fName, a getter Name() and SetName(v).
#define OV_PLAIN_SETTING(Type, Name, Default)     \
 public:                                          \
  Type Name() const { return f##Name; }           \
  void Set##Name(Type value) { f##Name = value; } \
                                                  \
 private:                                         \
  Type f##Name = Default;

class TOVOlvarnGlobalSettings {
 public:
  TOVOlvarnGlobalSettings();
  ~TOVOlvarnGlobalSettings();
  TOVOlvarnGlobalSettings(const TOVOlvarnGlobalSettings&) = delete;
  TOVOlvarnGlobalSettings& operator=(const TOVOlvarnGlobalSettings&) = delete;

  static void DestroySingletonInstance();
  // True while an instance exists (lets shutdown code avoid creating one just to free it).
  static bool HasInstance();

  // ---- Image container: memory and temporary files
  OV_PLAIN_SETTING(std::int64_t, DefMinFileSize, -1)  // -1: derive from the machine's memory
  OV_PLAIN_SETTING(bool, AutoLocateOnDisk, true)
  OV_PLAIN_SETTING(bool, AutoFragmentBitmap, true)
  OV_PLAIN_SETTING(std::string, DefTempPath, "")  // empty: the system temporary folder
  OV_PLAIN_SETTING(int, DefaultDPIX, 300)
  OV_PLAIN_SETTING(int, DefaultDPIY, 300)
  OV_PLAIN_SETTING(int, RedToGrayCoef, 21)  // per cent
  OV_PLAIN_SETTING(int, GreenToGrayCoef, 71)
  OV_PLAIN_SETTING(int, BlueToGrayCoef, 8)
  OV_PLAIN_SETTING(bool, UseCMYKProfile, true)

  // ---- Resampling and rendering
  OV_PLAIN_SETTING(TOVResampleFilter, DefaultResampleFilter, rfFastLinear)
  OV_PLAIN_SETTING(bool, ApplyColorProfileOnRendering, true)
  OV_PLAIN_SETTING(int, MinZoomDisplayGrid, 400)  // per cent
  OV_PLAIN_SETTING(int, GridMajorStep, 0)
  OV_PLAIN_SETTING(TPen, GridPen, TPen{})  // width 1

  // ---- TWAIN engine
  OV_PLAIN_SETTING(bool, ReleaseTwainResources, false)
  OV_PLAIN_SETTING(std::uint32_t, TwainTransferBufferSize, 1048576)
  OV_PLAIN_SETTING(bool, TwainCropBufferedTransferedImage, true)
  // The most rows a buffered page of unknown length may reach, whatever the source reports
  // as its physical length.
  OV_PLAIN_SETTING(std::int32_t, TwainMaxPageRows, 65536)
  // How long (milliseconds) a buffered transfer may go without a new row before it ends as
  // a failure: a device that stopped scanning must not hold the program.
  OV_PLAIN_SETTING(std::uint32_t, TwainTransferIdleTimeout, 60000)
  OV_PLAIN_SETTING(bool, ModelessSelectTwainSource, false)
  OV_PLAIN_SETTING(bool, IsInsideTwain, false)  // a re-entry flag, not a lock

  // ---- Language of the library's dialogs
 public:
  TOVMsgLanguage MsgLanguage() const { return fMsgLanguage; }
  // A different value is stored, then every component owned by the application (at any
  // depth) that implements IOVLanguageUpdate refreshes its texts.
  void SetMsgLanguage(TOVMsgLanguage value);
  bool MsgLanguage_IsEnglish() const;

  // ---- Machine measured at creation (through the platform layer)
  OV_PLAIN_SETTING(int, SystemColors, 24)  // bits per pixel of the screen
  OV_PLAIN_SETTING(int, SystemDPIX, 96)
  OV_PLAIN_SETTING(int, SystemDPIY, 96)
  OV_PLAIN_SETTING(int, EdgeX, 2)
  OV_PLAIN_SETTING(int, EdgeY, 2)
  OV_PLAIN_SETTING(int, BorderX, 1)
  OV_PLAIN_SETTING(int, BorderY, 1)
  OV_PLAIN_SETTING(int, VScrollWidth, 17)   // height of a horizontal scroll bar
  OV_PLAIN_SETTING(int, HScrollHeight, 17)  // width of a vertical scroll bar
  OV_PLAIN_SETTING(bool, IsRemoteSession, false)
  OV_PLAIN_SETTING(TOVOpSys, OpSys, ovosUnknown)  // no Windows generation applies here
  OV_PLAIN_SETTING(bool, UnicodeOS, true)
  OV_PLAIN_SETTING(bool, MMX, false)
 public:
  // Asks the system each time: cores can go on- and offline while the program runs.
  int CoreCount() const;

  // ---- File formats
  OV_PLAIN_SETTING(std::string, WICFileTypes, "")
 public:
  // The format registry of the input/output layer. The object that builds the library owns it
  // and hands it over here for as long as the library stands; nullptr otherwise.
  TOVFileFormats* FileFormats() const { return fFileFormats; }
  void SetFileFormats(TOVFileFormats* registry) { fFileFormats = registry; }

  // ---- Acquisition dialog background
 public:
  // ovdbCustom reads as ovdbDefault while no background image with a non-zero width and
  // height is set.
  TOVDialogBackgroundStyle DialogBackgroundStyle() const;
  void SetDialogBackgroundStyle(TOVDialogBackgroundStyle value) { fDialogBackgroundStyle = value; }
  const TOVSettingsImage* DialogBackgroundImage() const { return fDialogBackgroundImage.get(); }
  void SetDialogBackgroundImage(std::unique_ptr<TOVSettingsImage> image);

  // ---- Camera raw. No camera-raw library is built here, so automatic choice always falls to
  // ovcrWIC, which stands for "the platform codecs" -- which this build does not have either.
  OV_PLAIN_SETTING(TOVCameraRawEngine, CameraRawEngine, ovcrAuto)
 public:
  TOVCameraRawEngine ActiveCameraRawEngine() const;

  // ---- Subsystems this program does not contain: names and defaults only.
  OV_PLAIN_SETTING(TOVResampleFilter, DefaultPreviewsZoomFilter, rfFastLinear)
  OV_PLAIN_SETTING(TOVRotateAntiAlias, DefaultRotateAntiAlias, ovrFast)
  OV_PLAIN_SETTING(TOVResampleFilter, PanZoomQualityFilter, rfNone)
  OV_PLAIN_SETTING(bool, EnableCMS, false)
  OV_PLAIN_SETTING(bool, UseGDIPlus, true)
  OV_PLAIN_SETTING(int, ImageProcThreadsMinSize, 65536)
  OV_PLAIN_SETTING(int, BufferedReadStreamSize, 1024)
  OV_PLAIN_SETTING(int, DefaultCoresCount, -1)
  OV_PLAIN_SETTING(bool, UseRelativeStreams, false)
 public:
  int ImageProcMaxThreads() const { return fImageProcMaxThreads; }
  void SetImageProcMaxThreads(int value) { fImageProcMaxThreads = value < 1 ? 1 : value; }

  OV_PLAIN_SETTING(TOVBackgroundStyle, PreviewImageBackgroundStyle, ovbsSolid)
  OV_PLAIN_SETTING(TColor, PreviewImageBackgroundColor, clBtnFace)
  OV_PLAIN_SETTING(std::string, PreviewAdditionalMultipageExts, "mpg,mpeg,wmv,avi")
  OV_PLAIN_SETTING(TOVHistogramScale, DefaultPreviewHistogramScale, ovhsLinearClipped)
  OV_PLAIN_SETTING(std::string, MViewExplorerThumbnailExts,
                   "*.AVI;*.MPG;*.MPE;*.MPEG;*.WMV;*.ASF;*.IVF;*.WM;*.MP4;*.MOV;*.QT;*.RM;"
                   "*.M2TS;*.MTS;*.MOD;")
  OV_PLAIN_SETTING(int, GuidelineCount, 5)
  OV_PLAIN_SETTING(TColor, SelectionGridColor, 10526880)
  OV_PLAIN_SETTING(int, CustomHintTimeout, 10000)  // ms
  OV_PLAIN_SETTING(int, MaxImageEMFSize, 8000)
  OV_PLAIN_SETTING(int, ObjectsTIFFTag, 40101)
  OV_PLAIN_SETTING(int, ColorReductionAlgorithm, -1)
  OV_PLAIN_SETTING(int, ColorReductionQuality, -1)
  OV_PLAIN_SETTING(bool, UseDefaultFileExists, false)
  OV_PLAIN_SETTING(bool, UseButtonGlyphsInDialogs, false)
  OV_PLAIN_SETTING(TOVEXIFInteroperabilityIndexUsage, EXIFInteroperabilityIndexUsage, oviiApplyAndReset)
  OV_PLAIN_SETTING(TOVMakerNotesHandling, EXIFMakerNotesHandling, ovmhDecodeOrDiscardRaw)
  OV_PLAIN_SETTING(double, PrintDialogMarginsIncrement, 0.01)
  OV_PLAIN_SETTING(double, PrintDialogMarginsMinValue, 0.0)
  OV_PLAIN_SETTING(bool, TransitionsDrawAlternative, false)
  OV_PLAIN_SETTING(TOVShape, TransitionsDrawShape, ovsStar6)
  OV_PLAIN_SETTING(int, IOPreviewsDialogWidth, 0)  // 0: the dialog's own size
  OV_PLAIN_SETTING(int, IOPreviewsDialogHeight, 0)
  OV_PLAIN_SETTING(bool, DICOMKeepMainImageTag, false)
  OV_PLAIN_SETTING(std::int64_t, JPEG2000SliceMemoryThreshold, 300000000)
  OV_PLAIN_SETTING(std::string, ProxyAddress, "")
  OV_PLAIN_SETTING(std::string, ProxyUser, "")
  OV_PLAIN_SETTING(std::string, ProxyPassword, "")
  OV_PLAIN_SETTING(int, MinimumRawEmbeddedJpegHeight, 800)
  OV_PLAIN_SETTING(int, MinimumRawEmbeddedJpegWidth, 800)
  OV_PLAIN_SETTING(int, OpenDialogMaxMultiSelFiles, 1000)
  OV_PLAIN_SETTING(bool, UseEXIFDateTime, false)
  OV_PLAIN_SETTING(int, ThumbnailSize, 250)
  OV_PLAIN_SETTING(TOVShape, DefaultLayerShape, ovsEllipse)
  OV_PLAIN_SETTING(std::string, DefaultLayerText, "")
  OV_PLAIN_SETTING(int, LayerCurveQuality, 4)
  OV_PLAIN_SETTING(int, LayerShadowAlphaThreshold, 50)
  OV_PLAIN_SETTING(int, LayerRotationGripMaxDist, 70)
  OV_PLAIN_SETTING(bool, EnableTheming, false)
  OV_PLAIN_SETTING(bool, UTF8EncodeImagingAnnot, true)
  OV_PLAIN_SETTING(TOVMeasureUnit, DefaultMeasureUnit, ovuPixels)
  OV_PLAIN_SETTING(int, MeasureDecimalPlaces, 2)
  OV_PLAIN_SETTING(bool, LayerPropertiesAdvancedTab, false)
  OV_PLAIN_SETTING(std::string, DLLLoadingLog, "")
  OV_PLAIN_SETTING(TFontSpec, DefaultDialogFont, TFontSpec{})
  // Centres a library dialog over its parent; empty: the dialog centres itself.
  OV_PLAIN_SETTING(std::function<void(platform::HWND)>, DefDialogCenter, nullptr)
  // Entry points of external LZW codecs and of a colour-management conversion; none here.
  OV_PLAIN_SETTING(void*, DefGIF_LZWDecompFunc, nullptr)
  OV_PLAIN_SETTING(void*, DefGIF_LZWCompFunc, nullptr)
  OV_PLAIN_SETTING(void*, DefTIFF_LZWDecompFunc, nullptr)
  OV_PLAIN_SETTING(void*, DefTIFF_LZWCompFunc, nullptr)
  OV_PLAIN_SETTING(void*, ConvertColorFunction, nullptr)

 public:
  // Owned records, created with the settings.
  TOVWordTransitionParams& WordTransitionParams() { return fWordTransitionParams; }
  TOVHintStyle& HintStyle() { return fHintStyle; }
  TOVIOParamDefaults& IOParamDefaults() { return fIOParamDefaults; }
  // "pixels", "inches", ... in TOVMeasureUnit order.
  const std::vector<std::string>& MeasureUnitNames() const { return fMeasureUnitNames; }
  // Ctrl+L, E, R, J, C, X, V, F, B, I, U, G of the text-object editor, as key codes with
  // the Ctrl flag (0x4000) added.
  const std::vector<std::uint16_t>& MemoShortCuts() const { return fMemoShortCuts; }

 private:
  void MeasureMachine();

  TOVMsgLanguage fMsgLanguage = msSystem;
  int fImageProcMaxThreads = 4;
  TOVDialogBackgroundStyle fDialogBackgroundStyle = ovdbDefault;
  std::unique_ptr<TOVSettingsImage> fDialogBackgroundImage;
  TOVFileFormats* fFileFormats = nullptr;
  TOVWordTransitionParams fWordTransitionParams;
  TOVHintStyle fHintStyle;
  TOVIOParamDefaults fIOParamDefaults;
  std::vector<std::string> fMeasureUnitNames;
  std::vector<std::uint16_t> fMemoShortCuts;
};

#undef OV_PLAIN_SETTING

TOVOlvarnGlobalSettings& OVGlobalSettings();
