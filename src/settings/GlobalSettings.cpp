/*
 * Holds the process's single settings object in a function-local pointer that OVGlobalSettings
 * fills on first use and DestroySingletonInstance empties, so the next call starts again from the
 * defaults. The constructor fills the unit names and the editor shortcuts, then copies the
 * screen's metrics from the platform layer. Setting a different message language walks the
 * application's whole component tree so each language-aware component refreshes its texts.
 */
#include "settings/GlobalSettings.h"

#include "framework/Component.h"
#include "framework/LanguageUpdate.h"
#include "platform/SystemInfo.h"
#include "settings/SystemLanguage.h"

#include <utility>

namespace {

std::unique_ptr<TOVOlvarnGlobalSettings>& Instance() {
  static std::unique_ptr<TOVOlvarnGlobalSettings> instance;
  return instance;
}

// Depth-first: the walk also descends into components that do not refresh themselves, because they
// may own components that do.
void UpdateLanguageOfOwned(TComponent& owner) {
  for (int i = 0; i < owner.ComponentCount(); ++i) {
    TComponent* component = owner.Components(i);
    if (auto* updatable = dynamic_cast<IOVLanguageUpdate*>(component)) updatable->UpdateLanguage();
    UpdateLanguageOfOwned(*component);
  }
}

// Combined with an upper-case letter's character code, so Ctrl+L ('L' is 0x4C) becomes 0x404C.
constexpr std::uint16_t kCtrl = 0x4000;

}  // namespace

TOVOlvarnGlobalSettings& OVGlobalSettings() {
  auto& instance = Instance();
  if (!instance) instance = std::make_unique<TOVOlvarnGlobalSettings>();
  return *instance;
}

void TOVOlvarnGlobalSettings::DestroySingletonInstance() { Instance().reset(); }

bool TOVOlvarnGlobalSettings::HasInstance() { return Instance() != nullptr; }

TOVOlvarnGlobalSettings::TOVOlvarnGlobalSettings()
    : fMeasureUnitNames{"pixels", "inches", "km", "m", "cm", "mm", "microns", "nanometers", "feet", "yards", "miles"} {
  for (char key : {'L', 'E', 'R', 'J', 'C', 'X', 'V', 'F', 'B', 'I', 'U', 'G'})
    fMemoShortCuts.push_back(static_cast<std::uint16_t>(kCtrl | key));
  // Runs after the member defaults are set, so the measured values replace the defaults for the
  // screen fields.
  MeasureMachine();
}

TOVOlvarnGlobalSettings::~TOVOlvarnGlobalSettings() = default;

void TOVOlvarnGlobalSettings::SetMsgLanguage(TOVMsgLanguage value) {
  // An unchanged language returns before the component walk, so nothing is refreshed needlessly.
  if (value == fMsgLanguage) return;
  fMsgLanguage = value;
  UpdateLanguageOfOwned(Application());
}

bool TOVOlvarnGlobalSettings::MsgLanguage_IsEnglish() const {
  // msSystem counts as English only when the system language is English.
  return fMsgLanguage == msEnglish || (fMsgLanguage == msSystem && SystemLanguageIsEnglish());
}

int TOVOlvarnGlobalSettings::CoreCount() const { return static_cast<int>(platform::ProcessorCoreCount()); }

TOVDialogBackgroundStyle TOVOlvarnGlobalSettings::DialogBackgroundStyle() const {
  const bool hasImage =
      fDialogBackgroundImage && fDialogBackgroundImage->Width() > 0 && fDialogBackgroundImage->Height() > 0;
  // A custom style with no image, or an image of zero width or height, falls back to the default
  // style.
  if (fDialogBackgroundStyle == ovdbCustom && !hasImage) return ovdbDefault;
  return fDialogBackgroundStyle;
}

void TOVOlvarnGlobalSettings::SetDialogBackgroundImage(std::unique_ptr<TOVSettingsImage> image) {
  fDialogBackgroundImage = std::move(image);
}

TOVCameraRawEngine TOVOlvarnGlobalSettings::ActiveCameraRawEngine() const {
  // The camera-raw plug-in library is never present in this build.
  return fCameraRawEngine == ovcrAuto ? ovcrWIC : fCameraRawEngine;
}

void TOVOlvarnGlobalSettings::MeasureMachine() {
  // The toolkit adapter fed the platform layer with the real screen at start; without a
  // toolkit (tools, tests) these are the platform's desktop defaults.
  const platform::DisplayMetrics display = platform::GetDisplayMetrics();
  fSystemColors = display.colorBits;
  fSystemDPIX = display.dpiX;
  fSystemDPIY = display.dpiY;
  fEdgeX = display.edgeX;
  fEdgeY = display.edgeY;
  fBorderX = display.borderX;
  fBorderY = display.borderY;
  // As the library always had them: the vertical setting takes the horizontal bar's height
  // and the horizontal setting the vertical bar's width.
  fVScrollWidth = display.horizontalScrollBarHeight;
  fHScrollHeight = display.verticalScrollBarWidth;
  fIsRemoteSession = display.remoteSession;
  fOpSys = ovosUnknown;
  fUnicodeOS = true;
#if defined(__x86_64__) || defined(__i386__)
  // Measured only on x86 targets; on any other target MMX keeps its default of false.
  fMMX = __builtin_cpu_supports("mmx");
#endif
}
