/*
 * Compresses a page to JFIF in memory with libjpeg. EncodeJpeg checks the format and points
 * libjpeg's error exit at a longjmp. Compress then pulls rows one at a time through the caller's
 * callback into a scratch row. Compressor owns both the libjpeg state and the buffer jpeg_mem_dest
 * allocates, so both are released on every return, including after a jump.
 */
#include "pages/JpegEncoder.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

namespace wiaservice {
namespace {

// libjpeg reports errors by longjmp; the jump target lives in this one function.
struct ErrorManager {
  // Must stay the first member: OnError casts libjpeg's pointer to this member back to the whole
  // ErrorManager.
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// Never returns into libjpeg; it jumps back to the setjmp in Compress, which then returns false.
void OnError(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1); }

// The compressor and its memory destination, released together.
struct Compressor {
  jpeg_compress_struct info{};
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  ~Compressor() {
    jpeg_destroy_compress(&info);
    std::free(buffer);
  }
};

// The setjmp sits here because this frame is live during every libjpeg call that can jump.
bool Compress(Compressor& c, ErrorManager& error, const PageFormat& format, int quality,
              const std::function<void(int, std::uint8_t*)>& row, std::vector<std::uint8_t>& scratch) {
  if (setjmp(error.jump) != 0) return false;
  jpeg_create_compress(&c.info);
  jpeg_mem_dest(&c.info, &c.buffer, &c.size);
  c.info.image_width = static_cast<JDIMENSION>(format.width);
  c.info.image_height = static_cast<JDIMENSION>(format.height);
  c.info.input_components = format.channels;
  c.info.in_color_space = format.channels == 3 ? JCS_RGB : JCS_GRAYSCALE;
  // Must follow in_color_space, because jpeg_set_defaults reads it.
  jpeg_set_defaults(&c.info);
  jpeg_set_quality(&c.info, quality, TRUE);
  c.info.density_unit = 1;  // dots per inch
  c.info.X_density = static_cast<UINT16>(format.xDpi);
  c.info.Y_density = static_cast<UINT16>(format.yDpi);
  jpeg_start_compress(&c.info, TRUE);
  for (int y = 0; y < format.height; ++y) {
    // At depth 8 the plain layout (one byte per sample, RGB interleaved) is what JCS_RGB and
    // JCS_GRAYSCALE expect, so rows pass unchanged.
    row(y, scratch.data());
    JSAMPROW rows[1] = {scratch.data()};
    jpeg_write_scanlines(&c.info, rows, 1);
  }
  jpeg_finish_compress(&c.info);
  return true;
}

}  // namespace

std::vector<std::uint8_t> EncodeJpeg(const PageFormat& format, int quality,
                                     const std::function<void(int, std::uint8_t*)>& row) {
  // Only 8-bit grey or colour can be encoded; bilevel and 16-bit pages give an empty result.
  if (format.depth != 8 || (format.channels != 1 && format.channels != 3) || format.width <= 0 || format.height <= 0)
    return {};
  ErrorManager error{};
  Compressor compressor;
  // The error manager has to be set before jpeg_create_compress runs inside Compress.
  compressor.info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = OnError;
  std::vector<std::uint8_t> scratch(format.PlainBytesPerRow());
  if (!Compress(compressor, error, format, quality, row, scratch)) return {};
  // Copies the output out before the Compressor destructor frees libjpeg's buffer.
  return std::vector<std::uint8_t>(compressor.buffer, compressor.buffer + compressor.size);
}

}  // namespace wiaservice
