/*
 * Writes a PDF of one image per page, each with an optional invisible text layer. A page's rows
 * are compressed into fCompressed by the JPEG, Flate or Group 4 encoder chosen in StartPage.
 * EndPage appends those bytes to a temporary spool file and adds an image stream whose data
 * TSpoolProvider reads back only when QPDFWriter writes the whole file at Close. Only one page's
 * compressed image stays in memory at a time.
 */
#include "formats/PdfWriter.h"

#include "formats/BigEndianSamples.h"
#include "formats/JpegEncoder.h"
#include "formats/PageWriterBase.h"
#include "formats/PdfTextLayer.h"
#include "formats/TiffStreamIO.h"
#include "framework/Stream.h"
#include "io/PageText.h"

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

constexpr double kPointsPerInch = 72;

// qpdf's output into a stream of ours.
// qpdf writes the file's structure a few bytes at a time: they are gathered here and reach the
// stream in large pieces, image streams directly.
class TStreamPipeline : public Pipeline {
 public:
  explicit TStreamPipeline(TStream& out) : Pipeline("pdf output", nullptr), fOut(out) { fBuffer.reserve(kBufferBytes); }
  // Data that fits in the 1 MiB buffer is appended. Otherwise the buffer goes out first, to keep
  // byte order; then a piece of 1 MiB or more is written directly, and a smaller one starts the
  // new buffer. Example: 900 KiB buffered plus 200 KiB arriving flushes the 900 KiB and buffers
  // the 200 KiB.
  void write(unsigned char const* data, size_t length) override {
    if (fBuffer.size() + length <= kBufferBytes) {
      fBuffer.insert(fBuffer.end(), data, data + length);
      return;
    }
    Flush();
    if (length >= kBufferBytes) Put(data, length);
    else fBuffer.assign(data, data + length);
  }
  void finish() override { Flush(); }

 private:
  static constexpr std::size_t kBufferBytes = std::size_t{1} << 20;
  void Put(const unsigned char* data, std::size_t length) {
    // A short write throws std::runtime_error, which EndFile turns into an EOVException through
    // Fail.
    if (fOut.Write(data, length) != length) throw std::runtime_error("Cannot write the PDF image: short write");
  }
  void Flush() {
    if (fBuffer.empty()) return;
    Put(fBuffer.data(), fBuffer.size());
    fBuffer.clear();
  }

  TStream& fOut;
  std::vector<unsigned char> fBuffer;
};

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Where a page's compressed image lies in the spool.
struct SpooledStream {
  long offset = 0;
  std::size_t size = 0;
};

// Hands qpdf each image stream from the spool when it writes that stream.
class TSpoolProvider : public QPDFObjectHandle::StreamDataProvider {
 public:
  explicit TSpoolProvider(std::FILE* spool) : fSpool(spool) {}
  void Add(QPDFObjGen id, SpooledStream where) { fStreams.emplace_back(id, where); }
  // The entry is found by linear search on the object's id. The spool is then read in 256 KiB
  // chunks until the recorded size is delivered, and a zero-byte read before that means data is
  // missing.
  void provideStreamData(QPDFObjGen const& id, Pipeline* pipeline) override {
    const auto entry =
        std::find_if(fStreams.begin(), fStreams.end(), [&](const auto& e) { return e.first == id; });
    if (entry == fStreams.end() || std::fseek(fSpool, entry->second.offset, SEEK_SET) != 0)
      throw std::runtime_error("Cannot write the PDF image: spooled page lost");
    std::vector<unsigned char> chunk(std::size_t{256} << 10);
    std::size_t left = entry->second.size;
    while (left > 0) {
      const std::size_t n = std::fread(chunk.data(), 1, std::min(left, chunk.size()), fSpool);
      if (n == 0) throw std::runtime_error("Cannot write the PDF image: spooled page lost");
      pipeline->write(chunk.data(), n);
      left -= n;
    }
    pipeline->finish();
  }

 private:
  std::FILE* fSpool;
  std::vector<std::pair<QPDFObjGen, SpooledStream>> fStreams;
};

// A raw zlib stream (what /FlateDecode reads) built row by row.
class TFlateEncoder {
 public:
  // The level is clamped to zlib's 0..9, so 12 becomes 9 and any negative value becomes 0.
  TFlateEncoder(TStream& out, int level) : fOut(out) {
    if (deflateInit(&fZ, std::clamp(level, 0, 9)) != Z_OK) throw std::runtime_error("Cannot write the PDF image");
  }
  ~TFlateEncoder() { deflateEnd(&fZ); }
  void Add(const std::uint8_t* data, std::size_t size) { Run(data, size, Z_NO_FLUSH); }
  void Finish() { Run(nullptr, 0, Z_FINISH); }

