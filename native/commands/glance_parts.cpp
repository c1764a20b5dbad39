/*
 * Bundles the context's services with the caller's scheduler, autostart service and program path
 * into the one value a glance is made from. The fetch, spawn and language callbacks hold a
 * reference to the context and go through it each time they are called.
 */
#include "native/commands/glance_parts.hpp"

#include <chrono>

namespace velmar::commands {

glance::GlanceParts glance_parts(Context& context, glance::Scheduler& scheduler, platform::Autostart& autostart,
                                 std::string program) {
  // The language is loaded anew at each call, so a later set_language takes effect; without one in
  // the context, i18n::current() answers.
  return glance::GlanceParts{
      .env = context.env,
      .facts = context.facts,
      .files = context.files,
      .secrets = context.secrets,
      .autostart = autostart,
      .events = context.events,
      .scheduler = scheduler,
      .fetch = [&context](std::string_view path, std::string_view token) { return context.client.get(path, token); },
      .spawn = [&context](std::function<void()> job) { context.runtime.spawn_task(std::move(job)); },
      .clock = [] { return std::chrono::system_clock::now(); },
      .language = [&context] { return context.language ? context.language->load() : i18n::current(); },
      .program = std::move(program),
  };
}

}  // namespace velmar::commands
