/*
 * Joins the settings, the alerts, the spend history and the account watch behind one object.
 * Figures arrive through the watch's callback or through overview_read; both lead to reading(),
 * which records them, checks the alerts and passes any to the listener. mutex_ guards settings_
 * and listener_ and is held only to copy or assign them, not during file work or calls to the
 * watch or the listener.
 */
#include "native/glance/glance.hpp"

#include "native/glance/files.hpp"
#include "native/platform/private_file.hpp"

namespace velmar::glance {

// The parameter is moved from first, so the later members must be built from parts_; this relies
// on parts_ being declared before them.
Glance::Glance(GlanceParts parts)
    : parts_(std::move(parts)),
      history_(parts_.env, parts_.facts, parts_.files),
      alerts_(parts_.env, parts_.facts, parts_.files),
      settings_(load_settings(parts_.env, parts_.facts, parts_.files)) {
  // Made last, because its callbacks use this object's other members.
  watch_ = std::make_unique<AccountWatch>(
      WatchParts{parts_.fetch, parts_.secrets, parts_.scheduler, parts_.spawn, parts_.clock,
                 [this](const Reading& r, std::chrono::system_clock::time_point time) { reading(r, time); },
                 [this](const AccountGlance& g, bool refreshed) { changed(g, refreshed); }});
  watch_->configure(settings_.refresh_minutes, settings_.key_quota_alert.on);
}

// Ends the watch while the members its callbacks use still exist.
Glance::~Glance() { watch_.reset(); }

void Glance::set_listener(std::shared_ptr<GlanceListener> listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

// Hands out a shared copy, so the listener stays alive during a call even if set_listener replaces
// it meanwhile, and the call itself runs without the lock.
std::shared_ptr<GlanceListener> Glance::listener() const {
  std::lock_guard lock(mutex_);
  return listener_;
}

void Glance::start() {
  const AppSettings now = settings();
  // The entry follows the settings even when the app ended between saving
  // them and changing it. The autostart service outlives the glance.
  // The job takes no part of the glance: it may run after the glance ended.
  parts_.spawn([&autostart = parts_.autostart, program = parts_.program, now] {
    // Failures are dropped here, as no caller waits for them; the next start compares the entry
    // with the settings again.
    if (now.start_at_login) {
      if (!autostart.is_enabled()) (void)autostart.enable(program);
    } else if (autostart.is_enabled()) {
      (void)autostart.disable();
    }
  });
  watch_->start();
}

void Glance::stop() { watch_->stop(); }

void Glance::refresh_soon() { watch_->refresh_soon(); }

AccountGlance Glance::current() const { return watch_->current(); }

AppSettings Glance::settings() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

AppSettings Glance::read_settings() {
  // Loaded before the lock is taken, so callers of settings() do not wait for the disk.
  AppSettings saved = load_settings(parts_.env, parts_.facts, parts_.files);
  {
    std::lock_guard lock(mutex_);
    settings_ = saved;
  }
  watch_->configure(saved.refresh_minutes, saved.key_quota_alert.on);
  return saved;
}

Result<AppSettings> Glance::change_settings(const Json& value) {
  // A value that does not pass returns here, before anything has changed.
  TRY_LET(next, settings_from_json(value));
  const AppSettings before = settings();
  // The entry first: when it cannot be changed, the settings stay as they
  // were (and say so); a settings file that cannot be written afterwards
  // leaves an entry that the next start puts right.
  if (next.start_at_login) {
    if (Status made = parts_.autostart.enable(parts_.program); !made) return fail(made.error());
  } else if (parts_.autostart.is_enabled()) {
    if (Status gone = parts_.autostart.disable(); !gone) return fail(gone.error());
  }
  // A failed write returns before the alerts, the settings in memory and the watch are touched, so
  // all three stay with the old settings.
  TRY(save_settings(next, parts_.env, parts_.facts, parts_.files));
  alerts_.settings_changed(before, next);
  {
    std::lock_guard lock(mutex_);
    settings_ = next;
  }
  watch_->configure(next.refresh_minutes, next.key_quota_alert.on);
  // The host hears last, when the file, the alerts and the watch have already been given the new
  // settings.
  if (auto host = listener()) host->settings_changed(next);
  return next;
}

AccountGlance Glance::refresh_now() { return watch_->refresh_now(); }

SpendHistory Glance::history(std::uint32_t days) { return history_.view(days, parts_.clock()); }

Status Glance::clear_history() { return history_.clear(); }

Result<std::optional<std::string>> Glance::export_history(platform::SaveChooser& chooser) {
  TRY_LET(chosen, chooser.choose(export_file_name(parts_.clock())));
  // Cancelling is a success without a path, not an error.
  if (!chosen) return std::optional<std::string>{};
  // The rows are taken after the choice, so readings recorded while the user was choosing are
  // included.
  const std::string text = history_csv(history_.rows());
  if (Status written = platform::write_private_file(parts_.files, *chosen, text, platform::trusted_user(parts_.env),
                                                    platform::unique_write_stamp());
      !written) {
    return fail(i18n::tr("导出 CSV 失败：") + written.error());
  }
  return chosen;
}

void Glance::session_started() { watch_->session_started(); }

void Glance::session_confirmed() { watch_->session_confirmed(); }

void Glance::session_ended() { watch_->session_ended(); }

void Glance::overview_read(const Json& overview) {
  const Reading figures = reading_of_overview(overview);
  // Taken once, so the history and the watch get the same moment for these figures.
  const auto time = parts_.clock();
  reading(figures, time);
  watch_->reading_made(figures, time);
}

void Glance::reading(const Reading& figures, std::chrono::system_clock::time_point time) {
  history_.record(figures, time);
  std::vector<Alert> alerts;
  {
    // Must enclose the check, because the alerts' texts are translated while they are built.
    // Without a language function the current language stays in force.
    const i18n::LanguageScope scope(parts_.language ? parts_.language() : i18n::current());
    alerts = alerts_.check(settings(), figures);
  }
  if (alerts.empty()) return;
  if (auto host = listener()) {
    for (const Alert& alert : alerts) host->alert(alert);
  }
}

void Glance::changed(const AccountGlance& glance, bool refreshed) {
  // The page hears of refreshes; of a session's change it knows already.
  if (refreshed) platform::emit(parts_.events, kGlanceEvent, glance);
  // The host is told of each change, including those not sent to the page.
  if (auto host = listener()) host->glance_changed(glance);
}

}  // namespace velmar::glance
