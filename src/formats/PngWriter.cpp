/*
 * Encodes a bitmap as a PNG. PngEncodeImage normalises the requested bits per sample, settles on a
 * working image (the caller's bitmap or a converted copy), and chooses an output layout, colour
 * type, palette and background from that image and the alpha mask. It then hands all of these to
 * LibPngWriter as one header. RowBuilder turns each stored row into the file's row layout on
 * demand. The rows then go through libpng one at a time, or, for large non-interlaced images with
 * several threads, through DeflatePngImageData, whose compressed pieces are packed into IDAT
 * chunks that libpng writes. All bytes reach the TStream through WriteToStream, where a short
 * write raises the progress abort flag instead of throwing.
 */
#include "formats/PngWriter.h"

#include "bitmap/Bitmap.h"
#include "bitmap/convert/PixelConversion.h"
#include "bitmap/convert/Quantizer.h"
#include "formats/InvalidGraphic.h"
#include "formats/LibPngGuard.h"
#include "formats/PngParallelDeflate.h"
#include "framework/Stream.h"
#include "io/IOParams.h"
#include "io/ProgressRec.h"
#include "settings/GlobalSettings.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

const char kCreateError[] = "Error on creating PNG";

// The row layouts RowBuilder can produce; PngEncodeImage pairs each one with a single PNG colour
// type and bit depth.
enum class Output { Grey1, Grey8, Grey16, GreyAlpha, GreyAlpha16, Palette, PaletteAlpha, RGB, RGBA, RGB16, RGBA16 };

// A 16-bit sample of the container (host order) as PNG stores it: most significant byte first.
void PutSample16(const std::uint8_t* word, std::uint8_t* out) {
  // memcpy reads the word at any alignment; on a little-endian host a stored 0x1234 comes out as
  // the bytes 0x12, 0x34.
  std::uint16_t v;
  std::memcpy(&v, word, 2);
  out[0] = static_cast<std::uint8_t>(v >> 8);
  out[1] = static_cast<std::uint8_t>(v);
}
// An 8-bit alpha as a 16-bit sample of the same opacity (255 becomes 65535).
void PutAlpha16(std::uint8_t alpha, std::uint8_t* out) { out[0] = out[1] = alpha; }

// Carried as libpng's io pointer, so the write callback can reach both the stream and the progress
// record.
struct WriteTarget {
  TStream* stream;
  TProgressRec* progress;
};

// A partial write does not raise a libpng error; it sets the abort flag, which both row loops
// check before writing the end of the file.
void WriteToStream(png_structp png, png_bytep data, png_size_t length) {
  auto* target = static_cast<WriteTarget*>(png_get_io_ptr(png));
  if (target->stream->Write(data, length) < length) target->progress->Abort();
}
// Bytes go straight to the stream, so libpng's flush callback has nothing to do.
void FlushNothing(png_structp) {}

// The grey of a colour by the library's weights, rounded to the nearest level (the two-colour
// check compares rounded greys, where the container's conversions truncate).
int GreyOf(TRGB c) {
  const TOVGrayCoefficients k = TOVGrayCoefficients::FromSettings();
  // Adding 50 before the division by 100 rounds: a weighted sum of 12 850 gives 129, where
  // truncation would give 128.
  return (c.r * k.red + c.g * k.green + c.b * k.blue + 50) / 100;
}

