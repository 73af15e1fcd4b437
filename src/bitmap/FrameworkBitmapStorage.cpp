// Pixels inside a framework bitmap (the view's legacy painting path): physical row p is the
// framework's row p. Only the formats a framework bitmap has can live here; ov16g is held as
// ov8g with a grey palette, and the four formats it has no form for are refused.
#include "bitmap/FileBuffer.h"
#include "bitmap/FrameworkBitmap.h"
#include "bitmap/internal/StorageKinds.h"
#include "framework/OVException.h"

namespace {

// Gives the refusal message for the four formats a framework bitmap has no form for, and nullptr
// for any other format. FrameworkFormatFor and HeldFormat both ask it first, so a refused format
// raises before the bitmap is touched.
const char* RefusedInFrameworkBitmap(TOVPixelFormat format) {
  switch (format) {
    case ov32f:
      return "ov32f pixel format not allowed when Location=ovTBitmap. Please set TOlvarnView.LegacyBitmap=false.";
    case ovCMYK:
      return "ovCMYK pixel format not allowed when Location=ovTBitmap. Please set TOlvarnView.LegacyBitmap=false.";
    case ov48RGB:
      return "ovRGB48 pixel format not allowed when Location=ovTBitmap. Please set TOlvarnView.LegacyBitmap=false.";
    case ovCIELab:
      return "ovCIELab pixel format not allowed when Location=ovTBitmap. Please set TOlvarnView.LegacyBitmap=false.";
    default:
      return nullptr;
  }
}

// Maps a container format to the framework format that holds it; unlisted formats fall to pf24bit.
// LayOut turns ov16g into ov8g before calling, so from there ov16g gets pf8bit rather than the
// default.
TPixelFormat FrameworkFormatFor(TOVPixelFormat format) {
  if (const char* refused = RefusedInFrameworkBitmap(format)) throw EOVException(refused);
  switch (format) {
    case ov1g:
      return pf1bit;
    case ov8p:
    case ov8g:
      return pf8bit;
    case ov32RGB:
      return pf32bit;
    default:
      return pf24bit;
  }
}

// Keeps pixels in a framework bitmap and deletes that bitmap on destruction only when owned; a
// borrowed bitmap outlives this storage.
class TOVFrameworkStorage final : public TOVPixelStorage {
 public:
  TOVFrameworkStorage(TBitmap* bitmap, bool owned) : fBitmap(bitmap), fOwned(owned) {}
  ~TOVFrameworkStorage() override {
    if (fOwned) delete fBitmap;
  }
  TOVFrameworkStorage(const TOVFrameworkStorage&) = delete;
  TOVFrameworkStorage& operator=(const TOVFrameworkStorage&) = delete;

  TOVLocation Location() const override { return ovTBitmap; }
  // Asked of the framework bitmap every time, so rows follow when outside code resizes it.
  std::uint8_t* Row(int physicalRow, TOVDataAccess) override { return fBitmap->ScanLine(physicalRow); }
  // The framework bitmap is bottom-up, so ScanLine(0) lies at the highest address.
  bool FirstRowHighest() const override { return true; }
  std::uint8_t* Memory() override { return fBitmap->Bits(); }

  bool ResizeInPlace(int width, int height) override {
    fBitmap->SetSize(width, height);
    return true;
  }
  bool ReformatsInPlace() const override { return true; }
  TOVPixelFormat HeldFormat(TOVPixelFormat wanted) const override {
    if (const char* refused = RefusedInFrameworkBitmap(wanted)) throw EOVException(refused);
    return wanted == ov16g ? ov8g : wanted;
  }
  // Converts the bitmap's pixels through their colours and returns its new 32-bit aligned row
  // length, which the caller stores as its row length. ov8g also needs the grey ramp, because
  // pf8bit is indexed through its palette.
  std::int64_t Reformat(TOVPixelFormat format) override {
    fBitmap->SetPixelFormat(FrameworkFormatFor(format));
    if (format == ov8g) fBitmap->SetPalette(TBitmap::GrayRamp());
    return fBitmap->BytesPerRow();
  }
  // An empty palette leaves the bitmap's palette as it was.
  void PaletteChanged(const std::vector<TRGB>& palette) override {
    if (!palette.empty()) fBitmap->SetPalette(palette);
  }
  bool KeptWhenAssignedEmpty() const override { return true; }
  bool KeptAcrossAllocation() const override { return !fOwned; }
  bool Borrowed() const override { return !fOwned; }
  TBitmap* FrameworkBitmap() override { return fBitmap; }

  // Lays the framework bitmap out for the request; False when it cannot hold it.
  bool LayOut(TOVStorageRequest& request) {
    // Example: rowLen 3000 and height 2000 give 6,000,000 bytes, refused when the known physical
    // memory is smaller; a result of 0 or less skips the check.
    const std::int64_t size = request.rowLen * request.height;
    const auto physical = OVGetPhysicalMemory(false);
    if (physical > 0 && physical < size) return false;
    try {
      // Shrinking to 1x1 first means the format changes below convert one pixel rather than the
      // old raster.
      fBitmap->SetSize(1, 1);
      fBitmap->SetPixelFormat(pfDevice);
      // The request itself is changed, so the caller sees the format actually held.
      if (request.format == ov16g) request.format = ov8g;
      fBitmap->SetPixelFormat(FrameworkFormatFor(request.format));
      if (request.format == ov1g) fBitmap->SetMonochrome(true);
      if (!fBitmap->SetSize(request.width, request.height)) return false;
    } catch (const EOVException&) {
      return false;
    }
    if (request.format == ov8g) fBitmap->SetPalette(TBitmap::GrayRamp());
    // The framework's rows are always 32-bit aligned.
    request.rowLen = fBitmap->BytesPerRow();
    return true;
  }

 private:
  TBitmap* fBitmap;
  bool fOwned;
};

}  // namespace

// A null bitmap gets a new owned one, whatever owned says.
std::unique_ptr<TOVPixelStorage> OVFrameworkBitmapStorage(TBitmap* bitmap, bool owned) {
  if (!bitmap) return std::make_unique<TOVFrameworkStorage>(new TBitmap(), true);
  return std::make_unique<TOVFrameworkStorage>(bitmap, owned);
}

// Reuses the kept storage only when it is a framework storage, taking it over from kept; a kept
// storage of another kind is destroyed on return. A failed layout returns nullptr and destroys the
// storage, and its bitmap too when owned.
std::unique_ptr<TOVPixelStorage> OVAllocateFrameworkStorage(TOVStorageRequest& request,
                                                            std::unique_ptr<TOVPixelStorage> kept) {
  std::unique_ptr<TOVFrameworkStorage> storage;
  if (auto* reused = dynamic_cast<TOVFrameworkStorage*>(kept.get())) {
    kept.release();
    storage.reset(reused);
  } else {
    storage = std::make_unique<TOVFrameworkStorage>(new TBitmap(), true);
  }
  if (!storage->LayOut(request)) return nullptr;
  return storage;
}
