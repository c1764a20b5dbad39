#pragma once
// The command console: the real command surface without a window, speaking
// JSON lines on standard input and output. For integration tests, scripting
// and debugging.

#include <chrono>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "native/platform/environment.hpp"
#include "native/support/result.hpp"
#include "native/support/settings.hpp"

namespace velmar::console {

struct Options {
  Settings settings;
  // Launch services print a line instead of starting anything.
  bool record_launches = false;
  // The folder chooser answers this text (empty: cancelled) instead of asking.
  std::optional<std::string> choose_folder;
  // --save-file: the save chooser answers this path (empty: cancelled).
  std::optional<std::string> save_file;
  // --npm-time-limit-ms: a shorter limit for npm runs than the app's.
  std::optional<std::chrono::milliseconds> npm_time_limit;
  // --probe-time-limit-ms: a shorter limit for the tools' version probes.
  std::optional<std::chrono::milliseconds> probe_time_limit;
  // --keychain-time-limit-s: a shorter limit for one keychain operation.
  std::optional<std::chrono::seconds> keychain_time_limit;
  // --keychain-unlock-time-limit-s: a shorter wait for the answer to the
  // keychain's unlock prompt.
  std::optional<std::chrono::seconds> keychain_unlock_time_limit;
};

Result<Options> parse_options(const std::vector<std::string>& args);

// Runs until end of input and until every call has been answered; returns the
// exit code.
int run(const Options& options, const platform::Environment& env, std::istream& in, std::ostream& out);

}  // namespace velmar::console
