// Enumerations of the library-wide settings, in the library's ordinal order. Those of
// subsystems this program does not contain list only the members their defaults need.
#pragma once

#include <cstdint>

enum TOVMsgLanguage : std::uint8_t {
  msSystem,
  msEnglish,
  msItalian,
  msGerman,
  msFrench,
  msSpanish,
  msPortuguese,
  msDutch,
  msPolish,
  msCzech,
  msRussian,
  msJapanese,
  msChinese,
};

enum TOVDialogBackgroundStyle : std::uint8_t { ovdbDefault, ovdbPaper, ovdbMetal, ovdbCustom };

enum TOVOpSys : std::uint8_t {
  ovosWin95,
  ovosWin98,
  ovosWinME,
  ovosWinNT4,
  ovosWin2000,
  ovosWinXP,
  ovosWin2003,
  ovosWinVista,
  ovosWin7,
  ovosWin8,
  ovosWin10,
  ovosUnknown,
};

enum TOVCameraRawEngine : std::uint8_t { ovcrAuto, ovcrLibRaw, ovcrWIC, ovcrDCRaw };

enum TOVRotateAntiAlias : std::uint8_t { ovrFast, ovrBilinear, ovrBicubic };

// How the area around an image is drawn (the view's background styles), in ordinal order.
enum TOVBackgroundStyle : std::uint8_t {
  ovbsSolid,
  ovbsHorizontal,
  ovbsVertical,
  ovbsFDiagonal,
  ovbsBDiagonal,
  ovbsCross,
  ovbsDiagCross,
  ovbsChessboard,
  ovbsDiagonals,
  ovbsCropped,
  ovbsCropShadow,
  ovbsGradient,
  ovbsSoftShadow,
  ovbsPhotoLike,
  ovbsBlurredImage,
};

enum TOVHistogramScale : std::uint8_t { ovhsLinearClipped };

enum TOVEXIFInteroperabilityIndexUsage : std::uint8_t { oviiApplyAndReset };

enum TOVMakerNotesHandling : std::uint8_t { ovmhDecodeOrDiscardRaw };

enum TOVShape : std::uint8_t { ovsEllipse, ovsStar6 };

enum TOVMeasureUnit : std::uint8_t {
  ovuPixels,
  ovuInches,
  ovuKilometers,
  ovuMeters,
  ovuCentimeters,
  ovuMillimeters,
  ovuMicrometers,
  ovuNanometers,
  ovuFeet,
  ovuYards,
  ovuMiles,
};
