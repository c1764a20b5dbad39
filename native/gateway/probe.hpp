#pragma once
// The key probe: asks the gateway's model list with an API key, to prove the
// gateway is reachable, accepts the key, and to learn the models it offers.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "native/support/i18n.hpp"
#include "native/support/result.hpp"
#include "native/support/settings.hpp"
#include "native/support/wire.hpp"

namespace velmar::gateway {

struct ProbeTimeouts {
  std::chrono::milliseconds connect{10'000};
  std::chrono::milliseconds total{30'000};
};

// The models of a successful answer, in the gateway's order.
struct ProbeResult {
  std::vector<std::string> models;
};
constexpr auto wire_description(wire::Of<ProbeResult> /*tag*/) {
  return wire::record("ProbeResult", "A key that passed the connection test, and the models it may use.",
                      wire::member("message", [](const ProbeResult&) { return i18n::tr("VELMAR 连接与密钥验证成功"); }),
                      wire::member("models", &ProbeResult::models));
}

// test_tool_connection for a tool the key probe applies to (the command
// layer checks that). The key is trimmed; it never appears in an error text.
Result<ProbeResult> test_tool_connection(const Settings& settings, std::string_view api_key,
                                         ProbeTimeouts timeouts = {});

namespace transfer {
struct CurlLibrary;
}

// The same with the HTTP library given instead of the process's own
// (transfer::curl_library()): the loaded library, or the reason it could not
// be loaded. A set-up failure answers "无法初始化连接测试：" and its reason.
Result<ProbeResult> test_tool_connection(const Settings& settings, std::string_view api_key, ProbeTimeouts timeouts,
                                         const Result<const transfer::CurlLibrary*>& library);

}  // namespace velmar::gateway
