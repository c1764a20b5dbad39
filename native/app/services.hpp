#pragma once
// The application's services and the command context built from them, the
// same for every window backend. The app owns one AppServices for the life of
// the process; the backend supplies what only it can: the way back to the
// main thread and the folder chooser.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "native/app/page_bridge.hpp"
#include "native/app/shell_options.hpp"
#include "native/auth/browser_login.hpp"
#include "native/commands/context.hpp"
#include "native/commands/dispatcher.hpp"
#include "native/commands/runtime.hpp"
#include "native/gateway/client.hpp"
#include "native/glance/glance.hpp"
#include "native/glance/scheduler.hpp"
#include "native/platform/environment.hpp"
#include "native/platform/event_sink.hpp"
#include "native/platform/launcher.hpp"
#include "native/platform/platform_services.hpp"
#include "native/support/result.hpp"
#include "native/support/settings.hpp"

namespace velmar::app {

// Events for the page. emit() may be called from any thread; delivery happens
// on the main thread through the receiver the shell attaches.
class WebEvents final : public platform::EventSink {
 public:
  using Receiver = std::function<void(const std::string&, const OrderedJson&)>;
  explicit WebEvents(MainThreadPoster post) : post_(std::move(post)) {}
  void emit(const std::string& name, const OrderedJson& payload) override;
  // Called on the main thread before the first command runs.
  void attach(Receiver receiver);

 private:
  MainThreadPoster post_;
  std::mutex mutex_;
  std::shared_ptr<Receiver> receiver_;
};

// What the window backend gives the services.
struct BackendParts {
  MainThreadPoster post_to_main;
  std::function<std::unique_ptr<platform::FolderChooser>(const platform::Environment&)> make_folder_chooser;
  // The save chooser of export_spend_history; none: the export fails.
  std::function<std::unique_ptr<platform::SaveChooser>(const platform::Environment&)> make_save_chooser{};
  // The app's own path, which the entry that starts it at login names.
  std::string program = "velmar-toolbox";
};

struct AppServices {
  Settings settings;
  platform::Environment env;
  // The platform's facts and services (processes, files, keychain, launcher).
  platform::PlatformServices platform_services;
  std::unique_ptr<platform::FolderChooser> folder_chooser;
  std::unique_ptr<platform::SaveChooser> save_chooser;
  WebEvents events;
  commands::Runtime runtime;
  std::unique_ptr<gateway::VelmarClient> client;
  auth::NativeAuthState auth;
  std::optional<commands::Context> context;
  // The refresh's timer and the account glance (the host starts it and
  // listens to it).
  glance::TimerScheduler scheduler;
  std::unique_ptr<glance::Glance> glance;
  std::optional<commands::Dispatcher> dispatcher;

  AppServices(Settings s, platform::Environment e, const BackendParts& parts);
};

// Builds the services, the command context and the dispatcher with every
// command, in start-up order (the gateway client first). A failure is fatal
// for start-up; its text is the failing part's own message.
Result<std::unique_ptr<AppServices>> build_services(Settings settings, platform::Environment env,
                                                    const BackendParts& parts);

// The settings the app starts with: the built-in ones, with the developer
// options' gateway origin and CA bundle when given.
Settings app_settings(const ShellOptions& options);

}  // namespace velmar::app
