// libpng behind small wrappers: the structures are created with the version this program was
// built against and destroyed in destructors, and every libpng call that may fail runs under
// its own setjmp in the .cpp, so a libpng error becomes a false result and never jumps over a
// C++ destructor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <png.h>

struct LibPngHeader {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bitDepth = 8;
  int colorType = PNG_COLOR_TYPE_RGB;
  int interlace = PNG_INTERLACE_NONE;
  png_color* palette = nullptr;
  int paletteCount = 0;
  int transparentEntry = -1;  // >= 0: a tRNS chunk that makes this palette entry (alone) transparent
  png_uint_32 pixelsPerMetreX = 0;
  png_uint_32 pixelsPerMetreY = 0;
  int filters = PNG_FILTER_NONE;
  png_color_16 background{};
  int compressionLevel = 5;
  bool blueFirst = false;
  png_text* texts = nullptr;
  int textCount = 0;
  const std::vector<std::uint8_t>* iccProfile = nullptr;  // an iCCP chunk when not empty
};

class LibPngWriter {
 public:
  LibPngWriter();
  ~LibPngWriter();
  LibPngWriter(const LibPngWriter&) = delete;
  LibPngWriter& operator=(const LibPngWriter&) = delete;

  bool Valid() const { return png_ != nullptr && info_ != nullptr; }
  void SetWriteFunction(void* io, png_rw_ptr write, png_flush_ptr flush);
  // Writes every chunk before the image data; returns the number of passes, 0 on error.
  int WriteHeader(const LibPngHeader& header);
  bool WriteRow(const png_byte* row);
  bool WriteEnd();
  // A chunk written as given, for image data compressed outside libpng; such a file ends
  // with WriteChunk("IEND") instead of WriteEnd.
  bool WriteChunk(const char* type, const png_byte* data, std::size_t size);

 private:
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

class LibPngReader {
 public:
  LibPngReader();
  ~LibPngReader();
  LibPngReader(const LibPngReader&) = delete;
  LibPngReader& operator=(const LibPngReader&) = delete;

  bool Valid() const { return png_ != nullptr && info_ != nullptr; }
  png_structp Png() const { return png_; }
  png_infop Info() const { return info_; }
  void SetReadFunction(void* io, png_rw_ptr read);
  // Reads the chunks before the image data, lets `configure` ask for transformations (it runs
  // under the guard, and must hold no C++ object with a destructor), then updates the info.
  bool ReadInfo(void (*configure)(png_structp, png_infop, void* context), void* context);
  int Passes() const { return passes_; }
  bool ReadRow(png_byte* row);
  bool ReadEnd();

 private:
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  int passes_ = 1;
};
