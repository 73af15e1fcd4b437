// Reading Windows bitmaps (files, and device-independent bitmaps without the file header).
#pragma once

#include <cstdint>
#include <memory>

class TStream;
class TOVBitmap;
class TIOParams;
struct TProgressRec;

// Decodes the bitmap at the stream's position into `Bitmap` and `IOParams`. Failure (not a
// bitmap, an image that cannot be allocated, sizes that cannot be true) sets the progress
// record's abort flag; a stream that ends early raises EReadError. A 32-bit bitmap with
// varying alpha leaves an 8-bit mask (ov8g, Full when opaque) in AlphaMask unless IgnoreAlpha.
void BmpDecodeStream(TStream& Stream, TOVBitmap& Bitmap, std::int32_t DataLimit, bool IgnoreAlpha,
                     std::unique_ptr<TOVBitmap>& AlphaMask, bool NoFileHeader, bool ParamsOnly, TProgressRec& Progress,
                     TIOParams& IOParams);

// The registry's read function for BMP (ovft::BMP).
void BmpReadStream(TStream& Stream, TOVBitmap& Bitmap, TIOParams& IOParams, TProgressRec& Progress, bool Preview);
