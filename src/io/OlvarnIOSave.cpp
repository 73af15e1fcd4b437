// Saving: the format dispatch and the one registry path every file format takes, through the
// entry's stream function or its page writer. Files are written beside their target and take
// its place only when complete.
#include "io/OlvarnIO.h"

#include "bitmap/Bitmap.h"
#include "framework/OVException.h"
#include "framework/Stream.h"
#include "io/FileFormatIds.h"
#include "io/FileFormatRegistry.h"
#include "io/IOThread.h"
#include "io/PageRows.h"
#include "io/PageWriter.h"
#include "io/ReplacingFile.h"

#include <filesystem>
#include <memory>

namespace {

std::string ExpandedName(const std::string& fileName) {
  std::error_code ec;
  std::filesystem::path expanded = std::filesystem::absolute(fileName, ec);
  return ec ? fileName : expanded.lexically_normal().string();
}

// Ends a save into `file`: commits it unless the writer aborted; returns why the target was
// not replaced (empty when it was).
std::string CompleteSave(TReplacingFile& file, bool aborted, const std::string& fileName) {
  if (!aborted) return file.TryCommit();
  const std::string failure = file.WriteFailure();
  return failure.empty() ? "Saving \"" + ExpandedName(fileName) + "\" was aborted; no file was replaced" : failure;
}

TOVWriterOptions WriterOptionsOf(TIOParams& params) {
  TOVWriterOptions options;
  options.jpegQuality = params.JPEG_Quality;
  options.deflateLevel = params.PNG_Compression;
  if (!params.PDF_Producer.empty()) options.info.producer = params.PDF_Producer;
  return options;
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
  // Every other format goes through the registry: only formats registered with a write
  // function or a page writer can be saved; the rest end with Aborting and no file.
  SaveWithRegistry(FileName, ImageFormat);
}

void TOlvarnIO::SaveWithRegistry(const std::string& fileName, int imageFormat) {
  TOVFileFormatInfo* entry =
      imageFormat <= 0 ? FindFileFormatByExtension(LowerExtensionWithDot(fileName)) : FindFileFormatById(imageFormat);
  if (entry == nullptr || (entry->WriteFunction == nullptr && entry->CreatePageWriter == nullptr)) {
    fAborting.store(true);
    return;
  }
  const bool png = entry->FileType == ovft::PNG;
  if (RunAsync(png ? ovLoadSaveFile : ovLoadSaveFileFT,
               [this, fileName, imageFormat] { SaveWithRegistry(fileName, imageFormat); }))
    return;
  const int fileType = entry->FileType;
  const TOVWriteImageStream write = entry->WriteFunction;
  const TOVCreatePageWriter createWriter = entry->CreatePageWriter;
  fAborting.store(true);
  fSaveFailureReason.clear();
  TProgressRec progress = MakeProgress();
  try {
    if (!PrepareBitmap()) {
      DoFinishWork();
      return;
    }
    // The PNG writer takes every pixel format (palettes, alpha) itself.
    if (!png && fOVBitmap->PixelFormat() != ov24RGB && fOVBitmap->PixelFormat() != ov1g)
      fOVBitmap->SetPixelFormat(ov24RGB);
    TReplacingFile file(fileName);
    fAborting.store(false);
    TIOParams& params = Params();
    params.FileName = fileName;
    params.FileType = fileType;
    if (write != nullptr) {
      write(file.Stream(), *fOVBitmap, params, progress);
    } else {
      std::unique_ptr<TOVPageWriter> writer = createWriter(file.Stream(), WriterOptionsOf(params));
      if (!params.PDF_TextLanguages.empty() && writer->TakesPageText()) {
        const TOVAddTextRecognition addRecognition = OVFileFormats().TextRecognition();
        if (addRecognition == nullptr) throw EOVException("Text recognition is not available");
        writer = addRecognition(std::move(writer), params.PDF_TextLanguages);
      }
      WriteBitmapPage(*writer, *fOVBitmap, params.DpiX(), params.DpiY());
      writer->Close();
    }
    fSaveFailureReason = CompleteSave(file, fAborting.load(), fileName);
    if (!fSaveFailureReason.empty()) fAborting.store(true);
    params.FileName = fileName;
    params.FileType = fileType;
  } catch (const std::exception& e) {
    fSaveFailureReason = e.what();
    DoFinishWork();
    throw;
  } catch (...) {
    DoFinishWork();
    throw;
  }
  DoFinishWork();
}

void TOlvarnIO::SaveToFilePNG(const std::string& FileName) {
  EnsureImage();
  TOVFileFormatInfo* png = FindFileFormatById(ovft::PNG);
  if (png == nullptr || png->WriteFunction == nullptr) {
    fAborting.store(true);  // the PNG writer was not registered
    return;
  }
  SaveWithRegistry(FileName, ovft::PNG);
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
