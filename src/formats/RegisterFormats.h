// Puts the formats of this library into a format registry: the BMP, PNG, JPEG and TIFF
// readers, the PNG writer and content detection. The object that builds the library calls
// it once for the registry it hands to the settings.
#pragma once

class TOVFileFormats;

void RegisterFileFormats(TOVFileFormats& registry);
