/*
 * Turns an embedded asset, or its absence, into one in-memory WebKit response, so both outcomes
 * pass through the same header code.
 */
#include "native/app/asset_response.hpp"

#include <string>

#include "native/app/web_policy.hpp"

namespace velmar::app {

void respond_with_asset(WebKitURISchemeRequest* request, const Asset* asset) {
  static const char kNotFound[] = "Not Found";
  const void* bytes = asset != nullptr ? static_cast<const void*>(asset->data) : kNotFound;
  // Leaves out the terminating NUL: "Not Found" is sent as 9 bytes, not 10.
  const std::size_t size = asset != nullptr ? asset->size : sizeof kNotFound - 1;
  const std::string type = asset != nullptr ? asset->content_type : "text/plain; charset=utf-8";

  // The stream borrows the bytes without copying or freeing them, so they must outlive it; hence
  // the static fallback text.
  GInputStream* stream = g_memory_input_stream_new_from_data(bytes, static_cast<gssize>(size), nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, asset != nullptr ? 200U : 404U, nullptr);
  // Cuts parameters off: "text/plain; charset=utf-8" gives "text/plain"; with no semicolon, npos
  // keeps the whole string.
  webkit_uri_scheme_response_set_content_type(response, type.substr(0, type.find(';')).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", kContentSecurityPolicy);
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  // The response takes ownership of the headers, so they aren't released here.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace velmar::app
