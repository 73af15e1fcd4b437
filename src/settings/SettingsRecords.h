// Records the settings object creates with itself and frees in its destructor, plus the
// narrow seams through which upper layers hang their own objects on the settings.
#pragma once

#include "framework/Graphics.h"

#include <cstdint>
#include <string>

// Word transition of the transitions subsystem (not part of this program).
struct TOVWordTransitionParams {
  std::string Word = "A";
  std::string FontName = "Arial";
  int Style = 1;
  int Quality = 200;
  bool operator==(const TOVWordTransitionParams&) const = default;
};

struct TOVHintStyle {
  TColor BorderColor = cl3DDkShadow;
  TColor FillColor = clWhite;
  int Transparency = 128;
  bool operator==(const TOVHintStyle&) const = default;
};

// Defaults copied into the per-image parameters of every new input/output component.
struct TOVIOParamDefaults {
  int JPEG_Quality = 80;
  int JPEG_Scale = 0;  // full size
  int JPEG_DCTMethod = 0;
  bool RAW_QuickInterpolate = true;
  bool RAW_UseAutoWB = false;
  bool RAW_UseCameraWB = false;
  bool PSD_LoadLayers = false;
  int DICOM_Range = 0;  // "adjust"
  bool EnableAdjustOrientation = false;
  bool RAW_AutoAdjustColors = false;
  bool RAW_HalfSize = false;
  bool RAW_GetEmbeddedJpeg = false;
  int RAW_Interpolation = 0;  // the first interpolation
  bool operator==(const TOVIOParamDefaults&) const = default;
};

// The dialog background picture is an image of the bitmap layer, which stands above the
// settings; the settings own it through this base and ask only its size.
class TOVSettingsImage {
 public:
  virtual ~TOVSettingsImage() = default;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
};
