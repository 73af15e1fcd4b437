// Saving: the format dispatch, the registry path and the PNG path. Files are written beside
// their target and take its place only when complete.
#include "io/OlvarnIO.h"

#include "bitmap/Bitmap.h"
#include "framework/Stream.h"
#include "io/FileFormatIds.h"
#include "io/FileFormatRegistry.h"
#include "io/IOThread.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string ExpandedName(const std::string& fileName) {
  std::error_code ec;
  std::filesystem::path expanded = std::filesystem::absolute(fileName, ec);
  return ec ? fileName : expanded.lexically_normal().string();
}

std::string SystemText(int error) { return std::strerror(error); }

class TOwnedDescriptorStream : public TFileStream {
 public:
  TOwnedDescriptorStream(int descriptor, std::string fileName) : TFileStream(descriptor, std::move(fileName)) {}
};

// A file written beside its target under a temporary name and renamed over the target only
// when everything written has reached the disk, so a save that fails (a full disk, an abort,
// an encoder error) never costs the file it was meant to replace. The temporary file is
// removed on every other path.
class TReplacingFile {
 public:
  // Raises the framework's file-creation error, naming the expanded target, when no file can
  // be created in the target's folder.
  explicit TReplacingFile(const std::string& fileName) : target_(ExpandedName(fileName)) {
    std::error_code ec;
    // A link keeps pointing where it did: the file it names is the one replaced.
    if (std::filesystem::is_symlink(target_, ec)) {
      const std::filesystem::path resolved = std::filesystem::canonical(target_, ec);
      if (!ec) target_ = resolved.string();
    }
    const std::filesystem::path target(target_);
    std::random_device random;
    int descriptor = -1;
    for (int attempt = 0; attempt < 16 && descriptor < 0; ++attempt) {
      char suffix[20];
      std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(random()));
      temporary_ = (target.parent_path() / ("." + target.filename().string() + suffix)).string();
      descriptor = ::open(temporary_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (descriptor < 0 && errno != EEXIST) break;
    }
    if (descriptor < 0) throw EFCreateError("Cannot create file \"" + target_ + "\". " + SystemText(errno));
    // The replacement keeps the permissions of the file it replaces.
    struct stat existing {};
    if (::stat(target_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) [[maybe_unused]]
      const int ignored = ::fchmod(descriptor, existing.st_mode & 07777);
    stream_ = std::make_unique<TOwnedDescriptorStream>(descriptor, temporary_);
  }
  ~TReplacingFile() {
    stream_.reset();
    if (!committed_) ::unlink(temporary_.c_str());
  }
  TReplacingFile(const TReplacingFile&) = delete;
  TReplacingFile& operator=(const TReplacingFile&) = delete;

  TFileStream& Stream() { return *stream_; }

  // Why the data cannot stand in for the target: a write the system refused; empty if none.
  std::string WriteFailure() const {
    const int error = stream_->LastWriteError();
    return error == 0 ? std::string() : "Cannot write file \"" + target_ + "\". " + SystemText(error);
  }

  // Flushes, closes and renames over the target; the reason when any step failed (the target
  // is then untouched and the temporary file removed), else empty.
  std::string Commit() {
    if (std::string failure = WriteFailure(); !failure.empty()) return failure;
    if (const int error = stream_->FlushAndClose(); error != 0)
      return "Cannot write file \"" + target_ + "\". " + SystemText(error);
    if (::rename(temporary_.c_str(), target_.c_str()) != 0)
      return "Cannot replace file \"" + target_ + "\". " + SystemText(errno);
    committed_ = true;
    return {};
  }

 private:
  std::string target_;
  std::string temporary_;
  std::unique_ptr<TFileStream> stream_;
  bool committed_ = false;
};

// Ends a save into `file`: commits it unless the writer aborted; returns why the target was
// not replaced (empty when it was).
std::string CompleteSave(TReplacingFile& file, bool aborted, const std::string& fileName) {
  if (!aborted) return file.Commit();
  const std::string failure = file.WriteFailure();
  return failure.empty() ? "Saving \"" + ExpandedName(fileName) + "\" was aborted; no file was replaced" : failure;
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
  TOVFileFormatInfo* entry =
      imageFormat <= 0 ? FindFileFormatByExtension(LowerExtensionWithDot(fileName)) : FindFileFormatById(imageFormat);
  if (entry == nullptr || entry->WriteFunction == nullptr) {
    fAborting.store(true);
    return;
  }
  if (RunAsync(ovLoadSaveFileFT, [this, fileName, imageFormat] { SaveWithRegistry(fileName, imageFormat); })) return;
  const int fileType = entry->FileType;
  const TOVWriteImageStream write = entry->WriteFunction;
  fAborting.store(true);
  fSaveFailureReason.clear();
  TProgressRec progress = MakeProgress();
  try {
    if (!PrepareBitmap()) {
      DoFinishWork();
      return;
    }
    if (fOVBitmap->PixelFormat() != ov24RGB && fOVBitmap->PixelFormat() != ov1g) fOVBitmap->SetPixelFormat(ov24RGB);
    TReplacingFile file(fileName);
    fAborting.store(false);
    TIOParams& params = Params();
    params.FileName = fileName;
    params.FileType = fileType;
    write(file.Stream(), *fOVBitmap, params, progress);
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
  if (RunAsync(ovLoadSaveFile, [this, FileName] { SaveToFilePNG(FileName); })) return;
  fAborting.store(true);
  fSaveFailureReason.clear();
  TProgressRec progress = MakeProgress();
  try {
    if (!PrepareBitmap()) {
      DoFinishWork();
      return;
    }
    TReplacingFile file(FileName);
    fAborting.store(false);
    TOVFileFormatInfo* png = FindFileFormatById(ovft::PNG);
    if (png == nullptr || png->WriteFunction == nullptr) {
      fAborting.store(true);  // the PNG writer was not registered
    } else {
      png->WriteFunction(file.Stream(), *fOVBitmap, Params(), progress);
    }
    fSaveFailureReason = CompleteSave(file, fAborting.load(), FileName);
    if (!fSaveFailureReason.empty()) fAborting.store(true);
    Params().FileName = FileName;
    Params().FileType = ovft::PNG;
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
