#pragma once
// Benchmark builds only (VELMAR_BENCH_PROBE): the moments of the app's start,
// each printed once as "velmar-bench: step NAME NANOSECONDS" on standard
// error, read off the monotonic clock the benchmark reads too
// (bench/shell-startup.py). In every other build these do nothing.

#include <string_view>

#ifdef VELMAR_BENCH_PROBE
#include <cstdio>
#include <cstdlib>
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

// Benchmark builds only: whether VELMAR_BENCH_LEAVE_OUT, a comma-separated
// list, names `part`: a part of the start the benchmark prices by leaving it
// out in one run ("tray", or a command the page calls at start, which a
// stand-in then answers). Always false in every other build.
inline bool bench_leaves_out([[maybe_unused]] std::string_view part) {
#ifdef VELMAR_BENCH_PROBE
  const char* list = std::getenv("VELMAR_BENCH_LEAVE_OUT");  // NOLINT(concurrency-mt-unsafe)
  std::string_view rest = list != nullptr ? list : "";
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    if (rest.substr(0, comma) == part) return true;
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
#endif
  return false;
}

}  // namespace velmar::app
