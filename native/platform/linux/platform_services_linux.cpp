// The Linux platform: its facts (desktop entries read by GIO), POSIX child
// processes and files, the Secret Service for the session item and the GIO
// launcher.

#include "native/platform/linux/gio_desktop_entry_reader.hpp"
#include "native/platform/linux/launcher_linux.hpp"
#include "native/platform/linux/secret_service_store.hpp"
#include "native/platform/platform_services.hpp"
#include "native/platform/posix/posix_file_system.hpp"
#include "native/platform/posix/spawn_process_runner.hpp"

namespace velmar::platform {

PlatformServices make_platform_services(const Environment& env, const ServiceLimits& limits) {
  PlatformFacts facts = linux_facts();
  facts.desktop_entry_reader = &gio_desktop_entry_reader();
  return PlatformServices{
      .facts = facts,
      .processes = std::make_unique<SpawnProcessRunner>(),
      .files = std::make_unique<PosixFileSystem>(),
      .secrets = std::make_unique<SecretServiceStore>(
          std::string(SecretServiceStore::kDefaultService), build::kKeychainAccount,
          limits.keychain.value_or(SecretServiceStore::kAnswerTimeout),
          limits.keychain_unlock.value_or(SecretServiceStore::kUnlockTimeout)),
      .launcher = std::make_unique<LinuxLauncher>(env),
  };
}

}  // namespace velmar::platform
