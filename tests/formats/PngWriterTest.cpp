/*
 * Checks the PNG encoder's output kind by kind. Encode runs PngEncodeImage into a memory stream
 * with a progress record, whose abort flag the encoder may set, and keeps every percentage it
 * reports. Images and masks come from deterministic builders. Each test reads the result back
 * through PngInspect: chunk layout and header fields, row filters, libpng's decoded pixels, and,
 * where installed, pngcheck, PIL or ImageMagick. Expected pixels are built from the source image
 * and mask, with palette transparency reduced to on or off.
 */
#include "formats/PngWriter.h"

#include "bitmap/Bitmap.h"
#include "formats/InvalidGraphic.h"
#include "formats/PngInspect.h"
#include "framework/Stream.h"
#include "io/IOParams.h"
#include "io/ProgressRec.h"

#include "support/LibraryTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Encoded {
  Bytes bytes;
  bool aborted = false;
  // Every percentage the encoder reported, in order.
  std::vector<int> progress;
};

Encoded Encode(TOVBitmap& image, TIOParams& params, TOVBitmap* mask) {
  TMemoryStream stream;
  TAbortFlag aborting{false};
  Encoded result;
  TProgressRec progress;
  progress.Aborting = &aborting;
  // The abort flag is read back afterwards, because the encoder reports a failed write by setting
  // it.
  progress.fOnProgress = [&](TObject*, int per) { result.progress.push_back(per); };
  PngEncodeImage(stream, image, params, mask, progress);
  result.bytes = stream.Bytes();
  result.aborted = aborting;
  return result;
}

// Deterministic pixel values that differ from pixel to pixel.
std::uint8_t Noise(int x, int y, int channel) {
  // The product is computed in unsigned arithmetic and wraps, and only its top byte is kept, so
  // neighbouring pixels differ.
  return static_cast<std::uint8_t>((x * 73 + y * 151 + channel * 29) * 2654435761u >> 24);
}

std::unique_ptr<TOVBitmap> MakeRgb(int w, int h, bool grey, int colours = 0) {
  auto image = std::make_unique<TOVBitmap>(w, h, ov24RGB);
  TOVBitmap& b = *image;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      TRGB c{Noise(x, y, 0), Noise(x, y, 1), Noise(x, y, 2)};
      if (colours > 0) {
        // With colours set, the colour depends only on (x + y) % colours; with 5 colours, pixel
        // (1,1) gets k=2 and the colour (80, 140, 34).
        const int k = (x + y) % colours;
        c = MakeRGB(static_cast<std::uint8_t>(40 * k), static_cast<std::uint8_t>(200 - 30 * k),
                    static_cast<std::uint8_t>(17 * k));
      }
      // Copying red into green and blue makes the content grey while the format stays ov24RGB.
      if (grey) c.g = c.b = c.r;
      b.SetPixels_ov24RGB(x, y, c);
    }
  return image;
}

// An ov8g image whose pixels run through `levels` grey levels, black and white included.
std::unique_ptr<TOVBitmap> MakeGrey(int w, int h, int levels) {
  auto b = std::make_unique<TOVBitmap>(w, h, ov8g);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      b->ScanLine(y)[x] = static_cast<std::uint8_t>((y * w + x) % levels * 255 / (levels - 1));
  return b;
}

std::unique_ptr<TOVBitmap> MakeMask(int w, int h) {
  auto m = std::make_unique<TOVBitmap>(w, h, ov8g);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      m->ScanLine(y)[x] = static_cast<std::uint8_t>((x + y) % 3 == 0 ? 0 : (x % 2 ? 255 : 128));
  // The mask is marked not full; the FullAlpha test below expects a mask marked full to be left
  // out of the file.
  m->SetFull(false);
  return m;
}

// What a reader should see: RGBA per pixel; transparent pixels of palette files compare by
// alpha alone (their colour is the background's).
Bytes ExpectedRgba(TOVBitmap& image, TOVBitmap* mask, bool binaryAlpha) {
  Bytes out;
  for (int y = 0; y < image.Height(); ++y)
    for (int x = 0; x < image.Width(); ++x) {
      TRGB c = image.Pixels(x, y);
      std::uint8_t a = 255;
      if (mask != nullptr) a = mask->ScanLine(y)[x];
      // Palette files keep only on/off transparency, so any partial alpha is expected back as 0;
      // 128, for example, becomes 0.
      if (binaryAlpha && a != 255) a = 0;
      out.insert(out.end(), {c.r, c.g, c.b, a});
    }
  return out;
}

