// Straightening a crooked page before recognition (Leptonica's skew search and rotation, the
// corners brought in white), so that the recognised words lie on straight lines and the image
// written under them is the straightened one.
#pragma once

#include "ocr/TextRecogniser.h"

// The page turned by its skew, same size and layout; the page as given when no skew is found
// or when its layout is 16-bit (which Leptonica's rotation does not keep).
TOVPageImage DeskewPage(const TOVPageImage& page);
