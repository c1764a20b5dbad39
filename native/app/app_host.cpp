#include "native/app/app_host.hpp"

#include <algorithm>
#include <iostream>
#include <memory>
#include <utility>

#include "native/app/app_identity.hpp"
#include "native/app/bridge_script.hpp"
#include "native/app/script_dialogs.hpp"
#include "native/app/tray_menu.hpp"
#include "native/app/web_policy.hpp"
#include "native/commands/callback_routing.hpp"
#include "native/platform/event_sink.hpp"
#include "native/platform/xdg_autostart.hpp"
#include "native/support/path.hpp"

namespace velmar::app {

namespace {

constexpr std::string_view kCallbackScheme = "zanthor:";

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_ascii_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(),
                                                    [](char a, char b) { return ascii_lower(a) == ascii_lower(b); });
}

bool has_argument(const std::vector<std::string>& args, std::string_view wanted) {
  return std::find(args.begin(), args.end(), wanted) != args.end();
}

// A notification's action names the page it opens, by the page's wire word.
struct PageAction {
  glance::Page page;
  std::string_view action;
};
constexpr PageAction kPageActions[] = {
    {glance::Page::overview, "overview"}, {glance::Page::keys, "keys"}, {glance::Page::settings, "settings"}};

std::string_view action_of(glance::Page page) {
  for (const PageAction& entry : kPageActions) {
    if (entry.page == page) return entry.action;
  }
  return kPageActions[0].action;
}

std::optional<glance::Page> page_of(std::string_view action) {
  for (const PageAction& entry : kPageActions) {
    if (entry.action == action) return entry.page;
  }
  return std::nullopt;
}

}  // namespace

// The host's listener of the account glance: what it hears (on any thread)
// is handed to the main thread, where it reaches the host while the host is
// there.
class AppHost::GlanceEars final : public glance::GlanceListener,
                                  public std::enable_shared_from_this<AppHost::GlanceEars> {
 public:
  GlanceEars(AppHost& host, MainThreadPoster post) : host_(&host), post_(std::move(post)) {}

  // Main thread: the host is going.
  void forget_host() { host_ = nullptr; }

  void glance_changed(const glance::AccountGlance& glance) override {
    hand_on([glance](AppHost& host) { host.glance_changed(glance); });
  }
  void alert(const glance::Alert& alert) override {
    hand_on([alert](AppHost& host) { host.alert(alert); });
  }
  void settings_changed(const glance::AppSettings& settings) override {
    hand_on([settings](AppHost& host) { host.settings_changed(settings); });
  }

 private:
  void hand_on(std::function<void(AppHost&)> job) {
    post_([self = shared_from_this(), job = std::move(job)] {
      if (self->host_ != nullptr) job(*self->host_);
    });
  }

  // Read and cleared on the main thread only.
  AppHost* host_;
  MainThreadPoster post_;
};

std::vector<std::string> callback_urls(const std::vector<std::string>& args) {
  std::vector<std::string> urls;
  for (const std::string& arg : args) {
    if (starts_with_ascii_case(arg, kCallbackScheme)) urls.push_back(arg);
  }
  return urls;
}

std::optional<std::string> web_view_data_folder(const platform::Environment& env,
                                                const platform::PlatformFacts& facts) {
  const auto folder = platform::user_data_folder(facts, platform::home_folder(env), env.xdg_data_home);
  if (!folder) return std::nullopt;
  return path::join(path::join(*folder, platform::kAppDataFolderName), "webview");
}

AppHost::AppHost(AppServices& services, WindowBackend& backend, HostVariant variant)
    : services_(services),
      backend_(backend),
      variant_(std::move(variant)),
      bridge_(*services.dispatcher, backend.poster()),
      events_([this](const std::string& script) { backend_.run_script(script); }) {
  // Before the first command runs: every event goes to the page's queue.
  services_.events.attach(
      [this](const std::string& name, const OrderedJson& payload) { events_.deliver(name, payload); });
}

AppHost::~AppHost() {
  if (ears_) ears_->forget_host();
  if (services_.glance) {
    services_.glance->set_listener(nullptr);
    services_.glance->stop();
  }
}

int AppHost::run() {
  ApplicationSpec spec;
  spec.app_id = kAppId;
  // WebDriver starts an app of its own for each session, unless it is asked
  // to keep the rule (a later launch is then to reach this one).
  spec.single_instance = !(variant_.options.automation && !variant_.options.unique) && !leaves_out("single-instance");
  return backend_.run(spec, *this);
}

