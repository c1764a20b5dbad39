#pragma once
// The rules of the web view that need no toolkit: the app's origin, the
// content security policy, and the bridge's message format. Kept apart from
// the GTK code so they are tested directly.

#include <optional>
#include <string>
#include <string_view>

#include "native/support/json.hpp"
#include "native/support/result.hpp"

namespace velmar::app {

// The interface is served from app://app/ (a custom scheme registered as
// secure); this is its origin.
inline constexpr const char* kScheme = "app";
inline constexpr const char* kHost = "app";
inline constexpr const char* kStartUrl = "app://app/index.html";

// Every response of the app scheme carries this policy: everything from the
// app's own origin, images also from data: URLs, inline styles allowed, no
// inline script or eval, no network connection at all (the bridge is a
// script message handler, not a connection).
inline constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
    "font-src 'self'; connect-src 'none'; object-src 'none'; base-uri 'self'; form-action 'none'; "
    "frame-ancestors 'none'";

struct Origin {
  std::string scheme;
  std::string host;
  int port = -1;  // -1: none given
  bool operator==(const Origin&) const = default;
};

// Scheme, host and port of an absolute URL (scheme and host lower-cased);
// nothing when the text is not one.
std::optional<Origin> origin_of(std::string_view url);

// True when `url` belongs to the app's own origin (scheme, host and port
// compared exactly).
bool is_app_origin(std::string_view url);

// One call from the page: {"command": NAME, "args": {...}}.
// NOLINTNEXTLINE(bugprone-exception-escape): moving a Json only checks its invariant
struct BridgeCall {
  std::string command;
  Json args;
};

// Reads a message posted by the bridge script. A message that is not such a
// call, or larger than commands::kMaxCallBytes, or nested deeper than
// commands::kMaxCallDepth (checked before it is parsed), yields the error
// text that the page's promise rejects with.
Result<BridgeCall> parse_bridge_message(std::string_view text);

// The text of the bridge's reply: {"ok": RESULT} or {"error": TEXT}.
std::string reply_text(const Result<OrderedJson>& answer);

// The script that hands one event to the page's listeners.
std::string event_script(const std::string& name, const OrderedJson& payload);

}  // namespace velmar::app
