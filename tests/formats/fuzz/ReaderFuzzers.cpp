/*
 * Runs one registry read function over the fuzz bytes, reading from a read-only memory stream into
 * a fresh bitmap and params, and gathers the state the read left behind.
 */
#include "ReaderFuzzers.h"

#include "bitmap/Bitmap.h"
#include "framework/Stream.h"
#include "io/IOParams.h"
#include "io/ProgressRec.h"

#include <stdexcept>

ReaderFuzzOutcome RunReader(TFuzzedReader read, const std::uint8_t* data, std::size_t size, bool native) {
  ReaderFuzzOutcome outcome;
  TReadOnlyMemoryStream stream(data, size);
  TOVBitmap bitmap;
  TIOParams params;
  params.NativePixelFormat = native;
  // The progress record points at this local flag, so whatever the reader sets there is reported
  // as outcome.aborted.
  TAbortFlag aborting{false};
  TProgressRec progress;
  progress.Aborting = &aborting;
  try {
    read(stream, bitmap, params, progress, false);
  } catch (const std::exception&) {
    outcome.raised = true;
  }
  // Collected after the catch, so a read that raised still reports the sizes it reached.
  outcome.aborted = aborting;
  outcome.imageWidth = bitmap.Width();
  outcome.imageHeight = bitmap.Height();
  outcome.paramsWidth = params.Width;
  outcome.paramsHeight = params.Height;
  // Checked only when an alpha channel exists; otherwise alphaMatchesImage keeps its default of
  // true.
  if (TOVBitmap* alpha = bitmap.AlphaChannelOpt())
    outcome.alphaMatchesImage = alpha->Width() == bitmap.Width() && alpha->Height() == bitmap.Height();
  return outcome;
}
