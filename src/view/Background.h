// The fifteen background styles of the view and its wallpaper, drawn straight into the 24-bit
// back buffer. The "image rectangle" is the destination rectangle of the image; styles that
// frame or shadow the image use it.
#pragma once

#include "bitmap/Pixels.h"
#include "view/ImageRenderer.h"
#include "view/ViewGeometry.h"
#include "view/ViewTypes.h"

class TOVBitmap;

struct TOVBackgroundParams {
  TOVBackgroundStyle style = ovbsSolid;
  TColor background = clBtnFace;
  TColor gradientEnd = 0;  // also the customised second chessboard colour
  int chessboardSize = 16;
  bool chessboardSecondColour = false;  // gradientEnd is the second chessboard colour
  TOVImageRect imageRect;
  int edgeX = 2, edgeY = 2;             // the system's sunken-edge size
  TOVBitmap* liveBackground = nullptr;  // ovbsBlurredImage: the prepared live background
  TOVBitmap* wallpaper = nullptr;
  TOVWallpaperStyle wallpaperStyle = ovwoNormal;
};

// Hatch styles draw their lines in the background colour over the window colour (white),
// on an 8-pixel grid anchored at the buffer's top-left corner.
inline constexpr TRGB kHatchGapColour = MakeRGB(255, 255, 255);
inline constexpr TRGB kPhotoLikeColour = MakeRGB(176, 176, 176);

void OVDrawBackground(TOVBitmap& destination, const TOVBackgroundParams& params, const TOVClipRect* clip);

// The live background: `image` scaled over width × height, laid at 75 % over `background`
// and blurred with strength 8. False when the image is empty or memory is short.
bool OVBuildLiveBackground(TOVBitmap& image, int width, int height, TColor background, TOVBitmap& out);

// The area outside the image rectangle marked as the soft-crop mode says.
void OVApplySoftCrop(TOVBitmap& destination, TOVSoftCropMode mode, int value, const TOVImageRect& imageRect);
