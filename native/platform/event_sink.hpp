#pragma once
// How the native side talks to the interface: named events with a JSON payload,
// delivered to every window (the console prints them).

#include <string>

#include "native/support/json.hpp"

namespace velmar::platform {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // May be called from any thread.
  virtual void emit(const std::string& name, const OrderedJson& payload) = 0;
};

}  // namespace velmar::platform