void ExpectSameRgba(const Bytes& actual, const Bytes& expected, const std::string& what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (std::size_t i = 0; i < expected.size(); i += 4) {
    // Fully transparent expected pixels are checked by alpha alone. ASSERT leaves the function at
    // the first mismatch, so a bad image reports one pixel.
    if (expected[i + 3] == 0) {
      ASSERT_EQ(actual[i + 3], 0) << what << " pixel " << i / 4;
      continue;
    }
    ASSERT_EQ(
        Bytes(actual.begin() + static_cast<std::ptrdiff_t>(i), actual.begin() + static_cast<std::ptrdiff_t>(i + 4)),
        Bytes(expected.begin() + static_cast<std::ptrdiff_t>(i), expected.begin() + static_cast<std::ptrdiff_t>(i + 4)))
        << what << " pixel " << i / 4;
  }
}

std::string WriteTemp(const Bytes& bytes, const std::string& name) {
  // The process id keeps concurrent test runs from sharing a file.
  const auto path =
      std::filesystem::temp_directory_path() / ("pngwriter-" + std::to_string(::getpid()) + "-" + name + ".png");
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path.string();
}

class PngWriter : public test_support::LibraryTest {
 protected:
};

TEST_F(PngWriter, DefaultColourScanWritesRgbWithItsChunks) {
  auto imagePtr = MakeRgb(7, 5, false);
  TOVBitmap& image = *imagePtr;
  TIOParams params;
  Encoded e = Encode(image, params, nullptr);
  ASSERT_FALSE(e.aborted);
  const PngFacts f = InspectPng(e.bytes);
  EXPECT_EQ(f.colorType, 2);
  EXPECT_EQ(f.bitDepth, 8);
  EXPECT_EQ(f.interlace, 0);
  // Five rows, all with filter 0, the filter the default settings are expected to use.
  EXPECT_EQ(RowFilters(f), std::vector<int>(5, 0));
  EXPECT_EQ(ZlibLevelField(f), 1) << "levels 2 to 5 share the field value 1";
  const PngChunk* phys = f.Find("pHYs");
  ASSERT_NE(phys, nullptr);
  EXPECT_EQ(phys->data, (Bytes{0, 0, 0x2E, 0x23, 0, 0, 0x2E, 0x23, 1})) << "11811 pixels per metre";
  const PngChunk* bkgd = f.Find("bKGD");
  ASSERT_NE(bkgd, nullptr);
  // For RGB, bKGD is three 16-bit channels, so six zero bytes is black.
  EXPECT_EQ(bkgd->data, Bytes(6, 0));
  EXPECT_EQ(f.Find("PLTE"), nullptr);
  EXPECT_TRUE(f.HasEnd());
  EXPECT_EQ(e.progress.back(), 100);
}

TEST_F(PngWriter, BackgroundColourIsKeptFor8BitSamples) {
  auto imagePtr = MakeRgb(2, 2, false);
  TOVBitmap& image = *imagePtr;
  TIOParams params;
  params.PNG_Background = MakeRGB(10, 20, 30);
  const PngFacts f = InspectPng(Encode(image, params, nullptr).bytes);
  const PngChunk* bkgd = f.Find("bKGD");
  ASSERT_NE(bkgd, nullptr);
  // Each 8-bit channel lands in the low byte of its two-byte bKGD value.
  EXPECT_EQ(bkgd->data, (Bytes{0, 10, 0, 20, 0, 30}));
}

TEST_F(PngWriter, FilterChoiceRestrictsTheRowFilters) {
  struct Case {
    TIOPNGFilter filter;
    int pngFilter;
  } cases[] = {{ioPNG_FILTER_NONE, 0},
               {ioPNG_FILTER_SUB, 1},
               {ioPNG_FILTER_UP, 2},
               {ioPNG_FILTER_AVG, 3},
               {ioPNG_FILTER_PAETH, 4}};
  for (const Case& c : cases) {
    auto imagePtr = MakeRgb(9, 6, false);
    TOVBitmap& image = *imagePtr;
    TIOParams params;
    params.PNG_Filter = c.filter;
    const PngFacts f = InspectPng(Encode(image, params, nullptr).bytes);
    // Each single choice must force its filter on all six rows; the PNG numbers are none 0, sub 1,
    // up 2, average 3, Paeth 4.
    EXPECT_EQ(RowFilters(f), std::vector<int>(6, c.pngFilter)) << int(c.filter);
  }
}

