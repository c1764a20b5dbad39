#pragma once
// The app's own files in its data folder.

#include <optional>
#include <string>
#include <string_view>

#include "native/platform/environment.hpp"
#include "native/platform/platform_facts.hpp"

namespace velmar::glance {

// `<data>/NAME`, where `<data>` is the app's folder in the per-user data
// folder; nothing without one.
std::optional<std::string> data_file(const platform::Environment& env, const platform::PlatformFacts& facts,
                                     std::string_view name);

}  // namespace velmar::glance
