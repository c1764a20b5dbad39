// The command console's loop in the test's own process (see
// console_driver.hpp).

#include <unistd.h>

#include <sstream>

#include "native/console/console.hpp"
#include "tests/support/console_driver.hpp"

namespace velmar::testing {

namespace {

// An unset variable gives nullopt, while one set to "" gives an empty string, so the console can
// tell the two apart.
std::optional<std::string> value(const ChildEnv& env, const std::string& name) {
  auto it = env.find(name);
  if (it == env.end()) return std::nullopt;
  return it->second;
}

// Only the variables named here reach the console through its Environment; one missing from this
// list is dropped without notice, even if the test put it in `env`.
platform::Environment environment_of(const ChildEnv& env) {
  platform::Environment out;
  out.home = value(env, "HOME");
  out.path = value(env, "PATH");
  out.tmpdir = value(env, "TMPDIR");
  out.xdg_data_home = value(env, "XDG_DATA_HOME");
  out.xdg_config_home = value(env, "XDG_CONFIG_HOME");
  out.pnpm_home = value(env, "PNPM_HOME");
  out.fnm_multishell_path = value(env, "FNM_MULTISHELL_PATH");
  out.fnm_dir = value(env, "FNM_DIR");
  out.asdf_data_dir = value(env, "ASDF_DATA_DIR");
  out.mise_data_dir = value(env, "MISE_DATA_DIR");
  return out;
}

// Numbers the calls from 1 in the order given, so the second call gets id 2 and its answer can be
// asked for by that number.
std::vector<std::string> numbered(const std::vector<OrderedJson>& calls) {
  std::vector<std::string> lines;
  lines.reserve(calls.size());
  int id = 0;
  for (const OrderedJson& c : calls) {
    OrderedJson line;
    line["id"] = ++id;
    line["command"] = c.at("command");
    // A call without "args" is sent without the key, not with null.
    if (c.contains("args")) line["args"] = c.at("args");
    lines.push_back(line.dump());
  }
  return lines;
}

}  // namespace

ConsoleRun run_console_in_process(const std::vector<std::string>& options, const ChildEnv& env,
                                  const std::vector<std::string>& lines) {
  ConsoleRun run;
  auto parsed = console::parse_options(options);
  if (!parsed) {
    // Refused options end the run here: exit code 2, the parser's text as the error output, and no
    // answer lines.
    run.child.exit_code = 2;
    run.child.err = parsed.error();
    return run;
  }
  std::string input;
  // All input is laid down before the loop starts, so a later line cannot depend on an earlier
  // answer.
  for (const std::string& line : lines) input += line + "\n";
  std::istringstream in(input);
  std::ostringstream out;
  run.child.pid = ::getpid();  // the process the commands ran in
  run.child.exit_code = console::run(*parsed, environment_of(env), in, out);
  run.child.out = out.str();
  // Each line the console wrote must be JSON by itself; the parser throws on anything else, which
  // ends the test there.
  std::istringstream answers(run.child.out);
  std::string text;
  while (std::getline(answers, text)) run.lines.push_back(OrderedJson::parse(text));
  return run;
}

ConsoleRun run_calls_in_process(const std::vector<std::string>& options, const ChildEnv& env,
                                const std::vector<OrderedJson>& calls) {
  return run_console_in_process(options, env, numbered(calls));
}

OrderedJson call_in_process(const ChildEnv& env, const std::string& command, OrderedJson args,
                            const std::vector<std::string>& options) {
  OrderedJson c;
  c["command"] = command;
  c["args"] = std::move(args);
  OrderedJson reply = run_calls_in_process(options, env, {c}).answer(1);
  // The id was only added to match the answer to its call, so it is taken out before the caller
  // compares.
  if (reply.is_object()) reply.erase("id");
  return reply;
}

}  // namespace velmar::testing
