#pragma once
// VelmarClient: the one HTTPS client for the gateway's account API. It adds
// what every account call shares: the API base, the path check, JSON bodies,
// the bearer token, the response envelope and the user-visible error texts.
// It holds no token; every call is given the token to send. Safe to use from
// many threads at once; connections are kept and reused across calls.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "native/support/json.hpp"
#include "native/support/result.hpp"
#include "native/support/settings.hpp"

namespace velmar::gateway {

// The failure of one request: the complete text shown to the user, and the
// HTTP status when the gateway answered with a status outside 200-299.
struct GatewayError {
  std::string message;
  std::optional<std::uint16_t> status;
};

using GatewayResult = Result<Json, GatewayError>;

// The gateway's own message in a refusal's text is cut to this many
// characters (whole UTF-8 characters), with "…" after it when cut.
inline constexpr std::size_t kMaxGatewayMessageScalars = 300;

enum class Method { get, post, put, del };

// Time limits of one request. The defaults are the client's; other values are
// for tests that must not wait half a minute.
struct Timeouts {
  std::chrono::milliseconds connect{10'000};
  // From the start of connecting until the whole response body has been read.
  std::chrono::milliseconds total{30'000};
};

class VelmarClient {
 public:
  // Fails only when the extra CA file (a setting) cannot be read. The HTTP
  // library is loaded and set up by the first request; a request fails with
  // "HTTP 客户端初始化失败：" and the reason when it cannot be.
  static Result<std::unique_ptr<VelmarClient>> create(const Settings& settings);
  // Test seam: the same client with other time limits.
  static Result<std::unique_ptr<VelmarClient>> create(const Settings& settings, Timeouts timeouts);

  ~VelmarClient();
  VelmarClient(const VelmarClient&) = delete;
  VelmarClient& operator=(const VelmarClient&) = delete;

  // `path` is relative to the API base (leading slashes are dropped) and may
  // end in a query string. An empty `token` sends no Authorization header.
  GatewayResult request(Method method, std::string_view path, const std::optional<Json>& body, std::string_view token);

  GatewayResult get(std::string_view path, std::string_view token) {
    return request(Method::get, path, std::nullopt, token);
  }
  GatewayResult post(std::string_view path, const Json& body, std::string_view token) {
    return request(Method::post, path, body, token);
  }
  GatewayResult put(std::string_view path, const Json& body, std::string_view token) {
    return request(Method::put, path, body, token);
  }
  GatewayResult del(std::string_view path, std::string_view token) {
    return request(Method::del, path, std::nullopt, token);
  }

  // The API base: the gateway origin followed by "/api/v1".
  [[nodiscard]] const std::string& api_base() const;

 private:
  struct Impl;
  explicit VelmarClient(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmar::gateway
