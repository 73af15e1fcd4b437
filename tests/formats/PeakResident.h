// Measuring how far a piece of work raises the resident memory of a process, so a test can
// hold a reader to a memory bound without timing anything. The work runs in a forked child:
// a decoder that takes gigabytes takes them there, and the test process stays small.
#pragma once

#include <cstdint>
#include <functional>

struct ChildOutcome {
  bool ran = false;             // the child reported back (it did not crash)
  bool result = false;          // what the work returned
  std::int64_t peakGrowthBytes = 0;  // peak resident size during the work minus the size before it
};

ChildOutcome RunInChildMeasuringPeak(const std::function<bool()>& work);

inline constexpr std::int64_t kMiB = 1024 * 1024;