// A two-colour image becomes 1-bit with its darker colour black; nullopt when it has more.
// Rows are read whole: Pixels would fetch its row again for every pixel, from disk for a
// file-store image.
std::unique_ptr<TOVBitmap> TwoColourToBlackWhite(TOVBitmap& image) {
  const int width = image.Width();
  const TRGB* entries = image.PaletteBuffer();
  // An image without a palette buffer gets an empty palette rather than a null range.
  const std::vector<TRGB> palette(entries, entries + (entries ? image.PaletteLength() : 0));
  std::vector<TRGB> colours(static_cast<std::size_t>(width));
  auto readRow = [&](int y) {
    if (const std::uint8_t* row = image.ScanLine(y)) {
      OVReadRowRGB(image.PixelFormat(), row, width, palette, colours.data());
    } else {
      // A row the image cannot supply counts as all-zero pixels, so it still takes part in the
      // two-colour test.
      std::fill(colours.begin(), colours.end(), TRGB{});
    }
  };
  // first and second hold the distinct colours in the order they are met; the first third colour
  // ends the scan with nullptr.
  std::optional<TRGB> first, second;
  for (int y = 0; y < image.Height(); ++y) {
    readRow(y);
    for (const TRGB c : colours) {
      if (!first) first = c;
      else if (c != *first && !second) second = c;
      else if (c != *first && c != *second) return nullptr;
    }
  }
  // A single-colour image also yields nullptr, and the caller falls back to the container's
  // conversion.
  if (!second) return nullptr;
  // When both greys are equal, the colour met first becomes white.
  const TRGB white = GreyOf(*first) < GreyOf(*second) ? *second : *first;
  auto result = std::make_unique<TOVBitmap>();
  if (!result->Allocate(width, image.Height(), ov1g)) throw EInvalidGraphic(kCreateError);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(result->RowLen()));
  for (int y = 0; y < image.Height(); ++y) {
    readRow(y);
    // Each row starts all black; white pixel x sets bit 0x80 >> (x % 8) of byte x / 8, so x = 10
    // sets 0x20 in byte 1.
    std::fill(row.begin(), row.end(), std::uint8_t{0});
    for (int x = 0; x < width; ++x)
      if (colours[static_cast<std::size_t>(x)] == white)
        row[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    std::memcpy(result->ScanLine(y), row.data(), row.size());
  }
  return result;
}

// A grey level that no opaque pixel of an ov8g image uses (-1 when all 256 are taken), so
// transparency can have a palette entry of its own without changing any opaque pixel.
int FreeGreyLevel(TOVBitmap& image, TOVBitmap& mask) {
  // Only fully opaque pixels claim a level. A pixel with alpha 200 does not, because RowBuilder
  // gives every pixel below 255 the free level.
  bool used[256] = {};
  for (int y = 0; y < image.Height(); ++y) {
    const std::uint8_t* alpha = mask.ScanLine(y);
    const std::uint8_t* grey = image.ScanLine(y);
    for (int x = 0; x < image.Width(); ++x)
      if (alpha[x] == 255) used[grey[x]] = true;
  }
  for (int level = 0; level < 256; ++level)
    if (!used[level]) return level;
  return -1;
}

std::unique_ptr<TOVBitmap> ConvertedCopy(TOVBitmap& image, TOVPixelFormat format) {
  // The caller's bitmap is never changed. If the conversion leaves another format, the copy is
  // refused so rows never disagree with the header.
  auto copy = std::make_unique<TOVBitmap>(image);
  copy->SetPixelFormat(format);
  if (copy->PixelFormat() != format) throw EInvalidGraphic(kCreateError);
  return copy;
}

std::string ToLatin1(const std::string& utf8) {
  // PNG text is Latin-1; characters beyond it become '?'.
  std::string out;
  // Only two-byte sequences are decoded. Three- and four-byte sequences are skipped whole as one
  // '?'. A stray continuation byte or a lead byte at the end becomes '?' by itself. "é" (C3 A9)
  // gives (0x03 << 6) | 0x29 = 0xE9.
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    std::uint32_t cp = '?';
    std::size_t len = 1;
    if (c < 0x80) cp = c;
    else if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
      cp = ((c & 0x1F) << 6) | (utf8[i + 1] & 0x3F);
      len = 2;
    } else if ((c & 0xF0) == 0xE0) len = 3;
    else if ((c & 0xF8) == 0xF0) len = 4;
    out += cp <= 0xFF ? static_cast<char>(cp) : '?';
    i += len;
  }
  return out;
}


