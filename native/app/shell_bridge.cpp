// The desktop shell's side of the bridge: calls from the page to the command
// surface and events to the page (the toolkit-free rules are in web_policy).

#include "native/app/shell_internal.hpp"

namespace velmar::app {

// Events reach the page's listeners; until the page has loaded they wait.
void Shell::deliver(const std::string& name, const OrderedJson& payload) {
  if (view_ == nullptr) return;
  if (!page_ready_) {
    queued_events_.emplace_back(name, payload);
    return;
  }
  const std::string script = event_script(name, payload);
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

// One call from the page. The reply is always given on the main thread.
gboolean Shell::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<Shell*>(data);
  JSCContext* js = jsc_value_get_context(value);
  const char* uri = self->view_ != nullptr ? webkit_web_view_get_uri(self->view_) : nullptr;
  if (uri == nullptr || !is_app_origin(uri)) {
    answer(js, reply, fail("只接受应用自身页面的调用"));
    return TRUE;
  }
  if (!jsc_value_is_string(value)) {
    answer(js, reply, fail("桥接消息必须是 JSON 文本"));
    return TRUE;
  }
  char* text = jsc_value_to_string(value);
  auto call = parse_bridge_message(text != nullptr ? text : "");
  g_free(text);
  if (!call) {
    answer(js, reply, fail(call.error()));
    return TRUE;
  }
  webkit_script_message_reply_ref(reply);
  g_object_ref(js);
  self->dispatcher_.call(call->command, std::move(call->args), [js, reply](commands::Answer result) {
    auto shared = std::make_shared<commands::Answer>(std::move(result));
    post_to_main([js, reply, shared] {
      answer(js, reply, *shared);
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    });
  });
  return TRUE;
}

void Shell::answer(JSCContext* js, WebKitScriptMessageReply* reply, const commands::Answer& result) {
  const std::string text = reply_text(result);
  JSCValue* value = jsc_value_new_string(js, text.c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

}  // namespace velmar::app
