/*
 * Opens a replacing file under the output name and builds the format's page writer over its
 * stream. When the format compresses on the caller's thread and more than one thread is allowed,
 * the writer is wrapped to run in the background.
 */
#include "scan/PageOutput.h"

#include "framework/OVException.h"
#include "framework/Stream.h"
#include "io/BackgroundPageWriter.h"
#include "io/FileFormatInfo.h"
#include "io/ReplacingFile.h"

TPageOutput::TPageOutput(const std::string& fileName, const TOVFileFormatInfo& format,
                         const TOVWriterOptions& options)
    : fFileName(fileName) {
  try {
    fFile = std::make_unique<TReplacingFile>(fileName);
  } catch (const EStreamError& e) {
    throw EOVException("cannot write " + fileName + " (" + e.what() + ")");
  }
  fWriter = format.CreatePageWriter(fFile->Stream(), options);
  if (format.CompressesOnCallersThread && options.threads > 1)
    fWriter = std::make_unique<TBackgroundPageWriter>(std::move(fWriter));
}

void TPageOutput::RecogniseText(TOVLoadedRecogniser recogniser, std::function<void(int)> onRecognising,
                                TOVPagePreparation preparation) {
  fWriter = RecognisingWriter(std::move(fWriter), std::move(recogniser), std::move(onRecognising), preparation);
}

TPageOutput::~TPageOutput() {
  // The writer goes first: it writes into the file's stream.
  fWriter.reset();
  fFile.reset();
}

void TPageOutput::Commit() {
  // The writer is closed first, so every page it holds reaches the stream before the file takes
  // its name.
  fWriter->Close();
  try {
    fFile->Commit();
  } catch (const EStreamError& e) {
    throw EOVException("cannot write " + fFileName + " (" + e.what() + ")");
  }
}
