/*
 * Wraps libjpeg compression so that rows go out to a TStream. The constructor sets up the error
 * and destination managers, starts compression and writes the headers and any ICC profile. Each
 * AddRow call then passes one row, narrowed to 8 bits when needed, and Finish flushes the rest.
 * Any libjpeg failure longjmps back into whichever of these calls is running, and that call throws
 * EOVException. Output collects in a 64 KiB buffer that the destination callbacks empty into the
 * stream.
 */
#include "formats/JpegEncoder.h"

#include "framework/OVException.h"
#include "framework/Stream.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

namespace {

constexpr std::size_t kOutputBytes = std::size_t{64} << 10;

// libjpeg reports fatal errors through a callback that must not return: it jumps back to the
// call that was under way, which raises.
struct ErrorJump {
  jpeg_error_mgr manager{};
  std::jmp_buf jump{};
};

// info->err points at the first member of ErrorJump, so the cast recovers the jump buffer armed by
// the call now running.
[[noreturn]] void JumpOnError(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorJump*>(info->err)->jump, 1); }

// The destination: a buffer emptied into the stream; a short write stops the encoder.
struct Destination {
  jpeg_destination_mgr manager{};
  TStream* out = nullptr;
  std::vector<JOCTET> buffer = std::vector<JOCTET>(kOutputBytes);
};

// libjpeg calls this at the start and after each flush, always handing it the whole buffer again.
void InitDestination(j_compress_ptr info) {
  auto* d = reinterpret_cast<Destination*>(info->dest);
  d->manager.next_output_byte = d->buffer.data();
  d->manager.free_in_buffer = d->buffer.size();
}
// libjpeg calls this when the buffer is full and expects every byte written. A short write goes
// through ERREXIT to JumpOnError, so the running call throws.
boolean EmptyBuffer(j_compress_ptr info) {
  auto* d = reinterpret_cast<Destination*>(info->dest);
  if (d->out->Write(d->buffer.data(), d->buffer.size()) != d->buffer.size()) ERREXIT(info, JERR_FILE_WRITE);
  InitDestination(info);
  return TRUE;
}
// Called by jpeg_finish_compress; only the filled part of the buffer is written.
void TermDestination(j_compress_ptr info) {
  auto* d = reinterpret_cast<Destination*>(info->dest);
  const std::size_t used = d->buffer.size() - d->manager.free_in_buffer;
  if (d->out->Write(d->buffer.data(), used) != used) ERREXIT(info, JERR_FILE_WRITE);
}

}  // namespace

// Kept on the heap so the addresses of info and the managers, which libjpeg holds on to, stay
// fixed.
struct TJpegEncoder::State {
  jpeg_compress_struct info{};
  ErrorJump error;
  Destination destination;
  TOVPageFormat page;
  std::vector<JSAMPLE> samples;
  bool created = false;
};

TJpegEncoder::TJpegEncoder(TStream& out, const TOVPageFormat& page, int quality, bool jfifDensity,
                           const std::vector<std::uint8_t>& iccProfile)
    : fState(std::make_unique<State>()) {
  State& s = *fState;
  s.page = page;
  s.samples.resize(static_cast<std::size_t>(page.width) * page.channels);
  s.info.err = jpeg_std_error(&s.error.manager);
  s.error.manager.error_exit = JumpOnError;
  s.destination.out = &out;
  s.destination.manager.init_destination = InitDestination;
  s.destination.manager.empty_output_buffer = EmptyBuffer;
  s.destination.manager.term_destination = TermDestination;
  // Any libjpeg error before the constructor returns jumps here and throws.
  if (setjmp(s.error.jump) != 0) throw EOVException("Cannot write the JPEG image");
  jpeg_create_compress(&s.info);
  s.created = true;
  s.info.dest = &s.destination.manager;
  s.info.image_width = static_cast<JDIMENSION>(page.width);
  s.info.image_height = static_cast<JDIMENSION>(page.height);
  s.info.input_components = page.channels;
  // Any channel count other than 3 is encoded as greyscale.
  s.info.in_color_space = page.channels == 3 ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(&s.info);
  jpeg_set_quality(&s.info, std::clamp(quality, 1, 100), TRUE);
  s.info.write_JFIF_header = TRUE;
  if (jfifDensity) {
    s.info.density_unit = 1;  // dots per inch
    // Clamped to the 16-bit field's range, with fractions cut off: 299.7 dpi becomes 299.
    s.info.X_density = static_cast<UINT16>(std::clamp(page.dpiX, 0.0, 65535.0));
    s.info.Y_density = static_cast<UINT16>(std::clamp(page.dpiY, 0.0, 65535.0));
  }
  jpeg_start_compress(&s.info, TRUE);
  // The profile is written after jpeg_start_compress, as libjpeg requires, and before any
  // scanline.
  if (!iccProfile.empty())
    jpeg_write_icc_profile(&s.info, iccProfile.data(), static_cast<unsigned int>(iccProfile.size()));
}

TJpegEncoder::~TJpegEncoder() {
  if (fState->created) jpeg_destroy_compress(&fState->info);
}

void TJpegEncoder::AddRow(const std::uint8_t* row) {
  State& s = *fState;
  const std::size_t count = s.samples.size();
  // 8-bit rows are what the encoder reads; it does not write to them.
  JSAMPROW pointer = const_cast<JSAMPROW>(row);
  if (s.page.bitsPerSample == 1) {
    // Bits are read most significant first: sample 9 is bit 6 of byte 1, and a set bit becomes
    // 255.
    for (std::size_t i = 0; i < count; ++i) s.samples[i] = (row[i / 8] >> (7 - i % 8)) & 1 ? 255 : 0;
    pointer = s.samples.data();
  } else if (s.page.bitsPerSample == 16) {
    for (std::size_t i = 0; i < count; ++i) {
      std::uint16_t word;
      // memcpy avoids an unaligned read; the word is taken in host byte order, so 0x1234 keeps
      // 0x12.
      std::memcpy(&word, row + 2 * i, 2);
      s.samples[i] = static_cast<JSAMPLE>(word >> 8);
    }
    pointer = s.samples.data();
  }
  // Re-armed on each call, because the jump buffer set by an earlier call no longer belongs to a
  // live frame.
  if (setjmp(s.error.jump) != 0) throw EOVException("Cannot write the JPEG image");
  jpeg_write_scanlines(&s.info, &pointer, 1);
}

void TJpegEncoder::Finish() {
  State& s = *fState;
  if (setjmp(s.error.jump) != 0) throw EOVException("Cannot write the JPEG image");
  // This flushes through TermDestination. libjpeg raises, and so this throws, if fewer rows than
  // the height were added.
  jpeg_finish_compress(&s.info);
}
