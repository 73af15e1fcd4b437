// The format registry: the built-in formats in their fixed order, plus entries registered at
// run time, and the content detection that the loading dispatch asks. The object that builds
// the library (library/Library.h) creates the one instance, lets the format modules fill in
// their functions and hands it to the settings (their FileFormats list). Registration happens
// at start-up, before any worker thread runs; lookups then only read.
#pragma once

#include "io/FileFormatInfo.h"
#include "io/PageWriter.h"

#include <memory>
#include <string>
#include <vector>

// Content detection lives with the formats; they install it in the registry, and the loading
// dispatch reaches it through OVFindFileFormat (0 for every file until installed).
using TOVFindFileFormat = int (*)(const std::string& FileName, int Mode);
// Text recognition lives above the formats; the library installs it, and a save asked for
// recognised text wraps its page writer with it. Raises EOVException when the languages'
// data is missing or the format has no text layer.
using TOVAddTextRecognition = std::unique_ptr<TOVPageWriter> (*)(std::unique_ptr<TOVPageWriter> writer,
                                                                 const std::string& languages);

class TOVFileFormats {
 public:
  TOVFileFormats();  // the built-in entries, no functions yet

  std::size_t Count() const { return entries_.size(); }
  TOVFileFormatInfo& operator[](std::size_t i) { return *entries_[i]; }

  TOVFileFormatInfo* FindById(int fileType);
  // Extension compared in lower case; a leading dot is ignored.
  TOVFileFormatInfo* FindByExtension(const std::string& extension);

  // Fills the stream functions of an entry (built-in or not); false when the id is unknown.
  bool SetFunctions(int fileType, TOVReadImageStream read, TOVWriteImageStream write, TOVTryImageStream tryFunction);
  // Appends an entry registered at run time (InternalFormat False); replaces an earlier
  // run-time entry of the same id. Built-in ids cannot be registered again.
  bool Register(TOVFileFormatInfo info);
  // Gives an entry its page writer under `name`; false when the id is unknown.
  bool SetPageWriter(int fileType, const std::string& name, TOVCreatePageWriter create, bool multiPage,
                     bool streamsRows, bool streamsRowsOfKnownHeight = false,
                     bool compressesOnCallersThread = false);
  // Entries with a page writer, in registry order.
  std::vector<const TOVFileFormatInfo*> Writers() const;
  // The entry with a page writer of that name (compared in lower case), or of the file name's
  // extension; nullptr when none.
  const TOVFileFormatInfo* FindWriterByName(const std::string& name) const;
  const TOVFileFormatInfo* FindWriterForFile(const std::string& fileName) const;
  bool Unregister(int fileType);  // run-time entries only

  TOVFindFileFormat Finder() const { return finder_; }
  void SetFinder(TOVFindFileFormat finder) { finder_ = finder; }
  TOVAddTextRecognition TextRecognition() const { return textRecognition_; }
  void SetTextRecognition(TOVAddTextRecognition add) { textRecognition_ = add; }

 private:
  std::vector<std::unique_ptr<TOVFileFormatInfo>> entries_;
  TOVFindFileFormat finder_ = nullptr;
  TOVAddTextRecognition textRecognition_ = nullptr;
};

// The registry the settings hold. Raises EOVException while the library is not built (no
// registry was handed to the settings): a load or save then has no formats at all, which is
// a wiring fault of the program, not a file error.
TOVFileFormats& OVFileFormats();

// Nil for 0 and unknown ids; for 99 the entry's extensions are refreshed from WICFileTypes.
TOVFileFormatInfo* FindFileFormatById(int fileType);
TOVFileFormatInfo* FindFileFormatByExtension(const std::string& extension);
// The format a file name's extension implies (0 when none).
int FileTypeFromExtension(const std::string& fileName, bool includeAVI);

int OVFindFileFormat(const std::string& FileName, int Mode);

// Helpers shared with the dispatchers: the extension with its dot, lower-cased ("" when none),
// and the pattern-list test ("*.JPG;*.JPEG" against ".jpg").
std::string LowerExtensionWithDot(const std::string& fileName);
bool ExtensionMatchesPatterns(const std::string& lowerExtWithDot, const std::string& patterns);