void AppHost::step_once(bool& done, const char* name) const {
  if (done) return;
  done = true;
  step(name);
}

// The first launch: the window with the page (hidden and without one when
// the autostart entry starts the app and the tray mode is on), then the
// setup: the sign-in callback routing (with the URLs that started the app),
// the tray, the account glance.
void AppHost::launched(const std::vector<std::string>& args) {
  if (services_.glance) keep_in_tray_ = services_.glance->settings().keep_in_tray;
  const bool tray = !leaves_out("tray");
  const bool shown = !(tray && keep_in_tray_ && has_argument(args, platform::kHiddenArgument));
  // The session's restore (the keychain, then the gateway) starts while the
  // web view does: the page's first restore_session takes its answer. A
  // launch that brings a sign-in's callback changes the session: the page
  // then asks afresh. A hidden start has no page to answer; the watch reads
  // the stored session itself.
  if (shown && callback_urls(args).empty() && !leaves_out("restore_session")) {
    services_.dispatcher->call_early("restore_session", {"login_with_token", "logout_local"});
  }
  open_window(shown);
  route(args);
  if (tray) {
    const i18n::LanguageScope scope(*shown_language_);
    show_tray();
  }
  start_glance();
  if (variant_.developer_start) variant_.developer_start(*this, args);
  step("tray");
}

void AppHost::open_window(bool shown) {
  shown_language_ = language();
  const i18n::LanguageScope scope(*shown_language_);
  backend_.create_window(WindowSpec{kWindowLabel, i18n::tr(kTitle), kAppId, kWindowWidth, kWindowHeight,
                                    kWindowMinWidth, kWindowMinHeight});
  window_open_ = true;
  if (!shown) {
    // No page until the window is shown: events keep only their last.
    events_.page_released();
    return;
  }
  build_web_view();
  backend_.show_window();
  window_shown_ = true;
  step("window-shown");
}

void AppHost::build_web_view() {
  WebViewSpec view;
  view.scheme = kScheme;
  view.bridge_script = bridge_script();
  view.bridge_handler = kBridgeHandler;
  view.data_folder = web_view_data_folder(services_.env, services_.platform_services.facts);
  view.automation = variant_.options.automation;
  backend_.create_web_view(view);
  has_view_ = true;
  step("web-view");
  backend_.load(kStartUrl);
}

void AppHost::show_main_window(bool unminimise) {
  if (!window_open_) return;
  if (!has_view_) build_web_view();
  backend_.present_window(unminimise);
  window_shown_ = true;
}

void AppHost::hide_to_tray() {
  backend_.hide_window();
  window_shown_ = false;
  if (has_view_) {
    backend_.release_web_view();
    has_view_ = false;
    events_.page_released();
  }
  // The tray's figures are fresh when the user looks at them next.
  if (services_.glance) services_.glance->refresh_soon();
}

void AppHost::show_page(glance::Page page) {
  platform::emit(services_.events, glance::kShowPageEvent, glance::ShowPage{page});
}

void AppHost::start_glance() {
  if (!services_.glance) return;
  ears_ = std::make_shared<GlanceEars>(*this, backend_.poster());
  services_.glance->set_listener(ears_);
  services_.glance->start();
}

// A later launch brings the window forward (as it is: a minimised window
// stays so) and hands its callback URLs on. The autostart entry's launch
// while the app runs in the tray leaves the window as it is.
void AppHost::launched_again(const std::vector<std::string>& args) {
  if (!(keep_in_tray_ && has_argument(args, platform::kHiddenArgument))) show_main_window(false);
  route(args);
}

void AppHost::route(const std::vector<std::string>& args) {
  const std::vector<std::string> urls = callback_urls(args);
  if (urls.empty()) return;
  services_.dispatcher->forget_early_call();
  if (variant_.routing) variant_.routing(urls.size());
  commands::route_callback_urls(*services_.context, urls);
}

// Closing the window ends the app, unless the tray mode is on (and there is
// a tray to come back from).
CloseAction AppHost::close_requested() {
  if (!keep_in_tray_ || !tray_) return CloseAction::close;
  hide_to_tray();
  return CloseAction::hide;
}

void AppHost::window_closed() {
  window_open_ = false;
  window_shown_ = false;
  has_view_ = false;
  events_.close();
  backend_.quit();
}

SchemeAnswer AppHost::app_request(std::string_view url, std::string_view path) {
  step_once(first_request_, "first-request");
  return answer_app_request(url, path);
}

