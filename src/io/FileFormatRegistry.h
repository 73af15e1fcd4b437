// The format registry: the built-in formats in their fixed order, plus entries registered at
// run time. The settings object owns the one instance (its FileFormats list); a fresh settings
// instance gets a fresh registry from the factory installed here, and the stream functions the
// format modules registered are put back into it. Registration happens at start-up, before
// any worker thread runs; lookups then only read.
#pragma once

#include "io/FileFormatInfo.h"
#include "settings/SettingsRecords.h"

#include <memory>
#include <string>
#include <vector>

class TOVFileFormats : public TOVFileFormatRegistryBase {
 public:
  TOVFileFormats();  // the built-in entries, no functions yet

  std::size_t Count() const { return entries_.size(); }
  TOVFileFormatInfo& operator[](std::size_t i) { return *entries_[i]; }

  TOVFileFormatInfo* FindById(int fileType);
  // Extension compared in lower case; a leading dot is ignored.
  TOVFileFormatInfo* FindByExtension(const std::string& extension);

  // Fills the stream functions of an entry (built-in or not); false when the id is unknown.
  bool SetFunctions(int fileType, TOVReadImageStream read, TOVWriteImageStream write,
                    TOVTryImageStream tryFunction);
  // Appends an entry registered at run time (InternalFormat False); replaces an earlier
  // run-time entry of the same id. Built-in ids cannot be registered again.
  bool Register(TOVFileFormatInfo info);
  bool Unregister(int fileType);  // run-time entries only

 private:
  std::vector<std::unique_ptr<TOVFileFormatInfo>> entries_;
};

// The registry of the current settings instance (created on first use).
TOVFileFormats& OVFileFormats();
// What format modules call at start-up: fills the entry now and in every later registry.
void OVRegisterFormatFunctions(int fileType, TOVReadImageStream read, TOVWriteImageStream write,
                               TOVTryImageStream tryFunction);

// Nil for 0 and unknown ids; for 99 the entry's extensions are refreshed from WICFileTypes.
TOVFileFormatInfo* FindFileFormatById(int fileType);
TOVFileFormatInfo* FindFileFormatByExtension(const std::string& extension);
// The format a file name's extension implies (0 when none).
int FileTypeFromExtension(const std::string& fileName, bool includeAVI);

// Content detection lives with the formats; they install it here at registration, and the
// loading dispatch reaches it through this pointer (0 for every file until installed).
using TOVFindFileFormat = int (*)(const std::string& FileName, int Mode);
void OVSetFileFormatFinder(TOVFindFileFormat finder);
int OVFindFileFormat(const std::string& FileName, int Mode);

// Helpers shared with the dispatchers: the extension with its dot, lower-cased ("" when none),
// and the pattern-list test ("*.JPG;*.JPEG" against ".jpg").
std::string LowerExtensionWithDot(const std::string& fileName);
bool ExtensionMatchesPatterns(const std::string& lowerExtWithDot, const std::string& patterns);
