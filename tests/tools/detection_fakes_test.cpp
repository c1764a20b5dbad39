// Detection's rules in process, on the in-memory disk with scripted programs:
// the folders searched, what is found where, what each probe is asked and
// what its answer becomes. Real children are probed in detection_test.cpp.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>

#include "native/tools/detection.hpp"
#include "tests/support/memory_file_system.hpp"
#include "tests/support/scripted_process_runner.hpp"

namespace velmar::tools {
namespace {

using namespace std::chrono_literals;

// The search list for a made-up environment, on Linux and on macOS.
TEST(ExecutableSearch, FolderListTable) {
  // The disk holds one nvm version with a bin folder and one without. The nvm entry is thus the
  // only expected folder that depends on the disk. The other home folders are expected although
  // nothing creates them here, so the list may name folders that do not exist.
  test::MemoryFileSystem fs;
  const std::string h = "/home/u";
  fs.add_folder(h + "/.nvm/versions/node/v20.1.0/bin");
  fs.add_folder(h + "/.nvm/versions/node/broken");  // no bin folder: not added
  // What every Linux list ends with when no manager variable is set.
  const std::vector<std::string> npm_volta_nvm{h + "/.local/bin", h + "/.npm-global/bin", h + "/.volta/bin",
                                               h + "/.nvm/versions/node/v20.1.0/bin"};
  // Builds what must follow the PATH entries on Linux: the fixed system folder, the four home
  // folders, then the managers' folders. PATH itself is left out, so a case with a PATH puts its
  // entries in front with concat.
  auto linux_after_path = [&](std::vector<std::string> managers) {
    std::vector<std::string> tail{"/usr/local/bin"};
    tail.insert(tail.end(), npm_volta_nvm.begin(), npm_volta_nvm.end());
    tail.insert(tail.end(), managers.begin(), managers.end());
    return tail;
  };
  // These apply when the managers' variables are unset. Their order matters, since the lists are
  // compared element by element and the first folder holding a tool wins.
  const std::vector<std::string> default_managers{
      h + "/.local/share/pnpm",        h + "/.bun/bin",    h + "/.local/share/fnm/aliases/default/bin",
      h + "/.fnm/aliases/default/bin", h + "/.asdf/shims", h + "/.local/share/mise/shims"};
  // The first list is taken by value, so the append changes a copy and the shared lists stay
  // intact for the next case.
  auto concat = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };

