#pragma once
// The contract between the portable host (AppHost, app_host.hpp) and a window
// backend, one per desktop (native/app/gtk on Linux). The backend owns the
// toolkit: the application object with its main loop and single-instance
// rule, the window, the web view and its engine's side of the bridge and the
// app scheme, the tray icon, notifications and the folder and save choosers.
// It decides nothing of the app's own: it reports every launch, close, page
// request, message and choice to the host (BackendListener), and the host
// tells it what to show (WindowBackend).
//
// The window and the web view live apart: a window may stay while its web
// view is released and built anew, and the host may keep a hidden window (or
// none) while the app runs on in the tray. Everything here is called on the
// main thread, except where said otherwise.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "native/app/menu_model.hpp"
#include "native/app/page_bridge.hpp"
#include "native/app/scheme_answer.hpp"
#include "native/platform/environment.hpp"
#include "native/platform/launcher.hpp"

namespace velmar::app {

// The application on the desktop.
struct ApplicationSpec {
  std::string app_id;  // the desktop's id of the application (also its name on the session bus)
  // One instance per user: a later launch hands its arguments to the running
  // instance (BackendListener::launched_again) and ends with 0, opening
  // nothing.
  bool single_instance = true;
};

// The main window: centred on the screen, resizable, not shown until
// show_window.
struct WindowSpec {
  std::string label;  // the window's name among the application's windows
  std::string title;
  std::string icon_name;  // a themed icon's name
  int width = 0;          // the inner size, in logical pixels
  int height = 0;
  int min_width = 0;  // the smallest inner size
  int min_height = 0;
};

// The web view, filling the window.
struct WebViewSpec {
  // The app's own scheme: the view asks BackendListener::app_request for
  // every request of it; the scheme counts as secure and may be fetched from
  // its own pages.
  std::string scheme;
  // Run in the top frame at the start of every document, before any of the
  // page's scripts.
  std::string bridge_script;
  // The script message handler the bridge script posts to; each message has
  // a reply (BackendListener::page_message).
  std::string bridge_handler;
  // Where the view keeps its storage and cache; nothing: nothing persists.
  std::optional<std::string> data_folder;
  // Developer builds: a WebDriver session may drive the view.
  bool automation = false;
};

// A desktop notification.
struct Notification {
  std::string id;  // a later notification with the same id replaces this one
  std::string title;
  std::string body;
  // Reported by BackendListener::notification_chosen when the notification is
  // clicked; empty for none.
  std::string action;
};

// A dialog the page asks for (alert, confirm, prompt, the question before
// leaving).
struct ScriptDialog {
  enum class Kind : unsigned char { alert, confirm, prompt, before_unload };
  Kind kind = Kind::alert;
  std::string message;
  // The answer to the page: confirmed or not (an alert's is ignored). Called
  // once, on the main thread; until then the page waits.
  std::function<void(bool)> answer;
};

// A question of the window's own (what the host makes of the page's alerts
// and confirmations): modal to the window, the message wrapped at word
// boundaries, in the desktop's theme. Escape, or closing it any other way,
// answers no.
struct QuestionDialog {
  std::string title;
  std::string message;
  // The button that answers yes: the action's name, or an "OK".
  std::string accept_label;
  // The button that answers no; empty for a dialog that only tells something
  // (one button).
  std::string cancel_label;
  // The action removes or replaces something: the accept button is marked
  // as such, and the default button (Return) is the cancel.
  bool destructive = false;

  bool operator==(const QuestionDialog&) const = default;
};

// What the host makes of the user's asking to close the window.
enum class CloseAction : unsigned char {
  close,  // the window is destroyed (window_closed follows)
  hide,   // the window is hidden and stays
};

// What a backend reports to the host, on the main thread.
class BackendListener {
 public:
  // The reply to one message of the page: its text, once.
  using Reply = std::function<void(const std::string&)>;

  BackendListener() = default;
  BackendListener(const BackendListener&) = delete;
  BackendListener& operator=(const BackendListener&) = delete;
  BackendListener(BackendListener&&) = delete;
  BackendListener& operator=(BackendListener&&) = delete;
  virtual ~BackendListener() = default;

  // The application's first launch in this process, with its arguments
  // (after the program's name); nothing has been created yet.
  virtual void launched(const std::vector<std::string>& args) = 0;
  // A later launch reached this instance, with its arguments.
  virtual void launched_again(const std::vector<std::string>& args) = 0;
  // The user asks to close the window (its close button, the window
  // manager).
  virtual CloseAction close_requested() = 0;
  // The window is gone, and its web view with it.
  virtual void window_closed() = 0;

