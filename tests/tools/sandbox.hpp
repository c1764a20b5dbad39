#pragma once
// Test scaffolding: a temporary home with folders for fake tools, and the
// command console run as a child process in a controlled environment.

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "native/support/json.hpp"

namespace velmar::testing {

namespace fs = std::filesystem;

// A fresh folder tree, removed again at the end of the test:
// ROOT/home (HOME), ROOT/tmp (TMPDIR), ROOT/bin (PATH).
class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  [[nodiscard]] const fs::path& root() const { return root_; }
  [[nodiscard]] fs::path home() const { return root_ / "home"; }
  [[nodiscard]] fs::path tmp() const { return root_ / "tmp"; }
  [[nodiscard]] fs::path bin() const { return root_ / "bin"; }

  // Creates `folder` (and its parents).
  static fs::path make_dir(const fs::path& folder);
  // Writes an executable (mode 0755 unless given) file, creating its folder.
  static void write_script(const fs::path& file, const std::string& text, fs::perms mode = fs::perms(0755));
  static std::string read(const fs::path& file);
  // Names of the files in `folder`.
  static std::vector<std::string> list(const fs::path& folder);

  // PATH = bin, HOME = home, TMPDIR = tmp.
  [[nodiscard]] std::map<std::string, std::string> environment() const;

 private:
  fs::path root_;
};

struct ChildResult {
  int exit_code = -1;  // -1 when ended by a signal
  pid_t pid = 0;
  std::string out;
  std::string err;
};

// Runs `argv` (argv[0] a path) with exactly `env` (plus the sanitizer
// options of this process), `input` on standard input, and waits.
ChildResult run_child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                      const std::string& input = "");

struct ConsoleRun {
  ChildResult child;
  std::vector<OrderedJson> lines;
  // The line answering call `id` (null when there is none).
  [[nodiscard]] OrderedJson reply(int id) const;
  // Every {"launch": ...} line's inner object.
  [[nodiscard]] std::vector<OrderedJson> launches() const;
};

// Runs build/bin/velmar-console with `options`, feeding it one call per
// element of `calls` (each {"command", "args"}; ids are 1, 2, ...).
ConsoleRun run_console(const std::vector<std::string>& options, const std::map<std::string, std::string>& env,
                       const std::vector<OrderedJson>& calls);

// One call, answered by {"ok": ...} or {"error": ...}.
OrderedJson call(const std::map<std::string, std::string>& env, const std::string& command, OrderedJson args,
                 const std::vector<std::string>& options = {"--record-launches"});

OrderedJson ok(const OrderedJson& value);
OrderedJson error(const std::string& text);

}  // namespace velmar::testing
