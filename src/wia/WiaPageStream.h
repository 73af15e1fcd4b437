// TWiaPageStream: a read-only stream over a page collected by the data callback. With
// releasing on, what has been read (but for a short stretch behind the position, for the
// small steps back a header reader takes) goes back to the system as the decoder moves on, so
// a raw page decoded into its image is not held twice. Reading or seeking back into released
// bytes is a read error, never zeros taken for the page.
#pragma once

#include "framework/Stream.h"
#include "wia/WiaPageBuffer.h"
#include "wia/interface/Wia.h"

class TWiaPageStream : public TStream {
 public:
  // How far behind the position bytes are kept.
  static constexpr std::size_t kKeptBehind = 64 * 1024;

  TWiaPageStream(TWiaPageBuffer& page, bool releaseRead) : page_(page), release_(releaseRead) {}

  // Whether a page of this format may be released as it is read: the uncompressed bitmaps,
  // whose decoders read them front to back and which are as large as their images. A JPEG
  // page is small beside its image, and its reader may go back to the start.
  static bool ReleaseRead(const wia::GUID& format) {
    return format == wia::WiaImgFmt_MEMORYBMP || format == wia::WiaImgFmt_BMP;
  }

  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void*, std::size_t) override { return 0; }
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  std::int64_t Size() override { return static_cast<std::int64_t>(page_.Size()); }
  void SetSize(std::int64_t) override { throw EStreamError("Stream is read-only"); }

 private:
  TWiaPageBuffer& page_;
  bool release_;
  std::size_t position_ = 0;
};
