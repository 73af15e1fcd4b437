#include "wia/WiaPageBuffer.h"

#include <algorithm>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

namespace {

std::size_t PageSize() {
  static const std::size_t size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

std::size_t RoundUpToPages(std::size_t bytes) {
  const std::size_t page = PageSize();
  return (bytes + page - 1) / page * page;
}

}  // namespace

bool TWiaPageBuffer::Append(const std::uint8_t* bytes, std::size_t count) {
  if (count == 0) return true;
  if (count > kMaxBytes - size_) return false;
  const std::size_t needed = size_ + count;
  if (needed > capacity_) {
    // Address space only: pages become resident when a band is written into them, so growing
    // ahead costs nothing, and growing by doubling keeps the number of remappings small.
    const std::size_t capacity = RoundUpToPages(std::max(needed, std::min(kMaxBytes, capacity_ * 2)));
    void* grown = base_ == nullptr
                      ? ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                      : ::mremap(base_, capacity_, capacity, MREMAP_MAYMOVE);
    if (grown == MAP_FAILED) return false;
    base_ = static_cast<std::uint8_t*>(grown);
    capacity_ = capacity;
  }
  std::memcpy(base_ + size_, bytes, count);
  size_ = needed;
  return true;
}

void TWiaPageBuffer::Clear() {
  if (base_ != nullptr) ::munmap(base_, capacity_);
  base_ = nullptr;
  size_ = capacity_ = released_ = 0;
}

void TWiaPageBuffer::ReleaseBefore(std::size_t offset) {
  const std::size_t end = std::min(offset, size_) / PageSize() * PageSize();
  if (end <= released_) return;
  // Private anonymous pages given back read as zeros afterwards; ReleasedBytes() keeps readers
  // from taking those for the page's bytes.
  ::madvise(base_ + released_, end - released_, MADV_DONTNEED);
  released_ = end;
}
