// Writing PNG files over libpng, as the image's TIOParams ask (sample layout, interlacing,
// filters, compression level, background, text chunks).
#pragma once

class TStream;
class TOVBitmap;
class TIOParams;
struct TProgressRec;

// Encodes `Bitmap` into the stream. `AlphaMask` (ov8g, or nullptr) adds transparency unless it
// is Full. Writes the normalised BitsPerSample back into IOParams. A short write sets the abort
// flag and leaves the file without its end chunk; libpng errors raise EInvalidGraphic
// "Error on creating PNG".
void PngEncodeImage(TStream& Stream, TOVBitmap& Bitmap, TIOParams& IOParams, TOVBitmap* AlphaMask,
                    TProgressRec& Progress);

// The registry's write function for PNG (ovft::PNG): encodes with the image's own alpha channel.
void PngWriteStream(TStream& Stream, TOVBitmap& Bitmap, TIOParams& IOParams, TProgressRec& Progress);