  // The answer to a request of the app's scheme for `url`, whose path is
  // `path`.
  virtual SchemeAnswer app_request(std::string_view url, std::string_view path) = 0;
  // Whether the view may go to `url` (nothing: an address the engine could
  // not tell). A refused navigation does not happen; new windows never open
  // and permission requests are always denied, whatever the backend.
  virtual bool navigation_allowed(std::optional<std::string_view> url) = 0;
  // A page starts loading.
  virtual void page_loading() = 0;
  // A page finished loading; `url` is the view's address.
  virtual void page_loaded(std::optional<std::string_view> url) = 0;
  // The engine's process behind the page ended.
  virtual void page_process_ended() = 0;
  // A message the page posted to the bridge handler. `page_url` is the view's
  // address; `text` is the message, or nothing when it is not a string.
  // `reply` is called exactly once, on the main thread.
  virtual void page_message(std::optional<std::string_view> page_url, std::optional<std::string_view> text,
                            Reply reply) = 0;
  // The page asks for a dialog. True: the host answers it (through
  // `dialog.answer`); false: the backend shows its engine's own.
  virtual bool script_dialog(ScriptDialog dialog) = 0;

  // The tray menu's item `id` was chosen (an action item of the model).
  virtual void tray_item_chosen(std::string_view id) = 0;
  // A notification with `action` was clicked.
  virtual void notification_chosen(std::string_view action) = 0;
};

// What a backend does for the host. All but poster() and the poster itself
// are main-thread calls.
class WindowBackend {
 public:
  WindowBackend() = default;
  WindowBackend(const WindowBackend&) = delete;
  WindowBackend& operator=(const WindowBackend&) = delete;
  WindowBackend(WindowBackend&&) = delete;
  WindowBackend& operator=(WindowBackend&&) = delete;
  virtual ~WindowBackend() = default;

  // The main loop. Runs the application until quit(), reporting to
  // `listener`; returns the exit code. What the backend created is gone when
  // it returns.
  virtual int run(const ApplicationSpec& spec, BackendListener& listener) = 0;
  // Ends the main loop with code 0.
  virtual void quit() = 0;
  // Runs a job on the main thread after the current callback (from any
  // thread).
  virtual MainThreadPoster poster() = 0;
  // Runs `job` on the main thread each time the process receives `signal`.
  virtual void watch_signal(int signal, std::function<void()> job) = 0;
  // The folder chooser of the window: asked from a worker, shown over the
  // window, in the language of the thread that asks.
  virtual std::unique_ptr<platform::FolderChooser> make_folder_chooser(const platform::Environment& env) = 0;
  // The save chooser of the window (export_spend_history): asked from a
  // worker, shown over the window, in the language of the thread that asks;
  // it confirms before a file is replaced.
  virtual std::unique_ptr<platform::SaveChooser> make_save_chooser(const platform::Environment& env) = 0;

  // The window: made hidden, with no web view.
  virtual void create_window(const WindowSpec& spec) = 0;
  // Shows the window (made, or hidden before) without asking for the focus.
  virtual void show_window() = 0;
  // Brings the window forward: un-minimised first when `unminimise`, shown,
  // given the keyboard focus, each step whatever became of the one before.
  // Nothing without a window.
  virtual void present_window(bool unminimise) = 0;
  virtual void hide_window() = 0;
  virtual void set_window_title(const std::string& title) = 0;

  // The web view, made in the window (nothing without one) and shown with
  // it; it loads nothing yet.
  virtual void create_web_view(const WebViewSpec& spec) = 0;
  virtual void load(const std::string& url) = 0;
  // Runs a script in the page (nothing without a web view).
  virtual void run_script(const std::string& script) = 0;
  // Lets the web view and its page go; the window stays.
  virtual void release_web_view() = 0;

  // Shows the tray icon with `model`, or brings the icon and its menu up to
  // date with it. A backend whose desktop has no tray does nothing.
  virtual void show_tray(const TrayModel& model) = 0;
  // Shows a desktop notification; a backend without notifications does
  // nothing.
  virtual void notify(const Notification& notification) = 0;

  // Shows `question` over the window (or alone, without one). `answer` is
  // called exactly once, on the main thread: true for the accept button;
  // false for the cancel, Escape, or the dialog closed or gone with the
  // window.
  virtual void ask(const QuestionDialog& question, std::function<void(bool)> answer) = 0;
};

}  // namespace velmar::app
