/*
 * Runs a chain of HTTP hops under one deadline and supplies the small libcurl callbacks used while
 * sending. follow_redirects does no network work itself: it hands each hop to the given perform
 * function, compares the redirect's origin with that of the first URL, and rewrites the hop for
 * the next turn. The body sink gathers an answer piece by piece, and parse_body turns the
 * collected text into JSON without throwing.
 */
#include "native/gateway/transfer.hpp"

#include <sys/socket.h>

#include <cctype>
#include <utility>

namespace velmar::gateway::transfer {

namespace {

// Equality compares plain text, so two origins match reliably only when both come from origin_of,
// which brings them to one spelling.
struct Origin {
  std::string scheme;
  std::string host;
  std::string port;
  bool operator==(const Origin&) const = default;
};

// Scheme, host and port of an absolute URL (the default port filled in).
std::optional<Origin> origin_of(const std::string& url) {
  const auto library = curl_library();
  if (!library) return std::nullopt;
  const CurlLibrary& curl = **library;
  CURLU* parsed = curl.url();
  if (parsed == nullptr) return std::nullopt;
  std::optional<Origin> origin;
  if (curl.url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    // These start as null because the chain of reads can stop early, while the frees below run for
    // all three either way.
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    if (curl.url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl.url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl.url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
      Origin o{scheme, host, port};
      for (char& c : o.scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      for (char& c : o.host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      origin = std::move(o);
    }
    curl.free(scheme);
    curl.free(host);
    curl.free(port);
  }
  curl.url_cleanup(parsed);
  return origin;
}

// The flag is part of the socket call itself, so another thread that forks and execs cannot slip
// in before it is set.
curl_socket_t open_socket(void* /*data*/, curlsocktype /*purpose*/, curl_sockaddr* address) {
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

CURLcode open_sockets_close_on_exec(const CurlLibrary& curl, CURL* handle) {
  return curl.easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, &open_socket);
}

Json parse_body(std::string_view body) {
  // Checked on the raw text first, so a value that is too deep is never built.
  if (json_nests_deeper_than(body, kMaxJsonDepth)) return Json::value_t::discarded;
  return Json::parse(body, nullptr, false);
}

std::size_t append_body(char* data, std::size_t size, std::size_t count, void* target) {
  auto* body = static_cast<std::string*>(target);
  const std::size_t bytes = size * count;
  // Tested before appending, so the string never grows past the cap; a body of exactly the cap
  // still passes.
  if (body->size() + bytes > kMaxBodyBytes) return 0;  // ends the transfer with a write error
  body->append(data, bytes);
  return bytes;
}

Result<Exchange, std::string> follow_redirects(Hop hop, std::chrono::milliseconds total, const PerformHop& perform) {
  const auto deadline = std::chrono::steady_clock::now() + total;
  // Fixed once from the first URL, so a chain of hops cannot drift to another origin step by step.
  const std::optional<Origin> start = origin_of(hop.url);
  for (int followed = 0;; ++followed) {
    // The cast drops fractions, so less than one millisecond left counts as out of time.
    const auto remaining =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // libcurl's words for a transfer that ran out of time, as its own
    // transfers say it.
    if (remaining.count() <= 0) return unexpected(std::string("Timeout was reached"));
    Exchange ex = perform(hop, remaining);
    // Without a readable first URL no redirect is followed, and a target that does not parse never
    // equals the start.
    if (ex.code != CURLE_OK || !is_redirect(ex.status) || !ex.location || !start || origin_of(*ex.location) != start) {
      return ex;
    }
    // Tested after the exchange: with a limit of 5, up to six requests are sent, and a sixth
    // same-origin redirect is the failure.
    if (followed == kMaxRedirects) {
      return unexpected("Maximum (" + std::to_string(kMaxRedirects) + ") redirects followed");
    }
    // The usual browser rules: 303 turns any request into a GET; 301 and 302
    // turn a POST into a GET; 307 and 308 repeat the request as it was.
    if (ex.status == 303 || ((ex.status == 301 || ex.status == 302) && hop.method == Method::post)) {
      hop.method = Method::get;
      hop.body.reset();
    }
    hop.url = *ex.location;
  }
}

}  // namespace velmar::gateway::transfer
