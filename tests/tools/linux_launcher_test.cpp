// The Linux launch services: the terminal emulator search, the detached
// start, desktop entries as GIO reads them, and a real xterm on a virtual X
// server running a launch script.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <sstream>
#include <thread>

#include "native/platform/linux/gio_desktop_entry_reader.hpp"
#include "native/platform/linux/launcher_linux.hpp"
#include "tests/support/child_records.hpp"
#include "tests/support/console_driver.hpp"
#include "tests/support/sandbox.hpp"

namespace velmar::testing {
namespace {

using namespace std::chrono_literals;

// Tests how Linux starts things: terminal_command picks an emulator from a PATH and builds its
// command line, spawn_detached starts it apart from the caller, and GIO decides which desktop
// entries count and starts them. The console tests join these steps, from a launch_tool command to
// a tool that really runs. Fake programs in a Sandbox stand in for terminals, tools and handlers,
// and PATH or the XDG variables point only at them. Detached programs return nothing to the test,
// so they write a record file and the test waits for it with eventually before reading it.
TEST(TerminalCommand, FirstEmulatorInOrderWins) {
  struct Case {
    const char* name;
    std::vector<std::string> first;     // executables in the first PATH folder
    std::vector<std::string> second;    // executables in the second one
    // An entry such as "1/konsole" means konsole in the second folder; an empty list means that no
    // emulator may be found.
    std::vector<std::string> expected;  // folder index and name, then arguments
  };
  // The rows set the order of the emulators against the order of the folders: xterm in folder 0
  // loses to konsole in folder 1. Emulators also differ in what comes before the script: -e, --,
  // -x or nothing at all.
  const std::vector<Case> cases = {
      {"xdg-terminal-exec first",
       {"xterm"},
       {"xdg-terminal-exec", "x-terminal-emulator"},
       {"1/xdg-terminal-exec", "S"}},
      {"debian alternative", {"xterm", "konsole"}, {"x-terminal-emulator"}, {"1/x-terminal-emulator", "-e", "S"}},
      {"gnome-terminal", {"kitty", "gnome-terminal"}, {}, {"0/gnome-terminal", "--", "S"}},
      {"konsole", {"xterm"}, {"konsole"}, {"1/konsole", "-e", "S"}},
      {"xfce4-terminal", {"alacritty", "xfce4-terminal"}, {}, {"0/xfce4-terminal", "-x", "S"}},
      {"kitty", {"xterm", "kitty"}, {}, {"0/kitty", "S"}},
      {"alacritty", {"xterm"}, {"alacritty"}, {"1/alacritty", "-e", "S"}},
      {"xterm", {}, {"xterm"}, {"1/xterm", "-e", "S"}},
      {"none", {"bash"}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new box for each row, so no emulator is left over from the row before.
    Sandbox box;
    const std::array<fs::path, 2> folders{Sandbox::make_dir(box.root() / "0"), Sandbox::make_dir(box.root() / "1")};
    for (const auto& name : c.first) Sandbox::write_script(folders[0] / name, "#!/bin/sh\n");
    for (const auto& name : c.second) Sandbox::write_script(folders[1] / name, "#!/bin/sh\n");
    auto command = platform::terminal_command("S", folders[0].string() + ":" + folders[1].string());
    if (c.expected.empty()) {
      EXPECT_FALSE(command);
      // There is no expected[0] to complete in this case, so the row ends here.
      continue;
    }
    ASSERT_TRUE(command);
    std::vector<std::string> expected = c.expected;
    // Turns the folder index and name into the full path that the search answers with.
    expected[0] = (box.root() / expected[0]).string();
    EXPECT_EQ(*command, expected);
  }
}

TEST(TerminalCommand, SkipsWhatCannotRunAndRelativeFolders) {
  Sandbox box;
  const fs::path plain = Sandbox::make_dir(box.root() / "plain");
  Sandbox::write_script(plain / "xdg-terminal-exec", "#!/bin/sh\n", fs::perms(0644));  // not executable
  Sandbox::make_dir(plain / "x-terminal-emulator");                                    // a folder
  const fs::path good = Sandbox::make_dir(box.root() / "good");
  Sandbox::write_script(good / "xterm", "#!/bin/sh\n");
  // Holds an empty entry at the start and another in the middle, a relative folder, then `plain`
  // with a file that cannot run and a folder named like an emulator. Only `good` is left, although
  // xterm ranks below both names in `plain`.
  auto command = platform::terminal_command("/s", ":relative:" + plain.string() + "::" + good.string());
  ASSERT_TRUE(command);
  EXPECT_EQ(*command, (std::vector<std::string>{(good / "xterm").string(), "-e", "/s"}));
  // No PATH and an empty PATH both mean that there is nowhere to look; neither falls back to a
  // default list of folders.
  EXPECT_FALSE(platform::terminal_command("/s", std::nullopt));
  EXPECT_FALSE(platform::terminal_command("/s", std::string()));
}

TEST(LinuxLauncher, NoTerminalEmulatorIsAClearFailure) {
  Sandbox box;
  platform::Environment env;
  // The box's bin folder is the whole PATH, so emulators installed on the machine cannot be found.
  env.path = box.bin().string();
  platform::LinuxLauncher launcher(env);
  auto opened = launcher.open_in_terminal("/tmp/x.command", box.bin().string());
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().rfind("未找到可用的终端模拟器", 0), 0U) << opened.error();
}

// A tool installed with nvm starts through the `node` beside it, which the
// desktop's PATH does not hold: the terminal gets the tool's folder first.
// The fake terminal runs the script it is given as xterm would.
TEST(LinuxLauncher, TerminalFindsTheInterpreterBesideAnNvmTool) {
  Sandbox box;
  const fs::path record = box.root() / "record";
  const fs::path nvm_bin = box.home() / ".nvm" / "versions" / "node" / "v22.1.0" / "bin";
  // The first line makes env look up node on PATH, so the tool starts only if its own folder is
  // there.
  Sandbox::write_script(nvm_bin / "codex", "#!/usr/bin/env node\n");
  // printf repeats its format for each argument, so the record has the folder, then PATH, then
  // each argument on a line of its own.
  Sandbox::write_script(nvm_bin / "node",
                        "#!/bin/sh\n" + record_output(record, R"({ pwd; printf '%s\n' "$PATH" "$@"; })"));
  // Drops the -e that the launcher puts before an xterm script and becomes the script, which keeps
  // the environment the terminal was given.
  Sandbox::write_script(box.bin() / "xterm", "#!/bin/sh\n[ \"$1\" = -e ] && shift\nexec \"$@\"\n");
  // PATH holds no system folder, and the launch script needs rm to delete itself.
  fs::create_symlink("/bin/rm", box.bin() / "rm");
  const fs::path work = Sandbox::make_dir(box.home() / "work");

  OrderedJson args{{"toolId", "codex"}, {"workingDirectory", work.string()}, {"resumePrevious", true}};
  // Without --record-launches the console really starts the terminal it finds on PATH.
  ConsoleRun run = run_console({}, box.environment(), {OrderedJson{{"command", "launch_tool"}, {"args", args}}});
  ASSERT_EQ(run.answer(1), (OrderedJson{{"id", 1}, {"ok", nullptr}})) << run.child.err;

  ASSERT_TRUE(eventually([&] { return fs::exists(record); })) << "node was not found beside the tool";
  // PATH begins with the tool's folder, followed by the one the console had. The next line is the
  // path of codex, which env passes to node as its first argument, and then come the arguments for
  // resuming.
  EXPECT_EQ(Sandbox::read(record), work.string() + "\n" + nvm_bin.string() + ":" + box.bin().string() + "\n" +
                                       (nvm_bin / "codex").string() + "\nresume\n--last\n");
  EXPECT_TRUE(eventually([&] { return Sandbox::list(box.tmp()).empty(); })) << "the script did not delete itself";
}

// Children of this process that have ended but were not reaped.
int zombie_children() {
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::istringstream stat(Sandbox::read(entry.path() / "stat"));
    std::string pid;
    std::string rest;
    // Much of /proc is not a process, and a process can end between the listing and the read;
    // entries without a first field are passed over.
    if (!std::getline(stat, pid, ' ')) continue;
    std::getline(stat, rest);
    // After "(comm) ": state, then the parent's pid.
    auto close = rest.rfind(')');
    // The last ")" is the right one because a program's name may itself contain brackets or
    // blanks: in "(a) b) Z 10" the state is Z and the parent 10.
    if (close == std::string::npos) continue;
    std::istringstream fields(rest.substr(close + 1));
    std::string state;
    long parent = 0;
    fields >> state >> parent;
    // State Z is a process that has ended but was not waited for; only those whose parent is this
    // process count.
    if (state == "Z" && parent == ::getpid()) ++count;
  }
  return count;
}

// The started program reports its own line from /proc, from which the test reads its session. Then
// the test watches that the program is reaped, and that a program that does not exist is an error
// to the caller.
TEST(SpawnDetached, StartsInItsOwnSessionAndLeavesNoZombie) {
  Sandbox box;
  const fs::path record = box.root() / "record";
  // read is built into the shell, so the stat line is that of the script's own process. The second
  // read needs a standard input that ends at once: on an open terminal it would wait and the
  // record would not appear.
  Sandbox::write_script(box.bin() / "fake-terminal",
                        "#!/bin/sh\nread -r stat < /proc/$$/stat\n"
                        "if read -r line; then echo stdin; fi\n" +
                            record_output(record, R"(printf '%s\n%s\n' "$stat" "$*")"));
  ASSERT_TRUE(platform::spawn_detached({(box.bin() / "fake-terminal").string(), "-e", "/some script"}));
  ASSERT_TRUE(eventually([&] { return fs::exists(record); }));
  std::istringstream lines(Sandbox::read(record));
  std::string stat;
  std::string args;
  std::getline(lines, stat);
  std::getline(lines, args);
  EXPECT_EQ(args, "-e /some script");
  // Fields: pid (comm) state ppid pgrp session ...
  std::istringstream fields(stat.substr(stat.rfind(')') + 1));
  std::string state;
  long parent = 0;
  long group = 0;
  long session = 0;
  fields >> state >> parent >> group >> session;
  // A session has the process id of its leader, so equal numbers mean that the program leads a
  // session of its own. The hang-up of the caller's terminal then does not reach it.
  EXPECT_EQ(session, std::stol(stat.substr(0, stat.find(' '))));
  EXPECT_TRUE(eventually([] { return zombie_children() == 0; }));

  // The missing program has to be reported by the call itself, since nothing the detached side did
  // later could reach the caller.
  auto missing = platform::spawn_detached({(box.bin() / "nothing-here").string()});
  ASSERT_FALSE(missing);
}

// Desktop applications are found by their desktop entries and start as the
// desktop starts them (GIO runs the entry's Exec line); revealing one falls
// back to the folder's default handler. A private XDG setup makes recording
// scripts the applications and the handler.
TEST(GioLaunch, DesktopEntriesAreFoundAndLaunchedAndRevealFallsBackToTheFolder) {
  Sandbox box;
  const fs::path record = box.root() / "opened";
  const fs::path recorder = box.root() / "recorder";
  // Appends, because three separate starts write to the same record; "$*" makes one line of each
  // start.
  Sandbox::write_script(recorder, "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + record.string() + "'\n");
  const fs::path user_apps = box.root() / "data" / "applications";
  const fs::path system_apps = box.root() / "system" / "applications";
  // Claims inode/directory, the type of a folder, and takes what it should open through %u.
  // NoDisplay keeps an entry out of menus but not from being a handler.
  Sandbox::write_script(user_apps / "velmar-recorder.desktop",
                        "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + recorder.string() +
                            " %u\nMimeType=inode/directory;\nNoDisplay=true\n",
                        fs::perms(0644));
  // The vendor's package puts its entry in a system data folder; an AppImage
  // integration says its version in the entry.
  Sandbox::write_script(system_apps / "chatgpt.desktop",
                        "[Desktop Entry]\nType=Application\nName=ChatGPT\nExec=" + recorder.string() +
                            " chatgpt started\nX-AppImage-Version=1.2026.7\n",
                        fs::perms(0644));
  // Has no version key, so the status must show a null version where chatgpt shows the one from
  // X-AppImage-Version.
  Sandbox::write_script(
      user_apps / "claude-desktop.desktop",
      "[Desktop Entry]\nType=Application\nName=Claude\nExec=" + recorder.string() + " claude started\n",
      fs::perms(0644));
  // Makes the recorder the default program for folders, so that opening a folder leaves a line in
  // the record.
  Sandbox::write_script(box.root() / "config" / "mimeapps.list",
                        "[Default Applications]\ninode/directory=velmar-recorder.desktop\n", fs::perms(0644));
  const fs::path empty = Sandbox::make_dir(box.root() / "empty");
  auto env = box.environment();
  // The data and config folders, both the user's and the system's, are replaced, so entries and
  // defaults of the machine that runs the test cannot take part.
  env["XDG_DATA_HOME"] = (box.root() / "data").string();
  env["XDG_CONFIG_HOME"] = (box.root() / "config").string();
  env["XDG_DATA_DIRS"] = (box.root() / "system").string();
  env["XDG_CONFIG_DIRS"] = empty.string();
  env["XDG_CACHE_HOME"] = (box.root() / "cache").string();
  // No file manager on a session bus: revealing falls back to the folder.
  env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (box.root() / "no-bus").string();

  // One console takes all four commands and numbers its answers from 1. The last one is the
  // reveal: uninstalling a desktop application opens the folder that holds its entry.
  ConsoleRun run = run_console({}, env,
                               {OrderedJson{{"command", "get_tool_statuses"}},
                                OrderedJson{{"command", "launch_tool"}, {"args", {{"toolId", "chatgpt-desktop"}}}},
                                OrderedJson{{"command", "launch_tool"}, {"args", {{"toolId", "claude-desktop"}}}},
                                OrderedJson{{"command", "uninstall_tool"}, {"args", {{"toolId", "claude-desktop"}}}}});
  const OrderedJson statuses = run.answer(1).value("ok", OrderedJson());
  ASSERT_TRUE(statuses.is_array()) << run.answer(1).dump();
  // An id that is not in the list gives a null value, so the check of "installed" fails for it.
  auto status_of = [&statuses](std::string_view id) {
    for (const OrderedJson& status : statuses) {
      if (status.at("id") == id) return status;
    }
    return OrderedJson();
  };
  EXPECT_EQ(status_of("chatgpt-desktop")["installed"], true);
  EXPECT_EQ(status_of("chatgpt-desktop")["executablePath"], (system_apps / "chatgpt.desktop").string());
  EXPECT_EQ(status_of("chatgpt-desktop")["version"], "1.2026.7");
  EXPECT_EQ(status_of("claude-desktop")["installed"], true);
  EXPECT_EQ(status_of("claude-desktop")["executablePath"], (user_apps / "claude-desktop.desktop").string());
  EXPECT_EQ(status_of("claude-desktop")["version"], nullptr);
  ASSERT_EQ(run.answer(2), (OrderedJson{{"id", 2}, {"ok", nullptr}})) << run.child.err;
  ASSERT_EQ(run.answer(3), (OrderedJson{{"id", 3}, {"ok", nullptr}})) << run.child.err;
  ASSERT_TRUE(run.answer(4).contains("ok")) << run.answer(4).dump();
  // GIO hands the folder's handler a local path.
  std::vector<std::string> expected{"chatgpt started", "claude started", user_apps.string()};
  // Sorted like the lines that are read back, so the two lists can be compared whatever order the
  // starts finish in.
  std::sort(expected.begin(), expected.end());
  // Reads the record anew on each call, so the wait below sees it grow.
  auto lines = [&record] {
    std::vector<std::string> out;
    std::istringstream in(Sandbox::read(record));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    std::sort(out.begin(), out.end());
    return out;
  };
  // Waits for at least three lines and not exactly three, so a start too many shows in the
  // comparison below and not as a timeout.
  ASSERT_TRUE(eventually([&] { return lines().size() >= expected.size(); }));
  // The three starts may finish in any order.
  EXPECT_EQ(lines(), expected);
}

// An entry counts as GIO reads it, the class the launcher starts it with:
// [Desktop Entry] first (a second such group adds to it), an application,
// its TryExec and Exec programs there; the keys with their escapes undone,
// translations left out.
TEST(GioDesktopEntryReader, ReadsAnEntryAsTheDesktopStartsIt) {
  using Keys = std::map<std::string, std::string, std::less<>>;
  // Empty keys mean that the row does not compare them. `hidden` without a value means that the
  // reader must refuse the text.
  struct Case {
    const char* name;
    std::string text;
    std::optional<bool> hidden;  // nothing: the desktop would not start it
    Keys keys;
  };
  const std::string app = "[Desktop Entry]\nType=Application\nName=App\nExec=/bin/sh -c true\n";
  const Keys app_keys{{"Exec", "/bin/sh -c true"}, {"Name", "App"}, {"Type", "Application"}};
  // In the second row the blanks around "=" go but the one after "Claude" stays, "\s" becomes a
  // blank (1.2\s3 gives "1.2 3"), and both Name[de] and the action's Exec are left out. TryExec=sh
  // has no folder and is looked up on PATH. A hidden entry is still read and only says so, unlike
  // the refused ones.
  const std::vector<Case> cases{
      {"an application", app, false, app_keys},
      {"its keys",
       "# comment\n[Desktop Entry]\nName = Claude \nName[de]=Klaude\nType=Application\nExec=sh\n"
       "X-AppImage-Version=1.2\\s3\n\n[Desktop Action x]\nExec=other\n",
       false,
       {{"Exec", "sh"}, {"Name", "Claude "}, {"Type", "Application"}, {"X-AppImage-Version", "1.2 3"}}},
      {"hidden", app + "Hidden=true\n", true, {}},
      {"hidden in a second [Desktop Entry] group",
       app + "[Desktop Action x]\nName=X\n[Desktop Entry]\nHidden=true\n",
       true,
       {}},
      {"a TryExec program that is not there", app + "TryExec=/nowhere/velmar-app\n", std::nullopt, {}},
      {"a TryExec program that is there", app + "TryExec=sh\n", false, {}},
      {"an Exec program that is not there",
       "[Desktop Entry]\nType=Application\nName=A\nExec=/nowhere/app\n",
       std::nullopt,
       {}},
      {"not an application", "[Desktop Entry]\nType=Link\nName=A\nURL=https://example.invalid\n", std::nullopt, {}},
      {"another group first", "[Desktop Action x]\nName=X\n" + app, std::nullopt, {}},
      {"no [Desktop Entry] group", "[Desktop Action new]\nType=Application\nExec=sh\n", std::nullopt, {}},
      {"not a key file", app + "a line that is no key\n", std::nullopt, {}},
      {"empty", "", std::nullopt, {}},
  };
  const platform::DesktopEntryReader& reader = platform::gio_desktop_entry_reader();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto reading = reader.read(c.text);
    // Asserted, because what follows reads the expected value, which is there only when the entry
    // was accepted.
    ASSERT_EQ(reading.has_value(), c.hidden.has_value());
    if (!reading) continue;
    EXPECT_EQ(reading->hidden, *c.hidden);
    if (!c.keys.empty()) {
      EXPECT_EQ(reading->keys, c.keys);
    }
  }
}

// What the tool list shows of a desktop application is what the desktop
// starts: an entry GIO would not start, or hides in a second group, hides
// the system's entry of the same id, and nothing is listed or launched.
TEST(LinuxLauncher, DesktopEntriesCountAsGioReadsThem) {
  Sandbox box;
  const fs::path user_apps = box.root() / "data" / "applications";
  const fs::path system_apps = box.root() / "system" / "applications";
  const std::string app = "[Desktop Entry]\nType=Application\nName=App\nExec=/bin/sh -c true\n";
  // Both system entries are good by themselves, so if one is not listed the user's entry must have
  // hidden it.
  for (const char* id : {"chatgpt", "claude-desktop"}) {
    Sandbox::write_script(system_apps / (std::string(id) + ".desktop"), app, fs::perms(0644));
  }
  // The same file name as the system's entry, and the same id with it; the TryExec program does
  // not exist, so GIO would not start this one.
  Sandbox::write_script(user_apps / "chatgpt.desktop", app + "TryExec=/nowhere/velmar-chatgpt\n", fs::perms(0644));
  // The first group looks like a normal application; only the second [Desktop Entry] group hides
  // it.
  Sandbox::write_script(user_apps / "claude-desktop.desktop",
                        app + "[Desktop Action new]\nName=New\n[Desktop Entry]\nHidden=true\n", fs::perms(0644));
  auto env = box.environment();
  env["XDG_DATA_HOME"] = (box.root() / "data").string();
  env["XDG_DATA_DIRS"] = (box.root() / "system").string();
  ConsoleRun run = run_console({"--record-launches"}, env,
                               {OrderedJson{{"command", "get_tool_statuses"}},
                                OrderedJson{{"command", "launch_tool"}, {"args", {{"toolId", "chatgpt-desktop"}}}},
                                OrderedJson{{"command", "launch_tool"}, {"args", {{"toolId", "claude-desktop"}}}}});
  const OrderedJson statuses = run.answer(1).value("ok", OrderedJson());
  ASSERT_TRUE(statuses.is_array()) << run.answer(1).dump();
  for (const OrderedJson& status : statuses) {
    // Other tools may be in the list too and do not matter here.
    if (status.at("id") == "chatgpt-desktop" || status.at("id") == "claude-desktop") {
      EXPECT_EQ(status.at("installed"), false) << status.dump();
      EXPECT_EQ(status.at("executablePath"), nullptr) << status.dump();
    }
  }
  EXPECT_EQ(run.answer(2), (OrderedJson{{"id", 2}, {"error", "ChatGPT 桌面版尚未安装"}}));
  EXPECT_EQ(run.answer(3), (OrderedJson{{"id", 3}, {"error", "Claude 桌面版尚未安装"}}));
  // With --record-launches a start would be noted here, so an empty list shows that the system's
  // entry was not used instead.
  EXPECT_TRUE(run.launches().empty());

  // Without the user's entries the system's count.
  fs::remove(user_apps / "chatgpt.desktop");
  fs::remove(user_apps / "claude-desktop.desktop");
  // A new console reads the folders after the removal; nothing else in the environment has
  // changed.
  ConsoleRun again = run_console({}, env, {OrderedJson{{"command", "get_tool_statuses"}}});
  const OrderedJson found = again.answer(1).value("ok", OrderedJson());
  ASSERT_TRUE(found.is_array()) << again.answer(1).dump();
  for (const OrderedJson& status : found) {
    if (status.at("id") == "chatgpt-desktop") {
      EXPECT_EQ(status.at("executablePath"), (system_apps / "chatgpt.desktop").string());
    } else if (status.at("id") == "claude-desktop") {
      EXPECT_EQ(status.at("executablePath"), (system_apps / "claude-desktop.desktop").string());
    }
  }
}

// A virtual X server for the test, on a display number it picks itself.
class VirtualDisplay {
 public:
  // Starts Xvfb and waits until it tells its display number. With -displayfd the server writes the
  // number to the given descriptor once it is ready for clients, so a display() that is not empty
  // can be used at once. After a failure it stays empty, and the test has to check that.
  VirtualDisplay() {
    std::array<int, 2> ready{-1, -1};
    if (::pipe(ready.data()) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The server gets the writing end of the pipe as descriptor 3, the number given to -displayfd.
    posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
    std::vector<std::string> args{"/usr/bin/Xvfb", "-displayfd", "3", "-nolisten", "tcp",
                                  "-noreset",      "-screen",    "0", "800x600x24"};
    // The pointers lead into the strings of args, so args must stay as it is until the spawn; the
    // list has to end with a null pointer.
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), nullptr);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ready[1]);
    if (rc != 0) {
      // After a failed spawn the value of pid_ is not defined; 0 tells the destructor that there
      // is no process to stop.
      pid_ = 0;
      ::close(ready[0]);
      return;
    }
    std::string number;
    std::array<char, 16> buffer{};
    ssize_t n = 0;
    // Ends at the newline, or at the end of the pipe if the server quits without a number. That
    // end is seen only because this process has closed its own copy of the writing end.
    while ((n = ::read(ready[0], buffer.data(), buffer.size())) > 0) {
      number.append(buffer.data(), static_cast<std::size_t>(n));
      // The number may arrive in pieces, "9" and then "9\n", so the newline and not the first read
      // marks it as complete.
      if (number.find('\n') != std::string::npos) break;
    }
    ::close(ready[0]);
    while (!number.empty() && (number.back() == '\n')) number.pop_back();
    // The number alone becomes a display name: 99 gives ":99".
    if (!number.empty()) display_ = ":" + number;
  }
  // The check matters because kill with 0 would signal the whole process group of the tests.
  // Waiting for the server afterwards leaves no zombie, and the wait is repeated only when a
  // signal interrupted it.
  ~VirtualDisplay() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }
  // A copy would hold the same process id, and both would try to stop and reap the server.
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;
  [[nodiscard]] const std::string& display() const { return display_; }

 private:
  pid_t pid_ = 0;
  std::string display_;
};

