#pragma once
// The application context: the state and services that command bodies borrow.
// Owned by the host (the app or the console) for the life of the process.

#include "native/auth/browser_login.hpp"
#include "native/commands/runtime.hpp"
#include "native/gateway/client.hpp"
#include "native/platform/environment.hpp"
#include "native/platform/event_sink.hpp"
#include "native/platform/launcher.hpp"
#include "native/platform/platform_facts.hpp"
#include "native/platform/process.hpp"
#include "native/platform/secret_store.hpp"
#include "native/support/settings.hpp"

namespace velmar::commands {

struct Context {
  Settings settings;
  platform::Environment env;
  // The platform's words and folders (file manager, trash, terminal, ...).
  platform::PlatformFacts facts;
  platform::ProcessRunner& processes;
  platform::Launcher& launcher;
  platform::FolderChooser& folder_chooser;
  platform::SecretStore& secrets;
  platform::EventSink& events;
  Runtime& runtime;
  gateway::VelmarClient& client;
  auth::NativeAuthState& auth;
};

}  // namespace velmar::commands
