// An output file that carries its final name only once it is complete: it is written under a
// unique temporary name beside its target (".NAME.partial-PID-N", so the rename cannot cross
// file systems), flushed to the disk, closed with the close checked, and renamed over the
// target by Commit. Destroyed uncommitted (an error, a cancel, an exception), it removes the
// temporary file, so no truncated file ever carries the output name and a failed save never
// costs the file it was meant to replace. A process that is killed cannot do that: its
// temporary files are removed by the next one that writes to the folder, and a process ending
// on a second stop signal removes its own through RemoveAllUncommitted.
#pragma once

#include <memory>
#include <string>

class TFileStream;

class TReplacingFile {
 public:
  // Removes the abandoned temporary files of the folder, then creates the temporary file. A
  // target that is a symbolic link stays one: the file it names is replaced. Raises the
  // framework's file-creation error "Cannot create file \"%s\". %s" (expanded target, the
  // system's reason) when the folder cannot take it.
  explicit TReplacingFile(const std::string& finalName);
  ~TReplacingFile();
  TReplacingFile(const TReplacingFile&) = delete;
  TReplacingFile& operator=(const TReplacingFile&) = delete;

  // The stream over the temporary file, positioned at its start.
  TFileStream& Stream() { return *fStream; }
  const std::string& TempName() const { return fTempName; }
  const std::string& FinalName() const { return fFinalName; }

  // Why the data cannot stand in for the target: a write the system refused; empty if none.
  std::string WriteFailure() const;
  // Flushes, closes and renames over the target; the reason when a step failed (the target is
  // then untouched and the temporary file removed at destruction), else empty.
  std::string TryCommit();
  // TryCommit, raising EStreamError with the reason when it fails.
  void Commit();

  // Removes the temporary file of every replacing file not committed yet: for a process that
  // is about to end without unwinding (a second stop signal). Callable from any thread.
  static void RemoveAllUncommitted();
  // Removes the temporary files in `folder` that processes which no longer run left behind:
  // regular files of this user named exactly ".NAME.partial-PID-N" whose PID is not running.
  static void RemoveAbandoned(const std::string& folder);

 private:
  std::string fFinalName;  // expanded, a link resolved
  std::string fTempName;
  std::unique_ptr<TFileStream> fStream;
  bool fCommitted = false;
};
