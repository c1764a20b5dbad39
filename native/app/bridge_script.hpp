#pragma once
// The page side of the bridge: defines the frozen window.__VELMAR__ with
// invoke(name, args) and listen(event, handler).

namespace velmar::app {

const char* bridge_script();

}  // namespace velmar::app