TEST_F(PngWriter, TextChunksPairKeysWithValues) {
  auto imagePtr = MakeRgb(2, 2, false);
  TOVBitmap& image = *imagePtr;
  TIOParams params;
  params.PNG_TextKeys = {"Title", "Author"};
  // The third value has no key, so only two tEXt chunks are expected.
  params.PNG_TextValues = {"Scan", "Caf\xC3\xA9", "unpaired"};
  const PngFacts f = InspectPng(Encode(image, params, nullptr).bytes);
  ASSERT_EQ(f.Count("tEXt"), 2);
  std::vector<std::string> texts;
  for (const PngChunk& c : f.chunks)
    if (c.type == "tEXt") texts.emplace_back(c.data.begin(), c.data.end());
  // The explicit lengths keep the NUL between key and value inside the compared string; a plain
  // literal would end at it.
  EXPECT_EQ(texts[0], std::string("Title\0Scan", 10));
  EXPECT_EQ(texts[1], std::string("Author\0Caf\xE9", 11)) << "Latin-1 in the file";
}

TEST_F(PngWriter, InvalidCombinationRaisesAndShortWriteAborts) {
  {
    auto imagePtr = MakeRgb(3, 3, false);
    TOVBitmap& image = *imagePtr;
    TIOParams params;
    params.SamplesPerPixel = 1;
    params.BitsPerSample = 16;  // a 16-bit palette: libpng refuses
    EXPECT_THROW(Encode(image, params, nullptr), EInvalidGraphic);
  }
  {
    // A stream that takes only the first 100 bytes.
    class ShortStream : public TMemoryStream {
     public:
      std::size_t Write(const void* b, std::size_t n) override {
        // The room is whatever remains of the first 100 bytes; once Size reaches 100, every write
        // returns 0.
        const std::size_t room = Size() >= 100 ? 0 : std::min<std::size_t>(n, 100 - static_cast<std::size_t>(Size()));
        return TMemoryStream::Write(b, room);
      }
    } stream;
    auto imagePtr = MakeRgb(256, 256, false);
    TOVBitmap& image = *imagePtr;
    TIOParams params;
    // Compression 0 keeps the output near the 196608 raw bytes of 256*256*3, far beyond the 100
    // the stream takes.
    params.PNG_Compression = 0;
    TAbortFlag aborting{false};
    TProgressRec progress;
    progress.Aborting = &aborting;
    int lastPercent = -1;
    progress.fOnProgress = [&](TObject*, int per) { lastPercent = per; };
    PngEncodeImage(stream, image, params, nullptr, progress);
    // The short write is expected to set the shared abort flag rather than throw.
    EXPECT_TRUE(aborting);
    EXPECT_LT(lastPercent, 50) << "stops after the row that hit the short write";
    EXPECT_FALSE(InspectPng(stream.Bytes()).HasEnd());
  }
}

struct RoundTrip {
  const char* name;
  std::function<std::unique_ptr<TOVBitmap>()> image;
  int spp, bps;
  bool withMask;
  bool interlaced;
  int colorType, bitDepth;
  bool hasPalette, hasTrns;
  // A case that needs another alpha pattern replaces this default builder.
  std::function<std::unique_ptr<TOVBitmap>(int, int)> mask = MakeMask;
};

// Transparent in the first column, half transparent in the second, opaque elsewhere.
std::unique_ptr<TOVBitmap> MakeEdgeMask(int w, int h) {
  auto m = std::make_unique<TOVBitmap>(w, h, ov8g);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) m->ScanLine(y)[x] = static_cast<std::uint8_t>(x == 0 ? 0 : x == 1 ? 128 : 255);
  m->SetFull(false);
  return m;
}

