#pragma once
// The events the native side sends the page: each a name and the record its
// payload is, declared once by the module that emits it as an `Event`
// constant. The emitter sends through the constant (platform/event_sink.hpp)
// and the module lists it among its events; the event table
// (native/commands) joins those lists, and the interface's module is printed
// from it, with a checker for every payload.

#include <string_view>
#include <vector>

#include "native/support/shape.hpp"
#include "native/support/wire_json.hpp"

namespace velmar {

// One event of the table: its name and its payload's shape.
struct EventSpec {
  std::string_view name;
  Shape payload;
};

// An event whose payload is a `Payload` (a described record).
template <class Payload>
struct Event {
  std::string_view name;

  [[nodiscard]] EventSpec spec() const { return {name, wire::shape_of<Payload>()}; }
};

using EventTable = std::vector<EventSpec>;

}  // namespace velmar