  // The set function edits an environment that already has a PATH of /usr/bin and a home, so a
  // case states only what differs from that.
  struct Case {
    const char* name;
    const platform::PlatformFacts& facts;
    std::function<void(platform::Environment&)> set;
    std::vector<std::string> expected;
  };
  // In the first case PATH splits into four entries, and the trailing slash, the empty entry and
  // the duplicate are all kept as given. Because /usr/local/bin/ counts as /usr/local/bin, the
  // fixed system folder is not added a second time.
  const std::vector<Case> cases = {
      {"Linux: PATH as given, then the folders it does not hold", platform::linux_facts(),
       [](platform::Environment& env) { env.path = "/usr/local/bin/::/usr/bin:/usr/bin"; },
       concat({"/usr/local/bin/", "", "/usr/bin", "/usr/bin"}, concat(npm_volta_nvm, default_managers))},
      {"Linux: no PATH", platform::linux_facts(), [](platform::Environment& env) { env.path.reset(); },
       linux_after_path(default_managers)},
      {"Linux: the managers' variables", platform::linux_facts(),
       [](platform::Environment& env) {
         // The variables do not all act alike. Those of pnpm and asdf replace the default folder.
         // Those of fnm and mise put theirs ahead of the defaults, which stay in the list. The
         // multishell path only gets /bin appended, while the fnm folder gets aliases/default/bin.
         env.pnpm_home = "/opt/pnpm";
         env.fnm_multishell_path = "/run/user/1000/fnm_multishells/42_1700000000";
         env.fnm_dir = "/data/fnm";
         env.asdf_data_dir = "/data/asdf";
         env.mise_data_dir = "/data/mise";
       },
       concat({"/usr/bin"},
              linux_after_path({"/opt/pnpm", h + "/.bun/bin", "/run/user/1000/fnm_multishells/42_1700000000/bin",
                                "/data/fnm/aliases/default/bin", h + "/.local/share/fnm/aliases/default/bin",
                                h + "/.fnm/aliases/default/bin", "/data/asdf/shims", "/data/mise/shims",
                                h + "/.local/share/mise/shims"}))},
      {"Linux: empty and relative variables count as unset", platform::linux_facts(),
       [](platform::Environment& env) {
         // A relative value would depend on the working directory, so it must fall back to the
         // default just as an empty one does. Three of these values are relative and two are
         // empty.
         env.pnpm_home = "pnpm";
         env.fnm_multishell_path = "";
         env.fnm_dir = "fnm";
         env.asdf_data_dir = "";
         env.mise_data_dir = "./mise";
       },
       concat({"/usr/bin"}, linux_after_path(default_managers))},
      {"Linux: folders already on PATH are not repeated", platform::linux_facts(),
       [&h](platform::Environment& env) {
         // The trailing slash is on the PATH entry for bun and on the variable for pnpm, so the
         // comparison must ignore it on either side. The PATH entry keeps its own spelling in the
         // result.
         env.path = h + "/.bun/bin/:/opt/pnpm";
         env.pnpm_home = "/opt/pnpm/";
       },
       concat({h + "/.bun/bin/", "/opt/pnpm"},
              linux_after_path({h + "/.local/share/fnm/aliases/default/bin", h + "/.fnm/aliases/default/bin",
                                h + "/.asdf/shims", h + "/.local/share/mise/shims"}))},
      {"macOS: Homebrew first, no version managers", platform::macos_facts(),
       [](platform::Environment& env) {
         // The pnpm variable is set to show that it has no effect on macOS: /opt/pnpm is missing
         // from the expected list. Homebrew's folder leads the added folders but still comes after
         // PATH.
         env.path = "/usr/local/bin/::/usr/bin:/usr/bin";
         env.pnpm_home = "/opt/pnpm";
       },
       concat({"/usr/local/bin/", "", "/usr/bin", "/usr/bin", "/opt/homebrew/bin"}, npm_volta_nvm)},
      {"macOS: no PATH", platform::macos_facts(), [](platform::Environment& env) { env.path.reset(); },
       concat({"/opt/homebrew/bin", "/usr/local/bin"}, npm_volta_nvm)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::Environment env;
    // The defaults go in before the case's own changes, so that a case can replace PATH or reset
    // it.
    env.path = "/usr/bin";
    env.home = h;
    c.set(env);
    EXPECT_EQ(executable_search_folders(env, c.facts, fs), c.expected);
  }
}

// Desktop applications on macOS: NAME.app below ~/Applications counts when
// it holds Contents/Info.plist as a regular file. (Linux finds them by their
// desktop entries: desktop_entries_test.cpp.)
TEST(DesktopApps, FoundByTheirMarkerInTheUsersApplicationsFolder) {
  test::MemoryFileSystem fs;
  const std::string home = "/home/u";
  // Only the first bundle is complete. Empty.app lacks the marker, Odd.app has a folder in the
  // marker's place, and Flat.app is itself a file, so nothing can lie below it.
  fs.add_file(home + "/Applications/Claude.app/Contents/Info.plist", "<plist/>");
  fs.add_folder(home + "/Applications/Empty.app/Contents");
  fs.add_folder(home + "/Applications/Odd.app/Contents/Info.plist");
  fs.add_file(home + "/Applications/Flat.app", "not a bundle");
  struct Case {
    std::string name;
    std::optional<std::string> home;
    std::optional<std::string> found;
  };
  // The last case asks for the bundle that does exist, but without a home there is no Applications
  // folder to look in, and the answer is empty.
  const std::vector<Case> cases{
      {"Claude.app", home, home + "/Applications/Claude.app"},
      {"Empty.app", home, std::nullopt},
      {"Odd.app", home, std::nullopt},
      {"Flat.app", home, std::nullopt},
      {"Missing.app", home, std::nullopt},
      {"Claude.app", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    platform::Environment env;
    env.home = c.home;
    const DesktopIdentity app{.macos_bundle = c.name};
    EXPECT_EQ(find_desktop_app(app, env, platform::macos_facts(), fs), c.found)
        << c.name << (c.home ? " with" : " without") << " a home";
  }
}

TEST(DetectTools, ProbesEachFoundToolOnceInCatalogueOrderWithItsFolderFirst) {
  test::MemoryFileSystem fs;
  test::ScriptedProcessRunner runner;
  fs.add_folder("/home/u", 0700);
  fs.add_file("/opt/a/codex", "", 0755);
  // The blank first line and the padding must go: the version expected below is "codex-cli 1.0".
  runner.on("/opt/a/codex", "\n  codex-cli 1.0  \n");
  fs.add_folder("/opt/a/claude");  // a folder of that name is passed over
  fs.add_file("/opt/b/claude", "", 0755);
  runner.on("/opt/b/claude", "", 0, "2.0\n");  // the version on standard error
  fs.add_file("/opt/real/grok-bin", "", 0755);
  // The link is followed only to see that it leads to a file. The path reported and run stays
  // /opt/b/grok, which is why the hang is scripted under that name.
  fs.add_link("/opt/b/grok", "/opt/real/grok-bin");
  runner.hangs("/opt/b/grok");
  fs.add_file("/opt/b/pi", "", 0755);
  runner.on("/opt/b/pi", "", 3);                // nothing said
  fs.add_link("/opt/b/opencode", "/opt/none");  // a dangling link is not a tool

  platform::Environment env;
  env.path = "/opt/a:/opt/b";
  env.home = "/home/u";
  // The unusual limit makes it recognisable in the recorded requests below.
  const std::vector<ToolStatus> statuses = detect_tools(env, platform::linux_facts(), fs, runner, 1234ms);

  ASSERT_EQ(statuses.size(), catalogue().size());
  struct Found {
    std::string path;
    std::optional<std::string> version;
  };
  // A tool missing from this map must be reported as not installed, which covers opencode with its
  // dangling link. Hanging or saying nothing costs grok and pi their version, not their installed
  // state.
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
    // Collected in the order of the statuses, so comparing with the recorded requests also checks
    // the order of the probes.
    probes.push_back({found->second.path, "--version"});
  }
  // One probe per found tool, in catalogue order, each with the limit given
  // and its own folder first on the child's PATH.
  const std::vector<platform::ProcessRequest> requests = runner.requests();
  // Stops the test on a mismatch, because the loop below uses the same index for both lists.
  ASSERT_EQ(requests.size(), probes.size());
  for (std::size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].argv, probes[i]);
    EXPECT_EQ(requests[i].time_limit, 1234ms);
    // For /opt/b/claude the last slash is at 6, which gives /opt/b and an expected PATH of
    // /opt/b:/opt/a:/opt/b. The original PATH follows whole, even where that repeats the folder.
    const std::string folder = probes[i][0].substr(0, probes[i][0].rfind('/'));
    EXPECT_EQ(requests[i].path_override, folder + ":/opt/a:/opt/b");
  }
}

}  // namespace
}  // namespace velmar::tools