// Builds output row y of the working image into `buffer` (or returns the stored row itself
// when it already is the output row).
class RowBuilder {
 public:
  // `transparentGrey` >= 0: a grey image whose transparent pixels take that free level.
  RowBuilder(TOVBitmap& work, Output output, int bitDepth, TOVQuantizer* quantizer, TOVBitmap* mask,
             int transparentGrey)
      : work_(work), output_(output), quantizer_(quantizer), mask_(mask), transparentGrey_(transparentGrey) {
    const std::size_t width = static_cast<std::size_t>(work.Width());
    // The buffer fits the widest row of the chosen layout. At width 100 that is 800 bytes for
    // RGBA16, 200 for Grey16 (bitDepth 16), and 100 for the 8-bit and 1-bit layouts.
    buffer_.resize(output == Output::RGBA16        ? width * 8
                   : output == Output::RGB16       ? width * 6
                   : output == Output::RGBA        ? width * 4
                   : output == Output::GreyAlpha16 ? width * 4
                   : output == Output::GreyAlpha   ? width * 2
                                                   : width * std::max(1, bitDepth / 8));
  }

  // The returned pointer is good only until the next call, since every built row reuses the same
  // buffer.
  const std::uint8_t* Row(int y) {
    std::uint8_t* src = work_.ScanLine(y);
    const TOVPixelFormat f = work_.PixelFormat();
    const int width = work_.Width();
    std::uint8_t* out = buffer_.data();
    switch (output_) {
      case Output::Grey1:
      // The stored rows already match the file. For 8-bit RGB the stored blue-first order is
      // reversed by header.blueFirst, in libpng or in the parallel path.
      case Output::RGB:
        return src;
      case Output::Grey8:
        for (int x = 0; x < width; ++x) out[x] = GreyByte(src, x, f);
        return out;
      case Output::Grey16:
        if (f == ov16g) {
          for (int x = 0; x < width; ++x) PutSample16(src + 2 * x, out + 2 * x);
          return out;
        }
        for (int x = 0; x < width; ++x) {  // 8-bit levels in the high byte, as they always were
          out[2 * x] = GreyByte(src, x, f);
          out[2 * x + 1] = 0;
        }
        return out;
      case Output::GreyAlpha16: {
        const std::uint8_t* alpha = mask_->ScanLine(y);
        for (int x = 0; x < width; ++x) {
          // The sample is put in big-endian order, and the mask's 8-bit opacity is widened to 16
          // bits beside it.
          PutSample16(src + 2 * x, out + 4 * x);
          PutAlpha16(alpha[x], out + 4 * x + 2);
        }
        return out;
      }
      case Output::RGB16:
        // There are 3 * width words, one per channel, each swapped to big-endian.
        for (int i = 0; i < 3 * width; ++i) PutSample16(src + 2 * i, out + 2 * i);
        return out;
      case Output::RGBA16: {
        const std::uint8_t* alpha = mask_->ScanLine(y);
        for (int x = 0; x < width; ++x) {
          for (int c = 0; c < 3; ++c) PutSample16(src + 6 * x + 2 * c, out + 8 * x + 2 * c);
          PutAlpha16(alpha[x], out + 8 * x + 6);
        }
        return out;
      }
      case Output::Palette:
        // ov8p rows keep their indices. Other rows are mapped through the 256-colour quantiser
        // built for this layout.
        for (int x = 0; x < width; ++x)
          out[x] =
              f == ov8p ? src[x] : static_cast<std::uint8_t>(quantizer_->GetRGBIndex(reinterpret_cast<TRGB*>(src)[x]));
        return out;
      case Output::PaletteAlpha: {
        // The mask is a bitmap of its own: fetching its row leaves the image's row valid.
        const std::uint8_t* alpha = mask_->ScanLine(y);
        for (int x = 0; x < width; ++x) {
          // In the grey case an opaque pixel's level is its own index. Otherwise entry 0 is the
          // transparent background, so quantiser indices move up by one.
          if (transparentGrey_ >= 0) out[x] = alpha[x] != 255 ? static_cast<std::uint8_t>(transparentGrey_) : src[x];
          else if (alpha[x] != 255) out[x] = 0;
          else out[x] = static_cast<std::uint8_t>(quantizer_->GetRGBIndex(reinterpret_cast<TRGB*>(src)[x]) + 1);
        }
        return out;
      }
      case Output::GreyAlpha: {
        const std::uint8_t* alpha = mask_->ScanLine(y);
        for (int x = 0; x < width; ++x) {
          out[2 * x] = src[x];
          out[2 * x + 1] = alpha[x];
        }
        return out;
      }
      case Output::RGBA: {
        const std::uint8_t* alpha = mask_->ScanLine(y);
        for (int x = 0; x < width; ++x) {
          out[4 * x] = src[3 * x];
          out[4 * x + 1] = src[3 * x + 1];
          out[4 * x + 2] = src[3 * x + 2];
          out[4 * x + 3] = alpha[x];
        }
        return out;
      }
    }
    return out;
  }

