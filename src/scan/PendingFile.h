// An output file that carries its final name only once it is complete: it is written under a
// unique temporary name in the same folder (so the rename cannot cross file systems) and
// renamed by Commit. Destroyed uncommitted (an error, a cancel, an exception), it removes the
// temporary file, so no truncated file ever carries the output name.
#pragma once

#include <string>

class TPendingFile {
 public:
  // Creates the temporary file; raises EOVException naming `finalName` and the reason when the
  // folder cannot take it.
  explicit TPendingFile(const std::string& finalName);
  ~TPendingFile();
  TPendingFile(const TPendingFile&) = delete;
  TPendingFile& operator=(const TPendingFile&) = delete;

  const std::string& TempName() const { return fTempName; }
  const std::string& FinalName() const { return fFinalName; }
  // Renames the temporary file to the final name; raises EOVException when that fails.
  void Commit();
  // Removes the temporary file of every pending file not committed yet: for a process that
  // is about to end without unwinding (a second stop signal). Callable from any thread.
  static void RemoveAllUncommitted();

 private:
  std::string fFinalName;
  std::string fTempName;
  bool fCommitted = false;
};
