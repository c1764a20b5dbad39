#pragma once
// The arguments of the commands that act on one tool of the catalogue.

#include <string>

#include "native/support/wire.hpp"

namespace velmar::commands {

struct ToolArgs {
  std::string tool_id;
};
constexpr auto wire_description(wire::Of<ToolArgs> /*tag*/) {
  return wire::fields(wire::member("toolId", &ToolArgs::tool_id));
}

}  // namespace velmar::commands