 private:
  // Reduces one pixel to an 8-bit grey. ov8p takes the red of its palette entry, and formats not
  // listed give 0.
  std::uint8_t GreyByte(const std::uint8_t* src, int x, TOVPixelFormat f) {
    switch (f) {
      case ov8g:
        return src[x];
      case ov16g:
        return src[2 * x + 1];  // high byte of a little-endian word
      case ov8p:
        return work_.GetPalette(src[x]).r;
      case ov24RGB:
        // When the quantiser reports a grey image, the pixel's third byte is used as the level;
        // otherwise the quantiser's index is used.
        return static_cast<std::uint8_t>(
            quantizer_->IsGray() ? src[3 * x + 2] : quantizer_->GetRGBIndex(reinterpret_cast<const TRGB*>(src)[x]));
      default:
        return 0;
    }
  }

  TOVBitmap& work_;
  Output output_;
  TOVQuantizer* quantizer_;
  TOVBitmap* mask_;
  int transparentGrey_;
  std::vector<std::uint8_t> buffer_;
};

// The rows written by libpng, one at a time, on the calling thread.
void WriteRowsWithLibpng(LibPngWriter& png, RowBuilder& rows, int height, int passes, TProgressRec& Progress) {
  // Each pass writes every row, so the share per row covers all passes. With height 1000 and 7
  // passes each row adds about 0.0143%, and the 7000th row reaches 100.
  const double per = 100.0 / (static_cast<double>(height) * passes);
  Progress.per1 = per;
  std::int64_t written = 0;
  for (int pass = 0; pass < passes && !Progress.IsAborting(); ++pass) {
    for (int y = 0; y < height; ++y) {
      if (!png.WriteRow(rows.Row(y))) throw EInvalidGraphic(kCreateError);
      ++written;
      Progress.Report(static_cast<int>(written * per));
      if (Progress.IsAborting()) break;
    }
  }
  // After an abort the end chunk is not written, so the file is left unfinished.
  if (!Progress.IsAborting() && !png.WriteEnd()) throw EInvalidGraphic(kCreateError);
}

