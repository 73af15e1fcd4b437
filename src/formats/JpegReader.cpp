#include "formats/JpegReader.h"

#include "bitmap/Bitmap.h"
#include "formats/DecodeLimits.h"
#include "framework/Stream.h"
#include "io/IOParams.h"
#include "io/ProgressRec.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;

struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  bool dataEnded = false;  // the entropy data ran out: libjpeg pads the rest of the image
};

[[noreturn]] void ErrorExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1); }
// Messages are not shown; the warnings that say the data ended before the image are noted.
void NoteDataEnd(j_common_ptr cinfo, int level) {
  const int code = cinfo->err->msg_code;
  if (level < 0 && (code == JWRN_HIT_MARKER || code == JWRN_JPEG_EOF))
    reinterpret_cast<ErrorManager*>(cinfo->err)->dataEnded = true;
}

struct StreamSource {
  jpeg_source_mgr pub;
  TStream* stream;
  JOCTET buffer[kBufferSize];
};

void InitSource(j_decompress_ptr) {}

boolean FillInputBuffer(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<StreamSource*>(cinfo->src);
  std::size_t n = src->stream->Read(src->buffer, kBufferSize);
  if (n == 0) {
    // A truncated file: hand libjpeg an end marker, as its own readers do.
    src->buffer[0] = 0xFF;
    src->buffer[1] = JPEG_EOI;
    n = 2;
  }
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = n;
  return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count) {
  auto* src = reinterpret_cast<StreamSource*>(cinfo->src);
  while (count > static_cast<long>(src->pub.bytes_in_buffer)) {
    count -= static_cast<long>(src->pub.bytes_in_buffer);
    FillInputBuffer(cinfo);
  }
  src->pub.next_input_byte += count;
  src->pub.bytes_in_buffer -= static_cast<std::size_t>(count);
}

void TermSource(j_decompress_ptr) {}

// The decompressor and its managers; destroyed on every path.
class Decompressor {
 public:
  explicit Decompressor(TStream& stream) {
    cinfo.err = jpeg_std_error(&error.pub);
    error.pub.error_exit = ErrorExit;
    error.pub.emit_message = NoteDataEnd;
    source = std::make_unique<StreamSource>();
    source->stream = &stream;
    source->pub.init_source = InitSource;
    source->pub.fill_input_buffer = FillInputBuffer;
    source->pub.skip_input_data = SkipInputData;
    source->pub.resync_to_restart = jpeg_resync_to_restart;
    source->pub.term_source = TermSource;
    source->pub.bytes_in_buffer = 0;
    source->pub.next_input_byte = nullptr;
  }
  ~Decompressor() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
  jpeg_decompress_struct cinfo{};
  ErrorManager error{};
  std::unique_ptr<StreamSource> source;
  bool created = false;
};

// Each guarded step below holds only plain values, so longjmp skips no destructor.
bool ReadHeader(Decompressor& d) {
  if (setjmp(d.error.jump)) return false;
  jpeg_create_decompress(&d.cinfo);
  d.created = true;
  d.cinfo.src = &d.source->pub;
  jpeg_read_header(&d.cinfo, TRUE);
  return true;
}

// What libjpeg may need for the image the header declares: a multi-scan file keeps every
// coefficient of every component (two bytes each, at most one block per 8 x 8 pixels per
// component), plus working room. A file that needs more than that is lying about itself.
long MemoryBudget(const jpeg_decompress_struct& c) {
  const std::uint64_t blocks = (std::uint64_t{c.image_width} + 15) / 8 * ((std::uint64_t{c.image_height} + 15) / 8);
  const std::uint64_t bytes =
      blocks * 64 * 2 * static_cast<std::uint64_t>(c.num_components) + (std::uint64_t{32} << 20);
  return static_cast<long>(std::min<std::uint64_t>(bytes, std::uint64_t{1} << 40));
}

bool StartDecompress(Decompressor& d, bool grey) {
  if (setjmp(d.error.jump)) return false;
  if (d.cinfo.jpeg_color_space == JCS_CMYK || d.cinfo.jpeg_color_space == JCS_YCCK) {
    d.cinfo.out_color_space = JCS_CMYK;
  } else if (grey && d.cinfo.jpeg_color_space == JCS_GRAYSCALE) {
    d.cinfo.out_color_space = JCS_GRAYSCALE;
  } else {
    d.cinfo.out_color_space = JCS_RGB;
  }
  d.cinfo.mem->max_memory_to_use = MemoryBudget(d.cinfo);
  jpeg_start_decompress(&d.cinfo);
  return true;
}

bool ReadLine(Decompressor& d, JSAMPROW row) {
  if (setjmp(d.error.jump)) return false;
  jpeg_read_scanlines(&d.cinfo, &row, 1);
  return true;
}

int Dpi(unsigned density, int unit) {
  if (unit == 1) return static_cast<int>(density);
  if (unit == 2) return static_cast<int>(density * 2.54 + 0.5);
  return 0;
}

}  // namespace

