#pragma once
// The account at a glance as the app host and the commands see it: the
// app's settings, the account watch, the alerts and the history of spend,
// behind one object that the host owns for the life of the process and
// lends to the commands (Context::glance).
//
// The host starts it when the app runs (start), hears from it through a
// GlanceListener (a new glance for the tray, an alert to show as a desktop
// notification, new settings for the tray mode) and asks for a refresh when
// the user chooses "立即刷新" or hides the window (refresh_soon). The
// session's commands tell it when a session starts or ends, the overview
// command hands it each reading.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "native/glance/account_glance.hpp"
#include "native/glance/alerts.hpp"
#include "native/glance/history.hpp"
#include "native/glance/scheduler.hpp"
#include "native/glance/settings.hpp"
#include "native/glance/watch.hpp"
#include "native/platform/autostart.hpp"
#include "native/platform/environment.hpp"
#include "native/platform/event_sink.hpp"
#include "native/platform/file_system.hpp"
#include "native/platform/launcher.hpp"
#include "native/platform/platform_facts.hpp"
#include "native/platform/secret_store.hpp"
#include "native/support/i18n.hpp"
#include "native/support/json.hpp"
#include "native/support/result.hpp"

namespace velmar::glance {

// What the host hears. Each may be called from any thread (the host hands it
// to its main thread) and must not call back into the Glance while it runs.
class GlanceListener {
 public:
  virtual ~GlanceListener() = default;
  GlanceListener() = default;
  GlanceListener(const GlanceListener&) = delete;
  GlanceListener& operator=(const GlanceListener&) = delete;
  GlanceListener(GlanceListener&&) = delete;
  GlanceListener& operator=(GlanceListener&&) = delete;

  // The glance changed (a refresh, a sign-in or sign-out).
  virtual void glance_changed(const AccountGlance& glance) = 0;
  // A line was crossed: show `alert` as a desktop notification.
  virtual void alert(const Alert& alert) = 0;
  // The user saved new settings.
  virtual void settings_changed(const AppSettings& settings) = 0;
};

// What the glance uses; the services named by reference must outlive it and
// every job it handed to `spawn` and `scheduler`.
struct GlanceParts {
  platform::Environment env;
  platform::PlatformFacts facts;
  platform::FileSystem& files;
  platform::SecretStore& secrets;
  platform::Autostart& autostart;
  // account://glance goes to the page through it.
  platform::EventSink& events;
  Scheduler& scheduler;
  Fetch fetch;
  Spawn spawn;
  Clock clock;
  // The language of the page, which the alerts' texts follow.
  std::function<i18n::Language()> language;
  // The app's own path, which the autostart entry starts.
  std::string program;
};

class Glance {
 public:
  // Reads the saved settings (a small file of the data folder).
  explicit Glance(GlanceParts parts);
  ~Glance();
  Glance(const Glance&) = delete;
  Glance& operator=(const Glance&) = delete;
  Glance(Glance&&) = delete;
  Glance& operator=(Glance&&) = delete;

  void set_listener(std::shared_ptr<GlanceListener> listener);

  // The host: the app runs. On the task lane, the autostart entry is made to
  // match the settings and the watch reads the account when a session is
  // stored, then every interval.
  void start();
  // The host: no more refreshes.
  void stop();
  // The host: a refresh on the task lane (the tray's "立即刷新", the window
  // hidden), unless one is running.
  void refresh_soon();
  // What the tray shows; no request.
  [[nodiscard]] AccountGlance current() const;
  // The settings as last read or saved.
  [[nodiscard]] AppSettings settings() const;

  // get_app_settings: the saved settings, read afresh.
  AppSettings read_settings();
  // set_app_settings: checks `value`, changes the autostart entry, keeps
  // the settings, forgets the crossings of the alert kinds that changed and
  // tells the host. The settings as saved.
  Result<AppSettings> change_settings(const Json& value);
  // refresh_account_glance: a refresh now, or the result of the one running.
  AccountGlance refresh_now();
  // get_spend_history.
  SpendHistory history(std::uint32_t days);
  // clear_spend_history.
  Status clear_history();
  // export_spend_history: the whole history as CSV at the file the user
  // chooses: its path, or nothing when the user cancelled.
  Result<std::optional<std::string>> export_history(platform::SaveChooser& chooser);

  // A new session was stored (a sign-in): the watch reads it afresh.
  void session_started();
  // The stored session was found good (restored): the watch reads it unless
  // it already does.
  void session_confirmed();
  // The session is gone.
  void session_ended();
  // The overview's answer, as get_overview answers it: its figures are a
  // reading (history, alerts, the tray).
  void overview_read(const Json& overview);

 private:
  void reading(const Reading& figures, std::chrono::system_clock::time_point time);
  void changed(const AccountGlance& glance, bool refreshed);
  std::shared_ptr<GlanceListener> listener() const;

  GlanceParts parts_;
  HistoryStore history_;
  AlertBook alerts_;
  mutable std::mutex mutex_;
  AppSettings settings_;
  std::shared_ptr<GlanceListener> listener_;
  // Last: its jobs use the members above.
  std::unique_ptr<AccountWatch> watch_;
};

}  // namespace velmar::glance
