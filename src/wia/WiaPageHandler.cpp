// The page handler of a transfer: decodes one complete page into ProcessingBitmap, keeps a raw
// copy when asked, hands the page to OnGetPage and passes its parameters on.
#include "bitmap/Bitmap.h"
#include "framework/Component.h"
#include "framework/Stream.h"
#include "formats/BmpReader.h"
#include "formats/JpegReader.h"
#include "io/IOParams.h"
#include "io/OlvarnIO.h"
#include "io/ProgressRec.h"
#include "wia/Wia.h"
#include "wia/WiaPageStream.h"

#include <stdexcept>

namespace {

// The file name with its extension (the part after the last '.' of the last path element)
// replaced by `extension`.
std::string ChangeFileExt(const std::string& name, const std::string& extension) {
  const std::size_t slash = name.find_last_of('/');
  const std::size_t dot = name.find_last_of('.');
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (hasExtension ? name.substr(0, dot) : name) + extension;
}

const char* RawPageExtension(TOVTransferFormat format) {
  switch (format) {
    case ovtfBitmap:
      return ".bmp";
    case ovtfJpeg:
      return ".jpg";
    default:
      return ".raw";
  }
}

// A copy of the raw page is a convenience; a name that cannot be written does not stop the scan.
void SaveRawPage(const std::string& fileName, const std::uint8_t* data, std::int32_t datalen) {
  try {
    TFileStream file(fileName, TFileMode::fmCreate);
    file.WriteBuffer(data, static_cast<std::size_t>(datalen));
  } catch (const EStreamError&) {}
}

// What describes a page elsewhere: all of it after a JPEG page, else only size and sampling.
void CopyPageParams(const TIOParams& page, TIOParams& dest, bool jpeg) {
  if (jpeg) {
    dest.Assign(page);
    return;
  }
  dest.SetDpiX(page.DpiX());
  dest.SetDpiY(page.DpiY());
  dest.BitsPerSample = page.BitsPerSample;
  dest.SamplesPerPixel = page.SamplesPerPixel;
  dest.Width = page.Width;
  dest.Height = page.Height;
}

}  // namespace

bool TOVWia::OnPage(const wia::WIA_DATA_CALLBACK_HEADER& header, TWiaPageBuffer& page) {
  const std::uint8_t* data = page.Data();
  const auto datalen = static_cast<std::int32_t>(page.Size());
  if (ProcessingBitmap == nullptr && !fScratchBitmap) fScratchBitmap = std::make_unique<TOVBitmap>();
  TOVBitmap& bitmap = ProcessingBitmap != nullptr ? *ProcessingBitmap : *fScratchBitmap;
  // A raw copy to save needs every byte after decoding; otherwise what is decoded is given back.
  TWiaPageStream stream(page, fSaveTransferBufferAs.empty() && TWiaPageStream::ReleaseRead(header.guidFormatID));
  TIOParams params;
  TAbortFlag aborting{false};
  TProgressRec progress;
  progress.Aborting = &aborting;
  bool jpeg = false;
  try {
    std::unique_ptr<TOVBitmap> alpha;
    if (header.guidFormatID == wia::WiaImgFmt_MEMORYBMP) {
      BmpDecodeStream(stream, bitmap, datalen, true, alpha, true, false, progress, params);
      fTransferFormat = ovtfRawBitmap;
    } else if (header.guidFormatID == wia::WiaImgFmt_BMP) {
      BmpDecodeStream(stream, bitmap, datalen, true, alpha, false, false, progress, params);
      fTransferFormat = ovtfBitmap;
    } else if (header.guidFormatID == wia::WiaImgFmt_JPEG) {
      JpegReadStream(stream, bitmap, params, progress, false);
      fTransferFormat = ovtfJpeg;
      jpeg = true;
    }
  } catch (const std::exception&) {
    // A page cut short by the device: what could be decoded stays, and the scan goes on.
  }

  if (!fSaveTransferBufferAs.empty())
    SaveRawPage(ChangeFileExt(fSaveTransferBufferAs, RawPageExtension(fTransferFormat)), data, datalen);
  if (OnGetPage) {
    TIOParams* dest = nullptr;
    OnGetPage(&bitmap, dest, params.DpiX(), params.DpiY());
    if (dest != nullptr) CopyPageParams(params, *dest, jpeg);
  }
  ProcessingInfo.DPIX = params.DpiX();
  ProcessingInfo.DPIY = params.DpiY();
  if (auto* io = dynamic_cast<TOlvarnIO*>(fOwner)) CopyPageParams(params, io->Params(), jpeg);
  return true;
}
