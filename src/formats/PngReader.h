// Reading PNG files over libpng into the image and its parameters.
#pragma once

class TStream;
class TOVBitmap;
class TIOParams;
struct TProgressRec;

// The registry's read function for PNG (ovft::PNG). Grey files become ov8g/ov16g and palette files
// ov8p when IOParams.NativePixelFormat is set, else ov24RGB; 1-bit grey files become ov1g.
// Transparency becomes the image's alpha channel. A damaged file sets the abort flag.
void PngReadStream(TStream& Stream, TOVBitmap& Bitmap, TIOParams& IOParams, TProgressRec& Progress, bool Preview);
