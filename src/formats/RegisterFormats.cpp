#include "formats/RegisterFormats.h"

#include "formats/BmpReader.h"
#include "formats/FormatDetection.h"
#include "formats/JpegReader.h"
#include "formats/JpegWriter.h"
#include "formats/PdfWriterModule.h"
#include "formats/PngPageWriter.h"
#include "formats/PngReader.h"
#include "formats/PngWriter.h"
#include "formats/PnmWriter.h"
#include "formats/TiffReader.h"
#include "formats/TiffWriter.h"
#include "io/FileFormatIds.h"
#include "io/FileFormatRegistry.h"

void RegisterFileFormats(TOVFileFormats& registry) {
  registry.SetFunctions(ovft::BMP, BmpReadStream, nullptr, nullptr);
  registry.SetFunctions(ovft::PNG, PngReadStream, PngWriteStream, nullptr);
  registry.SetFunctions(ovft::JPEG, JpegReadStream, nullptr, nullptr);
  registry.SetFunctions(ovft::TIFF, TiffReadStream, nullptr, nullptr);
  registry.SetFinder(FindFileFormat);
  // Page writers: name, factory, several pages in one file, rows before the height is known,
  // rows as they arrive when the height is known first, compression on the caller's thread.
  registry.SetPageWriter(ovft::PNG, "png", CreatePngWriter, false, true);
  registry.SetPageWriter(ovft::PXM, "pnm", CreatePnmWriter, false, false, true);
  registry.SetPageWriter(ovft::TIFF, "tiff", CreateTiffWriter, true, false);
  registry.SetPageWriter(ovft::JPEG, "jpeg", CreateJpegWriter, false, false);
  registry.SetPageWriter(ovft::PDF, "pdf", CreatePdfWriterOnDemand, true, false, true, true);
}
