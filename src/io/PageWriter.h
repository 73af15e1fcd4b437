// The one way images leave the library as files: a page writer of one format. A file is begun
// by creating the writer over the stream it writes to, each page is begun with its size, sample
// layout and density, takes its rows from the top as spans, and is finished; Close ends the
// file. A page counts as written only once FinishPage returns: a writer destroyed before Close
// leaves the stream holding nothing worth keeping, and its owner (the replacing file) removes
// it. Formats register a factory for their writer in the format registry, with their name,
// extensions and whether they take several pages and rows before the page's height is known;
// the input/output component and the scan command reach them only through the registry.
//
// Rows come in the interchange layout: colour as red, green, blue; 16-bit samples as
// host-order words; 1-bit rows packed most significant bit first with 1 = white.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <span>
#include <string>
#include <vector>

class TStream;
struct TOVPageText;

struct TOVPageFormat {
  int width = 0;
  int height = 0;         // 0: not known until the last row (only writers that stream take that)
  int channels = 1;       // 1 grey, 3 red-green-blue
  int bitsPerSample = 8;  // 1 (grey only), 8 or 16
  double dpiX = 0, dpiY = 0;
  std::size_t RowBytes() const {
    return (static_cast<std::size_t>(width) * static_cast<std::size_t>(channels * bitsPerSample) + 7) / 8;
  }
};

// Rows of a page, `rowBytes` of each used, `stride` bytes from one row to the next.
struct TOVRowSpan {
  std::span<const std::uint8_t> bytes;
  std::size_t stride = 0;
  std::size_t rows = 0;
  const std::uint8_t* Row(std::size_t i) const { return bytes.data() + i * stride; }
};

// What the document says about itself, where the format has a place for it.
struct TOVDocumentInfo {
  std::string producer = "ScanBench";
  std::time_t created = 0;  // 0: the time the writer was created
};

// Per-format choices; each writer reads the ones that concern it.
struct TOVWriterOptions {
  int jpegQuality = 90;     // JPEG files and JPEG pages of a PDF, 1..100
  bool lossless = false;    // PDF: colour and grey pages Flate-compressed instead of JPEG
  bool bilevelFlate = false;  // PDF: 1-bit pages Flate-compressed instead of CCITT Group 4
  int deflateLevel = -1;    // PNG and Flate streams, 0..9; -1: the format's default
  int pngFilters = -1;      // PNG row filters as libpng's PNG_FILTER_* mask; -1: the default
  int threads = 1;          // workers a writer may compress on
  // An ICC profile embedded in PNG, TIFF and JPEG pages as it is; empty: none.
  std::vector<std::uint8_t> iccProfile;
  TOVDocumentInfo info;
};

class TOVPageWriter {
 public:
  // Without Close, the file is abandoned: nothing more is written.
  virtual ~TOVPageWriter() = default;
  // Raises EOVException for a layout the format cannot hold (the message names it), and for a
  // page begun while another is under way or after Close.
  virtual void BeginPage(const TOVPageFormat& page) = 0;
  // Raises when the rows cannot be written or would run past the page's height.
  virtual void AddRows(const TOVRowSpan& rows) = 0;
  // The density the page ends with, when the source tells it only then.
  virtual void SetDensity(double dpiX, double dpiY) = 0;
  // Ends the page (with the rows given so far when its height was 0); the page is written.
  virtual void FinishPage() = 0;
  // Ends the file with the finished pages; a page under way is left out where the format
  // allows it. Raises when the file cannot be completed.
  virtual void Close() = 0;
  virtual int PagesWritten() const = 0;
  // Whether a page under way can be left out of the file while the file goes on (a multi-page
  // format that keeps a page apart until it is finished), so that its rows may be given before
  // the caller knows the page will be complete.
  virtual bool CanAbandonPage() const { return false; }
  // Leaves the page under way out, the file ready for the next page; nothing when no page is
  // under way. Raises EOVException when the writer cannot (see CanAbandonPage).
  virtual void AbandonPage();
  // Formats with a text layer (PDF) take the words of the page under way before FinishPage;
  // the others refuse them, so a caller asks first.
  virtual bool TakesPageText() const { return false; }
  virtual void SetPageText(TOVPageText text);
};

using TOVCreatePageWriter = std::unique_ptr<TOVPageWriter> (*)(TStream& out, const TOVWriterOptions& options);
