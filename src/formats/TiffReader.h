// Reading TIFF files over libtiff into the image and its parameters (the first image, or
// IOParams.ImageIndex of a multi-page file).
#pragma once

class TStream;
class TOVBitmap;
class TIOParams;
struct TProgressRec;

// The registry's read function for TIFF (ovft::TIFF). Bilevel images become ov1g; grey images ov8g or
// ov16g when IOParams.NativePixelFormat is set; everything else ov24RGB (alpha becomes the
// image's alpha channel). A damaged file sets the abort flag.
void TiffReadStream(TStream& Stream, TOVBitmap& Bitmap, TIOParams& IOParams, TProgressRec& Progress, bool Preview);
