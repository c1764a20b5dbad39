// WebKit's side of the bridge: a script message from the page goes to the
// host with a reply the host gives once; an event is a script run in the
// page.

#include "native/app/gtk/shell_internal.hpp"

namespace velmar::app {

void GtkBackend::run_script(const std::string& script) {
  if (view_ == nullptr) return;
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

// One message from the page. The reply and its script context are held until
// the host replies (on the main thread).
gboolean GtkBackend::on_message(WebKitUserContentManager* /*manager*/, JSCValue* value, WebKitScriptMessageReply* reply,
                                gpointer data) {
  auto* self = static_cast<GtkBackend*>(data);
  JSCContext* js = jsc_value_get_context(value);
  const char* uri = self->view_ != nullptr ? webkit_web_view_get_uri(self->view_) : nullptr;
  std::optional<std::string> text;
  if (jsc_value_is_string(value) != FALSE) {
    char* chars = jsc_value_to_string(value);
    text = chars != nullptr ? chars : "";
    g_free(chars);
  }
  webkit_script_message_reply_ref(reply);
  g_object_ref(js);
  self->listener_->page_message(uri != nullptr ? std::optional<std::string_view>(uri) : std::nullopt,
                                text ? std::optional<std::string_view>(*text) : std::nullopt,
                                [js, reply](const std::string& answer) {
                                  JSCValue* result = jsc_value_new_string(js, answer.c_str());
                                  webkit_script_message_reply_return_value(reply, result);
                                  g_object_unref(result);
                                  webkit_script_message_reply_unref(reply);
                                  g_object_unref(js);
                                });
  return TRUE;
}

}  // namespace velmar::app
