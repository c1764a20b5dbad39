// The Linux platform: its facts (desktop entries read by GIO), POSIX child
// processes and files, the Secret Service for the session item and the GIO
// launcher, and the XDG autostart folder for starting at login.

#include "native/platform/linux/gio_desktop_entry_reader.hpp"
#include "native/platform/linux/launcher_linux.hpp"
#include "native/platform/linux/secret_service_store.hpp"
#include "native/platform/platform_services.hpp"
#include "native/platform/posix/posix_file_system.hpp"
#include "native/platform/posix/spawn_process_runner.hpp"
#include "native/platform/xdg_autostart.hpp"

namespace velmar::platform {

PlatformServices make_platform_services(const Environment& env, const ServiceLimits& limits) {
  PlatformFacts facts = linux_facts();
  facts.desktop_entry_reader = &gio_desktop_entry_reader();
  auto files = std::make_unique<PosixFileSystem>();
  auto autostart = std::make_unique<XdgAutostart>(env, *files);
  return PlatformServices{
      .facts = facts,
      .processes = std::make_unique<SpawnProcessRunner>(),
      .files = std::move(files),
      .secrets = std::make_unique<SecretServiceStore>(
          std::string(SecretServiceStore::kDefaultService), build::kKeychainAccount,
          limits.keychain.value_or(SecretServiceStore::kAnswerTimeout),
          limits.keychain_unlock.value_or(SecretServiceStore::kUnlockTimeout)),
      .launcher = std::make_unique<LinuxLauncher>(env),
      .autostart = std::move(autostart),
  };
}

}  // namespace velmar::platform
