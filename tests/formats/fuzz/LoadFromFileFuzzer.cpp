/*
 * Runs fuzz input as a real file through TOlvarnIO::LoadFromFile with format 0, so both content
 * detection and the dispatch to a reader see it. One FuzzFile per process holds the temporary
 * path. RunLoadFromFile rewrites that file for each input, loads it, and reports whether the load
 * returned true and whether a std::exception escaped. It also reports the abort flag and the sizes
 * held by both the bitmap and the params. Under libFuzzer, LLVMFuzzerInitialize builds one
 * TOVLibrary before any input is run.
 */
#include "FuzzTargets.h"

#include "bitmap/Bitmap.h"
#include "io/OlvarnIO.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <unistd.h>

#ifdef SCANBENCH_LIBFUZZER
#include "library/Library.h"

#include <memory>
#endif

namespace {

// One file per process, rewritten for every input and removed at exit.
class FuzzFile {
 public:
  FuzzFile() {
    // The process id in the name gives each fuzzing process its own file.
    path_ = (std::filesystem::temp_directory_path() / ("fuzz-load-" + std::to_string(::getpid()) + ".bin")).string();
  }
  ~FuzzFile() { std::remove(path_.c_str()); }
  const std::string& Write(const std::uint8_t* data, std::size_t size) {
    // Opening with "wb" empties the file, so a zero-size input still leaves an empty file rather
    // than the previous input's bytes.
    if (FILE* f = std::fopen(path_.c_str(), "wb")) {
      if (size > 0) std::fwrite(data, 1, size, f);
      std::fclose(f);
    }
    return path_;
  }

 private:
  std::string path_;
};

}  // namespace

LoadFuzzOutcome RunLoadFromFile(const std::uint8_t* data, std::size_t size) {
  // Static, so the file object is built on the first call and its destructor removes the file at
  // process exit.
  static FuzzFile file;
  LoadFuzzOutcome outcome;
  TOlvarnIO io;
  try {
    outcome.loaded = io.LoadFromFile(file.Write(data, size), 0);
  } catch (const std::exception&) {
    outcome.raised = true;
  }
  // Read after the try, so these fields are filled even when LoadFromFile raised.
  outcome.aborting = io.Aborting();
  outcome.imageWidth = io.OVBitmap()->Width();
  outcome.imageHeight = io.OVBitmap()->Height();
  outcome.paramsWidth = io.Params().Width;
  outcome.paramsHeight = io.Params().Height;
  return outcome;
}

#ifdef SCANBENCH_LIBFUZZER
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Built once and kept for the process: every input loads through the same library.
  static std::unique_ptr<TOVLibrary> library = std::make_unique<TOVLibrary>();
  return 0;
}
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  RunLoadFromFile(data, size);
  return 0;
}
#endif