TEST_F(PngWriter, EveryKindReadsBackPixelExactEverywhere) {
  // Each case lists samples per pixel, bits per sample, mask, interlacing, and the expected colour
  // type, bit depth, PLTE and tRNS. With 64 grey levels and a mask, the test expects a palette
  // with tRNS; with all 256 levels, it expects grey with alpha.
  const std::vector<RoundTrip> cases = {
      {"1-bit grey",
       [] {
         auto b = std::make_unique<TOVBitmap>(13, 4, ov1g);
         for (int y = 0; y < 4; ++y)
           for (int x = 0; x < 13; ++x) b->SetPixels_ov1g(x, y, (x * 7 + y) % 3 == 0);
         return b;
       },
       1, 1, false, false, 0, 1, false, false},
      {"two-colour RGB to 1 bit", [] { return MakeRgb(9, 3, false, 2); }, 1, 1, false, false, 0, 1, false, false},
      {"8-bit grey from RGB", [] { return MakeRgb(6, 5, true); }, 1, 8, false, false, 0, 8, false, false},
      {"8-bit grey image",
       [] {
         auto b = std::make_unique<TOVBitmap>(6, 4, ov8g);
         for (int y = 0; y < 4; ++y)
           for (int x = 0; x < 6; ++x) b->ScanLine(y)[x] = Noise(x, y, 0);
         return b;
       },
       1, 8, false, false, 0, 8, false, false},
      {"8-bit grey image with transparency", [] { return MakeGrey(9, 5, 64); }, 1, 8, true, false, 3, 8, true, true},
      // 31 columns: each level appears twice, at least once in an opaque column.
      {"every grey level with transparency", [] { return MakeGrey(31, 17, 256); }, 1, 8, true, false, 4, 8, false,
       false, MakeEdgeMask},
      {"palette", [] { return MakeRgb(7, 5, false, 5); }, 1, 8, false, false, 3, 8, true, false},
      {"palette with transparency", [] { return MakeRgb(7, 5, false, 5); }, 1, 8, true, false, 3, 8, true, true},
      {"RGB", [] { return MakeRgb(7, 5, false); }, 3, 8, false, false, 2, 8, false, false},
      {"RGBA", [] { return MakeRgb(7, 5, false); }, 3, 8, true, false, 6, 8, false, false},
      {"interlaced RGB", [] { return MakeRgb(11, 9, false); }, 3, 8, false, true, 2, 8, false, false},
  };
  for (const RoundTrip& c : cases) {
    auto imagePtr = c.image();
    TOVBitmap& image = *imagePtr;
    auto mask = c.withMask ? c.mask(image.Width(), image.Height()) : nullptr;
    TIOParams params;
    params.SamplesPerPixel = c.spp;
    params.BitsPerSample = c.bps;
    params.PNG_Interlaced = c.interlaced;
    Encoded e = Encode(image, params, mask.get());
    ASSERT_FALSE(e.aborted) << c.name;
    const PngFacts f = InspectPng(e.bytes);
    EXPECT_EQ(f.colorType, c.colorType) << c.name;
    EXPECT_EQ(f.bitDepth, c.bitDepth) << c.name;
    EXPECT_EQ(f.interlace, c.interlaced ? 1 : 0) << c.name;
    EXPECT_EQ(f.Find("PLTE") != nullptr, c.hasPalette) << c.name;
    EXPECT_EQ(f.Find("tRNS") != nullptr, c.hasTrns) << c.name;

    // Only palette files with a mask reduce alpha to on/off; the 64-level grey case is one of
    // them, because it is expected as a palette.
    const bool paletteAlpha = c.colorType == 3 && c.withMask;
    Bytes expected;
    if (c.bitDepth == 1) {
      // The darker of two colours (by the library's grey weights 21, 71, 8) is black; in an
      // ov1g image a set bit is white.
      auto grey = [](TRGB p) { return (p.r * 21 + p.g * 71 + p.b * 8) / 100.0; };
      const TRGB first = image.Pixels(0, 0);
      for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x) {
          const TRGB p = image.Pixels(x, y);
          // In the two-colour case, (0,0) is (0,200,0), grey 142, and (1,0) is (40,170,17), grey
          // about 130.5. So the first colour is the lighter and white, and the other is black;
          // this relies on (1,0) holding the other colour, which (x + y) % 2 ensures.
          const bool white = image.PixelFormat() == ov1g ? image.Pixels_ov1g(x, y)
                             : p == first                ? grey(first) > grey(image.Pixels(1, 0))
                                                         : grey(p) > grey(first);
          const std::uint8_t v = white ? 255 : 0;
          expected.insert(expected.end(), {v, v, v, 255});
        }
    } else {
      expected = ExpectedRgba(image, mask.get(), paletteAlpha);
    }
    ExpectSameRgba(DecodeRgbaWithLibpng(e.bytes), expected, std::string(c.name) + " through libpng");

    // The case's position in the list names the temporary file.
    const std::string file = WriteTemp(e.bytes, std::to_string(&c - cases.data()));
    if (auto ok = PngcheckAccepts(file)) {
      EXPECT_TRUE(*ok) << c.name << " pngcheck";
    }
    auto independent = DecodeRgbaWithPython(file);
    // ImageMagick is tried only when no Python with PIL is found. A reader that ran but failed
    // gives an empty vector, which fails the size check.
    if (!independent) independent = DecodeRgbaWithImageMagick(file);
    if (independent) {
      ExpectSameRgba(*independent, expected, std::string(c.name) + " through an independent reader");
    }
    std::filesystem::remove(file);
  }
}

