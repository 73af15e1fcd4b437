#include "formats/TiffWriter.h"

#include "formats/PageWriterBase.h"
#include "formats/TiffStreamIO.h"
#include "framework/Stream.h"

#include <tiffio.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace {

class TTiffPageWriter final : public TPageWriterBase {
 public:
  TTiffPageWriter(TStream& out, std::vector<std::uint8_t> iccProfile)
      : TPageWriterBase("TIFF", false, true),
        fOut(out),
        fIccProfile(std::move(iccProfile)),
        fFile(OpenTiffOnStream(out, "w")) {
    if (fFile == nullptr) Fail("cannot start the file");
  }
  ~TTiffPageWriter() override {
    if (fFile != nullptr) TIFFCleanup(fFile);
  }

 private:
  void StartPage(const TOVPageFormat& page) override {
    TIFFSetField(fFile, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(page.width));
    TIFFSetField(fFile, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(page.height));
    TIFFSetField(fFile, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(page.channels));
    TIFFSetField(fFile, TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(page.bitsPerSample));
    TIFFSetField(fFile, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // 1-bit rows hold 1 for white, which is what min-is-black means for one bit.
    TIFFSetField(fFile, TIFFTAG_PHOTOMETRIC, page.channels == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(fFile, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(fFile, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(fFile, 0));
    TIFFSetField(fFile, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(fFile, TIFFTAG_XRESOLUTION, static_cast<float>(page.dpiX));
    TIFFSetField(fFile, TIFFTAG_YRESOLUTION, static_cast<float>(page.dpiY));
    TIFFSetField(fFile, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    if (!fIccProfile.empty())
      TIFFSetField(fFile, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(fIccProfile.size()), fIccProfile.data());
  }
  void TakeRow(const std::uint8_t* row) override {
    if (TIFFWriteScanline(fFile, const_cast<std::uint8_t*>(row), static_cast<std::uint32_t>(RowsTaken()), 0) < 0)
      Fail();
  }
  void EndPage() override {
    // The resolution may have come with the page's end.
    TIFFSetField(fFile, TIFFTAG_XRESOLUTION, static_cast<float>(Page().dpiX));
    TIFFSetField(fFile, TIFFTAG_YRESOLUTION, static_cast<float>(Page().dpiY));
    if (!TIFFWriteDirectory(fFile)) Fail();
    fCompleteSize = fOut.Size();
  }
  void EndFile(bool pageUnderWay) override {
    TIFF* file = fFile;
    fFile = nullptr;
    if (pageUnderWay) {
      // Its directory is never written and its strips are cut off: the file ends with the
      // directory of the last finished page, whose link to a next one is still empty.
      TIFFCleanup(file);
      if (PagesWritten() > 0) fOut.SetSize(fCompleteSize);
      return;
    }
    const bool flushed = TIFFFlush(file) != 0;
    TIFFCleanup(file);
    if (!flushed) Fail();
  }

  TStream& fOut;
  std::vector<std::uint8_t> fIccProfile;  // in every page's directory when not empty
  TIFF* fFile;
  std::int64_t fCompleteSize = 0;
};

}  // namespace

std::unique_ptr<TOVPageWriter> CreateTiffWriter(TStream& out, const TOVWriterOptions& options) {
  return std::make_unique<TTiffPageWriter>(out, options.iccProfile);
}
