// Timing for the container benchmarks: the best of several runs, in seconds, so that a
// scheduling hiccup does not decide a ratio.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>

inline double BestSeconds(int runs, const std::function<void()>& work) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

// Keeps the optimiser from dropping a computation whose result nobody reads.
inline void KeepAlive(const void* p) { asm volatile("" : : "g"(p) : "memory"); }
