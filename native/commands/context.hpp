#pragma once
// The application context: the state and services that command bodies borrow.
// Owned by the host (the app or the console) for the life of the process.

#include <atomic>
#include <chrono>
#include <memory>

#include "native/auth/browser_login.hpp"
#include "native/commands/runtime.hpp"
#include "native/gateway/client.hpp"
#include "native/glance/glance.hpp"
#include "native/platform/environment.hpp"
#include "native/platform/event_sink.hpp"
#include "native/platform/file_system.hpp"
#include "native/platform/launcher.hpp"
#include "native/platform/platform_facts.hpp"
#include "native/platform/process.hpp"
#include "native/platform/secret_store.hpp"
#include "native/support/i18n.hpp"
#include "native/support/settings.hpp"
#include "native/tools/detection.hpp"
#include "native/tools/install.hpp"

namespace velmar::commands {

struct Context {
  Settings settings;
  platform::Environment env;
  // The platform's words and folders (file manager, trash, terminal, ...).
  platform::PlatformFacts facts;
  platform::ProcessRunner& processes;
  platform::FileSystem& files;
  platform::Launcher& launcher;
  platform::FolderChooser& folder_chooser;
  platform::SecretStore& secrets;
  platform::EventSink& events;
  Runtime& runtime;
  gateway::VelmarClient& client;
  auth::NativeAuthState& auth;
  // The account at a glance (settings, the watch, alerts, history), owned by
  // the host; the session's commands tell it when a session starts or ends.
  // None: the glance's commands fail and the session's tell nobody.
  glance::Glance* glance = nullptr;
  // Where export_spend_history asks for a file.
  platform::SaveChooser& save_chooser = platform::no_save_chooser();
  // How long an npm run of install_tool or uninstall_tool may take (the
  // console shortens it for tests).
  std::chrono::milliseconds npm_time_limit = tools::kNpmTimeLimit;
  // How long one tool's version probe may take (likewise).
  std::chrono::milliseconds probe_time_limit = tools::kVersionProbeLimit;
  // The language commands answer in: the desktop's (env's locale) until the
  // interface chooses one (set_language). Shared, so that copies of the
  // context see one choice; set by the dispatcher when unset.
  std::shared_ptr<std::atomic<i18n::Language>> language{};
};

}  // namespace velmar::commands
