// Reading JPEG files (JFIF and Exif) over libjpeg into the image and its parameters.
#pragma once

class TStream;
class TOVBitmap;
class TIOParams;
struct TProgressRec;

// The registry's read function for JPEG (ovft::JPEG). Grey files become ov8g when
// IOParams.NativePixelFormat is set, else ov24RGB. A damaged file sets the abort flag.
void JpegReadStream(TStream& Stream, TOVBitmap& Bitmap, TIOParams& IOParams, TProgressRec& Progress, bool Preview);