// The rows compressed in parallel segments and written as IDAT chunks of at most 64 KiB;
// progress and abort as on the single-threaded path (one report per row, in order).
void WriteRowsInParallel(LibPngWriter& png, RowBuilder& rows, const TPngImageData& image, bool blueFirst,
                         const TPngDeflateTuning& tuning, TProgressRec& Progress) {
  // One row is worth 100 / rows percent; a 2000-row image adds 0.05% per row.
  const double per = 100.0 / image.rows;
  Progress.per1 = per;
  std::vector<std::uint8_t> chunk;
  // Chunks fill up to the vector's capacity, which reserve makes at least 64 KiB. clear keeps that
  // capacity, so every chunk but the last has the same size.
  chunk.reserve(64 << 10);
  bool libpngFailed = false;
  // A libpng failure is recorded apart from an abort, so afterwards a failure throws while an
  // abort just returns.
  auto emit = [&] {
    libpngFailed = !png.WriteChunk("IDAT", chunk.data(), chunk.size());
    chunk.clear();
    return !libpngFailed && !Progress.IsAborting();
  };
  auto produce = [&](std::uint32_t y, std::uint8_t* out) {
    // Each segment row is the built row copied whole, rowBytes long, with no filter byte.
    std::memcpy(out, rows.Row(static_cast<int>(y)), image.rowBytes);
    if (blueFirst)  // libpng swaps blue and red itself on its own path
      for (std::size_t i = 0; i + 2 < image.rowBytes; i += image.bytesPerPixel) std::swap(out[i], out[i + 2]);
    return true;
  };
  // Splits the compressed bytes across chunk boundaries. Returning false makes DeflatePngImageData
  // stop.
  auto sink = [&](const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
      const std::size_t n = std::min(size, chunk.capacity() - chunk.size());
      chunk.insert(chunk.end(), data, data + n);
      data += n;
      size -= n;
      if (chunk.size() == chunk.capacity() && !emit()) return false;
    }
    return true;
  };
  std::uint32_t reported = 0;
  // Rows finish in bunches, but progress is reported once per row in order, up to `complete`, as
  // on the libpng path.
  auto done = [&](std::uint32_t complete) {
    for (; reported < complete && !Progress.IsAborting(); ++reported)
      Progress.Report(static_cast<int>((reported + 1) * per));
    return !Progress.IsAborting();
  };
  TPngParallelOptions options;
  options.threads = tuning.threads;
  options.segmentBytes = tuning.segmentBytes;
  options.deflater = tuning.deflater;
  // Workers watch the same abort flag that a short write or the caller raises.
  options.stop = Progress.Aborting;
  const TPngDeflateResult result = DeflatePngImageData(image, options, produce, sink, done);
  if (result == TPngDeflateResult::Failed || libpngFailed) throw EInvalidGraphic(kCreateError);
  if (result == TPngDeflateResult::Stopped || Progress.IsAborting()) return;
  // The last partial chunk still has to go out. If it fails only because of an abort, the file
  // ends without IEND and no error is raised.
  if (!chunk.empty() && !emit()) {
    if (libpngFailed) throw EInvalidGraphic(kCreateError);
    return;
  }
  if (!png.WriteChunk("IEND", nullptr, 0)) throw EInvalidGraphic(kCreateError);
}

// Samples per pixel of a PNG colour type. Grey and palette both count one.
int SamplesOf(int colorType) {
  switch (colorType) {
    case PNG_COLOR_TYPE_RGB:
      return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return 4;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return 2;
    default:
      return 1;
  }
}

}  // namespace

// Only the thread count comes from settings; the sizes keep their defaults.
TPngDeflateTuning DefaultPngDeflateTuning() {
  TPngDeflateTuning tuning;
  tuning.threads = OVGlobalSettings().ImageProcMaxThreads();
  return tuning;
}

void PngEncodeImage(TStream& Stream, TOVBitmap& Bitmap, TIOParams& IOParams, TOVBitmap* AlphaMask,
                    TProgressRec& Progress) {
  PngEncodeImage(Stream, Bitmap, IOParams, AlphaMask, Progress, DefaultPngDeflateTuning());
}

