#pragma once
// The account at a glance: what the tray menu shows of the signed-in
// account (its balance, today's spend and requests, when they were read),
// and the events the app sends the page about it.

#include <cstdint>
#include <optional>

#include "native/support/event.hpp"
#include "native/support/wire.hpp"

namespace velmar::glance {

enum class GlanceState : std::uint8_t {
  signed_out,  // no session: nothing is read
  ok,          // the figures are the last reading's
  expired,     // the gateway rejected the session; nothing is read until a sign-in
  failing,     // the last refresh failed; the figures are the last good ones
  unknown,     // signed in, not read yet
};
constexpr auto wire_description(wire::Of<GlanceState> /*tag*/) {
  return wire::choice<GlanceState>({{GlanceState::signed_out, "signed-out"},
                                    {GlanceState::ok, "ok"},
                                    {GlanceState::expired, "expired"},
                                    {GlanceState::failing, "failing"},
                                    {GlanceState::unknown, "unknown"}});
}

struct AccountGlance {
  GlanceState state = GlanceState::unknown;
  std::optional<double> balance;
  std::optional<double> today_spend;
  std::optional<double> requests;
  // When the figures were read: milliseconds since the epoch.
  std::optional<std::int64_t> read_at;

  friend bool operator==(const AccountGlance&, const AccountGlance&) = default;
};
constexpr auto wire_description(wire::Of<AccountGlance> /*tag*/) {
  return wire::record("AccountGlance",
                      "The account as the tray shows it: the state, the balance and today's spend in US dollars, "
                      "today's requests and when they were read (ms since the epoch); null where unknown.",
                      wire::member("state", &AccountGlance::state), wire::member("balance", &AccountGlance::balance),
                      wire::member("todaySpend", &AccountGlance::today_spend),
                      wire::member("requests", &AccountGlance::requests),
                      wire::member("readAt", &AccountGlance::read_at));
}

// The pages the app can ask the page to show.
enum class Page : std::uint8_t { overview, keys, settings };
constexpr auto wire_description(wire::Of<Page> /*tag*/) {
  return wire::choice<Page>({{Page::overview, "overview"}, {Page::keys, "keys"}, {Page::settings, "settings"}});
}

struct ShowPage {
  Page page = Page::overview;
};
constexpr auto wire_description(wire::Of<ShowPage> /*tag*/) {
  return wire::record("ShowPage", "The app asks the page to show one of its pages (a notification was clicked).",
                      wire::member("page", &ShowPage::page));
}

// The host asks the page to show a page.
inline constexpr Event<ShowPage> kShowPageEvent{"app://show-page"};
// The account's figures after every refresh.
inline constexpr Event<AccountGlance> kGlanceEvent{"account://glance"};

// Every event of the account glance, for the event table.
inline EventTable glance_events() { return {kShowPageEvent.spec(), kGlanceEvent.spec()}; }

}  // namespace velmar::glance
