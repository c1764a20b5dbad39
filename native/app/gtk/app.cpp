#include "native/app/app.hpp"

#include <sys/prctl.h>

#include <csignal>
#include <iostream>
#include <span>

#include "native/app/app_host.hpp"
#include "native/app/bench_probe.hpp"
#include "native/app/gtk/shell_internal.hpp"

#ifdef VELMAR_DEV_SHELL
#include "native/app/developer_hooks.hpp"
#endif
#ifdef VELMAR_BENCH_PROBE
#include "native/app/bench_stand_in.hpp"
#endif

namespace velmar::app {

int run_app(int argc, char** argv) {
  // What this build adds to the host: nothing in a release build.
  HostVariant variant;
#ifdef VELMAR_DEV_SHELL
  // Options of the developer shell; everything else on the command line is
  // left to the host.
  auto read = read_shell_options(std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc - 1)));
  if (!read) {
    std::cerr << "velmar-toolbox: " << read.error() << '\n';
    return 2;
  }
  variant.options = std::move(*read);
  variant.routing = report_routing;
  if (variant.options.automation) {
    variant.developer_start = start_test_hooks;
    // Under a WebDriver the app ends with the driver that started it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
  }
#endif
#ifdef VELMAR_BENCH_PROBE
  variant.step = bench_step;
  variant.leaves_out = bench_leaves_out;
  variant.stand_in = [](std::string_view message) { return bench_stand_in(message, bench_leaves_out); };
#endif
  GtkBackend backend(argc, argv);
  return run_host(backend, platform::Environment::from_process(), std::move(variant));
}

}  // namespace velmar::app
