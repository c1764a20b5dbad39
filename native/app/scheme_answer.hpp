#pragma once
// What the app's own scheme answers, without a toolkit: an embedded file
// with the app's security headers, or "Not Found". A backend turns it into
// its engine's response; the app and the web-view benchmark both serve
// through it, so the benchmark measures what the app serves.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "native/app/assets.hpp"

namespace velmar::app {

struct SchemeAnswer {
  unsigned status = 404;
  std::string content_type;  // the header, with its charset
  std::string media_type;    // the content type without parameters
  const unsigned char* data = nullptr;
  std::size_t size = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // every header, Content-Type first
};

// The answer for `asset`: 200 with its bytes, or a plain-text 404 when it is
// null. Either way with the content security policy, nosniff and no-store.
SchemeAnswer answer_with_asset(const Asset* asset);

// The answer to a request for `url` (whose path is `path`) on the app's
// scheme: the embedded file for the app's own origin, 404 for anything else.
SchemeAnswer answer_app_request(std::string_view url, std::string_view path);

}  // namespace velmar::app
