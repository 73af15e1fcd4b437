#include "PngDecode.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <memory>

namespace scantest {

namespace {

// A warning (extra data after the image, a chunk libpng skipped) is a fault here too.
void CountWarning(png_structp png, png_const_charp) { ++*static_cast<int*>(png_get_error_ptr(png)); }

// Everything libpng may jump over lives in the caller's frame.
bool ReadInto(std::FILE* file, png_structp png, png_infop info, DecodedPng& out) {
  if (setjmp(png_jmpbuf(png))) return false;
  // What libpng would let pass as "benign" (a wrong check value at the end of the data) fails.
  png_set_benign_errors(png, 0);
  png_init_io(png, file);
  png_read_info(png, info);
  out.width = png_get_image_width(png, info);
  out.height = png_get_image_height(png, info);
  out.bitDepth = png_get_bit_depth(png, info);
  out.colorType = png_get_color_type(png, info);
  png_uint_32 x = 0, y = 0;
  int unit = 0;
  if (png_get_pHYs(png, info, &x, &y, &unit) != 0) {
    out.pixelsPerMetreX = x;
    out.pixelsPerMetreY = y;
  }
  png_charp name = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 profileSize = 0;
  if (png_get_iCCP(png, info, &name, &compression, &profile, &profileSize) != 0)
    out.iccProfile.assign(profile, profile + profileSize);
  out.rows.resize(out.height);
  const std::size_t rowBytes = png_get_rowbytes(png, info);
  for (auto& row : out.rows) {
    row.resize(rowBytes);
    png_read_row(png, row.data(), nullptr);
  }
  png_read_end(png, nullptr);
  return true;
}

}  // namespace

DecodedPng DecodePng(const std::string& fileName) {
  DecodedPng out;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(fileName.c_str(), "rb"), std::fclose);
  if (!file) return out;
  int warnings = 0;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &warnings, nullptr, CountWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info != nullptr) out.ok = ReadInto(file.get(), png, info, out) && warnings == 0;
  png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
  return out;
}

}  // namespace scantest
