// The scan command's output written while a page's strips arrive from the source, for a page
// writer that takes rows before the page's height is known (PNG), or once the height is known
// at the page's beginning (PNM), so that encoding and writing overlap the scan instead of
// following it.
//
// Strips are taken as the engine receives them and, when they come the plain way (full width,
// top to bottom without gaps, 1-bit, 8-bit grey or 24-bit colour, uncompressed), their rows
// go straight to the page writer. Anything else (a strip at a column offset, out of order,
// another depth) stops streaming that page, and the command writes the finished page through
// a fresh writer. The finished page decides: the page is finished only when it has the layout
// and size streamed (the engine crops a page to the rows it received), otherwise the writer's
// page is abandoned and the page written the usual way. Either way the file holds the same
// pixels, layout and resolution.
#pragma once

#include "twain/params/StripReceivedEvent.h"

#include "bitmap/PixelFormat.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TOVBitmap;
class TOVPageWriter;

class TStreamedPage {
 public:
  // Gives the writer (over its file) a page that starts streaming is begun on; it may raise,
  // and the page is then not streamed.
  using TClaimWriter = std::function<TOVPageWriter&()>;
  // `nativePixelFormat`: the engine keeps grey pages as grey (as the scan command asks).
  // `needsHeight`: the writer takes a page only with its height, so a page whose height the
  // source does not tell at its beginning is not streamed.
  TStreamedPage(TClaimWriter claimWriter, bool nativePixelFormat, bool needsHeight = false);
  ~TStreamedPage();
  TStreamedPage(const TStreamedPage&) = delete;
  TStreamedPage& operator=(const TStreamedPage&) = delete;

  // The engine's strip event. Never raises: a strip it cannot take ends streaming of the page.
  void OnStrip(const TOVReceivedStrip& strip) noexcept;
  // True while the current page is being streamed.
  bool Streaming() const { return fWriter != nullptr; }
  // A writer was claimed for a page since the last Complete (its page may have been abandoned).
  bool ClaimedWriter() const { return fClaimed; }
  // The page arrived complete: true when the writer's page is now finished with this
  // resolution; false when nothing (or something else) was streamed: a writer claimed for the
  // page then holds an abandoned page, and the page must be written through a fresh one.
  // Raises EOVException when the page cannot be written.
  bool Complete(TOVBitmap& page, int dpiX, int dpiY);
  // The page will not complete: the writer's page is abandoned (its owner discards it).
  void Drop();

 private:
  void Start(const TOVReceivedStrip& strip);
  void Take(const TOVReceivedStrip& strip);
  bool Matches(TOVBitmap& page) const;

  TClaimWriter fClaimWriter;
  bool fNativePixelFormat;
  bool fNeedsHeight;
  TOVPageWriter* fWriter = nullptr;
  bool fClaimed = false;
  TOVPixelFormat fFormat = ovnull;  // the container the streamed page is filed in
  int fWidth = 0;
  std::size_t fRows = 0;
  std::vector<std::uint8_t> fPadded;  // 1-bit rows with their padding bits made white
};
