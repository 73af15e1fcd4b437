// The PDF page writer as the registry reaches it: its module (libscanbench-pdf.so, with qpdf
// and the cryptography libraries qpdf brings) is loaded when the first PDF file is begun, so
// programs that write other formats never load them.
#pragma once

#include "io/PageWriter.h"

// As CreatePdfWriter (formats/PdfWriter.h). Raises EOVException naming the module and the
// system's reason when it cannot be loaded.
std::unique_ptr<TOVPageWriter> CreatePdfWriterOnDemand(TStream& out, const TOVWriterOptions& options);

// What the module exports under kPdfWriterEntryName: the writer's factory.
inline constexpr const char* kPdfWriterModuleName = "libscanbench-pdf.so";
inline constexpr const char* kPdfWriterEntryName = "ScanBenchPdfWriterEntry";
extern "C" TOVCreatePageWriter ScanBenchPdfWriterEntry();
