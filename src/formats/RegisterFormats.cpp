#include "formats/RegisterFormats.h"

#include "formats/BmpReader.h"
#include "formats/FormatDetection.h"
#include "formats/JpegReader.h"
#include "formats/PngReader.h"
#include "formats/PngWriter.h"
#include "formats/TiffReader.h"
#include "io/FileFormatIds.h"
#include "io/FileFormatRegistry.h"
#include "io/IOParams.h"

void RegisterFileFormats() {
  OVInstallImageParamsFactory();
  OVRegisterFormatFunctions(ovft::BMP, BmpReadStream, nullptr, nullptr);
  OVRegisterFormatFunctions(ovft::PNG, PngReadStream, PngWriteStream, nullptr);
  OVRegisterFormatFunctions(ovft::JPEG, JpegReadStream, nullptr, nullptr);
  OVRegisterFormatFunctions(ovft::TIFF, TiffReadStream, nullptr, nullptr);
  OVSetFileFormatFinder(FindFileFormat);
}
