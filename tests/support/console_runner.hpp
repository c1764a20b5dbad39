#pragma once
// Runs build/bin/velmar-console as a real child process: JSON lines in,
// JSON lines out, with an environment of the test's choosing.

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmar::test {

struct ConsoleResult {
  std::vector<nlohmann::ordered_json> lines;  // every stdout line, parsed
  std::string raw_stdout;
  std::string raw_stderr;
  int exit_code = -1;

  // The answer line for call `id` (the "ok" or "error" line), or null.
  [[nodiscard]] nlohmann::ordered_json answer(const nlohmann::ordered_json& id) const;
};

struct ConsoleRun {
  std::vector<std::string> options;         // e.g. {"--record-launches"}
  std::map<std::string, std::string> env;   // the whole environment of the child
  std::vector<std::string> input;           // lines written to its standard input
};

// Path of the console program (set by the build).
std::string console_path();

ConsoleResult run_console(const ConsoleRun& run);

// {"id": id, "command": name, "args": args} as one line.
std::string call_line(const nlohmann::ordered_json& id, const std::string& command,
                      const nlohmann::ordered_json& args = nlohmann::ordered_json::object());

}  // namespace velmar::test
