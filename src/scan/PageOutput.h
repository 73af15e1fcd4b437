// One output file of the scan command: a replacing file and the registry's page writer over
// it, on a thread of its own when the format compresses on the caller's (its rows are then
// encoded while the scan goes on). The file takes its name only at Commit; destroyed before, it
// leaves nothing.
#pragma once

#include "io/PageWriter.h"
#include "library/TextRecognition.h"

#include <functional>
#include <memory>
#include <string>

struct TOVFileFormatInfo;
class TReplacingFile;

class TPageOutput {
 public:
  // Raises EOVException "cannot write NAME (reason)" when the folder cannot take the file.
  TPageOutput(const std::string& fileName, const TOVFileFormatInfo& format, const TOVWriterOptions& options);
  ~TPageOutput();
  TPageOutput(const TPageOutput&) = delete;
  TPageOutput& operator=(const TPageOutput&) = delete;

  TOVPageWriter& Writer() { return *fWriter; }
  // From here on each page is recognised on a worker (prepared first as asked) and written
  // with its text; raises when the format has no text layer.
  void RecogniseText(TOVLoadedRecogniser recogniser, std::function<void(int page)> onRecognising,
                     TOVPagePreparation preparation);
  int Pages() const { return fWriter->PagesWritten(); }
  // Ends the file (a page under way left out) and gives it its name; raises when it cannot.
  void Commit();

 private:
  std::string fFileName;
  std::unique_ptr<TReplacingFile> fFile;
  std::unique_ptr<TOVPageWriter> fWriter;
};
