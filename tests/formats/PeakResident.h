// Measuring how far a piece of work raises the resident memory of a process, so a test can
// hold a reader to a memory bound without timing anything. The work runs in a forked child:
// a decoder that takes gigabytes takes them there, and the test process stays small.
#pragma once

#include <cstdint>
#include <functional>

struct ChildOutcome {
  bool ran = false;                  // the child reported back (it did not crash)
  bool result = false;               // what the work returned
  std::int64_t peakGrowthBytes = 0;  // peak resident size during the work minus the size before it
};

ChildOutcome RunInChildMeasuringPeak(const std::function<bool()>& work);

inline constexpr std::int64_t kMiB = 1024 * 1024;

// Under AddressSanitizer freed blocks wait in a quarantine and shadow memory grows with every
// allocation, so a bound of a few rows' worth of memory cannot hold there; gigabyte-sized
// bombs still show.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kRowSizedBoundsHold = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kRowSizedBoundsHold = false;
#else
inline constexpr bool kRowSizedBoundsHold = true;
#endif
#else
inline constexpr bool kRowSizedBoundsHold = true;
#endif
