// Looking inside PNG bytes for the tests: the chunks in order, the header fields, the row
// filters used, and the pixels as decoded by libpng and by independent readers (pngcheck,
// Python's imaging library, ImageMagick) when they are installed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct PngChunk {
  std::string type;
  std::vector<std::uint8_t> data;
};

struct PngFacts {
  std::vector<PngChunk> chunks;
  std::uint32_t width = 0, height = 0;
  int bitDepth = 0, colorType = -1, interlace = -1;
  const PngChunk* Find(const std::string& type) const;
  int Count(const std::string& type) const;
  bool HasEnd() const { return !chunks.empty() && chunks.back().type == "IEND"; }
};

PngFacts InspectPng(const std::vector<std::uint8_t>& bytes);
// The inflated image data: each row is its filter byte followed by the row's bytes.
std::vector<std::uint8_t> InflatedRows(const PngFacts& facts);
// The filter byte of every row (non-interlaced images only).
std::vector<int> RowFilters(const PngFacts& facts);
// The zlib stream's compression-level field (0 fastest .. 3 maximum).
int ZlibLevelField(const PngFacts& facts);
// Decoded to 8-bit RGBA rows by libpng's simplified reader.
std::vector<std::uint8_t> DecodeRgbaWithLibpng(const std::vector<std::uint8_t>& bytes);

// The samples as stored (16-bit ones most significant byte first), rows one after another,
// read by libpng without transformations; empty when libpng refuses the file.
std::vector<std::uint8_t> DecodeSamplesWithLibpng(const std::vector<std::uint8_t>& bytes);

// Independent readers: nullopt when the tool is not installed.
std::optional<bool> PngcheckAccepts(const std::string& file);
// 8-bit RGBA, or big-endian 16-bit samples for 16-bit grey files.
std::optional<std::vector<std::uint8_t>> DecodeRgbaWithPython(const std::string& file);
std::optional<std::vector<std::uint8_t>> DecodeRgbaWithImageMagick(const std::string& file);
