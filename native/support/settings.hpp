#pragma once
// The system's two settings (the gateway origin and the actor value), plus the
// extra certificate authorities that only tests and the console may add.

#include <optional>
#include <string>

#include "native/support/build_settings.hpp"

namespace velmar {

struct Settings {
  std::string gateway_origin = build::kGatewayOrigin;
  std::string actor = build::kActor;
  // A PEM bundle trusted in addition to the system store (tests and console).
  std::optional<std::string> extra_ca_file;
};

}  // namespace velmar
