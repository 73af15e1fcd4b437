// Writes JPEG and TIFF fixtures with libjpeg and libtiff, so the readers are checked against
// files made by the reference libraries rather than by our own code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct JpegFixture {
  int width = 8, height = 8;
  bool grey = false;
  bool jfif = true;     // false: an Exif-style file with an APP1 segment instead
  int densityUnit = 1;  // 1: dots per inch, 2: per centimetre
  int density = 200;
  // How the image data is split into scans: one interleaved scan, one scan per component, or
  // libjpeg's progressive sequence. The last two make a decoder keep the whole image.
  enum class Scans { single, perComponent, progressive } scans = Scans::single;
  std::vector<std::uint8_t> pixels;  // RGB or grey, top row first
};
void WriteJpeg(const std::string& file, const JpegFixture& f);
// Rewrites the frame header of a JPEG to claim another size: a decompression bomb made from a
// small file. False when the file has no baseline or progressive frame header.
bool ClaimJpegSize(std::vector<std::uint8_t>& jpeg, std::uint16_t width, std::uint16_t height);

struct TiffFixture {
  int width = 8, height = 8;
  int samples = 3, bits = 8;
  int photometric = 2;  // 0 white-is-zero, 1 black-is-zero, 2 RGB
  int compression = 1;  // 1 none, 5 LZW, 8 deflate
  float resolution = 150;
  bool tiled = false;
  int rowsPerStrip = 3;
  std::vector<std::uint8_t> pixels;  // packed rows as TIFF stores them, top row first
};
void WriteTiff(const std::string& file, const TiffFixture& f);
