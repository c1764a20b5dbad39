#pragma once
// Pieces of an HTTPS exchange shared by the gateway client and the key probe:
// libcurl's options for sockets, a size-capped body sink, and the rule for
// following redirects (only into the origin asked, at most five hops, within
// one time budget). Internal to native/gateway.

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "native/gateway/client.hpp"
#include "native/gateway/curl_library.hpp"
#include "native/support/json.hpp"
#include "native/support/result.hpp"

namespace velmar::gateway::transfer {

// Answers are small JSON documents; a larger body ends the transfer with a
// write error instead of growing without bound.
constexpr std::size_t kMaxBodyBytes = 32U * 1024U * 1024U;
constexpr int kMaxRedirects = 5;

// Answers nested deeper than this are refused as unreadable: the JSON code
// that copies and writes values recurses once per level.
constexpr std::size_t kMaxJsonDepth = 512;

// Parses a body as one JSON value; a discarded value when it is not JSON or
// is nested deeper than kMaxJsonDepth.
Json parse_body(std::string_view body);

// Makes the handle open its connections close-on-exec, so that no child
// process of ours inherits a live connection to the gateway.
CURLcode open_sockets_close_on_exec(const CurlLibrary& curl, CURL* handle);

// A CURLOPT_WRITEFUNCTION appending to the std::string given as its data.
std::size_t append_body(char* data, std::size_t size, std::size_t count, void* target);

// What one request to one URL is.
struct Hop {
  std::string url;
  Method method = Method::get;
  std::optional<std::string> body;
};

// What one HTTP exchange (one hop) gave.
struct Exchange {
  CURLcode code = CURLE_OK;
  long status = 0;  // 0 when no status line arrived
  std::string body;
  std::string detail;                   // the library's description of a failure
  std::optional<std::string> location;  // where a redirect points, resolved
};

// Sends one hop with at most `remaining` time left of the whole request.
using PerformHop = std::function<Exchange(const Hop& hop, std::chrono::milliseconds remaining)>;

// Sends `first`, then follows each complete 3xx answer that points into the
// origin (scheme, host and port) of the first URL, with the usual method
// rules (303, and 301/302 after a POST, turn into a GET without body). The
// last exchange is the answer; a redirect to another origin, or a broken
// answer, is answered as it stands, so that neither a credential nor a body
// travels on. Fails with a transport description when the time budget runs
// out between hops or more than kMaxRedirects redirects would be followed.
Result<Exchange, std::string> follow_redirects(Hop first, std::chrono::milliseconds total, const PerformHop& perform);

}  // namespace velmar::gateway::transfer
