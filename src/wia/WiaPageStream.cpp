/*
 * Reads copy bytes from the page buffer at the stream's position. With releasing on, each read
 * gives back the pages lying more than kKeptBehind bytes behind it. A read or seek below the
 * released mark throws EReadError.
 */
#include "wia/WiaPageStream.h"

#include <algorithm>
#include <cstring>

std::size_t TWiaPageStream::Read(void* buffer, std::size_t count) {
  const std::size_t size = page_.Size();
  if (count == 0 || position_ >= size) return 0;
  if (position_ < page_.ReleasedBytes()) throw EReadError();
  const std::size_t n = std::min(count, size - position_);
  std::memcpy(buffer, page_.Data() + position_, n);
  position_ += n;
  if (release_ && position_ > kKeptBehind) page_.ReleaseBefore(position_ - kKeptBehind);
  return n;
}

std::int64_t TWiaPageStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  std::int64_t base = 0;
  if (origin == TSeekOrigin::soCurrent) base = static_cast<std::int64_t>(position_);
  if (origin == TSeekOrigin::soEnd) base = Size();
  // A target before byte 0 or beyond the 64-bit range gives -1 and leaves the position as it was.
  if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0) return -1;
  const auto target = static_cast<std::size_t>(base + offset);
  if (target < page_.ReleasedBytes()) throw EReadError();
  position_ = target;
  return base + offset;
}
