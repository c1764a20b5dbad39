#include "native/app/services.hpp"

#include "native/app/main_thread.hpp"

namespace velmar::app {

void WebEvents::emit(const std::string& name, const OrderedJson& payload) {
  std::shared_ptr<Receiver> receiver;
  {
    std::lock_guard lock(mutex_);
    receiver = receiver_;
  }
  if (!receiver) return;
  post_to_main([receiver, name, payload] { (*receiver)(name, payload); });
}

void WebEvents::attach(Receiver receiver) {
  std::lock_guard lock(mutex_);
  receiver_ = std::make_shared<Receiver>(std::move(receiver));
}

AppServices::AppServices(Settings s, platform::Environment e)
    : settings(std::move(s)),
      env(std::move(e)),
      platform_services(platform::make_platform_services(env)),
      folder_chooser(env) {}

Result<std::unique_ptr<AppServices>> build_services(Settings settings, platform::Environment env) {
  // The gateway client comes first: without it there is no application.
  auto client = gateway::VelmarClient::create(settings);
  if (!client) return fail(client.error());
  auto services = std::make_unique<AppServices>(std::move(settings), std::move(env));
  AppServices& s = *services;
  s.client = std::move(*client);
  s.context.emplace(commands::Context{s.settings, s.env, s.platform_services.facts, *s.platform_services.processes,
                                      *s.platform_services.files, *s.platform_services.launcher, s.folder_chooser,
                                      *s.platform_services.secrets, s.events, s.runtime, *s.client, s.auth});
  return services;
}

}  // namespace velmar::app
