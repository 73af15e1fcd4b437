#include "formats/JpegWriter.h"

#include "formats/JpegEncoder.h"
#include "formats/PageWriterBase.h"

namespace {

class TJpegPageWriter final : public TPageWriterBase {
 public:
  TJpegPageWriter(TStream& out, int quality) : TPageWriterBase("JPEG", false), fOut(out), fQuality(quality) {}

 private:
  void StartPage(const TOVPageFormat& page) override {
    fEncoder = std::make_unique<TJpegEncoder>(fOut, page, fQuality, true);
  }
  void TakeRow(const std::uint8_t* row) override { fEncoder->AddRow(row); }
  void EndPage() override {
    fEncoder->Finish();
    fEncoder.reset();
  }
  void EndFile(bool) override { fEncoder.reset(); }

  TStream& fOut;
  int fQuality;
  std::unique_ptr<TJpegEncoder> fEncoder;
};

}  // namespace

std::unique_ptr<TOVPageWriter> CreateJpegWriter(TStream& out, const TOVWriterOptions& options) {
  return std::make_unique<TJpegPageWriter>(out, options.jpegQuality);
}