// Navigation stays on the app's own origin.
bool AppHost::navigation_allowed(std::optional<std::string_view> url) {
  if (url && is_app_origin(*url)) return true;
  std::cerr << "velmar-toolbox: navigation away from the app refused\n";
  return false;
}

void AppHost::page_loading() { events_.page_loading(); }

void AppHost::page_loaded(std::optional<std::string_view> url) {
  if (url && is_app_origin(*url)) events_.page_ready();
}

void AppHost::page_process_ended() {
  std::cerr << "velmar-toolbox: the page's process ended; reloading\n";
  backend_.load(kStartUrl);
}

// One call from the page. The reply is always given on the main thread.
void AppHost::page_message(std::optional<std::string_view> page_url, std::optional<std::string_view> text,
                           Reply reply) {
  if (variant_.stand_in && text) {
    if (auto answer = variant_.stand_in(*text)) {
      reply(*answer);
      return;
    }
  }
  // A refusal the bridge gives itself is in the page's language too.
  const i18n::LanguageScope scope(language());
  bridge_.call(page_url, text, [this, reply = std::move(reply)](const std::string& answer) {
    // The call may have been set_language: the host's texts change before
    // the page learns its answer.
    follow_language();
    reply(answer);
    step_once(first_answer_, "first-answer");
  });
}

// The page's alerts and confirmations are the window's own questions, in the
// page's language; the rest stay the web view's.
bool AppHost::script_dialog(ScriptDialog dialog) {
  std::optional<QuestionDialog> question = question_for(dialog.kind, dialog.message, language());
  if (!question) return false;
  backend_.ask(*question, std::move(dialog.answer));
  return true;
}

void AppHost::tray_item_chosen(std::string_view id) {
  if (id == kTrayShowItem) {
    show_main_window(true);
    if (pending_page_) show_page(*std::exchange(pending_page_, std::nullopt));
  } else if (id == kTrayQuitItem) {
    backend_.quit();
  } else if (id == kTrayRefreshItem) {
    if (services_.glance) services_.glance->refresh_soon();
  }
}

// A notification opens the window at the page it concerns.
void AppHost::notification_chosen(std::string_view action) {
  const std::optional<glance::Page> page = page_of(action);
  if (!page) return;
  pending_page_.reset();
  show_main_window(true);
  show_page(*page);
}

void AppHost::glance_changed(const glance::AccountGlance& glance) {
  glance_ = glance;
  update_tray();
}

void AppHost::alert(const glance::Alert& alert) {
  backend_.notify(Notification{alert.id, alert.title, alert.body, std::string(action_of(alert.page))});
  if (!window_shown_) pending_page_ = alert.page;
}

void AppHost::settings_changed(const glance::AppSettings& settings) { keep_in_tray_ = settings.keep_in_tray; }

void AppHost::follow_language() {
  const i18n::Language now = language();
  if (shown_language_ == now) return;
  shown_language_ = now;
  const i18n::LanguageScope scope(now);
  if (window_open_) backend_.set_window_title(i18n::tr(kTitle));
  if (tray_) show_tray();
}

void AppHost::show_tray() {
  TrayModel model = tray_menu_model(glance_);
  if (tray_ == model) return;
  tray_ = model;
  backend_.show_tray(*tray_);
}

void AppHost::update_tray() {
  if (!tray_ || !shown_language_) return;
  const i18n::LanguageScope scope(*shown_language_);
  show_tray();
}

int run_host(WindowBackend& backend, platform::Environment env, HostVariant variant) {
  const BackendParts parts{
      backend.poster(),
      [&backend](const platform::Environment& services_env) { return backend.make_folder_chooser(services_env); },
      [&backend](const platform::Environment& services_env) { return backend.make_save_chooser(services_env); }};
  // The gateway client (inside the services) comes first; without it the
  // app cannot start.
  auto services = build_services(app_settings(variant.options), std::move(env), parts);
  if (variant.step) variant.step("services");
  if (!services) {
    std::cerr << "failed to initialize VELMAR client: " << services.error() << '\n';
    return 1;
  }
  int code = 0;
  {
    AppHost host(**services, backend, std::move(variant));
    code = host.run();
  }
  // Tasks still running are abandoned: their calls are never answered. The
  // services and the dispatcher stay alive (and reachable) for them until the
  // process ends.
  // NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): never destroyed, on purpose
  static auto* const abandoned = new std::vector<std::unique_ptr<AppServices>>();
  abandoned->push_back(std::move(*services));
  return code;
}

}  // namespace velmar::app
