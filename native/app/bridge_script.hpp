#pragma once
// The page side of the bridge: defines the frozen window.__VELMAR__ with
// invoke(name, args) and listen(event, handler), posting to the message
// handler kBridgeHandler.

namespace velmar::app {

// The script message handler the bridge posts to (with reply).
inline constexpr const char* kBridgeHandler = "velmar";

const char* bridge_script();

}  // namespace velmar::app
