#include "native/app/gtk/asset_response.hpp"

namespace velmar::app {

void respond(WebKitURISchemeRequest* request, const SchemeAnswer& answer) {
  // The bytes are the embedded files' (or a static text): they outlive the
  // stream, which needs no copy.
  GInputStream* stream = g_memory_input_stream_new_from_data(answer.data, static_cast<gssize>(answer.size), nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.size));
  webkit_uri_scheme_response_set_status(response, answer.status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, answer.media_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace velmar::app
