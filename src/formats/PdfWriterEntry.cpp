// The PDF writer module's entry point.
#include "formats/PdfWriter.h"
#include "formats/PdfWriterModule.h"

extern "C" __attribute__((visibility("default"))) TOVCreatePageWriter ScanBenchPdfWriterEntry() {
  return &CreatePdfWriter;
}
