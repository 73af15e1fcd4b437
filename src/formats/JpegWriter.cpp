/*
 * Adapts the shared JPEG encoder to the page-writer interface. Each page gets a fresh encoder over
 * the output stream, rows go straight into it, and finishing the page finishes the encoder and
 * drops it. The base class is told the height is known when a page begins, and the file holds one
 * page.
 */
#include "formats/JpegWriter.h"

#include "formats/JpegEncoder.h"
#include "formats/PageWriterBase.h"

#include <utility>
#include <vector>

namespace {

class TJpegPageWriter final : public TPageWriterBase {
 public:
  TJpegPageWriter(TStream& out, int quality, std::vector<std::uint8_t> iccProfile)
      : TPageWriterBase("JPEG", false), fOut(out), fQuality(quality), fIccProfile(std::move(iccProfile)) {}

 private:
  void StartPage(const TOVPageFormat& page) override {
    fEncoder = std::make_unique<TJpegEncoder>(fOut, page, fQuality, true, fIccProfile);
  }
  void TakeRow(const std::uint8_t* row) override { fEncoder->AddRow(row); }
  void EndPage() override {
    fEncoder->Finish();
    fEncoder.reset();
  }
  // An encoder left from an unfinished page is released without calling Finish.
  void EndFile(bool) override { fEncoder.reset(); }

  TStream& fOut;
  int fQuality;
  std::vector<std::uint8_t> fIccProfile;
  std::unique_ptr<TJpegEncoder> fEncoder;
};

}  // namespace

std::unique_ptr<TOVPageWriter> CreateJpegWriter(TStream& out, const TOVWriterOptions& options) {
  return std::make_unique<TJpegPageWriter>(out, options.jpegQuality, options.iccProfile);
}
