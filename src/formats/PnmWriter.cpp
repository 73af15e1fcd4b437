/*
 * Writes binary PNM through the page callbacks of TPageWriterBase: a page starts with a header,
 * then receives rows one by one or in runs, then ends. 1-bit pages become P4, one-channel pages
 * P5, and others P6. Rows are put into PNM's byte order in a buffer of about 1 MiB, which is
 * written out when full and at the end of each page and the file. Long runs of packed 8-bit rows
 * skip the buffer. Every failed write throws EOVException.
 */
#include "formats/PnmWriter.h"

#include "formats/PageWriterBase.h"
#include "framework/OVException.h"
#include "framework/Stream.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kBufferBytes = std::size_t{1} << 20;

class TPnmPageWriter final : public TPageWriterBase {
 public:
  explicit TPnmPageWriter(TStream& out) : TPageWriterBase("PNM", false), fOut(out) { fBuffer.reserve(kBufferBytes); }

 private:
  void StartPage(const TOVPageFormat& page) override {
    const char* magic = page.bitsPerSample == 1 ? "P4" : page.channels == 1 ? "P5" : "P6";
    std::string header = std::string(magic) + '\n' + std::to_string(page.width) + ' ' + std::to_string(page.height) + '\n';
    // The maximum sample value follows the depth; P4 has no such line.
    if (page.bitsPerSample != 1) header += page.bitsPerSample == 16 ? "65535\n" : "255\n";
    // The buffer is emptied at the end of the previous page, so the header starts it afresh.
    fBuffer.assign(header.begin(), header.end());
  }
  void TakeRow(const std::uint8_t* row) override {
    const TOVPageFormat& page = Page();
    const std::size_t bytes = page.RowBytes();
    const std::size_t at = fBuffer.size();
    fBuffer.insert(fBuffer.end(), row, row + bytes);
    // The pointer is taken after insert, because the insert may have moved the buffer.
    std::uint8_t* out = fBuffer.data() + at;
    if (page.bitsPerSample == 1) {
      for (std::size_t i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(~out[i]);  // PNM: 1 = black
      // Bits past the last pixel carry whatever the rows' source left there: always 0.
      if (page.width % 8 != 0) out[bytes - 1] &= static_cast<std::uint8_t>(0xFF00u >> (page.width % 8));
    } else if (page.bitsPerSample == 16) {
      // Each 16-bit sample is swapped to PNM's most-significant-byte-first order.
      for (std::size_t i = 0; i + 1 < bytes; i += 2) {
        std::uint16_t word;
        std::memcpy(&word, out + i, 2);
        out[i] = static_cast<std::uint8_t>(word >> 8);
        out[i + 1] = static_cast<std::uint8_t>(word);
      }
    }
    if (fBuffer.size() >= kBufferBytes) Flush();
  }
  // 8-bit rows packed one after the other are the file's bytes already: they go out as they are.
  bool TakeRows(const TOVRowSpan& rows) override {
    const std::size_t bytes = Page().RowBytes() * rows.rows;
    // Runs are taken only when they are 8-bit, tightly packed, and at least 64 KiB (kBufferBytes /
    // 16). Otherwise the base class falls back to TakeRow.
    if (Page().bitsPerSample != 8 || rows.stride != Page().RowBytes() || bytes < kBufferBytes / 16) return false;
    // Whatever is buffered goes out first, so the file's bytes stay in order.
    Flush();
    if (fOut.Write(rows.bytes.data(), bytes) != bytes) throw EOVException("Cannot write the PNM image");
    return true;
  }
  void EndPage() override { Flush(); }
  void EndFile(bool) override { Flush(); }

  void Flush() {
    if (fBuffer.empty()) return;
    if (fOut.Write(fBuffer.data(), fBuffer.size()) != fBuffer.size()) throw EOVException("Cannot write the PNM image");
    fBuffer.clear();
  }

  TStream& fOut;
  std::vector<std::uint8_t> fBuffer;
};

}  // namespace

std::unique_ptr<TOVPageWriter> CreatePnmWriter(TStream& out, const TOVWriterOptions&) {
  return std::make_unique<TPnmPageWriter>(out);
}
