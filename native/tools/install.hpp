#pragma once
// Installing and removing the command-line tools with the user's own npm, as
// global packages. Both calls block while npm runs.

#include <string>
#include <string_view>

#include "native/platform/environment.hpp"
#include "native/platform/launcher.hpp"
#include "native/platform/platform_facts.hpp"
#include "native/platform/process.hpp"
#include "native/support/result.hpp"
#include "native/tools/catalogue.hpp"

namespace velmar::tools {

// What survives of an npm run: standard output, a line feed and standard
// error (both decoded lossily), without blank lines, the last 20 lines joined
// by line feeds and cut to 4000 characters.
std::string output_digest(std::string_view out, std::string_view err);

// `npm install --global PACKAGE` for the tool `tool_id`.
Result<ToolActionResult> install_tool(std::string_view tool_id, const platform::Environment& env,
                                      const platform::PlatformFacts& facts, platform::ProcessRunner& runner);

// `npm uninstall --global PACKAGE`, then a new search for the tool. A desktop
// application is shown in the file manager instead, for the user to remove;
// the answer names the file manager and the trash with the platform's words.
Result<ToolActionResult> uninstall_tool(std::string_view tool_id, const platform::Environment& env,
                                        const platform::PlatformFacts& facts, platform::ProcessRunner& runner,
                                        platform::Launcher& launcher);

}  // namespace velmar::tools
