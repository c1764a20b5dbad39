/*
 * Wires process signals and a launch argument to events the page can listen to, and prints the
 * routing count. The signal jobs hold a reference to the host's services, so these must outlive
 * the backend's signal watches.
 */
#include "native/app/developer_hooks.hpp"

#include <csignal>
#include <iostream>
#include <memory>

#include "native/support/i18n.hpp"
#include "native/support/json.hpp"

namespace velmar::app {

void start_test_hooks(AppHost& host, const std::vector<std::string>& args) {
  AppServices& services = host.services();
  // Copies of the lambda share one counter: after one "--test-event" sends n = 0, the first
  // SIGUSR1 sends n = 1.
  auto send_ping = [&services, count = std::make_shared<int>(0)] {
    OrderedJson payload = OrderedJson::object();
    payload["n"] = (*count)++;
    services.events.emit("velmar-test://ping", payload);
  };
  for (const std::string& arg : args) {
    if (arg == "--test-event") send_ping();
  }
  host.backend().watch_signal(SIGUSR1, send_ping);
  host.backend().watch_signal(SIGUSR2, [&services] {
    // `choose` blocks until the dialog is answered, so it must not hold up the loop that runs the
    // dialog.
    services.runtime.spawn_worker([&services] {
      // As a command's worker does: in the language the page chose.
      const i18n::LanguageScope scope(services.context->language->load());
      auto chosen = services.folder_chooser->choose();
      OrderedJson payload = OrderedJson::object();
      if (chosen) {
        payload["folder"] = *chosen ? OrderedJson(**chosen) : OrderedJson(nullptr);
      } else {
        payload["error"] = chosen.error();
      }
      services.events.emit("velmar-test://folder", payload);
    });
  });
}

void report_routing(std::size_t count) { std::cerr << "velmar-toolbox: routing " << count << " callback URL(s)\n"; }

}  // namespace velmar::app