TEST(XtermLaunch, ToolStartsInTheChosenDirectoryWithResumeArguments) {
  // A missing package fails the test and does not skip it, so the gap is noticed.
  ASSERT_TRUE(fs::exists("/usr/bin/Xvfb")) << "package xvfb is missing";
  ASSERT_TRUE(fs::exists("/usr/bin/xterm")) << "package xterm is missing";
  // Declared before the box and the console run, so the server is stopped after they are gone.
  VirtualDisplay x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";

  Sandbox box;
  const fs::path record = box.root() / "record";
  // The fake tool records where and how it was started; when it ends the
  // xterm window closes.
  Sandbox::write_script(
      box.bin() / "codex",
      "#!/bin/sh\n" + record_output(record, R"({ pwd; for a in "$@"; do printf '%s\n' "$a"; done; })"));
  // Only xterm is on PATH as a terminal, beside the tools the script uses.
  const fs::path terminals = Sandbox::make_dir(box.root() / "terminals");
  // Only links to the programs needed are on PATH. With /usr/bin itself there, another installed
  // emulator could be chosen before xterm.
  fs::create_symlink("/usr/bin/xterm", terminals / "xterm");
  const fs::path system_bin = Sandbox::make_dir(box.root() / "system");
  fs::create_symlink("/bin/rm", system_bin / "rm");
  // The blank and the apostrophes have to pass through the script's quoting in a real terminal
  // too.
  const fs::path work = Sandbox::make_dir(box.home() / "my 'project'");

  auto env = box.environment();
  env["PATH"] = box.bin().string() + ":" + terminals.string() + ":" + system_bin.string();
  // Sends xterm to the virtual server and not to a screen the machine may have.
  env["DISPLAY"] = x.display();
  OrderedJson args{{"toolId", "codex"}, {"workingDirectory", work.string()}, {"resumePrevious", true}};
  ConsoleRun run = run_console({}, env, {OrderedJson{{"command", "launch_tool"}, {"args", args}}});
  ASSERT_EQ(run.answer(1), (OrderedJson{{"id", 1}, {"ok", nullptr}})) << run.child.err;

  // The console answers once xterm has been started, not when the tool runs; a real terminal on a
  // virtual server gets up to 60 seconds.
  ASSERT_TRUE(eventually([&] { return fs::exists(record); }, 60s)) << "the tool did not start in xterm";
  EXPECT_EQ(Sandbox::read(record), work.string() + "\nresume\n--last\n");
  EXPECT_TRUE(eventually([&] { return Sandbox::list(box.tmp()).empty(); })) << "the script did not delete itself";
}

}  // namespace
}  // namespace velmar::testing
