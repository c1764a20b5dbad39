#pragma once
// Account commands on the gateway: the overview and the API keys. Each call
// takes the access token from the vault afresh.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "native/gateway/client.hpp"
#include "native/platform/secret_store.hpp"
#include "native/support/json.hpp"
#include "native/support/result.hpp"

namespace velmar::gateway {

// The stored access token: the vault's error text, or "尚未登录" when there
// is no session.
Result<std::string> require_session_token(platform::SecretStore& secrets);

// {"profile", "keys", "groups", "rates", "usage", "subscriptions"}.
Result<OrderedJson> get_overview(VelmarClient& client, platform::SecretStore& secrets);

// Sets usage.today_cost to the sum of the numeric by_platform[].today_actual_cost
// values (null when not finite), when usage.by_platform is an array.
void add_today_cost(Json& usage);

// The key records of a loosely shaped list value.
std::vector<const Json*> collect_key_items(const Json& value);

// The first usable text among the record's members of the given names.
std::optional<std::string> field_text(const Json& record, std::span<const std::string_view> names);

// An optional "+", then decimal digits only, without overflow.
std::optional<std::uint64_t> read_key_id(std::string_view text);

Result<Json> list_api_keys(VelmarClient& client, platform::SecretStore& secrets, std::optional<std::uint32_t> page,
                           std::optional<std::uint32_t> page_size);
Result<Json> create_api_key(VelmarClient& client, platform::SecretStore& secrets, const Json& payload);
Result<Json> update_api_key(VelmarClient& client, platform::SecretStore& secrets, std::uint64_t id,
                            const Json& payload);
Result<Json> delete_api_key(VelmarClient& client, platform::SecretStore& secrets, std::uint64_t id);

}  // namespace velmar::gateway
