// Cost of get_tool_statuses with eight fake tools that exit at once, next to
// spawning the same eight children from a plain loop in the same run.

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "native/commands/dispatcher.hpp"
#include "native/platform/memory_secret_store.hpp"
#include "native/platform/posix/posix_file_system.hpp"
#include "native/platform/posix/spawn_process_runner.hpp"
#include "native/tools/catalogue.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using velmar::OrderedJson;

// Fills the desktop roles of the context without touching the desktop: opening does nothing, the
// folder choice comes back empty and events are dropped. One object serves as launcher, folder
// chooser and event sink.
struct Null final : velmar::platform::Launcher, velmar::platform::FolderChooser, velmar::platform::EventSink {
  velmar::Status open_url(const std::string&) override { return {}; }
  velmar::Status reveal_in_file_manager(const std::string&) override { return {}; }
  velmar::Status open_application(const std::string&) override { return {}; }
  velmar::Status open_in_terminal(const std::string&, const std::string&) override { return {}; }
  velmar::Result<std::optional<std::string>> choose() override { return std::optional<std::string>{}; }
  void emit(const std::string&, const OrderedJson&) override {}
};

// The baseline: spawn, read standard output to its end, wait.
void spawn_plain(const std::string& path) {
  int fds[2];
  // Close-on-exec keeps both original pipe ends out of the child. The duplicate made on descriptor
  // 1 does not inherit that flag, so the child's standard output survives the exec.
  if (::pipe2(fds, O_CLOEXEC) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  // argv takes pointers to mutable characters, hence the local strings, which must outlive the
  // spawn call.
  std::string arg0 = path;
  std::string arg1 = "--version";
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  pid_t pid = 0;
  if (::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ) != 0) std::abort();
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  char buffer[4096];
  // The end of file arrives only when no write end is open, which is why the parent closed its own
  // first; otherwise this read would block forever.
  while (::read(fds[0], buffer, sizeof buffer) > 0) {
  }
  ::close(fds[0]);
  // Waiting reaps the child, so no zombies pile up over the rounds, and puts its exit inside the
  // timed span.
  int status = 0;
  ::waitpid(pid, &status, 0);
}

// Sorts its own copy, leaving the caller's samples in order. The vector must not be empty; for an
// even count this is the upper middle, index 100 of 200.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
  char pattern[] = "/tmp/velmar-bench-XXXXXX";
  // mkdtemp replaces the X characters in pattern itself, so it must be a writable array.
  const std::string root = ::mkdtemp(pattern);
  const std::string bin = root + "/bin";
  std::filesystem::create_directories(bin);
  std::vector<std::string> tools;
  for (const auto& entry : velmar::tools::catalogue()) {
    std::string path = bin + "/" + std::string(entry.command);
    // The temporary stream closes at the end of this statement, so the script is complete before
    // it is run; Linux refuses to execute a file still open for writing.
    std::ofstream(path) << "#!/bin/sh\necho 1.0.0\n";
    ::chmod(path.c_str(), 0755);
    tools.push_back(path);
  }

  // The search path holds only the fake tools and the home is the temporary folder, keeping the
  // user's real ones out of this environment.
  velmar::platform::Environment env;
  env.path = bin;
  env.home = root;
  velmar::platform::SpawnProcessRunner processes;
  velmar::platform::MemorySecretStore secrets;
  Null null;
  velmar::commands::Runtime runtime(2, 2);
  auto client = std::move(*velmar::gateway::VelmarClient::create(velmar::Settings{}));
  velmar::auth::NativeAuthState auth;
  velmar::commands::Context context{velmar::Settings{},
                                    env,
                                    velmar::platform::linux_facts(),
                                    processes,
                                    velmar::platform::posix_file_system(),
                                    null,
                                    null,
                                    secrets,
                                    null,
                                    runtime,
                                    *client,
                                    auth};
  velmar::commands::Dispatcher dispatcher(context);
  // Registration comes before the first call, which finds its command by name.
  velmar::commands::register_all_commands(dispatcher);

  std::vector<double> command_ms;
  std::vector<double> plain_ms;
  for (int i = 0; i < rounds; ++i) {
    // Alternate the two so machine noise hits both alike.
    auto start = Clock::now();
    // A promise can be fulfilled once, so each round makes its own. The callback holds it by
    // reference, and the wait below keeps the round from ending before the answer has come.
    std::promise<void> done;
    dispatcher.call("get_tool_statuses", velmar::Json::object(), [&](velmar::commands::Answer a) {
      // A wrong answer ends the run, so a quick failure cannot pass as a good time. The count must
      // match the catalogue's number of tools.
      if (!a || a->size() != 8 || (*a)[0]["version"] != "1.0.0") std::abort();
      done.set_value();
    });
    done.get_future().wait();
    command_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());

    start = Clock::now();
    // The children run strictly one after another here.
    for (const auto& tool : tools) spawn_plain(tool);
    plain_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  // Lets the runtime finish before the scripts are deleted from under it.
  runtime.wait_idle();
  std::filesystem::remove_all(root);

  const double command = median(command_ms);
  const double plain = median(plain_ms);
  std::printf("rounds: %d\n", rounds);
  std::printf("get_tool_statuses median: %.3f ms\n", command);
  std::printf("plain spawn loop median:  %.3f ms (8 children)\n", plain);
  // Relative to the plain loop: 12 ms against 10 ms prints 20.0%. The figure is negative when the
  // command is the faster one.
  std::printf("command overhead: %.1f%% (goal < 20%%)\n", (command - plain) / plain * 100.0);
  return 0;
}
