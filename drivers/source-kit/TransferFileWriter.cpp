/*
 * Turns a page into a file of one of four formats at the requested path. WriteTransferFile checks
 * the format and the page, then opens a fresh temporary file beside the target. It hands the
 * descriptor to libtiff, or wraps it in a stdio stream for the BMP, PNG or JFIF writer. It then
 * renames the finished file over the target, or removes it on any error. TIFF gets the page's own
 * values; the other writers read rows of page.Visual().
 */
#include "TransferFileWriter.h"

#include "PackedDib.h"

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <sys/stat.h>
#include <unistd.h>

namespace virtualscanner {
namespace {

// PNG's pHYs chunk counts dots per metre, so each dot per inch is multiplied by this: 300 dpi
// gives lround(300 * 39.3700787) = 11811.
constexpr double kDotsPerMetrePerDpi = 39.3700787;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Builds the packed DIB in memory and puts the 14-byte BMP file header in front of it; header
// bytes not set stay zero.
std::string WriteBmp(std::FILE* file, const SourcePage& page) {
  const auto size = PackedDibSize(page);
  if (!size) return "page too large for a BMP file";
  std::vector<std::uint8_t> dib(*size);
  WritePackedDib(page.Visual(), dib.data());
  std::uint32_t paletteEntries = 0;
  // Reads the colour count from the DIB header (the BITMAPINFOHEADER field at byte 32) to find
  // where the pixels start: 256 entries give 14 + 40 + 256 * 4 = 1078.
  std::memcpy(&paletteEntries, dib.data() + 32, 4);
  const auto fileSize = static_cast<std::uint32_t>(14 + *size);
  const std::uint32_t offset = 14 + 40 + paletteEntries * 4;
  std::uint8_t header[14] = {'B', 'M'};
  std::memcpy(header + 2, &fileSize, 4);
  std::memcpy(header + 10, &offset, 4);
  if (std::fwrite(header, 1, sizeof header, file) != sizeof header ||
      std::fwrite(dib.data(), 1, dib.size(), file) != dib.size())
    return "write error";
  return {};
}

struct PngError {
  std::string message;
};

// libpng's error callback stores the message where the writer's error_ can reach it, then jumps
// back to the setjmp in Write, which returns that message.
void PngFail(png_structp png, png_const_charp message) {
  static_cast<PngError*>(png_get_error_ptr(png))->message = message;
  png_longjmp(png, 1);
}

// libpng's structures live in one object; setjmp stays inside Write.
class PngWriter {
 public:
  explicit PngWriter(std::FILE* file) : file_(file) {
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error_, PngFail, nullptr);
    if (png_) info_ = png_create_info_struct(png_);
  }
  ~PngWriter() { png_destroy_write_struct(&png_, info_ ? &info_ : nullptr); }
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;

  std::string Write(const SourcePage& page) {
    if (!png_ || !info_) return "libpng could not start";
    // Made before setjmp: a jump back must not skip anything's destructor.
    std::vector<std::uint8_t> row(page.BytesPerRow());
    const SourcePage visual = page.Visual();
    // A libpng error lands here after the jump and returns its message; WriteTransferFile then
    // removes the partial file.
    if (setjmp(png_jmpbuf(png_))) return "libpng: " + error_.message;
    png_init_io(png_, file_);
    png_set_IHDR(png_, info_, static_cast<png_uint_32>(page.width), static_cast<png_uint_32>(page.height), page.depth,
                 page.channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_pHYs(png_, info_, static_cast<png_uint_32>(std::lround(page.xDpi * kDotsPerMetrePerDpi)),
                 static_cast<png_uint_32>(std::lround(page.yDpi * kDotsPerMetrePerDpi)), PNG_RESOLUTION_METER);
    png_write_info(png_, info_);
    if (page.depth == 16) png_set_swap(png_);  // our samples are little-endian, PNG's big-endian
    for (int y = 0; y < page.height; ++y) {
      visual.readRow(y, row);
      png_write_row(png_, row.data());
    }
    png_write_end(png_, nullptr);
    return {};
  }

 private:
  std::FILE* file_;
  PngError error_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

// Takes over `fd` (libtiff closes it).
std::string WriteTiff(int fd, const std::string& name, const SourcePage& page) {
  // Closes the TIFF on every return, which also closes the descriptor it was opened on.
  struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
  };
  std::unique_ptr<TIFF, TiffCloser> tiff(TIFFFdOpen(fd, name.c_str(), "w"));
  // libtiff has not taken the descriptor when it cannot open, so it is closed here.
  if (!tiff) {
    close(fd);
    return "libtiff cannot write " + name;
  }
  TIFF* t = tiff.get();
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(page.width));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(page.height));
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, page.channels);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, page.depth);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // Three channels are RGB; one channel records which sample value means black, so the page's
  // values go in unchanged.
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC,
               page.channels == 3 ? PHOTOMETRIC_RGB
               : page.minIsWhite  ? PHOTOMETRIC_MINISWHITE
                                  : PHOTOMETRIC_MINISBLACK);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(t, TIFFTAG_XRESOLUTION, static_cast<float>(page.xDpi));
  TIFFSetField(t, TIFFTAG_YRESOLUTION, static_cast<float>(page.yDpi));
  TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
  // TIFF keeps the device's value meaning through its photometric tag; 16-bit samples are
  // written in host order, which libtiff records.
  std::vector<std::uint8_t> row(page.BytesPerRow());
  for (int y = 0; y < page.height; ++y) {
    page.readRow(y, row);
    if (TIFFWriteScanline(t, row.data(), static_cast<std::uint32_t>(y), 0) < 0) return "cannot write " + name;
  }
  return {};
}

