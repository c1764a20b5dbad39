// Desktop applications on Linux: where their entries are looked for, which
// entry counts, and the version an entry or its package gives. How the
// desktop reads each entry is stated by the test (the desktop's own reading
// is tested in linux_launcher_test.cpp).

#include "native/tools/desktop_entries.hpp"

#include <gtest/gtest.h>

#include <array>

#include "native/tools/detection.hpp"
#include "tests/support/memory_file_system.hpp"
#include "tests/support/scripted_desktop_entry_reader.hpp"
#include "tests/support/scripted_process_runner.hpp"

namespace velmar::tools {
namespace {

using namespace std::chrono_literals;

// A single group ending in a newline, so tests can append further keys to it as plain text.
constexpr std::string_view kApp = "[Desktop Entry]\nType=Application\nName=App\nExec=/bin/true\n";

TEST(DesktopEntryFolders, UserThenSystemThenExportsEachOnce) {
  struct Case {
    const char* name;
    // Empty optionals stand for variables that are not set, which is different from set to an
    // empty string.
    std::optional<std::string> data_home, data_dirs;
    std::vector<std::string> expected;
  };
  // In the second case "relative" is dropped, the trailing slash of the Flatpak folder leaves no
  // double slash, and the two listed export folders keep their place in the list. Only the user's
  // Flatpak exports are still to be appended, and they stay below the home folder although the
  // data home is /data.
  const std::vector<Case> cases{
      {"defaults",
       std::nullopt,
       std::nullopt,
       {"/home/u/.local/share/applications", "/usr/local/share/applications", "/usr/share/applications",
        "/home/u/.local/share/flatpak/exports/share/applications", "/var/lib/flatpak/exports/share/applications",
        "/var/lib/snapd/desktop/applications"}},
      {"set, exports already listed, a relative folder skipped",
       "/data",
       "/sys-data:relative:/var/lib/flatpak/exports/share/:/var/lib/snapd/desktop",
       {"/data/applications", "/sys-data/applications", "/var/lib/flatpak/exports/share/applications",
        "/var/lib/snapd/desktop/applications", "/home/u/.local/share/flatpak/exports/share/applications"}},
  };
  for (const Case& c : cases) {
    platform::Environment env;
    env.home = "/home/u";
    env.xdg_data_home = c.data_home;
    env.xdg_data_dirs = c.data_dirs;
    // The whole list is compared, so a wrong order or a folder listed twice fails too.
    EXPECT_EQ(desktop_entry_folders(env), c.expected) << c.name;
  }
}

// For each id in turn the entry in the first folder decides, as the desktop
// decides: a hidden one hides the system's, and so does one the desktop
// would not start (not an application, no [Desktop Entry] group, a missing
// TryExec program), which does not count itself.
TEST(FindDesktopEntry, FirstEntryOfEachIdDecides) {
  // A path ending in a slash asks for a folder instead of a file; an empty found means that no
  // entry may count.
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    std::optional<std::string> found;
  };
  const std::string user = "/home/u/.local/share/applications/";
  const std::string system = "/usr/share/applications/";
  const std::string hidden = "[Desktop Entry]\nType=Application\nHidden=true\n";
  // The program is never added to the in-memory disk, and this text is not declared to the reader
  // below. The cases expect such an entry to hide the system's one of the same id without being
  // found itself.
  const std::string not_there = std::string(kApp) + "TryExec=/nowhere/app\n";
  // One reader serves all cases. What it says is declared by the entry's text, so a case that uses
  // a new application or hidden text needs a declaration here too.
  test::ScriptedDesktopEntryReader reader;
  reader.application(std::string(kApp));
  reader.hidden(hidden);
  reader.hidden("[Desktop Entry]\nHidden=true\n");
  // The two hidden cases differ in where the search ends. With claude-desktop hidden by the user,
  // the system's entry of that id is not considered, and as the second id has no file the result
  // is empty. When com.anthropic.claude-desktop does exist, the search moves on to it and finds
  // the system's entry.
  const std::vector<Case> cases{
      {"none", {}, std::nullopt},
      {"the system's", {{system + "claude-desktop.desktop", std::string(kApp)}}, system + "claude-desktop.desktop"},
      {"the user's before the system's",
       {{system + "claude-desktop.desktop", std::string(kApp)}, {user + "claude-desktop.desktop", std::string(kApp)}},
       user + "claude-desktop.desktop"},
      {"hidden by the user",
       {{system + "claude-desktop.desktop", std::string(kApp)},
        {user + "claude-desktop.desktop", "[Desktop Entry]\nHidden=true\n"}},
       std::nullopt},
      {"hidden first id, second id found",
       {{user + "claude-desktop.desktop", hidden},
        {system + "com.anthropic.claude-desktop.desktop", std::string(kApp)}},
       system + "com.anthropic.claude-desktop.desktop"},
      {"one the desktop would not start hides the system's",
       {{system + "claude-desktop.desktop", std::string(kApp)}, {user + "claude-desktop.desktop", not_there}},
       std::nullopt},
      {"one the desktop would not start, second id found",
       {{user + "claude-desktop.desktop", not_there},
        {system + "com.anthropic.claude-desktop.desktop", std::string(kApp)}},
       system + "com.anthropic.claude-desktop.desktop"},
      {"a link entry is not an application",
       {{system + "claude-desktop.desktop", "[Desktop Entry]\nType=Link\nURL=https://example.invalid\n"}},
       std::nullopt},
      {"no [Desktop Entry] group",
       {{system + "claude-desktop.desktop", "[Desktop Action new]\nType=Application\n"}},
       std::nullopt},
      {"a folder of that name", {{system + "claude-desktop.desktop/", ""}}, std::nullopt},
  };
  for (const Case& c : cases) {
    test::MemoryFileSystem files;
    for (const auto& [path, text] : c.files) {
      // The slash is only the table's mark; without it the folder gets exactly the name an entry
      // file would have.
      if (path.ends_with('/')) {
        files.add_folder(path.substr(0, path.size() - 1));
      } else {
        files.add_file(path, text);
      }
    }
    platform::Environment env;
    env.home = "/home/u";
    // The order matters: an entry of the first id is preferred to one of the second.
    const auto ids = std::to_array<std::string_view>({"claude-desktop", "com.anthropic.claude-desktop"});
    // The scripted reading is added to the plain Linux facts here; the second call below passes
    // the same facts without it.
    auto entry = find_desktop_entry(ids, env, reader.with(platform::linux_facts()), files);
    EXPECT_EQ(entry ? std::optional(entry->path) : std::nullopt, c.found) << c.name;
    // Without the desktop's reading no entry counts.
    EXPECT_FALSE(find_desktop_entry(ids, env, platform::linux_facts(), files)) << c.name;
  }
}

// The version each kind of installation gives: an AppImage's key, a
// Flatpak's newest release, a snap's version, the Debian package's version
// (from the system's own dpkg-query by its path: nothing on PATH is asked);
// nothing where none says one.
TEST(DesktopEntryVersion, FromTheEntryOrItsPackage) {
  // The exported entry is a link into this folder, and the metainfo file with the releases is here
  // too, not beside the link.
  const std::string deployment = "/var/lib/flatpak/app/com.openai.ChatGPT/x86_64/stable/abc123";
  test::MemoryFileSystem files;
  files.add_file("/home/u/.local/share/applications/appimage.desktop",
                 std::string(kApp) + "X-AppImage-Version=3.1.4\n");
  files.add_file(deployment + "/export/share/applications/com.openai.ChatGPT.desktop", kApp);
  files.add_link("/var/lib/flatpak/exports/share/applications/com.openai.ChatGPT.desktop",
                 deployment + "/export/share/applications/com.openai.ChatGPT.desktop");
  // Two releases, so that taking the wrong one shows: 1.2026.8 is expected, not 1.2026.7.
  files.add_file(deployment + "/files/share/metainfo/com.openai.ChatGPT.metainfo.xml",
                 "<component><releases>\n  <release version=\"1.2026.8\" date=\"2026-08-01\"/>\n"
                 "  <release version=\"1.2026.7\"/></releases></component>");
  files.add_file("/var/lib/snapd/desktop/applications/chatgpt_chatgpt.desktop",
                 std::string(kApp) + "X-SnapInstanceName=chatgpt_beta\n");
  // The quotes belong to the YAML, not to the version: 1.2026.6 is expected.
  files.add_file("/snap/chatgpt/current/meta/snap.yaml", "name: chatgpt\nversion: '1.2026.6'\nsummary: x\n");
  files.add_file("/usr/share/applications/chatgpt.desktop", kApp);
  files.add_file("/usr/share/applications/unowned.desktop", kApp);
  // Only its presence as an executable file matters, so it is empty; the runner below gives the
  // answers.
  files.add_file("/usr/bin/dpkg-query", "", 0755);
  test::ScriptedProcessRunner runner;
  // Answers just the two exact command lines of the lookup, first the package that owns the file,
  // then that package's version. Any other arguments get exit code 1, which is also how the
  // unowned entry comes to have no version.
  runner.on("/usr/bin/dpkg-query", [](const platform::ProcessRequest& request) {
    platform::ProcessOutput output;
    output.exit_code = 0;
    const std::vector<std::string> search{"/usr/bin/dpkg-query", "--search", "--",
                                          "/usr/share/applications/chatgpt.desktop"};
    // The package is asked for with its architecture, just as the search printed it.
    const std::vector<std::string> show{"/usr/bin/dpkg-query", "--show", "--showformat=${Version}", "--",
                                        "chatgpt:amd64"};
    if (request.argv == search) {
      // The package name holds a colon itself, so cutting at the first one would give chatgpt
      // instead of chatgpt:amd64 and the second query would not match.
      output.out = "chatgpt:amd64: /usr/share/applications/chatgpt.desktop\n";
    } else if (request.argv == show) {
      // No newline, as the requested format has none; the Debian revision -1 stays part of the
      // expected version.
      output.out = "1.2026.9-1";
    } else {
      output.exit_code = 1;  // dpkg-query: no path found matching pattern
    }
    // The process did run, so even exit code 1 is a successful Result; the failure is in the
    // output alone.
    return Result<platform::ProcessOutput>(output);
  });
  struct Case {
    DesktopEntry entry;
    std::optional<std::string> version;
  };
  // The entries are built by hand with the keys a reader would have given. Those without keys can
  // get a version only from their package.
  const std::vector<Case> cases{
      {{"/home/u/.local/share/applications/appimage.desktop", {{"X-AppImage-Version", "3.1.4"}}}, "3.1.4"},
      {{"/var/lib/flatpak/exports/share/applications/com.openai.ChatGPT.desktop", {}}, "1.2026.8"},
      {{"/var/lib/snapd/desktop/applications/chatgpt_chatgpt.desktop", {{"X-SnapInstanceName", "chatgpt_beta "}}},
       "1.2026.6"},
      {{"/usr/share/applications/chatgpt.desktop", {}}, "1.2026.9-1"},
      {{"/usr/share/applications/unowned.desktop", {}}, std::nullopt},
  };
  for (const Case& c : cases) {
    const DesktopEntry& entry = c.entry;
    EXPECT_EQ(desktop_entry_version(entry, platform::linux_facts(), files, runner, 1s), c.version) << entry.path;
  }
  // Without this the loop below would pass when nothing had been run at all.
  ASSERT_FALSE(runner.requests().empty());
  // Covers the requests of all cases together: no other program was asked, and the limit given to
  // the call reached each run.
  for (const auto& request : runner.requests()) {
    EXPECT_EQ(request.argv.front(), "/usr/bin/dpkg-query");
    EXPECT_EQ(request.time_limit, 1s);
  }
}

// On Linux the desktop applications of the tool list come from their
// entries, with the entry's path and version.
TEST(DetectTools, LinuxDesktopAppsByTheirEntries) {
  test::MemoryFileSystem files;
  test::ScriptedProcessRunner runner;
  // The file and the reader's declaration share this one string, so the two texts cannot drift
  // apart.
  const std::string entry = std::string(kApp) + "X-AppImage-Version=0.14.1\n";
  files.add_file("/home/u/.local/share/applications/claude-desktop.desktop", entry);
  test::ScriptedDesktopEntryReader reader;
  // These keys are what the reader reports for the entry, and the version expected below is among
  // them.
  reader.application(entry, {{"Type", "Application"}, {"X-AppImage-Version", "0.14.1"}});
  // A bundle is not what a Linux desktop has.
  files.add_file("/home/u/Applications/ChatGPT.app/Contents/Info.plist", "<plist/>");
  platform::Environment env;
  env.home = "/home/u";
  env.path = "/usr/bin";
  const auto statuses = detect_tools(env, reader.with(platform::linux_facts()), files, runner);
  // Relies on the ChatGPT and Claude desktop applications being the last two statuses, in that
  // order; a tool listed after them would shift both lookups.
  const ToolStatus& chatgpt = statuses[statuses.size() - 2];
  const ToolStatus& claude = statuses.back();
  // The macOS bundle added above is the only trace of ChatGPT on this disk, and it must not count
  // on Linux.
  EXPECT_FALSE(chatgpt.installed);
  EXPECT_TRUE(claude.installed);
  // For a desktop application the path reported is that of its entry, not the program in Exec,
  // which is /bin/true here.
  EXPECT_EQ(claude.executable_path, "/home/u/.local/share/applications/claude-desktop.desktop");
  EXPECT_EQ(claude.version, "0.14.1");
}

}  // namespace
}  // namespace velmar::tools
