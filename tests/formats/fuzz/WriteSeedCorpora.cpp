// Writes the seed corpora of the reader fuzz targets into a folder, one sub-folder per target:
//   fuzz_write_seeds <folder>
//   fuzz_png_read <folder>/png_read -max_total_time=600
#include "FuzzSeeds.h"

#include "library/Library.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

void WriteAll(const std::filesystem::path& folder, const std::vector<FuzzSeed>& seeds, const char* extension) {
  std::filesystem::create_directories(folder);
  for (std::size_t i = 0; i < seeds.size(); ++i) {
    std::ofstream out(folder / ("seed-" + std::to_string(i) + extension), std::ios::binary);
    out.write(reinterpret_cast<const char*>(seeds[i].data()), static_cast<std::streamsize>(seeds[i].size()));
  }
}

// The reader targets take a first byte choosing the destination kind.
std::vector<FuzzSeed> WithKindByte(const std::vector<FuzzSeed>& seeds) {
  std::vector<FuzzSeed> out;
  for (std::uint8_t kind : {0, 1})
    for (const FuzzSeed& s : seeds) {
      FuzzSeed b{kind};
      b.insert(b.end(), s.begin(), s.end());
      out.push_back(b);
    }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  TOVLibrary library;  // the writer reads the library's settings
  const std::filesystem::path root = argv[1];
  const auto png = PngSeeds(), jpeg = JpegSeeds(), tiff = TiffSeeds();
  WriteAll(root / "png_read", WithKindByte(png), ".bin");
  WriteAll(root / "jpeg_read", WithKindByte(jpeg), ".bin");
  WriteAll(root / "tiff_read", WithKindByte(tiff), ".bin");
  WriteAll(root / "load_from_file", png, ".png");
  WriteAll(root / "load_from_file" / "jpeg", jpeg, ".jpg");
  WriteAll(root / "load_from_file" / "tiff", tiff, ".tif");
  return 0;
}
