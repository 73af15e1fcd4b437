/*
 * Writes each page as a PNG by streaming its rows into a row encoder built when the page starts,
 * from the writer options with the image parameters' defaults filling the gaps. StartPage creates
 * the encoder, TakeRow feeds it, and EndPage finishes it with the page's density. Before feeding,
 * TakeRow converts 16-bit rows through a per-page buffer. EndFile drops any encoder a page left
 * unfinished.
 */
#include "formats/PngPageWriter.h"

#include "formats/BigEndianSamples.h"
#include "formats/PageWriterBase.h"
#include "formats/PngRowStream.h"
#include "formats/PngWriter.h"
#include "io/IOParams.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

TPngStreamFormat StreamFormat(const TOVPageFormat& page, const TOVWriterOptions& options) {
  const TIOParams defaults;
  TPngStreamFormat format;
  format.width = static_cast<std::uint32_t>(page.width);
  format.channels = page.channels;
  format.bitDepth = page.bitsPerSample;
  // A negative option means unset, so the image parameters' default applies; the filter default is
  // turned into a mask first.
  format.level = options.deflateLevel >= 0 ? options.deflateLevel : defaults.PNG_Compression;
  format.filters = options.pngFilters >= 0 ? options.pngFilters : PngFilterMask(defaults.PNG_Filter);
  format.backgroundRed = defaults.PNG_Background.r;
  format.backgroundGreen = defaults.PNG_Background.g;
  format.backgroundBlue = defaults.PNG_Background.b;
  // Zero or negative thread counts become one.
  format.threads = std::max(options.threads, 1);
  format.iccProfile = options.iccProfile;
  // A height of zero or less leaves the announced height and density unset, for pages whose rows
  // arrive before their height is known.
  if (page.height > 0) {
    format.announcedHeight = static_cast<std::uint32_t>(page.height);
    format.announcedDpiX = page.dpiX;
    format.announcedDpiY = page.dpiY;
  }
  return format;
}

class TPngPageWriter final : public TPageWriterBase {
 public:
  TPngPageWriter(TStream& out, const TOVWriterOptions& options)
      : TPageWriterBase("PNG", true), fOut(out), fOptions(options) {}

 private:
  void StartPage(const TOVPageFormat& page) override {
    fStream = std::make_unique<TPngRowStream>(fOut, StreamFormat(page, fOptions));
    // The buffer is sized once per page and reused for every row; 8-bit and 1-bit rows go to the
    // encoder untouched.
    if (page.bitsPerSample == 16) fBigEndian.resize(page.RowBytes());
  }
  void TakeRow(const std::uint8_t* row) override {
    if (Page().bitsPerSample != 16) {
      fStream->AddRow(row);
      return;
    }
    fStream->AddRow(BigEndianSamples(row, fBigEndian));
  }
  void EndPage() override {
    fStream->Finish(Page().dpiX, Page().dpiY);
    fStream.reset();
  }
  void EndFile(bool) override { fStream.reset(); }

  TStream& fOut;
  TOVWriterOptions fOptions;
  std::unique_ptr<TPngRowStream> fStream;
  std::vector<std::uint8_t> fBigEndian;
};

}  // namespace

std::unique_ptr<TOVPageWriter> CreatePngWriter(TStream& out, const TOVWriterOptions& options) {
  return std::make_unique<TPngPageWriter>(out, options);
}
