/*
 * Keeps at most one exclusive mouse tool in a requested set. A tool newly added relative to
 * `previous` wins; otherwise the first exclusive tool in enumeration order does. Keeping one also
 * drops the other exclusive tools, combines the layer modes with kLayerEditModes, and drops click
 * zoom for tools that take the click. Zoom surviving to the end clears every layer mode.
 */
#include "view/MouseInteract.h"

namespace {

// Only click zoom and moving scroll may coexist with other modes.
bool IsExclusive(TOVMouseInteractItems item) { return item != miZoom && item != miMovingScroll; }

// Tools that take the click themselves, so a click cannot also zoom.
constexpr TOVMouseInteract kExcludesZoom{miSelectPolygon, miSelectMagicWand, miSelectLasso, miSelectChromaKey,
                                         miCropTool,      miBrushTool,       miCloneTool,   miRotateTool,
                                         miColorFill,     miAlphaFill,       miColorPicker};
constexpr TOVMouseInteractLayers kLayerEditModes{mlMoveLayers, mlResizeLayers, mlRotateLayers, mlEditLayerPoints};

}  // namespace

TOVMouseInteractResolution OVResolveMouseInteract(TOVMouseInteract previous, TOVMouseInteract requested,
                                                  TOVMouseInteractLayers layers) {
  TOVMouseInteractResolution out{requested, layers};
  int kept = -1;
  int firstPresent = -1;
  for (int i = 0; i <= miColorPicker; ++i) {
    const auto item = static_cast<TOVMouseInteractItems>(i);
    if (!IsExclusive(item) || !requested.Contains(item)) continue;
    if (firstPresent < 0) firstPresent = i;
    // Example: previous {miCropTool}, requested {miCropTool, miBrushTool} keeps the brush. Crop is
    // then removed, and so is zoom, because the brush is in kExcludesZoom.
    if (kept < 0 && !previous.Contains(item)) kept = i;
  }
  if (kept < 0) kept = firstPresent;
  if (kept >= 0) {
    for (int i = 0; i <= miColorPicker; ++i) {
      const auto item = static_cast<TOVMouseInteractItems>(i);
      if (IsExclusive(item) && i != kept) out.general.Exclude(item);
    }
    out.layers = out.layers * kLayerEditModes;
    const auto keptItem = static_cast<TOVMouseInteractItems>(kept);
    if (kExcludesZoom.Contains(keptItem)) out.general.Exclude(miZoom);
  }
  // Angle measuring also takes the click, so zoom goes with it.
  if (out.general.Contains(miMeasureAngle)) out.general.Exclude(miZoom);
  // Click zoom and layer editing never stay on together.
  if (out.general.Contains(miZoom)) out.layers = TOVMouseInteractLayers{};
  return out;
}
