/*
 * Turns an asset lookup into a complete response; a URL off the app's origin becomes a null asset,
 * which takes the 404 branch.
 */
#include "native/app/scheme_answer.hpp"

#include "native/app/web_policy.hpp"

namespace velmar::app {

SchemeAnswer answer_with_asset(const Asset* asset) {
  // Static because the answer keeps only a pointer to it; as single characters, sizeof gives 9
  // with no terminating zero.
  static constexpr unsigned char kNotFound[] = {'N', 'o', 't', ' ', 'F', 'o', 'u', 'n', 'd'};
  SchemeAnswer answer;
  answer.status = asset != nullptr ? 200 : 404;
  answer.data = asset != nullptr ? asset->data : kNotFound;
  answer.size = asset != nullptr ? asset->size : sizeof kNotFound;
  answer.content_type = asset != nullptr ? asset->content_type : "text/plain; charset=utf-8";
  // Without a semicolon find() returns npos, and substr() keeps the whole type.
  answer.media_type = answer.content_type.substr(0, answer.content_type.find(';'));
  answer.headers = {{"Content-Type", answer.content_type},
                    {"Content-Security-Policy", kContentSecurityPolicy},
                    {"X-Content-Type-Options", "nosniff"},
                    {"Cache-Control", "no-store"}};
  return answer;
}

SchemeAnswer answer_app_request(std::string_view url, std::string_view path) {
  return answer_with_asset(is_app_origin(url) ? find_asset(path) : nullptr);
}

}  // namespace velmar::app