// manager must stay the first member: the error handler reaches the whole struct by casting
// libjpeg's err pointer back.
struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// libjpeg's error_exit formats the message into the struct and jumps back to CompressJpeg, which
// then destroys the compressor and returns false.
void JpegFail(j_common_ptr info) {
  auto* error = reinterpret_cast<JpegError*>(info->err);
  info->err->format_message(info, error->message);
  std::longjmp(error->jump, 1);
}

// Kept apart from WriteJfif so no object with a destructor lives across setjmp: the row
// buffers come from the caller.
bool CompressJpeg(std::FILE* file, const SourcePage& page, std::span<std::uint8_t> raw, std::uint8_t* out,
                  JpegError& error) {
  jpeg_compress_struct info{};
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = JpegFail;
  // Reached again after an error jump; jpeg_destroy_compress frees whatever the compressor had
  // allocated by then.
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&info);
    return false;
  }
  const std::size_t outBytes = static_cast<std::size_t>(page.width) * page.channels;
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, file);
  info.image_width = static_cast<JDIMENSION>(page.width);
  info.image_height = static_cast<JDIMENSION>(page.height);
  info.input_components = page.channels;
  info.in_color_space = page.channels == 3 ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 90, TRUE);
  info.density_unit = 1;  // dots per inch
  info.X_density = static_cast<UINT16>(std::lround(page.xDpi));
  info.Y_density = static_cast<UINT16>(std::lround(page.yDpi));
  jpeg_start_compress(&info, TRUE);
  for (int y = 0; y < page.height; ++y) {
    page.readRow(y, raw);
    for (std::size_t i = 0; i < outBytes; ++i) {
      switch (page.depth) {
        case 1:
          // Bits are read most significant first, so sample 9 is bit 0x40 of byte 1; a set bit
          // becomes 255 and a clear one 0.
          out[i] = (raw[i / 8] & (0x80 >> (i % 8))) ? 255 : 0;
          break;
        case 16:
          // Keeps the high byte of a little-endian 16-bit sample: bytes 0x34 0x12 at 2i and 2i+1
          // give 0x12.
          out[i] = raw[2 * i + 1];
          break;
        default:
          out[i] = raw[i];
          break;
      }
    }
    JSAMPROW rows[1] = {out};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

std::string WriteJfif(std::FILE* file, const SourcePage& page) {
  JpegError error{};
  std::vector<std::uint8_t> raw(page.BytesPerRow());
  std::vector<std::uint8_t> out(static_cast<std::size_t>(page.width) * page.channels);
  // JpegFail fills the message buffer before the jump, so it is ready to read when false comes
  // back.
  if (!CompressJpeg(file, page.Visual(), raw, out.data(), error)) return std::string("libjpeg: ") + error.message;
  return {};
}

}  // namespace

// Falls back to /tmp when the system cannot name a temporary folder; the file name is appended
// without checks.
std::string TransferFileInTempFolder(const std::string& fileName) {
  std::error_code ec;
  auto folder = std::filesystem::temp_directory_path(ec);
  if (ec) folder = "/tmp";
  return (folder / fileName).string();
}

bool IsWritableFormat(TW_UINT16 format) {
  return format == TWFF_TIFF || format == TWFF_BMP || format == TWFF_JFIF || format == TWFF_PNG;
}

std::string WriteTransferFile(const std::string& path, TW_UINT16 format, const SourcePage& page) {
  if (!IsWritableFormat(format)) return "unsupported file format";
  // A page with no rows, no columns or no row reader is refused before any file is made.
  if (page.width <= 0 || page.height <= 0 || !page.readRow) return "empty page";
  // The page is written beside the target under a fresh name and then renamed over it: the
  // application never sees half a file, and a link planted at a predictable name (the
  // default lies in the shared temporary folder) is replaced, never followed.
  std::string temporary = path + ".XXXXXX";
  // mkstemp replaces the six Xs with a unique suffix and creates the file exclusively, so it fails
  // rather than open anything that already exists.
  const int fd = mkstemp(temporary.data());
  if (fd < 0) return "cannot create a file beside " + path;
  // mkstemp creates the file readable by its owner only; 0644 lets others read the finished image
  // as they could an ordinary file.
  fchmod(fd, 0644);
  std::string error;
  if (format == TWFF_TIFF) {
    // From here WriteTiff owns the descriptor and closes it on every path; path only names the
    // file in messages.
    error = WriteTiff(fd, path, page);
  } else {
    File file(fdopen(fd, "wb"));
    if (!file) {
      close(fd);
      error = "cannot write " + path;
    } else {
      switch (format) {
        case TWFF_BMP:
          error = WriteBmp(file.get(), page);
          break;
        case TWFF_PNG: {
          PngWriter writer(file.get());
          error = writer.Write(page);
          break;
        }
        default:
          error = WriteJfif(file.get(), page);
          break;
      }
      // The stream is closed here rather than by File so that a failed final flush still counts as
      // an error; an earlier writer error takes precedence over it.
      if (std::fclose(file.release()) != 0 && error.empty()) error = "cannot write " + path;
    }
  }
  // Only a fully written file is renamed; if the rename itself fails, the next line removes the
  // temporary.
  if (error.empty() && std::rename(temporary.c_str(), path.c_str()) != 0) error = "cannot replace " + path;
  if (!error.empty()) std::remove(temporary.c_str());
  return error;
}

}  // namespace virtualscanner
