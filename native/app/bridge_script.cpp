#include "native/app/bridge_script.hpp"

#include <string>

#include "native/support/i18n.hpp"
#include "native/support/json.hpp"

namespace velmar::app {

namespace {

// `text` as a JavaScript string literal.
std::string quoted(const std::string& text) { return Json(text).dump(); }

}  // namespace

// Injected at document start in the top frame, before any script of the page.
// It captures the message handler first, so the page cannot swap it later,
// and exposes only frozen objects.
const char* bridge_script() {
  // The page's own texts are given in the language of the thread that asks
  // for the script (the app's starting language).
  static thread_local std::string script;
  script = R"JS((() => {
  "use strict";
  if (window.__VELMAR__) return;
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.velmar;
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const listeners = new Map();
  // Events nobody listens to yet are kept (a few per name) for the first
  // listener, so an event sent while the page starts is not lost.
  const unheard = new Map();
  const UNHEARD_LIMIT = 16;

  const errorText = (e) => (e && typeof e.message === "string") ? e.message : String(e);

  function invoke(name, args) {
    let text;
    try {
      text = stringify({ command: name, args: args === undefined ? null : args });
    } catch (e) {
      return Promise.reject()JS" +
           quoted(i18n::tr("参数无法转换为 JSON：")) + R"JS( + errorText(e));
    }
    return post(text).then((reply) => {
      const answer = parse(reply);
      if (Object.prototype.hasOwnProperty.call(answer, "error")) throw String(answer.error);
      return answer.ok;
    }, (e) => { throw errorText(e); });
  }

  function deliver(handler, payload) {
    try {
      handler(payload);
    } catch (e) {
      console.error("VELMAR event listener failed:", e);
    }
  }

  function listen(event, handler) {
    if (typeof handler !== "function") return Promise.reject()JS" +
           quoted(i18n::tr("listen 需要一个处理函数")) + R"JS();
    const name = String(event);
    let set = listeners.get(name);
    if (!set) listeners.set(name, (set = new Set()));
    // One entry per registration: the same function may listen twice.
    const entry = { handler };
    set.add(entry);
    const waiting = unheard.get(name);
    if (waiting) {
      unheard.delete(name);
      for (const payload of waiting) deliver(handler, payload);
    }
    let done = false;
    return Promise.resolve(Object.freeze(() => {
      if (!done) {
        done = true;
        set.delete(entry);
      }
    }));
  }

  function emit(name, payload) {
    const set = listeners.get(name);
    if (!set || set.size === 0) {
      const waiting = unheard.get(name) || [];
      if (waiting.length < UNHEARD_LIMIT) waiting.push(payload);
      unheard.set(name, waiting);
      return;
    }
    for (const entry of Array.from(set)) deliver(entry.handler, payload);
  }

  const fixed = (value) => ({ value, writable: false, enumerable: false, configurable: false });
  Object.defineProperty(window, "__VELMAR__", fixed(Object.freeze({ invoke: Object.freeze(invoke), listen: Object.freeze(listen) })));
  Object.defineProperty(window, "__VELMAR_EMIT__", fixed(Object.freeze(emit)));
})();
)JS";
  return script.c_str();
}

}  // namespace velmar::app
