/*
 * Decodes arbitrary bytes as a BMP held in a read-only memory stream and summarises the result for
 * fuzz checks. RunBmpDecode records an EReadError instead of letting it escape, then copies the
 * abort flag, the image and parameter sizes, and whether an alpha bitmap, if one was made, matches
 * the image.
 */
#include "FuzzTargets.h"

#include "bitmap/Bitmap.h"
#include "formats/BmpReader.h"
#include "framework/Stream.h"
#include "io/IOParams.h"
#include "io/ProgressRec.h"

BmpFuzzOutcome RunBmpDecode(const std::uint8_t* data, std::size_t size, bool noFileHeader, bool native) {
  BmpFuzzOutcome outcome;
  TReadOnlyMemoryStream stream(data, size);
  TOVBitmap bitmap;
  TIOParams params;
  params.NativePixelFormat = native;
  std::unique_ptr<TOVBitmap> alpha;
  TAbortFlag aborting{false};
  TProgressRec progress;
  progress.Aborting = &aborting;
  try {
    BmpDecodeStream(stream, bitmap, 0, false, alpha, noFileHeader, false, progress, params);
  } catch (const EReadError&) {
    outcome.readError = true;
  }
  outcome.aborted = aborting;
  outcome.imageWidth = bitmap.Width();
  outcome.imageHeight = bitmap.Height();
  outcome.paramsWidth = params.Width;
  outcome.paramsHeight = params.Height;
  // Left at its default when the decoder produced no alpha bitmap.
  if (alpha) outcome.alphaMatchesImage = alpha->Width() == bitmap.Width() && alpha->Height() == bitmap.Height();
  return outcome;
}

#ifdef SCANBENCH_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte chooses the variant, so one corpus covers files, memory bitmaps and both
  // destination kinds.
  if (size == 0) return 0;
  // Bit 0 of the first byte selects noFileHeader and bit 1 the native pixel format, so a first
  // byte of 3 sets both.
  RunBmpDecode(data + 1, size - 1, (data[0] & 1) != 0, (data[0] & 2) != 0);
  return 0;
}
#endif
