// The scan command's PNG output written while a page's strips arrive from the source, so
// that encoding overlaps the scan instead of following it.
//
// Strips are taken as the engine receives them and, when they come the plain way (full width,
// top to bottom without gaps, 1-bit, 8-bit grey or 24-bit colour, uncompressed), their rows
// go straight to a row-streaming PNG encoder. Anything else (a strip at a column offset, out of
// order, another depth) stops streaming that page, and the command writes the finished page
// with the PNG writer as before. The finished page decides: the file is completed only when
// the page is exactly what was streamed (the engine crops a page to the rows it received and
// inverts some 1-bit pages after the last strip), otherwise the stream is dropped and the page
// written the usual way. Either way the file holds the same pixels, colour type, depth and
// resolution as the PNG writer gives the page.
#pragma once

#include "twain/params/StripReceivedEvent.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TOVBitmap;
class TPngRowStream;

class TStreamedPngPage {
 public:
  // Gives the (temporary) file a page that starts streaming is written to; it may raise, and
  // the page is then not streamed.
  using TClaimFile = std::function<std::string()>;
  // `nativePixelFormat`: the engine keeps grey pages as grey (as the scan command asks).
  // `threads`: the encoder's worker threads.
  TStreamedPngPage(TClaimFile claimFile, bool nativePixelFormat, int threads);
  ~TStreamedPngPage();
  TStreamedPngPage(const TStreamedPngPage&) = delete;
  TStreamedPngPage& operator=(const TStreamedPngPage&) = delete;

  // The engine's strip event. Never raises: a strip it cannot take ends streaming of the page.
  void OnStrip(const TOVReceivedStrip& strip) noexcept;
  // True while the current page is being streamed.
  bool Streaming() const { return fStream != nullptr; }
  // The page arrived complete: true when its file is now complete with this resolution; false
  // when nothing (or something else) was streamed and the page must be written the usual
  // way. Raises EOVException when the file cannot be written.
  bool Complete(TOVBitmap& page, int dpiX, int dpiY);
  // The page will not complete: its stream is dropped (the file's owner removes the file).
  void Drop();

 private:
  void Start(const TOVReceivedStrip& strip);
  void Take(const TOVReceivedStrip& strip);
  bool Matches(TOVBitmap& page) const;

  TClaimFile fClaimFile;
  bool fNativePixelFormat;
  int fThreads;
  std::unique_ptr<TPngRowStream> fStream;
  int fBitsPerPixel = 0;
  std::uint32_t fWidth = 0;
  std::int64_t fKnownHeight = -1;  // -1 while the source does not know it
  // For 1-bit pages, which the engine may invert after the last strip: a check value of the
  // rows streamed, compared with the finished page's.
  std::uint32_t fRowsCheck = 0;
};
