// What the PNG, JPEG and TIFF reader targets share: one read of the bytes through a registry
// read function, with the outcome the mutation test checks.
#pragma once

#include "FuzzTargets.h"

class TStream;
class TOVBitmap;
class TIOParams;
struct TProgressRec;

using TFuzzedReader = void (*)(TStream&, TOVBitmap&, TIOParams&, TProgressRec&, bool);

ReaderFuzzOutcome RunReader(TFuzzedReader read, const std::uint8_t* data, std::size_t size, bool native);
