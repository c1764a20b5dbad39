#pragma once
// The options of the developer shell, read the same way by every window
// backend (builds without the developer shell never read them).

#include <optional>
#include <span>
#include <string>

#include "native/support/result.hpp"

namespace velmar::app {

struct ShellOptions {
  // The WebDriver automation mode (automation builds only): the web context
  // allows automation, the automation session gets our view, and the
  // application runs without the single-instance rule.
  bool automation = false;
  // Keeps the single-instance rule in automation mode, so that a later
  // launch (a deep link) reaches this instance (automation builds only).
  bool unique = false;
  // The gateway origin and an extra trusted CA bundle in place of the built-in
  // settings (automation builds only; for end-to-end runs against a local
  // gateway).
  std::optional<std::string> gateway_origin;
  std::optional<std::string> ca_file;
};

// Reads "--automation", "--unique", "--gateway-origin URL" and "--ca-file PEM"
// from the arguments after the program's name. Everything else is left to
// the shell (deep links; unknown options are ignored there). An option
// without its value is an error naming it.
Result<ShellOptions> read_shell_options(std::span<const char* const> args);

}  // namespace velmar::app
