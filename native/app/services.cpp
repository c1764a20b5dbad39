/*
 * Builds the application's object graph in dependency order and relays events to the page's
 * receiver. Start-up settings go into build_services, which creates the client, then the services,
 * the context over them, and last the dispatcher and glance that need that context. Events emitted
 * before a receiver is attached are dropped, not queued, so attach must come before the first
 * event that matters.
 */
#include "native/app/services.hpp"

#include "native/commands/dispatcher.hpp"
#include "native/commands/glance_parts.hpp"

namespace velmar::app {

void WebEvents::emit(const std::string& name, const OrderedJson& payload) {
  std::shared_ptr<Receiver> receiver;
  {
    // The lock covers just the pointer copy, so post_ runs unlocked and a receiver that emits or
    // attaches again cannot deadlock on mutex_.
    std::lock_guard lock(mutex_);
    receiver = receiver_;
  }
  if (!receiver) return;
  // The task holds its own copies, so it outlives the caller's arguments, and a later attach does
  // not redirect it.
  post_([receiver, name, payload] { (*receiver)(name, payload); });
}

void WebEvents::attach(Receiver receiver) {
  std::lock_guard lock(mutex_);
  receiver_ = std::make_shared<Receiver>(std::move(receiver));
}

// Initialisers read the member env, since e is already moved from; this relies on env being
// declared before the members built from it.
AppServices::AppServices(Settings s, platform::Environment e, const BackendParts& parts)
    : settings(std::move(s)),
      env(std::move(e)),
      platform_services(platform::make_platform_services(env)),
      folder_chooser(parts.make_folder_chooser(env)),
      save_chooser(parts.make_save_chooser ? parts.make_save_chooser(env) : nullptr),
      events(parts.post_to_main) {}

Result<std::unique_ptr<AppServices>> build_services(Settings settings, platform::Environment env,
                                                    const BackendParts& parts) {
  // The gateway client comes first: without it there is no application.
  TRY_LET(client, gateway::VelmarClient::create(settings));
  // Moves settings, so the client has to be created from them before this.
  auto services = std::make_unique<AppServices>(std::move(settings), std::move(env), parts);
  AppServices& s = *services;
  s.client = std::move(client);
  platform::SaveChooser& save_chooser = s.save_chooser ? *s.save_chooser : platform::no_save_chooser();
  s.context.emplace(commands::Context{s.settings, s.env, s.platform_services.facts, *s.platform_services.processes,
                                      *s.platform_services.files, *s.platform_services.launcher, *s.folder_chooser,
                                      *s.platform_services.secrets, s.events, s.runtime, *s.client, s.auth, nullptr,
                                      save_chooser});
  s.dispatcher.emplace(*s.context);
  s.glance = std::make_unique<glance::Glance>(
      commands::glance_parts(*s.context, s.scheduler, *s.platform_services.autostart, parts.program));
  // The glance is built from the context, so the context starts with a null glance and gets the
  // pointer here.
  s.context->glance = s.glance.get();
  commands::register_all_commands(*s.dispatcher);
  return services;
}

Settings app_settings(const ShellOptions& options) {
  Settings settings;
  if (options.gateway_origin) settings.gateway_origin = *options.gateway_origin;
  if (options.ca_file) settings.extra_ca_file = *options.ca_file;
  return settings;
}

}  // namespace velmar::app
