/*
 * Splits PNG bytes into chunks, reads the header fields from IHDR, and inflates the joined IDAT
 * data to recover each row's filter byte. It also decodes pixels with libpng's simplified reader,
 * or with its row reader fed from memory. InspectPng builds the PngFacts that InflatedRows,
 * RowFilters and ZlibLevelField then read. The outside readers run as shell commands through
 * popen, each first probed with a silenced command whose exit status tells whether the tool is
 * present.
 */
#include "formats/PngInspect.h"

#include <png.h>
#include <zlib.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace {

// Reads four bytes most significant first, the order PNG uses for lengths and header integers; {0,
// 0, 1, 2} gives 258.
std::uint32_t Be32(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// Runs a shell command and returns its standard output and whether it exited with 0.
std::pair<std::string, bool> Run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {out, false};
  std::array<char, 65536> buffer;
  std::size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  // pclose gives the wait status, which is 0 only for a normal exit with code 0, so a nonzero exit
  // and a death by signal both count as failure.
  const int status = pclose(pipe);
  return {out, status == 0};
}

bool Installed(const std::string& probe) { return Run(probe + " >/dev/null 2>&1").second; }

std::optional<std::string> PythonWithImaging() {
  // The fixed path is tried before whatever python3 PATH finds; the first interpreter that can
  // import PIL is used.
  for (const char* python : {"/usr/bin/python3", "python3"})
    if (Installed(std::string(python) + " -c 'import PIL'")) return std::string(python);
  return std::nullopt;
}

}  // namespace

const PngChunk* PngFacts::Find(const std::string& type) const {
  for (const PngChunk& c : chunks)
    if (c.type == type) return &c;
  return nullptr;
}

int PngFacts::Count(const std::string& type) const {
  int n = 0;
  for (const PngChunk& c : chunks) n += c.type == type;
  return n;
}

PngFacts InspectPng(const std::vector<std::uint8_t>& bytes) {
  PngFacts facts;
  if (bytes.size() < 8) return facts;
  // The 8-byte signature is skipped unchecked. Each chunk then takes a 4-byte length, a 4-byte
  // type, its data and a 4-byte CRC, that is 12 bytes plus the data, so a 13-byte IHDR at offset 8
  // moves the cursor to 33.
  std::size_t at = 8;
  while (at + 12 <= bytes.size()) {
    const std::uint32_t length = Be32(bytes.data() + at);
    // A chunk that runs past the end stops the scan, and the chunks before it are kept; CRCs are
    // never checked.
    if (at + 12 + length > bytes.size()) break;
    PngChunk chunk;
    chunk.type.assign(reinterpret_cast<const char*>(bytes.data() + at + 4), 4);
    chunk.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at + 8),
                      bytes.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
    facts.chunks.push_back(std::move(chunk));
    at += 12 + length;
  }
  // Without a 13-byte IHDR, the header fields keep their defaults, with colour type and interlace
  // at -1.
  if (const PngChunk* ihdr = facts.Find("IHDR"); ihdr != nullptr && ihdr->data.size() == 13) {
    facts.width = Be32(ihdr->data.data());
    facts.height = Be32(ihdr->data.data() + 4);
    facts.bitDepth = ihdr->data[8];
    facts.colorType = ihdr->data[9];
    facts.interlace = ihdr->data[12];
  }
  return facts;
}

int ZlibLevelField(const PngFacts& facts) {
  const PngChunk* idat = facts.Find("IDAT");
  // The zlib stream's second byte holds the level field in its top two bits, so 0x9C gives 2. Only
  // the first IDAT is read, and -1 means there is none with two bytes.
  return idat != nullptr && idat->data.size() >= 2 ? idat->data[1] >> 6 : -1;
}

std::vector<std::uint8_t> InflatedRows(const PngFacts& facts) {
  std::vector<std::uint8_t> compressed;
  for (const PngChunk& c : facts.chunks)
    if (c.type == "IDAT") compressed.insert(compressed.end(), c.data.begin(), c.data.end());
  // Grey (0) and palette (3) store one sample per pixel. A 7-pixel 8-bit RGB row takes (7*3*8+7)/8
  // = 21 bytes, 22 with its filter byte.
  const int channels = facts.colorType == 2 ? 3 : facts.colorType == 6 ? 4 : facts.colorType == 4 ? 2 : 1;
  const std::size_t rowBytes = (static_cast<std::size_t>(facts.width) * channels * facts.bitDepth + 7) / 8;
  std::vector<std::uint8_t> raw((rowBytes + 1) * facts.height);
  uLongf size = static_cast<uLongf>(raw.size());
  // The buffer is sized exactly for non-interlaced rows, so data that inflates to more makes
  // uncompress fail and the result empty.
  if (uncompress(raw.data(), &size, compressed.data(), static_cast<uLong>(compressed.size())) != Z_OK) return {};
  return raw;
}

