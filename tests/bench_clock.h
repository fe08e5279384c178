#pragma once
// The benchmarks' clock: seconds per call of f, measured over at least half a second of calls
// after one call to warm up. `batch` calls run between readings of the clock, for calls so short
// that reading it would count.
#include <chrono>

namespace bench {

template <typename F>
double SecondsPerCall(F&& f, int batch = 1) {
  f();
  long long runs = 0;
  const auto start = std::chrono::steady_clock::now();
  double seconds = 0;
  do {
    for (int i = 0; i < batch; ++i) f();
    runs += batch;
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  } while (seconds < 0.5);
  return seconds / double(runs);
}

}  // namespace bench
