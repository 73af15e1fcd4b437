// A JPEG encoder fed rows in the interchange layout, writing into a stream of ours: the one
// place libjpeg's error jump and destination live, for the JPEG files and the JPEG pages of a
// PDF. Samples are narrowed to 8 bits (1-bit rows widened, 16-bit rows cut to their high byte).
#pragma once

#include "io/PageWriter.h"

#include <cstdint>
#include <memory>
#include <vector>

class TJpegEncoder {
 public:
  // Starts the image; `jfifDensity` writes the JFIF header's density (a PDF page's size comes
  // from its own dictionary). Raises EOVException when libjpeg refuses.
  // `iccProfile`, when not empty, is embedded in APP2 markers.
  TJpegEncoder(TStream& out, const TOVPageFormat& page, int quality, bool jfifDensity,
               const std::vector<std::uint8_t>& iccProfile = {});
  ~TJpegEncoder();
  TJpegEncoder(const TJpegEncoder&) = delete;
  TJpegEncoder& operator=(const TJpegEncoder&) = delete;

  void AddRow(const std::uint8_t* row);
  // Ends the image; raises when it or a write failed.
  void Finish();

 private:
  struct State;
  std::unique_ptr<State> fState;
};