std::vector<int> RowFilters(const PngFacts& facts) {
  const std::vector<std::uint8_t> raw = InflatedRows(facts);
  std::vector<int> filters;
  // With height 0 the buffer is empty as well, so this return also keeps the division below from
  // dividing by zero.
  if (raw.empty()) return filters;
  const std::size_t stride = raw.size() / facts.height;  // each row: its filter byte, then its bytes
  for (std::uint32_t y = 0; y < facts.height; ++y) filters.push_back(raw[y * stride]);
  return filters;
}

std::vector<std::uint8_t> DecodeRgbaWithLibpng(const std::vector<std::uint8_t>& bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return {};
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  return pixels;
}

namespace {

struct MemorySource {
  const std::uint8_t* next;
  std::size_t left;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t length) {
  auto* source = static_cast<MemorySource*>(png_get_io_ptr(png));
  // png_error does not return: it longjmps to the setjmp in ReadSamples, so a truncated file never
  // reads past the buffer.
  if (length > source->left) png_error(png, "short file");
  std::memcpy(out, source->next, length);
  source->next += length;
  source->left -= length;
}

// Holds no C++ object of its own, so libpng's longjmp skips no destructor.
bool ReadSamples(png_structp png, png_infop info, std::vector<std::uint8_t>* samples) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  // The pass count is 7 for an Adam7 file and 1 otherwise. Every pass writes into the same zeroed
  // rows, so later passes add to what earlier ones left.
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const std::size_t rowBytes = png_get_rowbytes(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  samples->assign(rowBytes * height, 0);
  for (int pass = 0; pass < passes; ++pass)
    for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, samples->data() + y * rowBytes, nullptr);
  // Reading on through IEND makes a file that is cut off after its image data fail as well.
  png_read_end(png, nullptr);
  return true;
}

}  // namespace

std::vector<std::uint8_t> DecodeSamplesWithLibpng(const std::vector<std::uint8_t>& bytes) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  MemorySource source{bytes.data(), bytes.size()};
  std::vector<std::uint8_t> samples;
  bool ok = false;
  if (info != nullptr) {
    png_set_read_fn(png, &source, ReadFromMemory);
    ok = ReadSamples(png, info, &samples);
  }
  // Runs on both outcomes and frees whatever was created; the info pointer is passed only when it
  // exists.
  png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
  return ok ? samples : std::vector<std::uint8_t>{};
}

std::optional<bool> PngcheckAccepts(const std::string& file) {
  if (!Installed("command -v pngcheck")) return std::nullopt;
  return Run("pngcheck -q '" + file + "'").second;
}

std::optional<std::vector<std::uint8_t>> DecodeRgbaWithPython(const std::string& file) {
  const auto python = PythonWithImaging();
  if (!python) return std::nullopt;
  // 16-bit grey comes back as big-endian samples; everything else as 8-bit RGBA.
  auto [out, ok] = Run(*python +
                       " -c 'import sys, struct; from PIL import Image\n"
                       "im = Image.open(sys.argv[1])\n"
                       "if im.mode.startswith(\"I\"):\n"
                       "    sys.stdout.buffer.write(b\"\".join(struct.pack(\">H\", v) for v in im.getdata()))\n"
                       "else:\n"
                       "    sys.stdout.buffer.write(im.convert(\"RGBA\").tobytes())' '" +
                       file + "'");
  // An empty vector means the reader ran and failed, which the tests then see as a mismatch;
  // nullopt is kept for a missing tool.
  if (!ok) return std::vector<std::uint8_t>{};
  return std::vector<std::uint8_t>(out.begin(), out.end());
}

std::optional<std::vector<std::uint8_t>> DecodeRgbaWithImageMagick(const std::string& file) {
  if (!Installed("command -v convert")) return std::nullopt;
  auto [out, ok] = Run("convert '" + file + "' -depth 8 rgba:-");
  if (!ok) return std::vector<std::uint8_t>{};
  return std::vector<std::uint8_t>(out.begin(), out.end());
}