 private:
  // deflate is repeated while it fills the whole output buffer; with Z_NO_FLUSH, a partly filled
  // buffer means all input was consumed. With Z_FINISH it goes on until Z_STREAM_END, so the
  // stream ends complete.
  void Run(const std::uint8_t* data, std::size_t size, int flush) {
    fZ.next_in = const_cast<Bytef*>(data);
    fZ.avail_in = static_cast<uInt>(size);
    int result = Z_OK;
    do {
      fZ.next_out = fBuffer;
      fZ.avail_out = sizeof fBuffer;
      result = deflate(&fZ, flush);
      const std::size_t produced = sizeof fBuffer - fZ.avail_out;
      if (produced > 0) fOut.WriteBuffer(fBuffer, produced);
    } while (fZ.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
  }

  TStream& fOut;
  z_stream fZ{};
  Bytef fBuffer[64 << 10];
};

// 1-bit rows as CCITT Group 4 by libtiff's encoder, written into a TIFF in memory whose one
// strip is the page's image data.
class TGroup4Encoder {
 public:
  // fMemory is declared before fTiff, so it is constructed before OpenTiffOnStream uses it, and
  // the members must keep that order. One strip holds every row, which needs the page height known
  // when the page begins.
  TGroup4Encoder(const TOVPageFormat& page) : fTiff(OpenTiffOnStream(fMemory, "w")), fRowBytes(page.RowBytes()) {
    if (fTiff == nullptr) throw std::runtime_error("Cannot write the PDF image");
    TIFFSetField(fTiff, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(page.width));
    TIFFSetField(fTiff, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(page.height));
    TIFFSetField(fTiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(fTiff, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(fTiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(fTiff, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(fTiff, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(page.height));
    fRow.resize(fRowBytes);
  }
  ~TGroup4Encoder() {
    if (fTiff != nullptr) TIFFCleanup(fTiff);
  }
  void Add(const std::uint8_t* row) {
    // The encoder codes 0 bits as white; our rows hold 1 for white.
    for (std::size_t i = 0; i < fRowBytes; ++i) fRow[i] = static_cast<std::uint8_t>(~row[i]);
    if (TIFFWriteScanline(fTiff, fRow.data(), fRows++, 0) < 0) throw std::runtime_error("Cannot write the PDF image");
  }
  // The coded data, copied into `out`.
  void Finish(TStream& out) {
    // TIFFFlushData writes the strip's coded bytes into fMemory. The strip offset and byte count
    // then locate them, checked against the memory's size before copying.
    if (!TIFFFlushData(fTiff)) throw std::runtime_error("Cannot write the PDF image");
    std::uint64_t* offsets = nullptr;
    std::uint64_t* counts = nullptr;
    if (!TIFFGetField(fTiff, TIFFTAG_STRIPOFFSETS, &offsets) || !TIFFGetField(fTiff, TIFFTAG_STRIPBYTECOUNTS, &counts) ||
        offsets == nullptr || counts == nullptr || offsets[0] + counts[0] > fMemory.Bytes().size())
      throw std::runtime_error("Cannot write the PDF image: no Group 4 data");
    out.WriteBuffer(fMemory.Bytes().data() + offsets[0], static_cast<std::size_t>(counts[0]));
  }

 private:
  TMemoryStream fMemory;
  TIFF* fTiff;
  std::size_t fRowBytes;
  std::vector<std::uint8_t> fRow;
  std::uint32_t fRows = 0;
};

// Formats the time in UTC as a PDF date string ending in Z.
std::string PdfDate(std::time_t time) {
  std::tm parts{};
  gmtime_r(&time, &parts);
  char text[32];
  std::strftime(text, sizeof text, "D:%Y%m%d%H%M%SZ", &parts);
  return text;
}

// Four decimals with trailing zeros removed: 595.2000 becomes 595.2 and 72.0000 becomes 72.
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", value);
  std::string s = text;
  s.erase(s.find_last_not_of('0') + 1);
  if (s.back() == '.') s.pop_back();
  return s;
}

class TPdfPageWriter final : public TPageWriterBase {
 public:
  // The base class is told each page's height is known at its start and that the file holds many
  // pages. A missing creation time becomes the current time.
  TPdfPageWriter(TStream& out, const TOVWriterOptions& options)
      : TPageWriterBase("PDF", false, true), fOut(out), fOptions(options), fSpool(std::tmpfile()) {
    if (!fSpool) Fail("no temporary space");
    if (fOptions.info.created == 0) fOptions.info.created = std::time(nullptr);
    fPdf.emptyPDF();
    fProvider = std::make_shared<TSpoolProvider>(fSpool.get());
  }

  bool TakesPageText() const override { return true; }
  // The words of the page under way; they go over its image when it is finished.
  void SetPageText(TOVPageText text) override { fText = std::move(text); }

 private:
  enum class Coding { Jpeg, Flate, Group4 };

  // A page reaches the spool and the document only when it is finished.
  bool DropsPages() const override { return true; }
  // Nothing of a page reaches the spool or fPdf before EndPage, so dropping its encoders, bytes
  // and words leaves the document as if the page never began.
  void DropPage() override {
    fJpeg.reset();
    fFlate.reset();
    fGroup4.reset();
    fCompressed.Clear();
    fText = {};
  }

  void StartPage(const TOVPageFormat& page) override {
    fCompressed.Clear();
    fText = {};
    // 1-bit pages use Group 4 unless bilevelFlate is set. Deeper pages use JPEG unless lossless is
    // set; Flate then runs at deflateLevel, or at 6 when that is negative.
    fCoding = page.bitsPerSample == 1 ? (fOptions.bilevelFlate ? Coding::Flate : Coding::Group4)
                                      : (fOptions.lossless ? Coding::Flate : Coding::Jpeg);
    if (fCoding == Coding::Jpeg) fJpeg = std::make_unique<TJpegEncoder>(fCompressed, page, fOptions.jpegQuality, false);
    if (fCoding == Coding::Flate)
      fFlate = std::make_unique<TFlateEncoder>(fCompressed, fOptions.deflateLevel >= 0 ? fOptions.deflateLevel : 6);
    if (fCoding == Coding::Group4) fGroup4 = std::make_unique<TGroup4Encoder>(page);
    // Only the Flate path keeps 16-bit samples, and PDF reads them high byte first, so this buffer
    // holds each converted row.
    if (page.bitsPerSample == 16) fBigEndian.resize(page.RowBytes());
  }
  void TakeRow(const std::uint8_t* row) override {
    switch (fCoding) {
      case Coding::Jpeg:
        fJpeg->AddRow(row);
        return;
      case Coding::Group4:
        fGroup4->Add(row);
        return;
      case Coding::Flate:
        if (Page().bitsPerSample != 16) {
          fFlate->Add(row, Page().RowBytes());
          return;
        }
        fFlate->Add(BigEndianSamples(row, fBigEndian), fBigEndian.size());
        return;
    }
  }
  void EndPage() override {
    const TOVPageFormat& page = Page();
    QPDFObjectHandle decodeParms = QPDFObjectHandle::newNull();
    std::string filter;
    switch (fCoding) {
      case Coding::Jpeg:
        fJpeg->Finish();
        fJpeg.reset();
        filter = "/DCTDecode";
        break;
      case Coding::Flate:
        fFlate->Finish();
        fFlate.reset();
        filter = "/FlateDecode";
        break;
      case Coding::Group4:
        fGroup4->Finish(fCompressed);
        fGroup4.reset();
        filter = "/CCITTFaxDecode";
        // /K -1 selects Group 4 coding. With /BlackIs1 false the decoded samples are 1 for white,
        // as in the page's own rows and /DeviceGray.
        decodeParms = QPDFObjectHandle::parse("<< /K -1 /Columns " + std::to_string(page.width) + " /Rows " +
                                              std::to_string(page.height) + " /BlackIs1 false >>");
        break;
    }
    // The compressed bytes go to the spool now, and fCompressed is cleared at the end for the next
    // page.
    const SpooledStream where = Spool();
    const bool colour = page.channels == 3;
    // JPEG data is always 8 bits per sample here.
    const int bits = fCoding == Coding::Jpeg ? 8 : page.bitsPerSample;
    QPDFObjectHandle image = QPDFObjectHandle::newStream(&fPdf);
    image.replaceDict(QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Image /Width " + std::to_string(page.width) +
                                              " /Height " + std::to_string(page.height) + " /ColorSpace " +
                                              (colour ? "/DeviceRGB" : "/DeviceGray") + " /BitsPerComponent " +
                                              std::to_string(bits) + " >>"));
    // The data comes from fProvider at write time, already encoded with this filter. Registering
    // the object's id right after lets provideStreamData find its place in the spool.
    image.replaceStreamData(fProvider, QPDFObjectHandle::newName(filter), decodeParms);
    fProvider->Add(image.getObjGen(), where);
    // A density the source did not give is taken as 72 dpi: one point per pixel.
    const double widthPt = page.width / (page.dpiX > 0 ? page.dpiX : kPointsPerInch) * kPointsPerInch;
    const double heightPt = page.height / (page.dpiY > 0 ? page.dpiY : kPointsPerInch) * kPointsPerInch;
    // cm scales the image's unit square to the page, and q ... Q keeps that scaling away from the
    // text layer that follows.
    std::string content = "q " + Number(widthPt) + " 0 0 " + Number(heightPt) + " 0 0 cm /Im0 Do Q\n";
    TPdfTextLayer text = BuildPdfTextLayer(fPdf, fText, page);
    content += text.content;
    fText = {};
    QPDFObjectHandle contents = QPDFObjectHandle::newStream(&fPdf, content);
    QPDFObjectHandle pageObject = fPdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Page /MediaBox [0 0 " + Number(widthPt) + " " + Number(heightPt) + "] /Resources << /XObject << >> >> >>"));
    // /Im0 is the name the content stream draws, and the text fonts go under /Font by their /T
    // names.
    pageObject.getKey("/Resources").getKey("/XObject").replaceKey("/Im0", image);
    if (!text.fonts.empty()) {
      QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
      for (const auto& [name, font] : text.fonts) fonts.replaceKey(name, font);
      pageObject.getKey("/Resources").replaceKey("/Font", fonts);
    }
    pageObject.replaceKey("/Contents", contents);
    fPdf.addPage(pageObject, false);
    fCompressed.Clear();
  }
  // Encoders of an unfinished page are dropped, so only finished pages are in the file. The Info
  // dictionary is filled, and then the whole document is written through TStreamPipeline.
  void EndFile(bool) override {
    fJpeg.reset();
    fFlate.reset();
    fGroup4.reset();
    QPDFObjectHandle info = fPdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    info.replaceKey("/Producer", QPDFObjectHandle::newUnicodeString(fOptions.info.producer));
    info.replaceKey("/CreationDate", QPDFObjectHandle::newString(PdfDate(fOptions.info.created)));
    fPdf.getTrailer().replaceKey("/Info", info);
    try {
      TStreamPipeline pipeline(fOut);
      QPDFWriter writer(fPdf);
      writer.setOutputPipeline(&pipeline);
      // The image streams are compressed already and pass through as they are.
      writer.setCompressStreams(false);
      // With no decoding, the spooled bytes and their filters pass through unchanged.
      writer.setDecodeLevel(qpdf_dl_none);
      writer.write();
      pipeline.finish();
    } catch (const std::exception& e) {
      // Errors from qpdf, the pipeline or the spool provider all become the writer's EOVException.
      Fail(e.what());
    }
  }

  // Appends the page's compressed image to the spool.
  SpooledStream Spool() {
    // Pages are appended at the spool's end. ftell records the offset the provider later seeks
    // back to, and fflush makes a failed write show up here.
    if (std::fseek(fSpool.get(), 0, SEEK_END) != 0) Fail("no temporary space");
    SpooledStream where{std::ftell(fSpool.get()), fCompressed.Bytes().size()};
    if (std::fwrite(fCompressed.Bytes().data(), 1, where.size, fSpool.get()) != where.size ||
        std::fflush(fSpool.get()) != 0)
      Fail("no temporary space");
    return where;
  }

  TStream& fOut;
  TOVWriterOptions fOptions;
  // fSpool is declared before fPdf and fProvider, so it is destroyed after them, and the
  // provider's FILE pointer stays open while they live.
  std::unique_ptr<std::FILE, FileCloser> fSpool;
  QPDF fPdf;
  std::shared_ptr<TSpoolProvider> fProvider;
  Coding fCoding = Coding::Jpeg;
  TMemoryStream fCompressed;
  std::unique_ptr<TJpegEncoder> fJpeg;
  std::unique_ptr<TFlateEncoder> fFlate;
  std::unique_ptr<TGroup4Encoder> fGroup4;
  std::vector<std::uint8_t> fBigEndian;
  TOVPageText fText;
};

}  // namespace

std::unique_ptr<TOVPageWriter> CreatePdfWriter(TStream& out, const TOVWriterOptions& options) {
  return std::make_unique<TPdfPageWriter>(out, options);
}
