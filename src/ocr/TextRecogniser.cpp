#include "ocr/TextRecogniser.h"

#include "framework/OVException.h"
#include "ocr/GreyPixels.h"

#include <leptonica/allheaders.h>
#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

// A language name goes into a file name, so only Tesseract's own spelling is taken.
bool ValidLanguageName(const std::string& name) {
  return !name.empty() && name.size() <= 32 &&
         std::all_of(name.begin(), name.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
         });
}

std::vector<std::string> SplitLanguages(const std::string& languages) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (true) {
    const std::size_t plus = languages.find('+', start);
    names.push_back(languages.substr(start, plus == std::string::npos ? std::string::npos : plus - start));
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
  return names;
}

// Debian names the package of language `chi_sim` tesseract-ocr-chi-sim.
std::string DebianPackageOf(std::string language) {
  std::transform(language.begin(), language.end(), language.begin(), [](char c) {
    return c == '_' ? '-' : static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  return "tesseract-ocr-" + language;
}

// What Tesseract's cancel question, asked now and then as it goes, reaches: the caller's flag
// and, through the monitor, how far it has got.
struct TRecognitionWatch {
  const std::atomic<bool>* cancel = nullptr;
  const tesseract::ETEXT_DESC* monitor = nullptr;
  const TOVTextRecogniser::TOnProgress* onProgress = nullptr;
  int lastPercent = -1;
};

bool CancelRequested(void* context, int) {
  auto& watch = *static_cast<TRecognitionWatch*>(context);
  if (watch.onProgress != nullptr && *watch.onProgress && watch.monitor->progress != watch.lastPercent) {
    watch.lastPercent = watch.monitor->progress;
    (*watch.onProgress)(watch.lastPercent);
  }
  return watch.cancel != nullptr && watch.cancel->load(std::memory_order_relaxed);
}

}  // namespace

std::string TesseractDataFolder() {
  if (const char* prefix = std::getenv("TESSDATA_PREFIX"); prefix != nullptr && *prefix != '\0') return prefix;
  for (const char* folder : {"/usr/share/tesseract-ocr/5/tessdata", "/usr/share/tesseract-ocr/4.00/tessdata",
                             "/usr/share/tessdata"}) {
    std::error_code error;
    if (std::filesystem::is_directory(folder, error)) return folder;
  }
  return "/usr/share/tesseract-ocr/5/tessdata";
}

std::vector<std::string> InstalledLanguages() {
  std::vector<std::string> languages;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(TesseractDataFolder(), error), end; !error && entry != end;
       entry.increment(error)) {
    const std::filesystem::path& file = entry->path();
    const std::string name = file.stem().string();
    if (file.extension() == ".traineddata" && name != "osd" && ValidLanguageName(name)) languages.push_back(name);
  }
  std::sort(languages.begin(), languages.end());
  return languages;
}

TOVTextRecogniser::TOVTextRecogniser(const std::string& languages) {
  // Leptonica reports boxes it clips while pages are straightened, turned and laid out as
  // errors on stderr, although the work goes on; they would read as a failed scan. Our own
  // failures raise.
  setMsgSeverity(L_SEVERITY_NONE);
  const std::string folder = TesseractDataFolder();
  for (const std::string& name : SplitLanguages(languages)) {
    if (!ValidLanguageName(name)) throw EOVException("Not a recognition language: \"" + languages + "\"");
    std::error_code error;
    if (!std::filesystem::is_regular_file(std::filesystem::path(folder) / (name + ".traineddata"), error))
      throw EOVException("No recognition data for language \"" + name + "\" in " + folder + "; install the package " +
                         DebianPackageOf(name));
  }
  fApi = std::make_unique<tesseract::TessBaseAPI>();
  if (fApi->Init(folder.c_str(), languages.c_str(), tesseract::OEM_DEFAULT) != 0)
    throw EOVException("Tesseract cannot load the recognition data for \"" + languages + "\" from " + folder);
  // The text layer needs every word Tesseract finds, in reading order, over the whole page.
  fApi->SetPageSegMode(tesseract::PSM_AUTO);
}

TOVTextRecogniser::~TOVTextRecogniser() {
  if (fApi) fApi->End();
}

TOVPageText TOVTextRecogniser::Recognise(const TOVPageImage& page, const std::atomic<bool>* cancel) {
  const TOVPageFormat& f = page.format;
  if (f.width <= 0 || f.height <= 0 || page.pixels.size() < f.RowBytes() * static_cast<std::size_t>(f.height))
    throw EOVException("Cannot recognise the page: its rows are missing");
  // One page is recognised beside the scan of the next: Tesseract's own OpenMP teams (it asks
  // for a fixed number of threads) would only compete for the same cores and spin on a busy
  // machine, several times slower in all. No parallel region is active then; nothing else in
  // the program uses OpenMP.
  omp_set_max_active_levels(0);
  const std::vector<std::uint8_t> grey = GreyPixels(page);
  fApi->SetImage(grey.data(), f.width, f.height, 1, f.width);
  const double dpi = f.dpiY > 0 ? f.dpiY : f.dpiX;
  fApi->SetSourceResolution(dpi > 0 ? static_cast<int>(dpi + 0.5) : 300);
  tesseract::ETEXT_DESC monitor;
  TRecognitionWatch watch{cancel, &monitor, &fOnProgress};
  monitor.cancel = &CancelRequested;
  monitor.cancel_this = &watch;
  const int failed = fApi->Recognize(&monitor);
  TOVPageText text;
  if (cancel != nullptr && cancel->load()) {
    fApi->Clear();
    return text;
  }
  if (failed != 0) {
    fApi->Clear();
    throw EOVException("Text recognition failed on the page");
  }
  std::unique_ptr<tesseract::ResultIterator> words(fApi->GetIterator());
  if (words) {
    do {
      const std::unique_ptr<char[]> utf8(words->GetUTF8Text(tesseract::RIL_WORD));
      if (utf8 == nullptr || utf8[0] == '\0') continue;
      TOVTextWord word;
      word.text = utf8.get();
      if (!words->BoundingBox(tesseract::RIL_WORD, &word.left, &word.top, &word.right, &word.bottom)) continue;
      if (!words->Baseline(tesseract::RIL_WORD, &word.baselineX1, &word.baselineY1, &word.baselineX2,
                           &word.baselineY2))
        word.baselineX1 = word.baselineX2 = word.baselineY1 = word.baselineY2 = 0;
      text.words.push_back(std::move(word));
    } while (words->Next(tesseract::RIL_WORD));
  }
  fApi->Clear();
  return text;
}
