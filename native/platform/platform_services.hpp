#pragma once
// Everything a host takes from the platform it runs on: the platform's facts
// and its services. One platform layer is linked into each host and defines
// make_platform_services (native/platform/linux on Linux); the hosts build
// their context from what it returns and name no platform themselves.

#include <chrono>
#include <memory>
#include <optional>

#include "native/platform/autostart.hpp"
#include "native/platform/environment.hpp"
#include "native/platform/file_system.hpp"
#include "native/platform/launcher.hpp"
#include "native/platform/platform_facts.hpp"
#include "native/platform/process.hpp"
#include "native/platform/secret_store.hpp"

namespace velmar::platform {

struct PlatformServices {
  // The platform's words and folders (file manager, trash, terminal, ...).
  PlatformFacts facts;
  std::unique_ptr<ProcessRunner> processes;
  std::unique_ptr<FileSystem> files;
  // The session's keychain item.
  std::unique_ptr<SecretStore> secrets;
  // The browser, the file manager, desktop applications and the terminal.
  std::unique_ptr<Launcher> launcher;
  // Starting the app at login (it uses `files`).
  std::unique_ptr<Autostart> autostart{};
};

// Limits a host may shorten (the console does, for tests); unset keeps the
// platform's own.
struct ServiceLimits {
  // The longest one keychain operation waits for the keychain.
  std::optional<std::chrono::seconds> keychain;
  // The longest a keychain operation waits for the user to answer the
  // keychain's unlock prompt.
  std::optional<std::chrono::seconds> keychain_unlock{};
};

// The services of this platform. `env` is the host's captured environment
// (the launcher looks for a terminal emulator on its PATH); the services keep
// their own copy of what they need.
PlatformServices make_platform_services(const Environment& env, const ServiceLimits& limits = {});

}  // namespace velmar::platform
