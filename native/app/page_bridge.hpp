#pragma once
// The bridge between the page and the command surface, without a toolkit: a
// backend (one per web engine) hands each call from the page to PageBridge
// and runs the scripts PageEvents gives it. Both live on the main thread;
// the poster brings a command's answer back there.

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "native/commands/dispatcher.hpp"
#include "native/support/json.hpp"

namespace velmar::app {

// Runs a job on the main thread, after the current callback returns. Safe
// from any thread. The backend supplies it (GTK: an idle source).
using MainThreadPoster = std::function<void(std::function<void()>)>;

class PageBridge {
 public:
  // The reply to one call: the text handed back to the page's promise.
  using ReplyText = std::function<void(const std::string&)>;

  PageBridge(commands::Dispatcher& dispatcher, MainThreadPoster post)
      : dispatcher_(dispatcher), post_(std::move(post)) {}

  // One call from the page. `page_url` is the address of the page that made
  // it (nothing when the view has none); `message` is the posted text, or
  // nothing when the page posted something other than a string. A call that
  // is refused is answered at once; a dispatched one later, through the
  // poster, on the main thread. Every call is answered exactly once.
  void call(std::optional<std::string_view> page_url, std::optional<std::string_view> message, ReplyText reply);

 private:
  commands::Dispatcher& dispatcher_;
  MainThreadPoster post_;
};

// Events for the page, in the order they were sent. Until the page has
// loaded (and while it reloads) they wait, at most kMaxWaiting of them (the
// oldest go first); while there is no page at all (the web view released)
// only the last event of each name waits, so a hidden window's queue holds
// one account://glance however long it stays hidden. The page's own script
// keeps the ones nobody listens to yet.
class PageEvents {
 public:
  using RunScript = std::function<void(const std::string&)>;

  static constexpr std::size_t kMaxWaiting = 256;

  explicit PageEvents(RunScript run) : run_(std::move(run)) {}

  void deliver(const std::string& name, const OrderedJson& payload);
  // A load started: events wait again.
  void page_loading() {
    ready_ = false;
    absent_ = false;
  }
  // The app's page finished loading: the waiting events go, in order.
  void page_ready();
  // The page is gone with its web view, until the next load starts (a page
  // ready before that is none): the waiting events keep only the last of
  // each name.
  void page_released();
  // The view is gone: nothing is delivered or kept any more.
  void close();

  // How many events wait (for tests).
  [[nodiscard]] std::size_t waiting() const { return waiting_.size(); }

 private:
  // Drops every waiting event named `name`.
  void forget(const std::string& name);

  RunScript run_;
  bool ready_ = false;
  bool absent_ = false;
  bool closed_ = false;
  std::deque<std::pair<std::string, OrderedJson>> waiting_;
};

}  // namespace velmar::app
