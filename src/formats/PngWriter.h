// Writing PNG files over libpng, as the image's TIOParams ask (sample layout, interlacing,
// filters, compression level, background, text chunks).
#pragma once

#include "formats/PngSegmentDeflate.h"
#include "io/IOParamsEnums.h"

#include <cstddef>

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

// How the image data is compressed: by libpng on the calling thread, or, for a non-interlaced
// image of at least `minimumBytes` of row data and more than one thread, in segments of
// `segmentBytes` on `threads` workers (the file stays a standard PNG, within 1% of libpng's
// size at the same level or smaller).
struct TPngDeflateTuning {
  int threads = 1;
  // Who compresses the segments: libdeflate, about twice as fast as zlib, at the levels where
  // its files are no larger (the others stay with zlib).
  TPngDeflater deflater = TPngDeflater::Libdeflate;
  // Each segment pays for its own code tables and flush: 2 MiB keeps that near 0.3% even
  // for pages that compress a hundredfold.
  std::size_t segmentBytes = std::size_t{2} << 20;
  std::size_t minimumBytes = std::size_t{4} << 20;
};
// The library settings' ImageProcMaxThreads threads, with the sizes above.
TPngDeflateTuning DefaultPngDeflateTuning();
void PngEncodeImage(TStream& Stream, TOVBitmap& Bitmap, TIOParams& IOParams, TOVBitmap* AlphaMask,
                    TProgressRec& Progress, const TPngDeflateTuning& Tuning);

// libpng's PNG_FILTER_* mask for the image parameters' filter choice.
int PngFilterMask(TIOPNGFilter filter);

// The registry's write function for PNG (ovft::PNG): encodes with the image's own alpha channel.
void PngWriteStream(TStream& Stream, TOVBitmap& Bitmap, TIOParams& IOParams, TProgressRec& Progress);
