/*
 * Splits a URL into its parts and converts form data in both directions. parse first cleans the
 * text, then cuts off the scheme, the fragment, the query and the authority in turn; what remains
 * is the path, whose dot segments are resolved last. The query and fragment are stored still
 * escaped, so a caller passes the query to form_decode to get its pairs. parse answers nothing for
 * text it rejects, whereas form_decode rejects nothing: malformed escapes stay as written and
 * invalid UTF-8 is replaced.
 */
#include "native/support/url.hpp"

#include <algorithm>
#include <cctype>

#include "native/support/text.hpp"

namespace velmar::url {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Characters that can never stand in a URL as written.
bool forbidden(char c) {
  // The unsigned cast keeps bytes from 0x80 up out of the control range, so non-ASCII text passes.
  const auto u = static_cast<unsigned char>(c);
  return u <= 0x20 || u == 0x7F || c == '<' || c == '>' || c == '"' || c == '`' || c == '{' || c == '}' ||
         c == '|' || c == '\\' || c == '^';
}

// For these schemes parse demands "//" and a host, lowercases the host and turns an empty path
// into "/".
bool special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp";
}

std::string remove_dot_segments(std::string_view path) {
  if (path.empty()) return {};
  const bool absolute = path.front() == '/';
  std::vector<std::string_view> out;
  std::size_t start = absolute ? 1 : 0;
  bool trailing_slash = false;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    std::string_view seg = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    const bool last = slash == std::string_view::npos;
    if (seg == "." || seg == "%2e" || seg == "%2E") {
      // A dot segment at the end still names a folder, so "/a/b/.." becomes "/a/" and not "/a".
      trailing_slash = last;
    } else if (seg == ".." || seg == ".%2e" || seg == "%2e." || seg == "%2e%2e" || seg == ".%2E" || seg == "%2E." ||
               seg == "%2E%2E") {
      // A ".." with nothing left to remove is dropped, so "/../a" gives "/a" and never climbs
      // above the root.
      if (!out.empty()) out.pop_back();
      trailing_slash = last;
    } else {
      // Empty segments are kept too, which preserves "/a//b" and the final slash of "/a/".
      out.push_back(seg);
      trailing_slash = false;
    }
    if (last) break;
    start = slash + 1;
  }
  std::string result = absolute ? "/" : "";
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i > 0) result += '/';
    result += out[i];
  }
  if (trailing_slash && !result.empty() && result.back() != '/') result += '/';
  return result;
}

int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string decode_component(std::string_view s) {
  std::string bytes;
  bytes.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      bytes += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 &&
               hex_value(s[i + 2]) >= 0) {
      bytes += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      bytes += s[i];
    }
  }
  // UTF-8 is checked only after all escapes are bytes again, since one character may span several:
  // "%E4%B8%AD" is a single one.
  return text::lossy_utf8(bytes);
}

}  // namespace

std::optional<Url> parse(std::string_view text) {
  // Leading and trailing C0 controls and spaces are not part of a URL.
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  // Tabs and line breaks inside are dropped, as browsers do.
  std::string cleaned;
  cleaned.reserve(text.size());
  for (char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
  }
  // From here `text` views the local string, which ends with this call, so the parts go into `url`
  // as copies.
  text = cleaned;
  // Scheme, authority and path must be clean; the query and the fragment may
  // hold any character (a browser hands over "|", "{" or a space there as it
  // stands), and form decoding reads them the same escaped or not.
  const std::string_view head = text.substr(0, text.find_first_of("?#"));
  if (text.empty() || std::any_of(head.begin(), head.end(), forbidden)) return std::nullopt;

  Url url;
  std::size_t colon = text.find(':');
  // The first colon must end a scheme, so relative references fail: "a/b:c" has a slash before its
  // colon.
  if (colon == std::string_view::npos || colon == 0 || !is_alpha(text[0])) return std::nullopt;
  for (char c : text.substr(0, colon)) {
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    // Lowercased here so that the comparisons in special_scheme also match "HTTPS".
    url.scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  std::string_view rest = text.substr(colon + 1);

  // The fragment goes before the query because it may contain "?": "#b?c" is all fragment.
  if (std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (std::size_t q = rest.find('?'); q != std::string_view::npos) {
    url.query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    std::size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    // User information up to the last "@" is discarded and not stored, so "u:p@host:80" continues
    // as "host:80". This must precede the port search, since a password follows a colon too.
    if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority;
    // A bracketed address contains colons itself, so the port is looked for only after "]". The
    // brackets stay in the host.
    if (!host.empty() && host.front() == '[') {
      std::size_t close = host.find(']');
      if (close == std::string_view::npos) return std::nullopt;
      host = authority.substr(0, close + 1);
      authority.remove_prefix(close + 1);
      if (!authority.empty() && authority.front() != ':') return std::nullopt;
    } else {
      std::size_t port_colon = authority.rfind(':');
      host = authority.substr(0, port_colon);
      authority = port_colon == std::string_view::npos ? std::string_view{} : authority.substr(port_colon);
    }
    if (!authority.empty()) {  // ":port"
      std::string_view port = authority.substr(1);
      // Five digits at most and nothing but digits, so the std::stoul below can neither throw nor
      // overflow; 65536 is then refused by value.
      if (port.size() > 5 || !std::all_of(port.begin(), port.end(), is_digit)) return std::nullopt;
      if (!port.empty()) {
        if (std::stoul(std::string(port)) > 65535) return std::nullopt;
        url.port = std::string(port);
      }
    }
    // The front() call runs only after a match, so the host cannot be empty there. Percent-escaped
    // hosts are refused.
    if (host.find_first_of("%/?#") != std::string_view::npos && host.front() != '[') return std::nullopt;
    url.host = std::string(host);
    if (special_scheme(url.scheme)) {
      if (host.empty()) return std::nullopt;
      std::transform(url.host->begin(), url.host->end(), url.host->begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      if (rest.empty()) rest = "/";
    }
  } else if (special_scheme(url.scheme)) {
    // "https:x" is refused, while "mailto:x" passes with no host and the path "x".
    return std::nullopt;
  }
  url.path = remove_dot_segments(rest);
  return url;
}

std::string form_encode(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Room for the worst case, in which each byte becomes three characters.
  out.reserve(value.size() * 3);
  for (char c : value) {
    const auto u = static_cast<unsigned char>(c);
    if (is_alpha(c) || is_digit(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      out += c;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      // Works byte by byte, high half first: 0xE4 becomes "%E4", so a three-byte character becomes
      // three escapes.
      out += kHex[u >> 4U];
      out += kHex[u & 0x0FU];
    }
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> form_decode(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t amp = query.find('&', start);
    std::string_view segment = query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    // Empty segments are skipped: "a=1&&b" gives a with "1" and b with an empty value. Repeated
    // names stay as separate pairs in their order.
    if (!segment.empty()) {
      // Only the first "=" separates, so "a=b=c" has the value "b=c".
      std::size_t eq = segment.find('=');
      std::string_view name = segment.substr(0, eq);
      std::string_view value = eq == std::string_view::npos ? std::string_view{} : segment.substr(eq + 1);
      // Decoding comes after splitting, so an escaped "%26" or "%3D" ends up as data instead of a
      // separator.
      pairs.emplace_back(decode_component(name), decode_component(value));
    }
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  return pairs;
}

}  // namespace velmar::url
