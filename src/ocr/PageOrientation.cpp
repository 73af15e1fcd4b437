#include "ocr/PageOrientation.h"

#include "framework/OVException.h"
#include "ocr/GreyPixels.h"
#include "ocr/TextRecogniser.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>

#include <filesystem>

namespace {

// Tesseract's confidence in its best orientation against the others; below this a page of
// little or unusual text (a form, a photo with a caption) is left as it lies rather than
// turned on a guess.
constexpr float kMinimumConfidence = 2.0F;

struct PixDestroyer {
  void operator()(PIX* pix) const { pixDestroy(&pix); }
};

// Orientation detection reads the density from the image itself (it ignores the one the
// recogniser is told), so the grey page goes in as Leptonica's image with its density.
std::unique_ptr<PIX, PixDestroyer> GreyPix(const TOVPageImage& page) {
  const TOVPageFormat& f = page.format;
  std::unique_ptr<PIX, PixDestroyer> pix(pixCreate(f.width, f.height, 8));
  if (!pix) throw EOVException("Cannot detect the page's orientation: no memory for its image");
  const std::vector<std::uint8_t> grey = GreyPixels(page);
  for (int y = 0; y < f.height; ++y) {
    l_uint32* line = pixGetData(pix.get()) + static_cast<std::size_t>(y) * pixGetWpl(pix.get());
    const std::uint8_t* row = grey.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(f.width);
    for (int x = 0; x < f.width; ++x) SET_DATA_BYTE(line, x, row[x]);
  }
  const double dpi = f.dpiY > 0 ? f.dpiY : f.dpiX > 0 ? f.dpiX : 300;
  pixSetResolution(pix.get(), static_cast<int>(dpi + 0.5), static_cast<int>(dpi + 0.5));
  return pix;
}

std::filesystem::path OrientationData() { return std::filesystem::path(TesseractDataFolder()) / "osd.traineddata"; }

}  // namespace

std::string OrientationDetectionMissing() {
  std::error_code error;
  if (std::filesystem::is_regular_file(OrientationData(), error)) return {};
  return "Page orientation is not detected: no " + OrientationData().string() +
         " (install the package tesseract-ocr-osd); pages are recognised as they lie";
}

TOVPageOrientation::TOVPageOrientation() {
  if (const std::string missing = OrientationDetectionMissing(); !missing.empty()) throw EOVException(missing);
  fApi = std::make_unique<tesseract::TessBaseAPI>();
  // The orientation data carries the legacy engine's classifier only.
  if (fApi->Init(TesseractDataFolder().c_str(), "osd", tesseract::OEM_TESSERACT_ONLY) != 0)
    throw EOVException("Tesseract cannot load the orientation data from " + OrientationData().string());
  fApi->SetPageSegMode(tesseract::PSM_OSD_ONLY);
}

TOVPageOrientation::~TOVPageOrientation() {
  if (fApi) fApi->End();
}

int TOVPageOrientation::UprightTurns(const TOVPageImage& page) {
  const TOVPageFormat& f = page.format;
  if (f.width <= 0 || f.height <= 0 || page.pixels.size() < f.RowBytes() * static_cast<std::size_t>(f.height))
    throw EOVException("Cannot detect the page's orientation: its rows are missing");
  const auto pix = GreyPix(page);
  fApi->SetImage(pix.get());
  int degrees = 0;
  float confidence = 0;
  const char* script = nullptr;
  float scriptConfidence = 0;
  const bool found = fApi->DetectOrientationScript(&degrees, &confidence, &script, &scriptConfidence);
  fApi->Clear();
  if (!found || confidence < kMinimumConfidence) return 0;
  // Tesseract reports how far the page is turned clockwise from upright; turning it on
  // anticlockwise by as much brings it back.
  return ((4 - degrees / 90) % 4 + 4) % 4;
}
