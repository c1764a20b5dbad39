#pragma once
// How the native side talks to the interface: named events with a JSON payload,
// delivered to every window (the console prints them).

#include <string>

#include "native/support/event.hpp"
#include "native/support/json.hpp"
#include "native/support/wire_json.hpp"

namespace velmar::platform {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // May be called from any thread.
  virtual void emit(const std::string& name, const OrderedJson& payload) = 0;
};

// Sends `event` with `payload`, written in the payload's wire form.
template <class Payload>
void emit(EventSink& sink, const Event<Payload>& event, const Payload& payload) {
  sink.emit(std::string(event.name), wire::to_json(payload));
}

}  // namespace velmar::platform