void JpegReadStream(TStream& Stream, TOVBitmap& Bitmap, TIOParams& IOParams, TProgressRec& Progress, bool Preview) {
  const std::int64_t fileBytes = Stream.Size() - Stream.Position();
  Decompressor d(Stream);
  if (!ReadHeader(d)) {
    Progress.Abort();
    return;
  }
  jpeg_decompress_struct& c = d.cinfo;
  const unsigned width = c.image_width;
  const unsigned height = c.image_height;
  IOParams.Width = IOParams.OriginalWidth = static_cast<int>(width);
  IOParams.Height = IOParams.OriginalHeight = static_cast<int>(height);
  IOParams.SetImageCount(1);
  IOParams.SetDpiX(Dpi(c.X_density, c.density_unit));
  IOParams.SetDpiY(Dpi(c.Y_density, c.density_unit));
  IOParams.BitsPerSample = 8;
  IOParams.SamplesPerPixel = c.num_components;
  IOParams.JPEG_ColorSpace = c.jpeg_color_space == JCS_GRAYSCALE ? ioJPEG_GRAYLEV
                             : c.jpeg_color_space == JCS_CMYK    ? ioJPEG_CMYK
                             : c.jpeg_color_space == JCS_YCCK    ? ioJPEG_YCbCrK
                             : c.jpeg_color_space == JCS_RGB     ? ioJPEG_RGB
                                                                 : ioJPEG_YCbCr;
  IOParams.JPEG_Progressive = c.progressive_mode != 0;
  if (Preview) return;
  // Decided on the header alone: starting the decompressor of a multi-scan file reads every
  // scan into whole-image coefficient buffers, gigabytes for a few hundred lying bytes.
  // A single-scan file is decoded row by row into the image; a multi-scan one keeps the
  // coefficients of the whole image (two bytes a sample), which the budget bounds.
  const std::uint64_t samples = std::uint64_t{width} * height * static_cast<unsigned>(c.num_components);
  const bool wholeImage = jpeg_has_multiple_scans(&c) != 0;
  // No ratio limit while the data lasts: a blank page compresses by thousands. But libjpeg pads
  // a file that ends early with grey to the size it claims, so once the data has run out, a
  // claim far beyond what the file could describe is a bomb, not a page cut short.
  const bool claimFitsFile = PlausiblePixelCount(width, height, fileBytes, 8 * static_cast<unsigned>(c.num_components));
  auto paddingABomb = [&] { return d.error.dataEnded && !claimFitsFile; };
  if (!PlausibleStreamedSides(width, height) ||
      (wholeImage && !FitsDecodeBudget(samples * 2)) || !StartDecompress(d, IOParams.NativePixelFormat) ||
      c.output_width != width || c.output_height != height) {
    Progress.Abort();
    return;
  }
  const int components = c.output_components;
  std::vector<JSAMPLE> line(static_cast<std::size_t>(width) * components);
  // The first row is decoded before the image is touched, so a file that fails at once
  // leaves the destination as it was.
  if (!ReadLine(d, line.data()) || paddingABomb()) {
    Progress.Abort();
    return;
  }
  const TOVPixelFormat format = c.out_color_space == JCS_GRAYSCALE ? ov8g : ov24RGB;
  if (!Bitmap.Allocate(static_cast<int>(width), static_cast<int>(height), format)) {
    Progress.Abort();
    return;
  }
  // Adobe writes CMYK inverted; that is what nearly every CMYK JPEG in the wild holds.
  const bool invertedCmyk = c.saw_Adobe_marker != 0;
  const double per = 100.0 / height;
  for (unsigned y = 0; y < height; ++y) {
    if (y > 0 && (!ReadLine(d, line.data()) || paddingABomb())) {
      Progress.Abort();
      return;
    }
    std::uint8_t* dest = Bitmap.ScanLine(static_cast<int>(y));
    if (dest == nullptr) {
      Progress.Abort();
      return;
    }
    if (format == ov8g) {
      std::memcpy(dest, line.data(), width);
    } else if (components == 3) {
      for (unsigned x = 0; x < width; ++x) {
        dest[3 * x] = line[3 * x + 2];
        dest[3 * x + 1] = line[3 * x + 1];
        dest[3 * x + 2] = line[3 * x];
      }
    } else if (components == 4) {
      for (unsigned x = 0; x < width; ++x) {
        int cc = line[4 * x], m = line[4 * x + 1], ye = line[4 * x + 2], k = line[4 * x + 3];
        if (!invertedCmyk) {
          cc = 255 - cc;
          m = 255 - m;
          ye = 255 - ye;
          k = 255 - k;
        }
        dest[3 * x + 2] = static_cast<std::uint8_t>(cc * k / 255);
        dest[3 * x + 1] = static_cast<std::uint8_t>(m * k / 255);
        dest[3 * x] = static_cast<std::uint8_t>(ye * k / 255);
      }
    } else {
      for (unsigned x = 0; x < width; ++x) dest[3 * x] = dest[3 * x + 1] = dest[3 * x + 2] = line[x];
    }
    Progress.Report(static_cast<int>((y + 1) * per));
    if (Progress.IsAborting()) return;
  }
}
