// An output file that carries its final name only once it is complete: it is written under a
// unique temporary name in the same folder (so the rename cannot cross file systems) and
// renamed by Commit. Destroyed uncommitted (an error, a cancel, an exception), it removes the
// temporary file, so no truncated file ever carries the output name. A process that is killed
// cannot do that: its temporary files are removed by the next one that writes to the folder.
#pragma once

#include <string>

class TPendingFile {
 public:
  // Removes the abandoned temporary files of the folder, then creates the temporary file;
  // raises EOVException naming `finalName` and the reason when the folder cannot take it.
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

  // Removes the temporary files in `folder` that processes which no longer run left behind:
  // regular files of this user named exactly ".NAME.partial-PID-N" whose PID is not running.
  static void RemoveAbandoned(const std::string& folder);

 private:
  std::string fFinalName;
  std::string fTempName;
  bool fCommitted = false;
};
