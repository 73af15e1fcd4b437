#include "formats/LibPngGuard.h"

#include <csetjmp>

namespace {

// libpng calls this and must not get control back: jump to the guard of the failing call.
[[noreturn]] void ErrorJump(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void IgnoreWarning(png_structp, png_const_charp) {}

}  // namespace

// Each guarded block below holds only plain values, so a longjmp out of libpng skips no
// destructor.
#define OV_PNG_GUARD(png, failure) \
  if (setjmp(png_jmpbuf(png))) return failure

LibPngWriter::LibPngWriter() {
  // The structures must be made with the version text of the headers we were compiled with;
  // an older text makes a current libpng refuse to start.
  png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, ErrorJump, IgnoreWarning);
  if (png_ != nullptr) info_ = png_create_info_struct(png_);
}

LibPngWriter::~LibPngWriter() {
  if (png_ != nullptr) png_destroy_write_struct(&png_, info_ != nullptr ? &info_ : nullptr);
}

void LibPngWriter::SetWriteFunction(void* io, png_rw_ptr write, png_flush_ptr flush) {
  png_set_write_fn(png_, io, write, flush);
}

int LibPngWriter::WriteHeader(const LibPngHeader& h) {
  OV_PNG_GUARD(png_, 0);
  png_set_IHDR(png_, info_, h.width, h.height, h.bitDepth, h.colorType, h.interlace, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (h.palette != nullptr) png_set_PLTE(png_, info_, h.palette, h.paletteCount);
  if (h.transparentEntry >= 0 && h.transparentEntry < 256) {
    png_byte alpha[256];
    for (int i = 0; i < h.transparentEntry; ++i) alpha[i] = 255;
    alpha[h.transparentEntry] = 0;
    png_set_tRNS(png_, info_, alpha, h.transparentEntry + 1, nullptr);
  }
  png_set_pHYs(png_, info_, h.pixelsPerMetreX, h.pixelsPerMetreY, PNG_RESOLUTION_METER);
  if (h.iccProfile != nullptr && !h.iccProfile->empty())
    png_set_iCCP(png_, info_, "ICC profile", PNG_COMPRESSION_TYPE_BASE, h.iccProfile->data(),
                 static_cast<png_uint_32>(h.iccProfile->size()));
  png_set_filter(png_, PNG_FILTER_TYPE_BASE, h.filters);
  png_color_16 background = h.background;
  png_set_bKGD(png_, info_, &background);
  png_set_compression_level(png_, h.compressionLevel);
  // Larger IDAT pieces: fewer trips through the write function and the stream.
  png_set_compression_buffer_size(png_, 64 * 1024);
  if (h.texts != nullptr) png_set_text(png_, info_, h.texts, h.textCount);
  png_write_info(png_, info_);
  if (h.blueFirst) png_set_bgr(png_);
  return h.interlace == PNG_INTERLACE_ADAM7 ? png_set_interlace_handling(png_) : 1;
}

bool LibPngWriter::WriteRow(const png_byte* row) {
  OV_PNG_GUARD(png_, false);
  png_write_row(png_, row);
  return true;
}

bool LibPngWriter::WriteChunk(const char* type, const png_byte* data, std::size_t size) {
  OV_PNG_GUARD(png_, false);
  png_write_chunk(png_, reinterpret_cast<png_const_bytep>(type), data, size);
  return true;
}

bool LibPngWriter::WriteEnd() {
  OV_PNG_GUARD(png_, false);
  png_write_end(png_, info_);
  return true;
}

LibPngReader::LibPngReader() {
  png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, ErrorJump, IgnoreWarning);
  if (png_ != nullptr) info_ = png_create_info_struct(png_);
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
  // A mutated chunk almost never keeps its checksum: fuzzing reaches the decoder only when
  // checksum errors are ignored. Never in a program people use.
  if (png_ != nullptr) png_set_crc_action(png_, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
#endif
}

LibPngReader::~LibPngReader() {
  if (png_ != nullptr) png_destroy_read_struct(&png_, info_ != nullptr ? &info_ : nullptr, nullptr);
}

void LibPngReader::SetReadFunction(void* io, png_rw_ptr read) { png_set_read_fn(png_, io, read); }

bool LibPngReader::ReadInfo(void (*configure)(png_structp, png_infop, void*), void* context) {
  OV_PNG_GUARD(png_, false);
  png_read_info(png_, info_);
  configure(png_, info_, context);
  passes_ = png_set_interlace_handling(png_);
  png_read_update_info(png_, info_);
  return true;
}

bool LibPngReader::ReadRow(png_byte* row) {
  OV_PNG_GUARD(png_, false);
  png_read_row(png_, row, nullptr);
  return true;
}

bool LibPngReader::ReadEnd() {
  OV_PNG_GUARD(png_, false);
  png_read_end(png_, nullptr);
  return true;
}
