// The camera-card acquisition: finding the image files of the selected source, reading them
// into an image, copying them to a folder and deleting them from the device.
#include "devices/DcimAcquire.h"

#include "devices/DcimAcquireOwner.h"
#include "framework/Component.h"

#include "bitmap/Bitmap.h"
#include "devices/DeviceObjectPaths.h"
#include "framework/MessageBox.h"
#include "framework/Stream.h"
#include "io/FileFormatRegistry.h"
#include "io/IOParams.h"
#include "io/OlvarnIO.h"
#include "platform/FileSystem.h"

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace {

constexpr char kNoImages[] = "No images were found on the specified device.";
constexpr char kRetrievalError[] = "Error encountered retrieving your images: ";
constexpr char kVideoPatterns[] = "*.AVI;*.MPE;*.MPG;*.MPEG;*.WMV";
// Numbered names run from 1, the name itself, up to this; past it the copy fails instead of
// looping on.
constexpr int kMostNumberedCopies = 9999;

// A failure that ends the acquisition with the retrieval error box.
class EDcimAcquireFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file in the temporary folder that exists while this object does: detection and the
// readers take files by name.
class NamedTemporaryFile {
 public:
  // mkostemp replaces the X's inside name_'s own buffer and creates the file; the descriptor is
  // closed at once since only the name is used, and a failure throws, which ReadIntoImage turns
  // into a skip.
  NamedTemporaryFile() : name_(platform::TempFolder() + "ovdcim-XXXXXX") {
    const int fd = mkostemp(name_.data(), O_CLOEXEC);
    if (fd < 0) throw EFCreateError("Cannot create file \"" + name_ + "\".");
    close(fd);
  }
  ~NamedTemporaryFile() { unlink(name_.c_str()); }
  NamedTemporaryFile(const NamedTemporaryFile&) = delete;
  NamedTemporaryFile& operator=(const NamedTemporaryFile&) = delete;
  const std::string& Name() const { return name_; }

 private:
  std::string name_;
};

bool NameTaken(const std::string& path) {
  struct stat info {};
  // lstat, so a link counts as taken even when what it points to is missing.
  return lstat(path.c_str(), &info) == 0;
}

int MulDiv(int number, int numerator, int denominator) {
  // Rounds in double: 1, 100, 3 gives 33; AcquireEx only calls it with a non-empty file list, so
  // the denominator is never zero.
  return static_cast<int>(std::lround(static_cast<double>(number) * numerator / denominator));
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

bool TOVDcimAcquire::Acquire(TOVBitmap* DestBitmap, TIOParams* DestIOParams) {
  return AcquireEx(false, DestBitmap, DestIOParams, {}, "", false, {});
}

bool TOVDcimAcquire::Acquire(const TOVDcimGetImageEvent& OnGetImage, const TOVProgressEvent& OnProgress) {
  return AcquireEx(true, nullptr, nullptr, OnGetImage, "", false, OnProgress);
}

bool TOVDcimAcquire::CopyImages(const std::string& sDestPath, const TOVProgressEvent& OnProgress,
                                bool bDeleteFromSource) {
  return AcquireEx(true, nullptr, nullptr, {}, sDestPath, bDeleteFromSource, OnProgress);
}

std::string TOVDcimAcquire::FilePatterns() const {
  if (!fAcquireFormats.empty()) return fAcquireFormats;
  std::string patterns;
  TOVFileFormats& formats = OVFileFormats();
  for (std::size_t i = 0; i < formats.Count(); ++i) {
    const TOVFileFormatInfo& entry = formats[i];
    // Formats with neither a reader nor a writer add no patterns.
    if (entry.ReadFunction == nullptr && entry.WriteFunction == nullptr) continue;
    std::size_t start = 0;
    // Splits on ';' with npos clamped to the size, and a start past the end stops the loop;
    // "jpg;jpeg" adds "*.JPG;*.JPEG;", and empty pieces add nothing.
    while (start <= entry.Extensions.size()) {
      const std::size_t end = std::min(entry.Extensions.find(';', start), entry.Extensions.size());
      if (end > start) patterns += "*." + Upper(entry.Extensions.substr(start, end - start)) + ";";
      start = end + 1;
    }
  }
  // The video patterns follow the trailing ';' of the last format.
  return patterns + kVideoPatterns;
}

void TOVDcimAcquire::Log(const std::string& text) const {
  if (fOnLog) fOnLog(nullptr, text);
}

bool TOVDcimAcquire::ReadIntoImage(const TOVWPDObject& file, TOVBitmap& image, TIOParams* DestIOParams,
                                   const TOVDcimGetImageEvent& OnGetImage) {
  // Every file that is not read says why, so none vanishes from the user's view.
  auto skip = [&](const std::string& reason) {
    Log("Skipped " + file.Path + ": " + reason);
    return false;
  };
  // The reader is built over the caller's image, so a successful load fills that image.
  auto io = TOlvarnIO::CreateFromBitmap(&image);
  try {
    NamedTemporaryFile content;
    std::int64_t bytes = 0;
    {
      // The stream lives in its own block so it is closed before detection and the reader open the
      // file by name.
      TFileStream stream(content.Name(), TFileMode::fmCreate);
      if (!fPortableDevices->CopyStreamFromDevice(fSelectedDeviceID, file.ID, stream, false))
        return skip("cannot copy it from the device into the temporary folder " + platform::TempFolder());
      bytes = stream.Size();
    }
    if (bytes == 0) return skip("the file is empty");
    // The temporary name has no extension, so the format cannot come from it; 0 means none was
    // found.
    const int format = OVFindFileFormat(content.Name(), 0);
    if (format == 0) return skip("not an image format that can be read");
    if (!io->LoadFromFile(content.Name(), format)) {
      const TOVFileFormatInfo* entry = FindFileFormatById(format);
      const std::string kind = entry != nullptr ? entry->FullName : "image";
      return skip("the " + kind + " data is damaged, cut short or too large to decode");
    }
  } catch (const std::exception& e) {
    // A damaged file on a card is that file's failure, not the acquisition's.
    return skip(e.what());
  }
  TIOParams& params = io->Params();
  params.FileName = file.Filename;  // the temporary copy is gone when the caller sees the parameters
  if (DestIOParams != nullptr) DestIOParams->Assign(params);
  if (OnGetImage) {
    // The handler gets a null pointer it may set to its own parameters object, which then receives
    // a copy; the handler runs outside the try, so an exception from it ends the whole acquisition
    // in AcquireEx.
    TIOParams* handedBack = nullptr;
    OnGetImage(&image, handedBack, params.DpiX(), params.DpiY());
    if (handedBack != nullptr) handedBack->Assign(params);
  }
  return true;
}

void TOVDcimAcquire::CopyToFolder(const TOVWPDObject& file, const std::string& destFolder, bool deleteFromSource) {
  // AcquireEx calls this only with a non-empty folder, which back() needs.
  const std::string folder = destFolder.back() == '/' ? destFolder : destFolder + "/";
  // The name comes from the device: only its last component is used, so it lands in the folder.
  const std::string name = SafeDestinationName(file.Filename);
  // A name with nothing usable, such as one ending in a separator, ends the acquisition with the
  // retrieval error.
  if (name.empty()) throw EDcimAcquireFailure("Unable to copy to: " + folder + file.Filename);
  // Cameras restart their counters, so two folders of a card often hold the same name, and the
  // user's folder may hold it too: a taken name gets the next free number, nothing is replaced.
  std::string dest;
  for (int number = 1;; ++number) {
    if (number > kMostNumberedCopies) throw EDcimAcquireFailure("Unable to copy to: " + folder + name);
    dest = folder + NumberedName(name, number);
    if (NameTaken(dest)) continue;
    // The existence check and the copy are separate steps, so the name can be taken in between; a
    // failed copy moves to the next number only when the name now exists.
    if (fPortableDevices->CopyFileFromDevice(fSelectedDeviceID, file.ID, dest, false, false)) break;
    if (!NameTaken(dest)) throw EDcimAcquireFailure("Unable to copy to: " + dest);
    // Somebody else took the name meanwhile: try the next one.
  }
  if (!deleteFromSource) return;
  struct stat copy {};
  // Deletion needs a copy whose size equals the size the device reported; otherwise the original
  // stays and the case is only logged.
  if (stat(dest.c_str(), &copy) != 0 || static_cast<std::uint64_t>(copy.st_size) != file.SizeBytes) {
    Log("Kept " + file.Path + " on the device: its copy " + dest + " does not have the original's size");
    return;
  }
  fPortableDevices->DeleteFromDevice(fSelectedDeviceID, file.ID, false);
}

bool TOVDcimAcquire::AcquireEx(bool bMultiple, TOVBitmap* DestBitmap, TIOParams* DestIOParams,
                               const TOVDcimGetImageEvent& OnGetImage, const std::string& sDestPath,
                               bool bDeleteFromSource, const TOVProgressEvent& OnProgress) {
  // An enumeration failure returns false without a message box.
  if (!EnumerateSources()) return false;
  std::unique_ptr<TOVBitmap> temporaryImage;
  TOVBitmap* image = DestBitmap;
  // A handler without a bitmap gets a temporary image that lives only during this call; with
  // neither, as in CopyImages, nothing is read.
  if (image == nullptr && OnGetImage) {
    temporaryImage = std::make_unique<TOVBitmap>();
    image = temporaryImage.get();
  }
  // Reset first, so an abort left over from an earlier run does not stop this one.
  fAborting.store(false);
  // Falls back to the first source, which also makes camera cards the owner's interface.
  if (fSelectedDeviceID.empty() && !fSources.empty()) SetSelectedSource(0);
  auto* reportingOwner = dynamic_cast<IOVDcimAcquireOwner*>(fOwner);
  // fOwner itself is the sender when it does not implement the owner interface.
  TObject* sender = reportingOwner != nullptr ? reportingOwner->ProgressSender() : fOwner;
  auto report = [&](int per) {
    if (OnProgress) OnProgress(sender, per);
  };
  std::size_t looked = 0;
  std::size_t skipped = 0;
  auto reportSkipped = [&] {
    if (skipped > 0) Log("Skipped " + std::to_string(skipped) + " of " + std::to_string(looked) + " files");
  };
  try {
    if (fSelectedDeviceID.empty()) throw EDcimAcquireFailure("No device available");
    report(0);
    if (!fPortableDevices->FindFilesOfType(fSelectedDeviceID, fSelectedFolderID, FilePatterns(), -1))
      throw EDcimAcquireFailure("Cannot access device");
    std::vector<TOVWPDObject> files;
    for (int i = 0; i < fPortableDevices->ObjectCount(); ++i) files.push_back(fPortableDevices->GetObjects(i));
    // No matching file shows its own message and returns before any skipped count is logged.
    if (files.empty()) {
      MessageDlg(kNoImages, mtError, {mbOK});
      return false;
    }
    bool result = false;
    for (std::size_t i = 0; i < files.size(); ++i) {
      // Reported before each file: with 4 files the values are 0, 25, 50 and 75, and 100 is not
      // reported here.
      report(MulDiv(static_cast<int>(i), 100, static_cast<int>(files.size())));
      ++looked;
      bool acquired = false;
      // Reading and copying are independent: a file can be read, copied, or both.
      if (image != nullptr) {
        acquired = ReadIntoImage(files[i], *image, DestIOParams, OnGetImage);
        if (!acquired) ++skipped;
      }
      if (!sDestPath.empty()) {
        CopyToFolder(files[i], sDestPath, bDeleteFromSource);
        // A copy counts as acquired even when reading skipped the file; a failed copy throws and
        // ends the whole run.
        acquired = true;
      }
      result = result || acquired;
      // In single mode the first acquired file ends the loop while skipped files do not; an abort
      // set during a file stops after it.
      if ((acquired && !bMultiple) || fAborting.load()) break;
    }
    reportSkipped();
    // True when at least one file was read or copied.
    return result;
  } catch (const std::exception& e) {
    // The skipped count is still logged before the retrieval error box.
    reportSkipped();
    MessageDlg(kRetrievalError + std::string(e.what()), mtError, {mbOK});
    return false;
  }
}
