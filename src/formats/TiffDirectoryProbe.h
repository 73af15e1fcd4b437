// A bounded look at the first directory of a TIFF or BigTIFF stream, for content detection.
// Every offset is checked against the bytes available; nothing is trusted from the file.
#pragma once

#include <cstdint>
#include <initializer_list>

class TStream;

struct TiffProbe {
  bool valid = false;           // a TIFF or BigTIFF header whose first directory could be read
  bool hasImageWidth = false;   // tag 256
  bool hasImageLength = false;  // tag 257
  // A DNGVersion tag of type BYTE with 4 values, or PhotometricInterpretation 32803 / 34892.
  bool isRawVariant = false;
};

// Reads from `start`; the stream position afterwards is unspecified (callers restore it).
TiffProbe ProbeTiffFirstDirectory(TStream& stream, std::int64_t start, std::int64_t available);

// True when the first directory holds every tag in `tags`; `littleEndianOnly` refuses "MM".
bool TiffFirstDirectoryHasTags(TStream& stream, std::int64_t start, std::int64_t available, bool littleEndianOnly,
                               std::initializer_list<std::uint16_t> tags);
