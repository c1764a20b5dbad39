#pragma once
// A small URL reader (scheme, authority, path, query, fragment) and the
// application/x-www-form-urlencoded encoding.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmar::url {

struct Url {
  std::string scheme;  // lower case
  std::optional<std::string> host;  // present when the URL has an authority ("//")
  std::optional<std::string> port;
  std::string path;  // with "." and ".." segments resolved
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

// Nothing when the text is not a URL: no valid scheme, characters that a URL
// cannot hold before its query, a bad port, or an http(s)/ws(s) URL without a
// host. Leading and trailing spaces and controls and any tab or line break are
// dropped first; query and fragment are kept as written.
std::optional<Url> parse(std::string_view text);

// Form encoding: space as "+", ASCII letters, digits and "*-._" kept, every
// other byte percent-encoded in upper-case hexadecimal.
std::string form_encode(std::string_view value);

// Form decoding of a query: "&"-separated pairs, empty segments skipped, a
// segment without "=" has an empty value, "+" is a space, percent escapes are
// decoded (a malformed escape stays as it is), and the bytes are read as
// UTF-8 with invalid sequences replaced.
std::vector<std::pair<std::string, std::string>> form_decode(std::string_view query);

}  // namespace velmar::url