void PngEncodeImage(TStream& Stream, TOVBitmap& Bitmap, TIOParams& IOParams, TOVBitmap* AlphaMask,
                    TProgressRec& Progress, const TPngDeflateTuning& Tuning) {
  LibPngWriter png;  // version-matched write and info structures, destroyed on every path
  if (!png.Valid()) throw EInvalidGraphic(kCreateError);
  WriteTarget target{&Stream, &Progress};
  png.SetWriteFunction(&target, WriteToStream, FlushNothing);

  // Sample layout, normalised and kept.
  if (IOParams.BitsPerSample > 8) IOParams.BitsPerSample = 16;
  // Single-sample depths other than 1, 8 and 16 become 8, so a request for 4 bits writes 8. A
  // request for 12 bits was already raised to 16.
  if (IOParams.SamplesPerPixel == 1 && IOParams.BitsPerSample != 1 && IOParams.BitsPerSample != 8 &&
      IOParams.BitsPerSample != 16)
    IOParams.BitsPerSample = 8;
  const int bps = IOParams.BitsPerSample;
  const int spp = IOParams.SamplesPerPixel;

  // Working image.
  std::unique_ptr<TOVBitmap> owned;
  TOVBitmap* work = &Bitmap;
  // One bit asked for: a two-colour image maps its darker colour to black, and any other image
  // goes through the container's ov1g conversion.
  if (bps == 1) {
    if (Bitmap.PixelFormat() != ov1g) {
      owned = TwoColourToBlackWhite(Bitmap);
      if (!owned) owned = ConvertedCopy(Bitmap, ov1g);
      work = owned.get();
    }
  } else if (Bitmap.PixelFormat() == ov1g) {
    owned = ConvertedCopy(Bitmap, ov24RGB);
    work = owned.get();
  }
  {
    const TOVPixelFormat f = work->PixelFormat();
    // 16-bit colour keeps its words when 16 bits are asked for; everything else as before.
    const bool keep = spp > 1 ? f == ov24RGB || (f == ov48RGB && bps == 16)
                              : (f == ov1g || f == ov8g || f == ov8p || f == ov16g || f == ov24RGB);
    if (!keep) {
      owned = ConvertedCopy(*work, ov24RGB);
      work = owned.get();
    }
  }
  // A mask that is full or of another size is ignored, and the image is written opaque.
  const bool transparent = AlphaMask != nullptr && !AlphaMask->Full() && AlphaMask->Width() == work->Width() &&
                           AlphaMask->Height() == work->Height();
  // An ov8p image with transparency is written as its colours, so the shifted palette and
  // the rows agree (index k of the file is colour k-1 of the image).
  // A 16-bit grey image with transparency and fewer bits asked for goes the same way: the
  // palette rows read colours.
  if (transparent && spp == 1 && (work->PixelFormat() == ov8p || (work->PixelFormat() == ov16g && bps != 16))) {
    owned = ConvertedCopy(*work, ov24RGB);
    work = owned.get();
  }

  const int interlace = IOParams.PNG_Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE;
  Output output;
  int colorType;
  int bitDepth;
  std::unique_ptr<TOVQuantizer> quantizer;
  std::vector<png_color> palette;
  int transparentGrey = -1;
  if (spp == 1) {
    if (work->PixelFormat() == ov1g) {
      output = Output::Grey1;
      colorType = PNG_COLOR_TYPE_GRAY;
      bitDepth = 1;
    } else if (transparent && work->PixelFormat() == ov16g) {
      // Each pixel's grey stays whole, with the mask's opacity beside it as alpha.
      output = Output::GreyAlpha16;  // every sample whole, the mask's opacity as alpha
      colorType = PNG_COLOR_TYPE_GRAY_ALPHA;
      bitDepth = 16;
    } else if (transparent && work->PixelFormat() == ov8g) {
      // Every opaque grey keeps its value as its index; transparency takes a level that no
      // opaque pixel uses, whose entry holds the background colour. An image that uses all
      // 256 levels is written as grey with alpha instead.
      bitDepth = 8;
      transparentGrey = FreeGreyLevel(*work, *AlphaMask);
      if (transparentGrey < 0) {
        output = Output::GreyAlpha;
        colorType = PNG_COLOR_TYPE_GRAY_ALPHA;
      } else {
        output = Output::PaletteAlpha;
        colorType = PNG_COLOR_TYPE_PALETTE;
        palette.resize(256);
        for (std::size_t i = 0; i < 256; ++i) palette[i] = png_color{png_byte(i), png_byte(i), png_byte(i)};
        palette[static_cast<std::size_t>(transparentGrey)] =
            png_color{IOParams.PNG_Background.r, IOParams.PNG_Background.g, IOParams.PNG_Background.b};
      }
    } else if (transparent) {
      output = Output::PaletteAlpha;
      colorType = PNG_COLOR_TYPE_PALETTE;
      bitDepth = 8;
      // One entry is kept for transparency: at 8 bits n = min(256, 255) = 255 colours, so the
      // palette holds 256 entries. Higher depths are capped at 8 bits here.
      const int n = std::min(1 << std::min(bps, 8), 255);
      quantizer = std::make_unique<TOVQuantizer>(*work, n);
      palette.resize(static_cast<std::size_t>(std::min(n + 1, 256)));
      palette[0] = png_color{IOParams.PNG_Background.r, IOParams.PNG_Background.g, IOParams.PNG_Background.b};
      for (std::size_t i = 1; i < palette.size(); ++i) {
        // Entries beyond the quantiser's colour map are black.
        const TRGB c = i - 1 < quantizer->ColorMap().size() ? quantizer->ColorMap()[i - 1] : TRGB{};
        palette[i] = png_color{c.r, c.g, c.b};
      }
    } else {
      // If the 256-colour quantiser finds the image grey, it is written as grey at the requested
      // depth, 8 or 16. Otherwise it is written through a full 256-entry palette.
      quantizer = std::make_unique<TOVQuantizer>(*work, 256);
      bitDepth = bps;
      if (quantizer->IsGray()) {
        output = bps == 16 ? Output::Grey16 : Output::Grey8;
        colorType = PNG_COLOR_TYPE_GRAY;
      } else {
        output = Output::Palette;
        colorType = PNG_COLOR_TYPE_PALETTE;
        palette.resize(256);
        for (std::size_t i = 0; i < 256; ++i) {
          const TRGB c = i < quantizer->ColorMap().size() ? quantizer->ColorMap()[i] : TRGB{};
          palette[i] = png_color{c.r, c.g, c.b};
        }
      }
    }
  } else if (work->PixelFormat() == ov48RGB) {
    output = transparent ? Output::RGBA16 : Output::RGB16;
    colorType = transparent ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
    bitDepth = 16;
  } else {
    output = transparent ? Output::RGBA : Output::RGB;
    colorType = transparent ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
    bitDepth = 8;
  }

  png_color_16 background{};
  if (output == Output::GreyAlpha) {
    background.gray = static_cast<png_uint_16>(GreyOf(IOParams.PNG_Background));
  } else if (output == Output::GreyAlpha16) {
    // Multiplying by 257 maps 8-bit greys onto 16 bits, with 255 becoming 65535.
    background.gray = static_cast<png_uint_16>(GreyOf(IOParams.PNG_Background) * 257);
  } else if (bitDepth == 16 && colorType != PNG_COLOR_TYPE_GRAY) {
    background.red = static_cast<png_uint_16>(IOParams.PNG_Background.r * 257);
    background.green = static_cast<png_uint_16>(IOParams.PNG_Background.g * 257);
    background.blue = static_cast<png_uint_16>(IOParams.PNG_Background.b * 257);
  } else if (transparentGrey >= 0) {
    background.index = static_cast<png_byte>(transparentGrey);  // the entry holding the background colour
  } else if (quantizer) {
    const int index = quantizer->GetRGBIndex(IOParams.PNG_Background);
    // With transparency the quantiser's colours start at entry 1.
    background.index = static_cast<png_byte>(output == Output::PaletteAlpha ? std::min(index + 1, 255) : index);
  } else if (colorType != PNG_COLOR_TYPE_GRAY) {
    // 8-bit samples: scaling by 257 would make libpng drop the chunk as out of range.
    background.red = IOParams.PNG_Background.r;
    background.green = IOParams.PNG_Background.g;
    background.blue = IOParams.PNG_Background.b;
  }

  // The converted strings are kept here, because png_text only points into them until WriteHeader
  // has written the chunks.
  std::vector<std::string> keys, values;
  // When keys and values differ in number, the extra ones are dropped.
  const std::size_t textCount = std::min(IOParams.PNG_TextKeys.size(), IOParams.PNG_TextValues.size());
  for (std::size_t i = 0; i < textCount; ++i) {
    keys.push_back(ToLatin1(IOParams.PNG_TextKeys[i]));
    values.push_back(ToLatin1(IOParams.PNG_TextValues[i]));
  }
  std::vector<png_text> texts(textCount);
  for (std::size_t i = 0; i < textCount; ++i) {
    texts[i].compression = PNG_TEXT_COMPRESSION_NONE;
    texts[i].key = keys[i].data();
    texts[i].text = values[i].data();
    texts[i].text_length = values[i].size();
  }

  LibPngHeader header;
  header.width = static_cast<png_uint_32>(work->Width());
  header.height = static_cast<png_uint_32>(work->Height());
  header.bitDepth = bitDepth;
  header.colorType = colorType;
  header.interlace = interlace;
  header.palette = palette.empty() ? nullptr : palette.data();
  header.paletteCount = static_cast<int>(palette.size());
  // The transparent entry is the free grey level for grey images, entry 0 for quantised palettes,
  // and none otherwise.
  header.transparentEntry = output != Output::PaletteAlpha ? -1 : transparentGrey >= 0 ? transparentGrey : 0;
  // Converts dots per inch to dots per metre: 300 dpi gives 300 * 100 / 2.54 = 11811.02, which is
  // written as 11811. Negative values become 0.
  header.pixelsPerMetreX = static_cast<png_uint_32>(std::max(0.0, std::nearbyint(IOParams.DpiX() * 100 / 2.54)));
  header.pixelsPerMetreY = static_cast<png_uint_32>(std::max(0.0, std::nearbyint(IOParams.DpiY() * 100 / 2.54)));
  header.filters = PngFilterMask(IOParams.PNG_Filter);
  header.background = background;
  header.compressionLevel = std::clamp(IOParams.PNG_Compression, 0, 9);
  // Only 8-bit colour rows are stored blue first; 16-bit rows were already put in order by
  // RowBuilder.
  header.blueFirst = bitDepth == 8 && (colorType == PNG_COLOR_TYPE_RGB || colorType == PNG_COLOR_TYPE_RGB_ALPHA);
  header.texts = texts.empty() ? nullptr : texts.data();
  header.textCount = static_cast<int>(texts.size());
  const int passes = png.WriteHeader(header);
  if (passes < 1) throw EInvalidGraphic(kCreateError);

  RowBuilder rows(*work, output, bitDepth, quantizer.get(), AlphaMask, transparentGrey);
  TPngImageData image;
  image.width = header.width;
  image.rows = header.height;
  // Sizes the rows. Width 10 at 1-bit grey gives (10 + 7) / 8 = 2 bytes per row and a filter
  // distance of 1. RGBA16 gives 8 bytes per pixel.
  const std::size_t bitsPerPixel = static_cast<std::size_t>(SamplesOf(colorType)) * static_cast<std::size_t>(bitDepth);
  image.rowBytes = (static_cast<std::size_t>(header.width) * bitsPerPixel + 7) / 8;
  image.bytesPerPixel = std::max<std::size_t>(1, bitsPerPixel / 8);
  image.filters = header.filters;
  image.level = header.compressionLevel;
  // Each row carries one extra filter byte. 1000 rows of 3000 bytes give 3 001 000 bytes, below
  // the 4 MiB default, so they stay with libpng.
  const std::size_t dataBytes = static_cast<std::size_t>(image.rows) * (image.rowBytes + 1);
  // Interlaced files always go through libpng, since the parallel path writes the rows in a single
  // pass.
  if (Tuning.threads > 1 && passes == 1 && dataBytes >= Tuning.minimumBytes) {
    WriteRowsInParallel(png, rows, image, header.blueFirst, Tuning, Progress);
  } else {
    WriteRowsWithLibpng(png, rows, work->Height(), passes, Progress);
  }
}

