// velmar-toolbox: the desktop app (see native/app).

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "native/app/app.hpp"
#include "native/app/bench_probe.hpp"

int main(int argc, char** argv) {
  velmar::app::bench_step("main");
#ifndef VELMAR_DEV_SHELL
  // A remote inspector would list the page on a network port; the release
  // app never offers one, whatever the environment says. (No other thread
  // runs yet.)
  unsetenv("WEBKIT_INSPECTOR_SERVER");       // NOLINT(concurrency-mt-unsafe)
  unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");  // NOLINT(concurrency-mt-unsafe)
#endif
  const int code = velmar::app::run_app(argc, argv);
  // Background tasks still running are abandoned, not waited for: end the
  // process here, without running destructors under their feet.
  (void)std::fflush(nullptr);
  _exit(code);
}
