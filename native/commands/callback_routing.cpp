#include "native/commands/callback_routing.hpp"

#include "native/auth/browser_login.hpp"
#include "native/commands/context.hpp"
#include "native/gateway/session.hpp"
#include "native/support/i18n.hpp"

namespace velmar::commands {

using auth::is_callback_url;
using auth::run_callback;
using auth::TokenExchange;

void route_callback_urls(commands::Context& context, const std::vector<std::string>& urls) {
  // The outcome is told in the language chosen when the URL arrived, as a
  // command answers in the language of its call.
  const i18n::Language language = context.language ? context.language->load() : i18n::current();
  for (const std::string& url : urls) {
    if (!is_callback_url(url)) continue;
    context.runtime.spawn_task([&context, language, url]() {
      const i18n::LanguageScope scope(language);
      TokenExchange exchange = [&context](const Json& body) {
        return gateway::exchange_sign_in_code(context.client, body);
      };
      // A new session: the account watch reads it.
      if (run_callback(url, context.auth, exchange, context.secrets, context.events) && context.glance != nullptr) {
        context.glance->session_started();
      }
    });
  }
}

}  // namespace velmar::commands