TEST_F(PngWriter, GreyWithTransparencyKeepsEveryOpaqueLevelAndItsBackground) {
  // Opaque black used to become grey 1, its index taken by the transparent entry.
  TOVBitmap image(4, 1, ov8g);
  // Pixel 2 is transparent; pixels 0 and 1 are opaque black and grey 1, which must come back as
  // two distinct levels.
  const std::uint8_t levels[] = {0, 1, 0, 255};
  std::memcpy(image.ScanLine(0), levels, 4);
  TOVBitmap mask(4, 1, ov8g);
  const std::uint8_t alpha[] = {255, 255, 0, 255};
  std::memcpy(mask.ScanLine(0), alpha, 4);
  mask.SetFull(false);
  TIOParams params;
  params.SamplesPerPixel = 1;
  params.BitsPerSample = 8;
  params.PNG_Background = MakeRGB(10, 20, 30);
  Encoded e = Encode(image, params, &mask);
  const PngFacts f = InspectPng(e.bytes);
  ASSERT_EQ(f.colorType, 3);
  const Bytes rgba = DecodeRgbaWithLibpng(e.bytes);
  // The transparent pixel's colour is taken from the decode itself, so only its alpha is checked.
  EXPECT_EQ(rgba, (Bytes{0, 0, 0, 255, 1, 1, 1, 255, rgba[8], rgba[9], rgba[10], 0, 255, 255, 255, 255}));
  ASSERT_NE(f.Find("bKGD"), nullptr);
  ASSERT_NE(f.Find("PLTE"), nullptr);
  // For a palette file, bKGD is one index byte, and palette entry i takes PLTE bytes 3i to 3i+2.
  const std::size_t index = f.Find("bKGD")->data.at(0);
  const Bytes& plte = f.Find("PLTE")->data;
  EXPECT_EQ(Bytes(plte.begin() + static_cast<std::ptrdiff_t>(3 * index),
                  plte.begin() + static_cast<std::ptrdiff_t>(3 * index + 3)),
            (Bytes{10, 20, 30}))
      << "the background index names the entry holding the background colour";
}

