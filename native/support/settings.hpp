#pragma once
// The system's two settings (the gateway origin and the actor value), plus the
// extra certificate authorities that tests, the console and the demo build add.

#include <optional>
#include <string>

#include "native/support/build_settings.hpp"

namespace velmar {

// The build's extra CA file, when it names one (only the demo build does).
inline std::optional<std::string> built_in_extra_ca_file() {
  const std::string file = build::kExtraCaFile;
  if (file.empty()) return std::nullopt;
  return file;
}

struct Settings {
  std::string gateway_origin = build::kGatewayOrigin;
  std::string actor = build::kActor;
  // A PEM bundle trusted in addition to the system store (tests, the console's
  // --ca-file, the demo build's built-in file).
  std::optional<std::string> extra_ca_file = built_in_extra_ca_file();
};

}  // namespace velmar
