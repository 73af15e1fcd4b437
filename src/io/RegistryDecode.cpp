/*
 * Decodes without a component: a private parameters record and abort flag stand in for the
 * component's. OVDecodeFile finds the format from the file's content, then hands the stream to
 * OVDecodeStream.
 */
#include "io/RegistryDecode.h"

#include "bitmap/Bitmap.h"
#include "framework/Stream.h"
#include "io/FileFormatRegistry.h"
#include "io/IOParams.h"
#include "io/ProgressRec.h"

bool OVDecodeStream(TStream& stream, int fileType, TOVBitmap& bitmap, bool nativePixelFormat) {
  const TOVFileFormatInfo* entry = FindFileFormatById(fileType);
  if (entry == nullptr || entry->ReadFunction == nullptr) return false;
  TIOParams params;
  params.NativePixelFormat = nativePixelFormat;
  TAbortFlag aborting{false};
  TProgressRec progress;
  progress.Aborting = &aborting;
  bitmap.RemoveAlphaChannel(false, clWhite);
  entry->ReadFunction(stream, bitmap, params, progress, false);
  // The progress record is the reader's only link to the flag. The result is decided by the flag
  // alone, not by anything the reader returns.
  return !aborting.load();
}

bool OVDecodeFile(const std::string& fileName, TOVBitmap& bitmap, bool nativePixelFormat) {
  const int fileType = OVFindFileFormat(fileName, 0);
  if (fileType == 0) return false;
  TFileStream file(fileName, TFileMode::fmOpenRead);
  return OVDecodeStream(file, fileType, bitmap, nativePixelFormat);
}
