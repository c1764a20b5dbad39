/*
 * Gives a test its own folder tree and runs the command console there as a child process. call
 * wraps run_console, which writes one JSON line per call, passes the text to run_child and parses
 * the output line by line. run_child moves input and output through files in a second Sandbox, so
 * neither side can block on a full pipe. Replies are found by the ids that run_console numbers
 * from 1; call strips the id, so that its result can be compared directly with what ok or error
 * builds.
 */
#include "tests/tools/sandbox.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace velmar::testing {

Sandbox::Sandbox() {
  std::string pattern = (fs::temp_directory_path() / "velmar-tools-XXXXXX").string();
  // mkdtemp replaces the six X in place, so it needs the string's own writable buffer, and
  // `pattern` holds the real path afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  make_dir(home());
  make_dir(tmp());
  make_dir(bin());
}

Sandbox::~Sandbox() {
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

fs::path Sandbox::make_dir(const fs::path& folder) {
  fs::create_directories(folder);
  return folder;
}

void Sandbox::write_script(const fs::path& file, const std::string& text, fs::perms mode) {
  fs::create_directories(file.parent_path());
  {
    // The inner block closes the file before its mode is set and before a caller can run it: the
    // text is flushed by then, and Linux refuses to execute a file that is still open for writing.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
  }
  fs::permissions(file, mode);
}

// A file that cannot be opened reads as an empty string, with no error.
std::string Sandbox::read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Sandbox::list(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  return names;
}

std::map<std::string, std::string> Sandbox::environment() const {
  return {{"PATH", bin().string()}, {"HOME", home().string()}, {"TMPDIR", tmp().string()}};
}

ChildResult run_child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                      const std::string& input) {
  Sandbox files;  // input and output files of the child
  const fs::path in_file = files.root() / "stdin";
  const fs::path out_file = files.root() / "stdout";
  const fs::path err_file = files.root() / "stderr";
  {
    std::ofstream in(in_file, std::ios::binary);
    in << input;
  }
  std::vector<std::string> env_texts;
  for (const auto& [name, value] : env) env_texts.push_back(name + "=" + value);
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    // A value that the caller put in `env` wins; the one from this process is added only when the
    // name is absent there.
    if (const char* value = std::getenv(name); value != nullptr && env.count(name) == 0) {  // NOLINT
      env_texts.push_back(std::string(name) + "=" + value);
    }
  }
  std::vector<std::string> args = argv;
  std::vector<char*> arg_ptrs;
  // These pointers, like those in env_ptrs, lead into the strings' own buffers, so `args` and
  // `env_texts` must stay unchanged until the child has been started.
  for (auto& arg : args) arg_ptrs.push_back(arg.data());
  arg_ptrs.push_back(nullptr);
  std::vector<char*> env_ptrs;
  for (auto& text : env_texts) env_ptrs.push_back(text.data());
  env_ptrs.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in_file.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ChildResult result;
  // posix_spawn does not search PATH, so argv[0] has to be a path. It returns the error number
  // instead of setting errno, hence the test of `rc`.
  int rc = ::posix_spawn(&result.pid, arg_ptrs[0], &actions, nullptr, arg_ptrs.data(), env_ptrs.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
  int status = 0;
  // A signal may interrupt the wait; only then is it repeated.
  while (::waitpid(result.pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = Sandbox::read(out_file);
  result.err = Sandbox::read(err_file);
  return result;
}

OrderedJson ConsoleRun::reply(int id) const {
  for (const OrderedJson& line : lines) {
    if (line.contains("id") && line["id"] == id) return line;
  }
  return nullptr;
}

std::vector<OrderedJson> ConsoleRun::launches() const {
  std::vector<OrderedJson> found;
  for (const OrderedJson& line : lines) {
    if (line.contains("launch")) found.push_back(line["launch"]);
  }
  return found;
}

ConsoleRun run_console(const std::vector<std::string>& options, const std::map<std::string, std::string>& env,
                       const std::vector<OrderedJson>& calls) {
  std::string input;
  int id = 0;
  for (const OrderedJson& c : calls) {
    OrderedJson line;
    line["id"] = ++id;
    line["command"] = c["command"];
    if (c.contains("args")) line["args"] = c["args"];
    input += line.dump() + "\n";
  }
  std::vector<std::string> argv{VELMAR_CONSOLE_PATH};
  argv.insert(argv.end(), options.begin(), options.end());
  ConsoleRun run;
  run.child = run_child(argv, env, input);
  std::istringstream out(run.child.out);
  std::string text;
  while (std::getline(out, text)) run.lines.push_back(OrderedJson::parse(text));
  return run;
}

OrderedJson call(const std::map<std::string, std::string>& env, const std::string& command, OrderedJson args,
                 const std::vector<std::string>& options) {
  OrderedJson c;
  c["command"] = command;
  c["args"] = std::move(args);
  ConsoleRun run = run_console(options, env, {c});
  OrderedJson reply = run.reply(1);
  // Without an answer the reply is null, which has no key to erase and is returned as it is.
  if (reply.is_object()) reply.erase("id");
  return reply;
}

OrderedJson ok(const OrderedJson& value) {
  OrderedJson line;
  line["ok"] = value;
  return line;
}

OrderedJson error(const std::string& text) {
  OrderedJson line;
  line["error"] = text;
  return line;
}

}  // namespace velmar::testing
