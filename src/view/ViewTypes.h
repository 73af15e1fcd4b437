// The small enumerations and parameter records of the image view, in the library's ordinal
// order (ordinals are stored in forms and compared), kept apart so that the geometry, the
// renderer and the mouse handling can share them without the widget.
#pragma once

#include <cstdint>

#include "framework/Set.h"
#include "settings/SettingsEnums.h"

enum TOVBorderStyle : std::uint8_t { bsNone, bsSingle };

enum TOVUpdateReason : std::uint8_t {
  ovurDefault,
  ovurScrolled,
  ovurZoomed,
  ovurSelectionChanged,
  ovurComponentStuffChanged,
  ovurImageEdited,
  ovurIO,
};

enum TScrollStyle : std::uint8_t { ssNone, ssHorizontal, ssVertical, ssBoth };
enum TOVHAlign : std::uint8_t { ovhLeft, ovhCenter, ovhRight };
enum TOVVAlign : std::uint8_t { ovvTop, ovvCenter, ovvBottom };

enum TOVDisplayOption : std::uint8_t { ovdoDisableAutoFitWhenZoom, ovdoMaintainAROnZoomSelect, ovdoPaintWhenOffScreen };
using TOVDisplayOptions = TSet<TOVDisplayOption>;

enum TOVScrollCommand : std::uint8_t {
  ovscPosition,
  ovscBottom,
  ovscTop,
  ovscLineDown,
  ovscLineUp,
  ovscPageDown,
  ovscPageUp,
};

enum TOVSmoothTask : std::uint8_t { ovstScroll, ovstZoom };

// -1 for LineStep and PageStep means "the view decides" (one zoomed pixel, one view width).
struct TOVScrollBarParams {
  int LineStep = -1;
  int PageStep = -1;
  bool Tracking = true;
  friend constexpr bool operator==(const TOVScrollBarParams&, const TOVScrollBarParams&) = default;
};

// TOVBackgroundStyle lives with the library settings, which store one for previews.

enum TOVWallpaperStyle : std::uint8_t { ovwoNormal, ovwoStretch, ovwoTile };
enum TOVSoftCropMode : std::uint8_t { ovsfNone, ovsfAlphaBlend, ovsfGrid, ovsfAdd };
enum TOVGridKind : std::uint8_t { ovdgNone, ovdgPixelGrid, ovdgGuideLines };

// The framework's brush styles, as far as the background styles use them.
enum TBrushStyle : std::uint8_t {
  bsSolid,
  bsClear,
  bsHorizontal,
  bsVertical,
  bsFDiagonal,
  bsBDiagonal,
  bsCross,
  bsDiagCross,
};

enum TOVMouseInteractItems : std::uint8_t {
  miZoom,
  miScroll,
  miMovingScroll,
  miSelect,
  miSelectPolygon,
  miSelectCircle,
  miSelectZoom,
  miSelectMagicWand,
  miSelectLasso,
  miSelectChromaKey,
  miCropTool,
  miBrushTool,
  miCloneTool,
  miRotateTool,
  miColorFill,
  miAlphaFill,
  miMeasureLength,
  miMeasureRect,
  miMeasureEllipse,
  miMeasureAngle,
  miColorPicker,
};
using TOVMouseInteract = TSet<TOVMouseInteractItems>;

enum TOVMouseInteractLayersItems : std::uint8_t {
  mlMoveLayers,
  mlResizeLayers,
  mlRotateLayers,
  mlCreateImageLayers,
  mlCreateShapeLayers,
  mlCreateLineLayers,
  mlCreatePolylineLayers,
  mlCreateAngleLayers,
  mlCreateTextLayers,
  mlClickCreateLineLayers,
  mlClickCreatePolylineLayers,
  mlDrawCreatePolylineLayers,
  mlClickCreateAngleLayers,
  mlEditLayerPoints,
};
using TOVMouseInteractLayers = TSet<TOVMouseInteractLayersItems>;

enum TOVMouseWheelParamsAction : std::uint8_t { ovmwNone, ovmwVScroll, ovmwZoom, ovmwNavigate, ovmwZoomView };
enum TOVMouseWheelParamsVariation : std::uint8_t { ovmwAbsolute, ovmwPercentage };
enum TOVMouseWheelParamsZoomPosition : std::uint8_t { ovmwCenter, ovmwMouse };

struct TOVMouseWheelParams {
  bool InvertDirection = false;
  TOVMouseWheelParamsAction Action = ovmwZoom;
  TOVMouseWheelParamsVariation Variation = ovmwPercentage;
  int Value = 8;
  TOVMouseWheelParamsZoomPosition ZoomPosition = ovmwCenter;
  friend constexpr bool operator==(const TOVMouseWheelParams&, const TOVMouseWheelParams&) = default;
};

enum TOVShiftLockItems : std::uint8_t {
  ovssCtrl_SubFromSel,
  ovssCtrl_InvertWheel,
  ovssCtrl_KeySizing,
  ovssCtrl_DelPoint,
  ovssShift_AddToSel,
  ovssShift_AddLyrSel,
  ovssShift_FastMove,
  ovssShift_RotateLock,
  ovssShift_LineLock,
  ovssShift_CircularCurve,
  ovssShift_MoveSnapping,
  ovssAlt_Curve,
  ovssAlt_MaintainAR,
};
using TOVShiftLock = TSet<TOVShiftLockItems>;