// A 16-bit scan saved with 16 bits per sample keeps every bit of every sample: the file
// once carried only the high byte and zeros below it.
TEST_F(PngWriter, SixteenBitSamplesRoundTripWhole) {
  struct Case {
    const char* name;
    TOVPixelFormat format;
    int spp;
    bool mask;
    int colorType;
  } cases[] = {
      {"grey 16", ov16g, 1, false, 0},
      {"grey 16 with alpha", ov16g, 1, true, 4},
      {"RGB 48", ov48RGB, 3, false, 2},
      {"RGB 48 with alpha", ov48RGB, 3, true, 6},
  };
  const int w = 7, h = 3;
  auto sample = [](int x, int y, int c) {
    // The high byte is Noise(c) and the low byte Noise(c + 3), so both halves vary and a lost low
    // byte would show.
    return static_cast<std::uint16_t>(Noise(x, y, c) << 8 | Noise(x, y, c + 3));
  };
  for (const Case& k : cases) {
    TOVBitmap image(w, h, k.format);
    auto mask = k.mask ? MakeMask(w, h) : nullptr;
    Bytes expected, expectedHigh;  // big-endian samples; the 8-bit RGBA an 8-bit reader sees
    auto put = [&](std::uint16_t v) { expected.insert(expected.end(), {std::uint8_t(v >> 8), std::uint8_t(v)}); };
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const std::uint8_t alpha = mask ? mask->ScanLine(y)[x] : 255;
        if (k.format == ov16g) {
          image.SetPixels_ov16g(x, y, sample(x, y, 0));
          put(sample(x, y, 0));
        } else {
          image.SetPixels_ov48RGB(x, y, TRGB48{sample(x, y, 0), sample(x, y, 1), sample(x, y, 2)});
          for (int c = 0; c < 3; ++c) put(sample(x, y, c));
        }
        // The 8-bit mask is widened by 257, which repeats the byte: 128 becomes 32896 and 255
        // becomes 65535.
        if (mask) put(static_cast<std::uint16_t>(alpha * 257));
        // For ov16g, the grey high byte is repeated into red, green and blue, which is how a grey
        // pixel appears in RGBA.
        for (int c = 0; c < 3; ++c) expectedHigh.push_back(Noise(x, y, k.format == ov16g ? 0 : c));
        expectedHigh.push_back(alpha);
      }
    TIOParams params;
    params.SamplesPerPixel = k.spp;
    params.BitsPerSample = 16;
    const Encoded e = Encode(image, params, mask.get());
    const PngFacts f = InspectPng(e.bytes);
    EXPECT_EQ(f.colorType, k.colorType) << k.name;
    EXPECT_EQ(f.bitDepth, 16) << k.name;
    EXPECT_EQ(DecodeSamplesWithLibpng(e.bytes), expected) << k.name;
    const std::string file = WriteTemp(e.bytes, "sixteen");
    if (auto ok = PngcheckAccepts(file)) {
      EXPECT_TRUE(*ok) << k.name;
    }
    if (auto python = DecodeRgbaWithPython(file)) {
      // PIL reads grey 16 whole; the other layouts it narrows to their high bytes.
      EXPECT_EQ(*python, k.colorType == 0 ? expected : expectedHigh) << k.name << " through PIL";
    }
    std::filesystem::remove(file);
  }
}

TEST_F(PngWriter, ManyColoursReduceToAFullPalette) {
  auto imagePtr = MakeRgb(40, 40, false);
  TOVBitmap& image = *imagePtr;
  TIOParams params;
  params.SamplesPerPixel = 1;
  params.BitsPerSample = 8;
  Encoded e = Encode(image, params, nullptr);
  const PngFacts f = InspectPng(e.bytes);
  EXPECT_EQ(f.colorType, 3);
  ASSERT_NE(f.Find("PLTE"), nullptr);
  // 1600 noise pixels are expected to fill all 256 entries, 768 bytes.
  EXPECT_EQ(f.Find("PLTE")->data.size(), 256u * 3);
  const Bytes decoded = DecodeRgbaWithLibpng(e.bytes);
  ASSERT_EQ(decoded.size(), 40u * 40 * 4);
  long error = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) {
      const TRGB c = image.Pixels(x, y);
      const std::uint8_t* d = decoded.data() + (static_cast<std::size_t>(y) * 40 + x) * 4;
      error += std::abs(d[0] - c.r) + std::abs(d[1] - c.g) + std::abs(d[2] - c.b);
    }
  // The bound is on the mean absolute error over all 4800 channel values.
  EXPECT_LT(error / (40 * 40 * 3), 40) << "the reduced colours stay near the originals";
}

TEST_F(PngWriter, FullAlphaIsNotWrittenAndBitsPerSampleIsNormalised) {
  auto imagePtr = MakeRgb(4, 4, false);
  TOVBitmap& image = *imagePtr;
  auto mask = MakeMask(4, 4);
  // A mask marked full is expected to be dropped, which leaves plain RGB.
  mask->SetFull(true);
  TIOParams params;
  params.BitsPerSample = 12;
  const PngFacts f = InspectPng(Encode(image, params, mask.get()).bytes);
  EXPECT_EQ(f.colorType, 2);
  EXPECT_EQ(params.BitsPerSample, 16) << "more than 8 bits becomes 16, written back";

  TIOParams grey;
  grey.SamplesPerPixel = 1;
  // Four bits is expected to be raised to 8, both in the file and in the params.
  grey.BitsPerSample = 4;
  auto greyImagePtr = MakeRgb(4, 4, true);
  TOVBitmap& greyImage = *greyImagePtr;
  const PngFacts g = InspectPng(Encode(greyImage, grey, nullptr).bytes);
  EXPECT_EQ(grey.BitsPerSample, 8);
  EXPECT_EQ(g.bitDepth, 8);
}

}  // namespace
