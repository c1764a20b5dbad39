/*
 * Fetches account data and manages API keys on the gateway with the stored session's token. Each
 * operation reads the token first, so without a session no request is sent. Main requests pass
 * their error on, while additional ones, such as usage figures, fall back to an empty value or are
 * left out. Since lists and ids may come in several shapes, tolerant helpers search them by tables
 * of member names, and the order within a table decides which name wins.
 */
#include "native/gateway/account.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <map>

#include "native/auth/vault.hpp"
#include "native/support/i18n.hpp"
#include "native/support/text.hpp"

namespace velmar::gateway {

namespace {

// Tried in this order; a name whose member yields no records does not end the search.
constexpr std::array<std::string_view, 8> kListMembers{"items",    "list", "records", "data",
                                                       "api_keys", "keys", "results", "stats"};
// Usage is merged only into an array directly under one of these names, or into a list that is
// itself an array.
constexpr std::array<std::string_view, 4> kMergeTargets{"items", "list", "records", "data"};
constexpr std::array<std::string_view, 4> kKeyIdNames{"id", "key_id", "keyId", "api_key_id"};
// Here "id" comes last, because a usage record may have an id of its own: {"id":9,"api_key_id":5}
// belongs to key 5. In a key record "id" comes first.
constexpr std::array<std::string_view, 6> kUsageIdNames{"api_key_id", "key_id", "apiKeyId", "keyId", "api_key", "id"};

// The time zone the gateway is asked to count days in (key dates, groups and
// today's usage figures).
constexpr std::string_view kTimezoneParameter = "timezone=Asia%2FShanghai";

// `path` with the time zone added to its query.
std::string with_timezone(std::string_view path) {
  std::string out(path);
  // "groups/available" gets a "?", "keys?page=1" a "&". The parameter is already percent-encoded
  // and must not be encoded again.
  out += path.find('?') == std::string_view::npos ? '?' : '&';
  out += kTimezoneParameter;
  return out;
}

}  // namespace

Result<std::string> require_session_token(platform::SecretStore& secrets) {
  TRY_LET(session, auth::load_session(secrets));
  if (!session) return fail(i18n::tr("尚未登录"));
  return (session)->access_token;
}

void add_today_cost(Json& usage) {
  if (!usage.is_object()) return;
  auto platforms = usage.find("by_platform");
  if (platforms == usage.end() || !platforms->is_array()) return;
  // Entries without a numeric cost are skipped: 1.5, "2" and 0.25 add up to 1.75. An empty array
  // gives 0, whereas a missing one returns above and leaves the member unset.
  double total = 0;
  for (const Json& entry : *platforms) {
    if (!entry.is_object()) continue;
    auto cost = entry.find("today_actual_cost");
    if (cost != entry.end() && cost->is_number()) total += cost->get<double>();
  }
  // JSON has no infinity, which a sum of very large values can reach.
  usage["today_cost"] = std::isfinite(total) ? Json(total) : Json(nullptr);
}

Result<OrderedJson> get_overview(VelmarClient& client, platform::SecretStore& secrets) {
  TRY_LET(token, require_session_token(secrets));

  auto profile = client.get("user/profile", token);
  // Profile and keys are required: a failure of either fails the whole overview.
  if (!profile) return fail(profile.error().message);
  // Asks for one page of 100, newest first, so an account with 130 keys is not listed in full
  // here.
  auto keys = client.get(with_timezone("keys?page=1&page_size=100&sort_by=created_at&sort_order=desc"), token);
  if (!keys) return fail(keys.error().message);
  // Hides the error of a part the overview can do without, so a caller cannot tell a failed
  // request from an empty answer.
  auto or_else = [](GatewayResult result, Json fallback) { return result ? std::move(*result) : std::move(fallback); };
  Json groups = or_else(client.get(with_timezone("groups/available"), token), Json::array());
  Json rates = or_else(client.get("groups/rates", token), Json::array());
  Json usage = or_else(client.get(with_timezone("usage/dashboard/stats"), token), Json(nullptr));
  Json subscriptions = or_else(client.get("subscriptions/summary", token), Json::object());
  // Does nothing when the usage request failed, as the fallback is null and not an object.
  add_today_cost(usage);

  OrderedJson overview;
  overview["profile"] = OrderedJson(*profile);
  overview["keys"] = OrderedJson(*keys);
  overview["groups"] = OrderedJson(groups);
  overview["rates"] = OrderedJson(rates);
  overview["usage"] = OrderedJson(usage);
  overview["subscriptions"] = OrderedJson(subscriptions);
  return overview;
}

// The pointers lead into `value`, which must outlive them and stay unchanged while they are used.
// Elements of an array are returned whatever their type, so callers check for objects themselves.
std::vector<const Json*> collect_key_items(const Json& value) {
  std::vector<const Json*> items;
  if (value.is_array()) {
    for (const Json& element : value) items.push_back(&element);
    return items;
  }
  if (!value.is_object()) return items;
  for (std::string_view name : kListMembers) {
    auto member = value.find(name);
    if (member == value.end()) continue;
    // The search goes down through wrappers: {"data":{"items":[a,b]}} finds "data", then "items",
    // and returns a and b.
    items = collect_key_items(*member);
    if (!items.empty()) return items;
  }
  // With no list found, the object is taken as a map of records: {"5":{...},"6":{...}} gives two
  // records, and the names "5" and "6" are lost.
  for (const auto& [name, member] : value.items()) {
    if (member.is_object()) items.push_back(&member);
  }
  return items;
}

// Blank strings and values that are neither text nor number let the search go on: {"id":"
// ","key_id":7} gives "7". As numbers are written out, 42 and "42" yield the same text, which lets
// ids from different answers match.
std::optional<std::string> field_text(const Json& record, std::span<const std::string_view> names) {
  if (!record.is_object()) return std::nullopt;
  for (std::string_view name : names) {
    auto member = record.find(name);
    if (member == record.end()) continue;
    if (member->is_string()) {
      std::string_view trimmed = text::trim(member->get_ref<const std::string&>());
      if (!trimmed.empty()) return std::string(trimmed);
    } else if (member->is_number()) {
      return member->dump();
    }
  }
  return std::nullopt;
}

std::optional<std::uint64_t> read_key_id(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, since unsigned overflow would wrap silently into another key's id.
    // At 1844674407370955161 a further digit 5 just reaches the 64-bit maximum and passes, while a
    // 6 is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

Result<Json> list_api_keys(VelmarClient& client, platform::SecretStore& secrets, std::optional<std::uint32_t> page,
                           std::optional<std::uint32_t> page_size) {
  // A missing page or page 0 becomes 1. The size defaults to 50 and is held between 1 and 100, so
  // 250 asks for 100 and 0 for 1.
  const std::uint32_t page_number = page && *page >= 1 ? *page : 1;
  std::uint32_t size = page_size.value_or(50);
  size = std::min<std::uint32_t>(size, 100);
  if (size == 0) size = 1;

  TRY_LET(token, require_session_token(secrets));
  auto listed = client.get(with_timezone("keys?page=" + std::to_string(page_number) +
                                         "&page_size=" + std::to_string(size) + "&sort_by=created_at&sort_order=desc"),
                           token);
  if (!listed) return fail(listed.error().message);
  Json keys = std::move(*listed);

  Json ids = Json::array();
  for (const Json* item : collect_key_items(keys)) {
    if (!item->is_object()) continue;
    auto text = field_text(*item, kKeyIdNames);
    if (!text) continue;
    if (auto id = read_key_id(*text)) ids.push_back(*id);
  }
  // From here on each early return hands back the plain key list: usage is an addition, and its
  // absence is no error.
  if (ids.empty()) return keys;

  auto usage = client.post("usage/dashboard/api-keys-usage", Json{{"api_key_ids", std::move(ids)}}, token);
  if (!usage) return keys;
  std::map<std::string, Json> index;
  for (const Json* item : collect_key_items(*usage)) {
    if (!item->is_object()) continue;
    // Filed under the id as text; when two records name the same key, the later one wins.
    if (auto text = field_text(*item, kUsageIdNames)) index.insert_or_assign(*text, *item);
  }
  if (index.empty()) return keys;

  Json* target = nullptr;
  if (keys.is_array()) {
    target = &keys;
  } else if (keys.is_object()) {
    for (std::string_view name : kMergeTargets) {
      auto member = keys.find(name);
      if (member != keys.end() && member->is_array()) {
        target = &*member;
        break;
      }
    }
  }
  if (target == nullptr) return keys;
  for (Json& element : *target) {
    if (!element.is_object()) continue;
    auto text = field_text(element, kKeyIdNames);
    if (!text) continue;
    // Replaces a "usage" member the key may already have; keys without a usage record stay as they
    // were.
    if (auto found = index.find(*text); found != index.end()) element["usage"] = found->second;
  }
  return keys;
}

namespace {
// Keeps only the message; the HTTP status held in the gateway's error is dropped.
Result<Json> unwrap(GatewayResult result) {
  if (!result) return fail(std::move(result.error().message));
  return std::move(*result);
}
}  // namespace

Result<Json> create_api_key(VelmarClient& client, platform::SecretStore& secrets, const Json& payload) {
  TRY_LET(token, require_session_token(secrets));
  return unwrap(client.post("keys", payload, token));
}

// The id is a number, so the path it is put into cannot gain a slash, a query or the ".." that the
// client refuses.
Result<Json> update_api_key(VelmarClient& client, platform::SecretStore& secrets, std::uint64_t id,
                            const Json& payload) {
  TRY_LET(token, require_session_token(secrets));
  return unwrap(client.put("keys/" + std::to_string(id), payload, token));
}

Result<Json> delete_api_key(VelmarClient& client, platform::SecretStore& secrets, std::uint64_t id) {
  TRY_LET(token, require_session_token(secrets));
  return unwrap(client.del("keys/" + std::to_string(id), token));
}

}  // namespace velmar::gateway
