// velmar-toolbox: the desktop app (see native/app).

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "native/app/app.hpp"

int main(int argc, char** argv) {
#ifndef VELMAR_DEV_SHELL
  // A remote inspector would list the page on a network port; the release
  // app never offers one, whatever the environment says.
  unsetenv("WEBKIT_INSPECTOR_SERVER");
  unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
#endif
  const int code = velmar::app::run_app(argc, argv);
  // Background tasks still running are abandoned, not waited for: end the
  // process here, without running destructors under their feet.
  std::fflush(nullptr);
  _exit(code);
}
