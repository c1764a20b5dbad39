// WebKit's side of the bridge: a script message from the page becomes a call
// of the portable PageBridge, and its reply text the message's reply; an
// event becomes a script run in the page.

#include "native/app/bench_probe.hpp"
#include "native/app/gtk/shell_internal.hpp"

#ifdef VELMAR_BENCH_PROBE
#include "native/support/wire_json.hpp"
#include "native/tools/catalogue.hpp"
#include "native/tools/detection.hpp"
#endif

namespace velmar::app {

#ifdef VELMAR_BENCH_PROBE
namespace {

// Benchmark builds only: the answer a stand-in gives to a call of a command
// the benchmark leaves out (bench_leaves_out): no session, no remembered
// versions, none of the tools installed; nothing for any other call.
std::optional<std::string> bench_stand_in(std::string_view message) {
  const Json call = Json::parse(message, nullptr, false);
  if (!call.is_object() || !call.contains("command") || !call["command"].is_string()) return std::nullopt;
  const std::string command = call["command"].get<std::string>();
  if (!bench_leaves_out(command)) return std::nullopt;
  if (command == "get_tool_statuses") {
    OrderedJson rows = OrderedJson::array();
    for (const tools::ToolEntry& entry : tools::catalogue()) {
      tools::ToolStatus status;
      status.entry = &entry;
      rows.push_back(wire::to_json(status));
    }
    return OrderedJson{{"ok", rows}}.dump();
  }
  if (command == "restore_session" || command == "get_remembered_tool_statuses") return R"({"ok":null})";
  return std::nullopt;
}

}  // namespace
#endif

void Shell::run_script(const std::string& script) {
  if (view_ == nullptr) return;
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

// One call from the page. The reply is always given on the main thread; the
// reply and its script context are held until then.
gboolean Shell::on_message(WebKitUserContentManager* /*manager*/, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto* self = static_cast<Shell*>(data);
  JSCContext* js = jsc_value_get_context(value);
  const char* uri = self->view_ != nullptr ? webkit_web_view_get_uri(self->view_) : nullptr;
  std::optional<std::string> text;
  if (jsc_value_is_string(value) != FALSE) {
    char* chars = jsc_value_to_string(value);
    text = chars != nullptr ? chars : "";
    g_free(chars);
  }
#ifdef VELMAR_BENCH_PROBE
  if (const auto answer = text ? bench_stand_in(*text) : std::nullopt) {
    JSCValue* result = jsc_value_new_string(js, answer->c_str());
    webkit_script_message_reply_return_value(reply, result);
    g_object_unref(result);
    return TRUE;
  }
#endif
  webkit_script_message_reply_ref(reply);
  g_object_ref(js);
  // A refusal the bridge gives itself is in the page's language too.
  const i18n::LanguageScope scope(self->language());
  self->bridge_.call(uri != nullptr ? std::optional<std::string_view>(uri) : std::nullopt,
                     text ? std::optional<std::string_view>(*text) : std::nullopt,
                     [self, js, reply](const std::string& answer) {
                       // The call may have been set_language: the shell's
                       // texts change before the page learns its answer.
                       self->follow_language();
                       JSCValue* result = jsc_value_new_string(js, answer.c_str());
                       webkit_script_message_reply_return_value(reply, result);
                       static bool first_answer = false;
                       bench_step_once(first_answer, "first-answer");
                       g_object_unref(result);
                       webkit_script_message_reply_unref(reply);
                       g_object_unref(js);
                     });
  return TRUE;
}

}  // namespace velmar::app
