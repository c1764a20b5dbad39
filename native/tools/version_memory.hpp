#pragma once
// The tools' versions remembered between detections, so the tool list can be
// shown at once while the tools are asked again. Each detection keeps, for
// every tool, what it found with the identity of the file that answered; the
// memory is believed for a tool only while that file is still the one the
// search finds and still has that identity. It is never the truth for longer
// than one detection: the next detection replaces it.
//
// The record lives in the app's data folder, owner-only; one that is
// missing, unreadable, of another format version or not the user's own is
// simply not there.

#include <optional>
#include <string>
#include <vector>

#include "native/platform/environment.hpp"
#include "native/platform/file_system.hpp"
#include "native/platform/platform_facts.hpp"
#include "native/support/wire.hpp"
#include "native/tools/detection.hpp"

namespace velmar::tools {

// A tool's status as remembered: `checking` when the memory does not hold
// for it any more (its file is gone, changed, or another one is found now),
// so only the next detection can tell.
struct RememberedStatus {
  ToolStatus status;
  bool checking = false;
};
constexpr auto wire_description(wire::Of<RememberedStatus> /*tag*/) {
  return wire::record("RememberedToolStatus",
                      "One tool as the last detection found it, checked against its files now; checking when that no "
                      "longer holds (get_remembered_tool_statuses).",
                      wire::all_of(&RememberedStatus::status), wire::member("checking", &RememberedStatus::checking));
}

// Where the record is kept; nothing without a data folder.
std::optional<std::string> version_memory_file(const platform::Environment& env, const platform::PlatformFacts& facts);

// Keeps the result of a detection. Best effort: a record that cannot be
// written is removed (or left to be refused), never reported.
void remember_statuses(const std::vector<ToolStatus>& statuses, const platform::Environment& env,
                       const platform::PlatformFacts& facts, platform::FileSystem& files);

// The statuses as remembered, in catalogue order, each checked against the
// files as they are now (no tool is started); nothing when there is no
// usable record.
std::optional<std::vector<RememberedStatus>> remembered_statuses(const platform::Environment& env,
                                                                 const platform::PlatformFacts& facts,
                                                                 platform::FileSystem& files);

}  // namespace velmar::tools
