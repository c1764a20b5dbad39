// Prints how long the vault's operations take against the Secret Service the
// process finds on its session bus (run it through bench.sh, which gives it a
// private gnome-keyring, or a bus without any Secret Service).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "native/auth/vault.hpp"
#include "native/platform/linux/secret_service_store.hpp"

namespace {

using velmar::auth::SessionSecret;

// Only step is timed; before prepares the store outside the measured span. Failed rounds are
// counted but their times stay in the median. For an even count the upper middle value is
// returned: with 50 rounds, index 25 of the sorted times.
double median_ms(int rounds, const std::function<bool()>& step, const std::function<void()>& before = {}) {
  std::vector<double> times;
  int failures = 0;
  for (int i = 0; i < rounds; ++i) {
    if (before) before();
    const auto start = std::chrono::steady_clock::now();
    if (!step()) ++failures;
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  if (failures != 0) std::printf("  (%d of %d failed)\n", failures, rounds);
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::stoi(argv[1]) : 50;
  velmar::platform::SecretServiceStore store;
  const SessionSecret secret{std::string(900, 'a'), std::string(400, 'r')};

  // A load that finds no item still has a value, an empty optional, so it counts as a success
  // here.
  auto load = [&] { return velmar::auth::load_session(store).has_value(); };
  auto save = [&] { return velmar::auth::save_session(store, secret).has_value(); };
  auto clear = [&] { return velmar::auth::clear_session(store).has_value(); };

  const auto start = std::chrono::steady_clock::now();
  // The first call is timed by itself because it also pays for connecting, which would distort the
  // later figures.
  auto first = velmar::auth::load_session(store);
  const double first_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!first) {
    std::printf("no Secret Service: load_session failed in %.2f ms: %s\n", first_ms, first.error().c_str());
    // The result is inverted because failing is the expected outcome here; a load that succeeds is
    // the one counted as failed.
    std::printf("load_session failure, median of %d: %.2f ms\n", rounds, median_ms(rounds, [&] { return !load(); }));
    return 0;
  }
  std::printf("first load_session (connects to the bus): %.2f ms\n", first_ms);
  std::printf("median of %d rounds:\n", rounds);
  // The order of these rows matters, since rows without a preparation step use what the previous
  // row left. Both "replacing data" and "with item" rely on the item from the last save.
  std::printf("  load_session, no item:        %7.2f ms\n", median_ms(rounds, load, [&] { (void)clear(); }));
  std::printf("  save_session, creating:       %7.2f ms\n", median_ms(rounds, save, [&] { (void)clear(); }));
  std::printf("  save_session, replacing data: %7.2f ms\n", median_ms(rounds, save));
  std::printf("  load_session, with item:      %7.2f ms\n", median_ms(rounds, load));
  std::printf("  clear_session, with item:     %7.2f ms\n", median_ms(rounds, clear, [&] { (void)save(); }));
  // The last clear of the row above has already removed the item, so no preparation is needed, and
  // the run ends with no session stored.
  std::printf("  clear_session, no item:       %7.2f ms\n", median_ms(rounds, clear));
  return 0;
}
