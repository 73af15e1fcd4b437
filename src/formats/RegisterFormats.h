// Puts the formats of this library into the format registry: the BMP, PNG, JPEG and TIFF
// readers, the PNG writer and content detection. The program and the tests call it once at
// start-up (an explicit call, so a static link cannot drop it).
#pragma once

void RegisterFileFormats();
