#pragma once
// The application's services and the command context built from them. The
// app owns one AppServices for the life of the process.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "native/auth/browser_login.hpp"
#include "native/commands/context.hpp"
#include "native/commands/dispatcher.hpp"
#include "native/commands/runtime.hpp"
#include "native/gateway/client.hpp"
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
  void emit(const std::string& name, const OrderedJson& payload) override;
  // Called on the main thread before the first command runs.
  void attach(Receiver receiver);

 private:
  std::mutex mutex_;
  std::shared_ptr<Receiver> receiver_;
};

// GTK's own folder chooser (GtkFileChooserNative in folder mode), opened on the
// main thread over the main window while the calling worker waits. It opens in
// the home folder: GTK would otherwise start in its "Recent" view, where the
// accept button stays disabled until a row is picked and a typed path cannot
// be accepted.
class GtkFolderChooser final : public platform::FolderChooser {
 public:
  explicit GtkFolderChooser(const platform::Environment& env) : env_(env) {}
  Result<std::optional<std::string>> choose() override;

 private:
  const platform::Environment& env_;
};

struct AppServices {
  Settings settings;
  platform::Environment env;
  // The platform's facts and services (processes, files, keychain, launcher).
  platform::PlatformServices platform_services;
  GtkFolderChooser folder_chooser;
  WebEvents events;
  commands::Runtime runtime;
  std::unique_ptr<gateway::VelmarClient> client;
  auth::NativeAuthState auth;
  std::optional<commands::Context> context;
  std::optional<commands::Dispatcher> dispatcher;

  AppServices(Settings s, platform::Environment e);
};

// Builds the services and the command context, in start-up order (the
// gateway client first). A failure is fatal for start-up; its text is the
// failing part's own message.
Result<std::unique_ptr<AppServices>> build_services(Settings settings, platform::Environment env);

}  // namespace velmar::app
