// A PNG file written while its rows arrive, for pages whose height may be known only at the
// end. Rows are taken in order on the caller's thread and handed in segments to worker
// threads that filter and deflate them; the compressed segments go to the file in order as
// IDAT chunks while later rows are still coming.
//
// The header cannot wait for the height, yet every chunk before the image data has a size
// that does not depend on the height or the resolution. So the header is written first with
// provisional values and written again in place, with the real height and resolution, once
// the last row is in: the file is written front to back except for that one rewrite, and no
// row is kept longer than its segment needs it.
//
// The zlib stream is one standard stream: each segment is deflated on its own as a piece that
// ends at a byte boundary (PngSegmentDeflate.h: by zlib, primed with the 32 KiB of filtered data
// before it, or by libdeflate); the stream is closed by an empty final block and the Adler-32 of
// all segments combined.
#pragma once

#include "formats/PngSegmentDeflate.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TStream;

struct TPngStreamFormat {
  std::uint32_t width = 0;
  int channels = 1;  // 1 grey, 3 red-green-blue
  int bitDepth = 8;  // 8 or 16; 1 for grey
  int level = 5;     // deflate level 0..9
  // Who compresses: libdeflate where it has a level for `level` (UsableDeflater), else zlib.
  TPngDeflater deflater = TPngDeflater::Libdeflate;
  int filters = 0;  // libpng's PNG_FILTER_* mask; 0 means none
  // The bKGD chunk's colour (of a colour image; a grey image gets black).
  std::uint8_t backgroundRed = 0, backgroundGreen = 0, backgroundBlue = 0;
  int threads = 1;                                  // worker threads, at least one
  std::size_t segmentBytes = std::size_t{1} << 20;  // filtered bytes per segment, about
  // Known before the first row: the header is final from the start and is not written again
  // when the rows came as announced, so an output that cannot seek back takes the page.
  std::uint32_t announcedHeight = 0;
  double announcedDpiX = 0, announcedDpiY = 0;
  std::vector<std::uint8_t> iccProfile;  // an iCCP chunk when not empty
};

class TPngRowStream {
 public:
  // Opens `fileName` for writing (truncating it) and writes the provisional header. Raises
  // EOVException when the file cannot be opened or written, EInvalidGraphic for a format
  // libpng does not take.
  TPngRowStream(const std::string& fileName, const TPngStreamFormat& format);
  // Writes into `out` from its position; the stream must be able to seek back to that point
  // for the header and stays open (its owner closes it).
  TPngRowStream(TStream& out, const TPngStreamFormat& format);
  // Stops the workers and closes the file; an unfinished file is left as it is (its owner
  // removes it).
  ~TPngRowStream();
  TPngRowStream(const TPngRowStream&) = delete;
  TPngRowStream& operator=(const TPngRowStream&) = delete;

  std::size_t RowBytes() const;
  std::uint32_t Rows() const;
  // The next row, RowBytes() bytes in PNG's layout. Raises EOVException when writing failed.
  void AddRow(const std::uint8_t* row);
  // Ends the image with the rows added so far (at least one) and the resolution in dots per
  // inch, and closes the file. Raises EOVException when it cannot be written.
  void Finish(double dpiX, double dpiY);

 private:
  void Start();

  struct State;
  std::unique_ptr<State> fState;
};
