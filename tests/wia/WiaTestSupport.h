// Small fixtures of the WIA engine tests: a device-independent bitmap built in code, and an
// engine over a fake service.
#pragma once

#include "FakeWiaService.h"
#include "support/LibraryTest.h"
#include "wia/Wia.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace wia_test {

// A 24-bit bottom-up DIB without file header (a memory bitmap): info header and rows, every
// pixel `blue, green, red`; `dpi` in the header's pixels per metre.
inline std::vector<std::uint8_t> MemoryBitmap(int width, int height, int dpi, std::uint8_t blue = 10,
                                              std::uint8_t green = 20, std::uint8_t red = 30) {
  const int rowBytes = (width * 3 + 3) & ~3;
  std::vector<std::uint8_t> dib(40 + static_cast<std::size_t>(rowBytes * height), 0);
  auto put32 = [&](std::size_t at, std::int32_t v) { std::memcpy(&dib[at], &v, 4); };
  auto put16 = [&](std::size_t at, std::int16_t v) { std::memcpy(&dib[at], &v, 2); };
  put32(0, 40);
  put32(4, width);
  put32(8, height);
  put16(12, 1);
  put16(14, 24);
  put32(20, rowBytes * height);
  const auto perMetre = static_cast<std::int32_t>(dpi / 0.0254 + 0.5);
  put32(24, perMetre);
  put32(28, perMetre);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::uint8_t* px = &dib[40 + static_cast<std::size_t>(y * rowBytes + x * 3)];
      px[0] = blue;
      px[1] = green;
      px[2] = red;
    }
  return dib;
}

// A file bitmap: the 14-byte file header in front of a memory bitmap.
inline std::vector<std::uint8_t> FileBitmap(const std::vector<std::uint8_t>& dib) {
  std::vector<std::uint8_t> file(14, 0);
  file[0] = 'B';
  file[1] = 'M';
  const auto size = static_cast<std::uint32_t>(14 + dib.size());
  const std::uint32_t offset = 14 + 40;
  std::memcpy(&file[2], &size, 4);
  std::memcpy(&file[10], &offset, 4);
  file.insert(file.end(), dib.begin(), dib.end());
  return file;
}

// Splits `bytes` into bands of the given sizes (the rest, if any, as a last band).
inline fake_wia::FakePage InBands(const std::vector<std::uint8_t>& bytes, std::vector<std::size_t> sizes) {
  fake_wia::FakePage page;
  std::size_t at = 0;
  for (std::size_t size : sizes) {
    page.bands.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                            bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
    at += size;
  }
  if (at < bytes.size()) page.bands.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end());
  return page;
}

// A library, a fake service and the engine over it; the engine is made on first use so that a
// test can fill the service first.
class WiaEngineTest : public test_support::LibraryTest {
 protected:
  wia::WiaPtr<fake_wia::FakeDevMgr> service = wia::MakeWia<fake_wia::FakeDevMgr>();

  TOVWia& Engine(TComponent* owner = nullptr) {
    if (!engine_) engine_ = std::make_unique<TOVWia>(owner, wia::WiaPtr<wia::IWiaDevMgr>(service));
    return *engine_;
  }
  void DropEngine() { engine_.reset(); }
  void TearDown() override {
    engine_.reset();
    LibraryTest::TearDown();
  }

  // A flatbed: root with one image item named "Flatbed".
  fake_wia::FakeItem* AddFlatbed(const std::string& name = "Flatbed scanner") {
    return service->AddDevice(name).root->AddChild(wia::WiaItemTypeImage | wia::WiaItemTypeFile, "Flatbed");
  }

 private:
  std::unique_ptr<TOVWia> engine_;
};

}  // namespace wia_test
