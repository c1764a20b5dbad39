// Detection's rules in process, on the in-memory disk with scripted programs:
// what is found where, what each probe is asked and what its answer becomes.
// The same with real files and children is in detection_test.cpp.

#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "native/tools/detection.hpp"
#include "tests/support/memory_file_system.hpp"
#include "tests/support/scripted_process_runner.hpp"

namespace velmar::tools {
namespace {

using namespace std::chrono_literals;

TEST(DetectTools, ProbesEachFoundToolOnceInCatalogueOrderWithItsFolderFirst) {
  test::MemoryFileSystem fs;
  test::ScriptedProcessRunner runner;
  fs.add_folder("/home/u", 0700);
  fs.add_file("/opt/a/codex", "", 0755);
  runner.on("/opt/a/codex", "\n  codex-cli 1.0  \n");
  fs.add_folder("/opt/a/claude");  // a folder of that name is passed over
  fs.add_file("/opt/b/claude", "", 0755);
  runner.on("/opt/b/claude", "", 0, "2.0\n");  // the version on standard error
  fs.add_file("/opt/real/grok-bin", "", 0755);
  fs.add_link("/opt/b/grok", "/opt/real/grok-bin");
  runner.hangs("/opt/b/grok");
  fs.add_file("/opt/b/pi", "", 0755);
  runner.on("/opt/b/pi", "", 3);                // nothing said
  fs.add_link("/opt/b/opencode", "/opt/none");  // a dangling link is not a tool

  platform::Environment env;
  env.path = "/opt/a:/opt/b";
  env.home = "/home/u";
  const std::vector<ToolStatus> statuses = detect_tools(env, platform::linux_facts(), fs, runner, 1234ms);

  ASSERT_EQ(statuses.size(), catalogue().size());
  struct Found {
    std::string path;
    std::optional<std::string> version;
  };
  const std::map<std::string_view, Found> expected{
      {"codex", {"/opt/a/codex", "codex-cli 1.0"}},
      {"claude", {"/opt/b/claude", "2.0"}},
      {"grok", {"/opt/b/grok", std::nullopt}},
      {"pi", {"/opt/b/pi", std::nullopt}},
  };
  std::vector<std::vector<std::string>> probes;
  for (const ToolStatus& status : statuses) {
    SCOPED_TRACE(std::string(status.entry->id));
    auto found = expected.find(status.entry->id);
    if (found == expected.end()) {
      EXPECT_FALSE(status.installed);
      continue;
    }
    EXPECT_TRUE(status.installed);
    EXPECT_EQ(status.executable_path, found->second.path);
    EXPECT_EQ(status.version, found->second.version);
    probes.push_back({found->second.path, "--version"});
  }
  // One probe per found tool, in catalogue order, each with the limit given
  // and its own folder first on the child's PATH.
  const std::vector<platform::ProcessRequest> requests = runner.requests();
  ASSERT_EQ(requests.size(), probes.size());
  for (std::size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].argv, probes[i]);
    EXPECT_EQ(requests[i].time_limit, 1234ms);
    const std::string folder = probes[i][0].substr(0, probes[i][0].rfind('/'));
    EXPECT_EQ(requests[i].path_override, folder + ":/opt/a:/opt/b");
  }
}

}  // namespace
}  // namespace velmar::tools
