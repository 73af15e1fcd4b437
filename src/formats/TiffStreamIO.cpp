/*
 * Adapts a TStream to libtiff's client procedures, the stream pointer itself serving as the
 * handle, so libtiff reads, writes, seeks and sizes through the stream; close, map and unmap do
 * nothing.
 */
#include "formats/TiffStreamIO.h"

#include "framework/Stream.h"

#include <limits>

namespace {

// libtiff's client procedures over a stream of ours.
TStream& StreamOf(thandle_t handle) { return *static_cast<TStream*>(handle); }
tmsize_t ReadProc(thandle_t handle, void* data, tmsize_t size) {
  return static_cast<tmsize_t>(StreamOf(handle).Read(data, static_cast<std::size_t>(size)));
}
tmsize_t WriteProc(thandle_t handle, void* data, tmsize_t size) {
  return static_cast<tmsize_t>(StreamOf(handle).Write(data, static_cast<std::size_t>(size)));
}
toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
  // SEEK_END and any other whence value are taken as relative to the end.
  const TSeekOrigin origin = whence == SEEK_SET   ? TSeekOrigin::soBeginning
                             : whence == SEEK_CUR ? TSeekOrigin::soCurrent
                                                  : TSeekOrigin::soEnd;
  const std::int64_t at = StreamOf(handle).Seek(static_cast<std::int64_t>(offset), origin);
  // A negative position is reported as the largest toff_t, the same bits as (toff_t)-1.
  return at < 0 ? std::numeric_limits<toff_t>::max() : static_cast<toff_t>(at);
}
int CloseProc(thandle_t) { return 0; }  // the stream's owner closes it
toff_t SizeProc(thandle_t handle) { return static_cast<toff_t>(StreamOf(handle).Size()); }
// Returning 0 declines mapping, so every read goes through ReadProc.
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

}  // namespace

// The stream's address is the handle, so the stream must outlive the returned TIFF.
TIFF* OpenTiffOnStream(TStream& stream, const char* mode) {
  return TIFFClientOpen("stream", mode, &stream, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc, MapProc,
                        UnmapProc);
}