void PngWriteStream(TStream& Stream, TOVBitmap& Bitmap, TIOParams& IOParams, TProgressRec& Progress) {
  std::unique_ptr<TOVBitmap> mask;
  if (TOVBitmap* alpha = Bitmap.AlphaChannelOpt(); alpha != nullptr) {
    // The encoder works on a copy of the alpha channel, and the copy's Full flag is set to match
    // the original's.
    mask = std::make_unique<TOVBitmap>(*alpha);
    mask->SetFull(alpha->Full());
  }
  PngEncodeImage(Stream, Bitmap, IOParams, mask.get(), Progress);
}

int PngFilterMask(TIOPNGFilter filter) {
  switch (filter) {
    case ioPNG_FILTER_NONE:
      return PNG_FILTER_NONE;
    case ioPNG_FILTER_SUB:
      return PNG_FILTER_SUB;
    case ioPNG_FILTER_PAETH:
      return PNG_FILTER_PAETH;
    case ioPNG_FILTER_UP:
      return PNG_FILTER_UP;
    case ioPNG_FILTER_AVG:
      return PNG_FILTER_AVG;
    case ioPNG_FILTER_ALL:
      return PNG_ALL_FILTERS;
  }
  // A value outside the enum writes unfiltered rows.
  return PNG_FILTER_NONE;
}
