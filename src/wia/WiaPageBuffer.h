// TWiaPageBuffer: the bytes of one page of a transfer, collected band by band.
//
// They live in an anonymous mapping that grows in place (the system moves the mapping, no byte
// is copied), so each band is copied once, on arrival, and nothing beyond the bytes received is
// made resident. While the page is decoded, the bytes the decoder has read can be handed back
// to the system: the page and the image it becomes are then not both held in full.
#pragma once

#include <cstddef>
#include <cstdint>

class TWiaPageBuffer {
 public:
  // The largest page: the engine hands a page's length on as a 32-bit count.
  static constexpr std::size_t kMaxBytes = 0x7fffffff;

  TWiaPageBuffer() = default;
  ~TWiaPageBuffer() { Clear(); }
  TWiaPageBuffer(const TWiaPageBuffer&) = delete;
  TWiaPageBuffer& operator=(const TWiaPageBuffer&) = delete;

  // False, with the page as it was, when it cannot grow by `count` bytes.
  bool Append(const std::uint8_t* bytes, std::size_t count);
  // Frees the page; the next band starts a new one.
  void Clear();

  const std::uint8_t* Data() const { return base_; }
  std::size_t Size() const { return size_; }
  bool Empty() const { return size_ == 0; }

  // Gives the whole memory pages before `offset` back to the system. Those bytes are gone: a
  // reader must not look at anything before ReleasedBytes() again.
  void ReleaseBefore(std::size_t offset);
  std::size_t ReleasedBytes() const { return released_; }

 private:
  std::uint8_t* base_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::size_t released_ = 0;
};
