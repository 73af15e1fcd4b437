// A small typed set over an enumeration, stored as bits: membership by ordinal, so an
// enumeration of up to 64 members fits. Values are cheap to copy and compare.
#pragma once

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <type_traits>

template <typename E>
class TSet {
  static_assert(std::is_enum_v<E>, "TSet holds members of an enumeration");

 public:
  constexpr TSet() = default;
  constexpr TSet(std::initializer_list<E> members) {
    for (E member : members) Include(member);
  }

  constexpr bool Contains(E member) const { return (bits_ & Bit(member)) != 0; }
  constexpr TSet& Include(E member) {
    bits_ |= Bit(member);
    return *this;
  }
  constexpr TSet& Exclude(E member) {
    bits_ &= ~Bit(member);
    return *this;
  }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr int Count() const { return std::popcount(bits_); }

  constexpr TSet operator+(TSet other) const { return FromBits(bits_ | other.bits_); }
  constexpr TSet operator-(TSet other) const { return FromBits(bits_ & ~other.bits_); }
  constexpr TSet operator*(TSet other) const { return FromBits(bits_ & other.bits_); }
  constexpr bool operator==(const TSet& other) const = default;

  constexpr std::uint64_t Bits() const { return bits_; }

 private:
  static constexpr std::uint64_t Bit(E member) {
    const auto ordinal = static_cast<std::uint64_t>(member);
    // An ordinal outside the set's range is a programming error; it never aliases bit 0.
    return ordinal < 64 ? (std::uint64_t{1} << ordinal) : 0;
  }
  static constexpr TSet FromBits(std::uint64_t bits) {
    TSet set;
    set.bits_ = bits;
    return set;
  }

  std::uint64_t bits_ = 0;
};
