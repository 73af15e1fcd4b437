// Saving: the format dispatch, the registry path and the PNG path.
#include "io/OlvarnIO.h"

#include "bitmap/Bitmap.h"
#include "framework/Stream.h"
#include "io/FileFormatIds.h"
#include "io/FileFormatRegistry.h"
#include "io/IOThread.h"

#include <filesystem>
#include <memory>

namespace {

// "Cannot create file" names the expanded file name.
std::unique_ptr<TFileStream> CreateFile(const std::string& fileName) {
  std::error_code ec;
  std::filesystem::path expanded = std::filesystem::absolute(fileName, ec);
  return std::make_unique<TFileStream>(ec ? fileName : expanded.lexically_normal().string(), TFileMode::fmCreate);
}

}  // namespace

void TOlvarnIO::SaveToFile(const std::string& FileName, int ImageFormat) {
  if (FileName.empty()) return;
  const int format = ImageFormat <= 0 ? FileTypeFromExtension(FileName, false) : ImageFormat;
  if (format != ovft::PDF && format != ovft::OVN && format != ovft::SVG) EnsureImage();
  if (format == ovft::PNG) {
    SaveToFilePNG(FileName);
    return;
  }
  // Every other format goes through the registry: in this build only formats registered with
  // a write function can be saved; the rest end with Aborting and no file.
  SaveWithRegistry(FileName, ImageFormat);
}

void TOlvarnIO::SaveWithRegistry(const std::string& fileName, int imageFormat) {
  TOVFileFormatInfo* entry = imageFormat <= 0 ? FindFileFormatByExtension(LowerExtensionWithDot(fileName))
                                              : FindFileFormatById(imageFormat);
  if (entry == nullptr || entry->WriteFunction == nullptr) {
    fAborting.store(true);
    return;
  }
  if (RunAsync(ovLoadSaveFileFT, [this, fileName, imageFormat] { SaveWithRegistry(fileName, imageFormat); })) return;
  const int fileType = entry->FileType;
  const TOVWriteImageStream write = entry->WriteFunction;
  fAborting.store(true);
  TProgressRec progress = MakeProgress();
  try {
    if (!PrepareBitmap()) {
      DoFinishWork();
      return;
    }
    if (fOVBitmap->PixelFormat() != ov24RGB && fOVBitmap->PixelFormat() != ov1g) fOVBitmap->SetPixelFormat(ov24RGB);
    auto file = CreateFile(fileName);
    fAborting.store(false);
    TIOParams& params = Params();
    params.FileName = fileName;
    params.FileType = fileType;
    write(*file, *fOVBitmap, params, progress);
    file.reset();
    params.FileName = fileName;
    params.FileType = fileType;
  } catch (...) {
    DoFinishWork();
    throw;
  }
  DoFinishWork();
}

void TOlvarnIO::SaveToFilePNG(const std::string& FileName) {
  EnsureImage();
  if (RunAsync(ovLoadSaveFile, [this, FileName] { SaveToFilePNG(FileName); })) return;
  fAborting.store(true);
  TProgressRec progress = MakeProgress();
  try {
    if (!PrepareBitmap()) {
      DoFinishWork();
      return;
    }
    auto file = CreateFile(FileName);
    fAborting.store(false);
    TOVFileFormatInfo* png = FindFileFormatById(ovft::PNG);
    if (png == nullptr || png->WriteFunction == nullptr) {
      fAborting.store(true);  // the PNG writer was not registered
    } else {
      png->WriteFunction(*file, *fOVBitmap, Params(), progress);
    }
    file.reset();
    Params().FileName = FileName;
    Params().FileType = ovft::PNG;
  } catch (...) {
    DoFinishWork();
    throw;
  }
  DoFinishWork();
}

void TOlvarnIO::SaveToStreamPNG(TStream& Stream) {
  EnsureImage();
  if (RunAsync(ovLoadSaveStream, [this, &Stream] { SaveToStreamPNG(Stream); })) return;
  fAborting.store(false);
  TProgressRec progress = MakeProgress();
  try {
    if (!PrepareBitmap()) {
      DoFinishWork();
      return;
    }
    TOVFileFormatInfo* png = FindFileFormatById(ovft::PNG);
    if (png == nullptr || png->WriteFunction == nullptr) fAborting.store(true);
    else png->WriteFunction(Stream, *fOVBitmap, Params(), progress);
  } catch (...) {
    DoFinishWork();
    throw;
  }
  DoFinishWork();
}
