#pragma once
// Benchmark builds only (VELMAR_BENCH_PROBE): the moments of the app's start,
// each printed once as "velmar-bench: step NAME NANOSECONDS" on standard
// error, read off the monotonic clock the benchmark reads too
// (bench/shell-startup.py). In every other build these do nothing.

#ifdef VELMAR_BENCH_PROBE
#include <cstdio>
#include <ctime>
#endif

namespace velmar::app {

inline void bench_step([[maybe_unused]] const char* name) {
#ifdef VELMAR_BENCH_PROBE
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  (void)std::fprintf(stderr, "velmar-bench: step %s %lld\n", name,
                     static_cast<long long>(now.tv_sec) * 1'000'000'000LL + static_cast<long long>(now.tv_nsec));
  (void)std::fflush(stderr);
#endif
}

// `bench_step` the first time only (main thread).
inline void bench_step_once([[maybe_unused]] bool& done, [[maybe_unused]] const char* name) {
#ifdef VELMAR_BENCH_PROBE
  if (done) return;
  done = true;
  bench_step(name);
#endif
}

}  // namespace velmar::app
