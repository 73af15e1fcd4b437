// Loading: the operation skeleton shared by every reader, and the format dispatch.
#include "io/OlvarnIO.h"

#include "bitmap/Bitmap.h"
#include "framework/Stream.h"
#include "io/FileFormatIds.h"
#include "io/FileFormatRegistry.h"
#include "io/IOThread.h"

#include <memory>

namespace {

bool IsWebAddress(const std::string& name) {
  return name.rfind("http://", 0) == 0 || name.rfind("https://", 0) == 0 || name.rfind("ftp://", 0) == 0;
}

}  // namespace

bool TOlvarnIO::ReadWithEntry(TStream& stream, int fileType) {
  TOVFileFormatInfo* entry = FindFileFormatById(fileType);
  if (entry == nullptr || entry->ReadFunction == nullptr) {
    fAborting.store(true);  // no reader for this format in this build
    return false;
  }
  TProgressRec progress = MakeProgress();
  progress.per1 = 0;
  entry->ReadFunction(stream, *fOVBitmap, Params(), progress, false);
  return true;
}

bool TOlvarnIO::LoadStreamWithReader(TStream& stream, int fileType) {
  EnsureImage();
  // The caller keeps the stream alive until the worker has finished with it.
  if (RunAsync(ovLoadSaveStreamRetBool, [this, &stream, fileType] { LoadStreamWithReader(stream, fileType); }))
    return true;
  fAborting.store(false);
  try {
    if (!PrepareBitmap()) {
      DoFinishWork();
      return false;
    }
    TIOParams& params = Params();
    params.ResetInfo();
    fOVBitmap->RemoveAlphaChannel(false, clWhite);
    ReadWithEntry(stream, fileType);
    FixDefaultDPI();
    if (fAutoAdjustDPI) AdjustDPI();
    params.FileName.clear();
    params.FileType = fileType;
    Update();
    fOVBitmap->SetModified(false);
    if (fOlvarnView != nullptr) fOlvarnView->ClearModified();
  } catch (...) {
    DoFinishWork();
    throw;
  }
  DoFinishWork();
  return !fAborting.load();
}

bool TOlvarnIO::LoadFileWithReader(const std::string& fileName, int fileType) {
  EnsureImage();
  if (RunAsync(ovLoadSaveFileRetBool, [this, fileName, fileType] { LoadFileWithReader(fileName, fileType); }))
    return true;
  // Set first, so a file that cannot be opened leaves the flag up.
  fAborting.store(true);
  std::unique_ptr<TFileStream> file;
  try {
    file = std::make_unique<TFileStream>(fileName, TFileMode::fmOpenRead);
  } catch (...) {
    DoFinishWork();
    throw;
  }
  const bool result = LoadStreamWithReader(*file, fileType);
  file.reset();
  Params().FileName = fileName;
  return result;
}

bool TOlvarnIO::LoadFromStreamFormat(TStream& Stream, int FileFormat) {
  return LoadStreamWithReader(Stream, FileFormat);
}

bool TOlvarnIO::LoadFromFile(const std::string& FileName, int FileFormat) {
  if (fOVBitmap == nullptr && fOlvarnView == nullptr) return false;
  auto fail = [this] {
    fAborting.store(true);
    DoFinishWork();
    return false;
  };
  if (FileName.empty()) return fail();
  // Loading from web addresses is not built; such names fail like an unknown format.
  if (IsWebAddress(FileName)) return fail();
  if (FileFormat == 0) FileFormat = OVFindFileFormat(FileName, 0);
  if (FileFormat == 0) return fail();
  if (FileFormat != ovft::OVN) EnsureImage();
  if (FileFormat == ovft::AVI) return fail();  // no video reader in this build

  if (FileFormat == ovft::SVG) {
    if (FindFileFormatById(ovft::SVGPlugin) != nullptr) FileFormat = ovft::SVGPlugin;
    else if (FindFileFormatById(ovft::SVGPluginAlternate) != nullptr) FileFormat = ovft::SVGPluginAlternate;
  }
  TOVFileFormatInfo* entry = FindFileFormatById(FileFormat);
  if (entry == nullptr) return fail();  // media files included: no media reader in this build

  if (entry->InternalFormat) return LoadFileWithReader(FileName, entry->FileType);

  // A format registered at run time: its read function does the work.
  const int fileType = entry->FileType;
  const TOVReadImageStream read = entry->ReadFunction;
  fAborting.store(true);
  TIOParams& params = Params();
  params.ResetInfo();
  params.FileName.clear();
  params.FileType = 0;
  if (read == nullptr) {
    DoFinishWork();
    return false;
  }
  if (RunAsync(ovLoadSaveFileFTRetBool, [this, FileName, FileFormat] { LoadFromFile(FileName, FileFormat); }))
    return true;
  try {
    TFileStream file(FileName, TFileMode::fmOpenRead);
    params.FileName = FileName;
    params.FileType = fileType;
    // Cleared before reading, so a reader that succeeds reports success.
    fAborting.store(false);
    TProgressRec progress = MakeProgress();
    read(file, *fOVBitmap, params, progress, false);
    FixDefaultDPI();
    if (fAutoAdjustDPI) AdjustDPI();
    Update();
  } catch (...) {
    DoFinishWork();
    throw;
  }
  DoFinishWork();
  return !fAborting.load();
}

bool TOlvarnIO::LoadFromFile(const std::string& FileName, bool bCheckUnknown) {
  const int byExtension = FileTypeFromExtension(FileName, false);
  bool result = LoadFromFile(FileName, byExtension);
  if (!result && bCheckUnknown) {
    const int byContent = OVFindFileFormat(FileName, 0);
    if (byContent != 0 && byContent != byExtension) result = LoadFromFile(FileName, byContent);
  }
  return result;
}

bool TOlvarnIO::LoadFromFileFormat(const std::string& FileName, int FileFormat) {
  if (FileFormat == 0) {
    fAborting.store(true);
    DoFinishWork();
    return false;
  }
  return LoadFromFile(FileName, FileFormat);
}

bool TOlvarnIO::LoadFromFileAuto(const std::string& FileName) {
  return LoadFromFile(FileName, OVFindFileFormat(FileName, 2));
}
