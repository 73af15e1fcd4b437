#include "formats/JpegWriter.h"

#include "formats/PageRows.h"
#include "framework/OVException.h"

#include <cstdio>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <jpeglib.h>

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// libjpeg reports fatal errors through a callback that must not return: it jumps back here.
struct ErrorJump {
  jpeg_error_mgr manager{};
  std::jmp_buf jump{};
};

[[noreturn]] void JumpOnError(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorJump*>(info->err)->jump, 1); }

// The page's row narrowed to 8-bit samples.
void EightBitRow(const TPageLayout& layout, const std::vector<std::uint8_t>& row, std::vector<JSAMPLE>& out) {
  const std::size_t samples = static_cast<std::size_t>(layout.width) * layout.channels;
  out.resize(samples);
  for (std::size_t i = 0; i < samples; ++i) {
    if (layout.bitsPerSample == 1) {
      out[i] = (row[i / 8] >> (7 - i % 8)) & 1 ? 255 : 0;
    } else if (layout.bitsPerSample == 16) {
      std::uint16_t word;
      std::memcpy(&word, &row[2 * i], 2);
      out[i] = static_cast<JSAMPLE>(word >> 8);
    } else {
      out[i] = row[i];
    }
  }
}

}  // namespace

void WriteJpegFile(TOVBitmap& bitmap, int dpiX, int dpiY, int quality, const std::string& fileName) {
  const TPageLayout layout = PageLayoutOf(bitmap);
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(fileName.c_str(), "wb"));
  if (!file) throw EOVException("Cannot create " + fileName);
  jpeg_compress_struct info{};
  ErrorJump error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = JumpOnError;
  // Everything the jump can skip lives outside this function's frame or above this point.
  std::vector<std::uint8_t> row;
  std::vector<JSAMPLE> samples;
  if (setjmp(error.jump) != 0) {
    jpeg_destroy_compress(&info);
    throw EOVException("Cannot write the JPEG image");
  }
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, file.get());
  info.image_width = static_cast<JDIMENSION>(layout.width);
  info.image_height = static_cast<JDIMENSION>(layout.height);
  info.input_components = layout.channels;
  info.in_color_space = layout.channels == 3 ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  info.write_JFIF_header = TRUE;
  info.density_unit = 1;  // dots per inch
  info.X_density = static_cast<UINT16>(dpiX);
  info.Y_density = static_cast<UINT16>(dpiY);
  jpeg_start_compress(&info, TRUE);
  for (int y = 0; y < layout.height; ++y) {
    ReadPageRow(bitmap, layout, y, row);
    EightBitRow(layout, row, samples);
    JSAMPROW pointer = samples.data();
    jpeg_write_scanlines(&info, &pointer, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  if (std::fflush(file.get()) != 0 || std::ferror(file.get())) throw EOVException("Cannot write the JPEG image");
}
