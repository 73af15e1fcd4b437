#include "formats/RegisterFormats.h"

#include "formats/BmpReader.h"
#include "formats/FormatDetection.h"
#include "formats/JpegReader.h"
#include "formats/PngReader.h"
#include "formats/PngWriter.h"
#include "formats/TiffReader.h"
#include "io/FileFormatIds.h"
#include "io/FileFormatRegistry.h"

void RegisterFileFormats(TOVFileFormats& registry) {
  registry.SetFunctions(ovft::BMP, BmpReadStream, nullptr, nullptr);
  registry.SetFunctions(ovft::PNG, PngReadStream, PngWriteStream, nullptr);
  registry.SetFunctions(ovft::JPEG, JpegReadStream, nullptr, nullptr);
  registry.SetFunctions(ovft::TIFF, TiffReadStream, nullptr, nullptr);
  registry.SetFinder(FindFileFormat);
}
