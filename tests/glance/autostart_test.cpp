// The entry that starts the app at login: its text and quoting, and that
// only the app's own file is ever changed or removed.

#include <gtest/gtest.h>
#include <unistd.h>

#include "native/platform/posix/posix_file_system.hpp"
#include "native/platform/xdg_autostart.hpp"
#include "tests/glance/fakes.hpp"
#include "tests/support/console_driver.hpp"
#include "tests/support/temp_dir.hpp"

namespace velmar::platform {
namespace {

using glance::testing::kHome;
using glance::testing::memory_home;

// Checks the login entry in layers: exec_argument quotes a program path, autostart_entry builds
// the whole text around it, and XdgAutostart writes, recognises and removes that text in the
// autostart folder. is_enabled, enable and disable first judge what lies at this path, and a file
// whose text, mode, owner or kind is not what the app writes is left alone. These tests run on the
// in-memory file system; the last one writes to a temporary folder on disk and hands the result to
// the system's validator.
const std::string kEntry = std::string(kHome) + "/.config/autostart/com.corvane.deruzev.desktop";

TEST(AutostartEntry, ArgumentsAreQuotedOnlyWhereTheRulesAskIt) {
  // A path stays bare unless a character in it calls for double quotes. Inside them, the dollar
  // sign, double quote, backquote and backslash also get a backslash, while a space, apostrophe,
  // bracket or tilde needs the quotes alone. A percent sign is doubled without quotes, because a
  // single one starts a field code in an Exec line.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"/usr/bin/velmar-toolbox", "/usr/bin/velmar-toolbox"},
      {"velmar-toolbox", "velmar-toolbox"},
      {"/opt/My Apps/velmar", R"("/opt/My Apps/velmar")"},
      {"/opt/a'b", R"("/opt/a'b")"},
      {"/opt/$HOME/x", R"("/opt/\$HOME/x")"},
      {R"(/opt/a"b)", R"("/opt/a\"b")"},
      {"/opt/a`b", R"("/opt/a\`b")"},
      {R"(/opt/a\b)", R"("/opt/a\\b")"},
      {"/opt/100%/x", "/opt/100%%/x"},
      {"/opt/(x)", "\"/opt/(x)\""},
      {"/opt/~x", "\"/opt/~x\""},
      {"/opt/工具/x", "/opt/工具/x"},
  };
  for (const auto& [argument, written] : cases) EXPECT_EQ(exec_argument(argument), written) << argument;
}

TEST(AutostartEntry, TheEntryStartsTheAppHidden) {
  EXPECT_EQ(autostart_entry("/usr/bin/velmar-toolbox").value(),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=VELMAR Toolbox\n"
            "Name[zh_CN]=VELMAR 工具箱\n"
            "Name[zh_TW]=VELMAR 工具箱\n"
            "Exec=/usr/bin/velmar-toolbox --hidden\n"
            "Icon=com.corvane.deruzev\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
  // The string's own escapes come after the quoting: a backslash is written
  // four times.
  const std::string quoted = autostart_entry("/opt/a\\b/app").value();
  // The path has one backslash. Quoting makes it two, the string escape makes it four, and this
  // C++ literal needs eight to spell them.
  EXPECT_NE(quoted.find("Exec=\"/opt/a\\\\\\\\b/app\" --hidden\n"), std::string::npos) << quoted;
  // What autostart_entry writes must be recognised with quoting in it too, or the app would take
  // its own entry for a foreign file.
  EXPECT_TRUE(is_autostart_entry(quoted));
  // A line break would start a new line in the entry, 0x7f is a control character, 0xff is not
  // valid UTF-8, and an empty path names no program. Each gives an error rather than an altered
  // text.
  for (const std::string& bad :
       {std::string("/opt/a\nb"), std::string("/opt/\x7f"), std::string("/opt/\xff"), std::string()}) {
    EXPECT_FALSE(autostart_entry(bad)) << bad;
  }
}

TEST(XdgAutostartFiles, EnableWritesTheEntryOwnerOnlyAndDisableRemovesIt) {
  test::MemoryFileSystem files;
  XdgAutostart autostart(memory_home(files), files);
  EXPECT_FALSE(autostart.is_enabled());
  EXPECT_TRUE(autostart.disable());  // nothing there
  ASSERT_TRUE(autostart.enable("/usr/bin/velmar-toolbox"));
  EXPECT_TRUE(autostart.is_enabled());
  EXPECT_EQ(files.content(kEntry), autostart_entry("/usr/bin/velmar-toolbox").value());
  // The mode matters later as well: the same text at 0644 counts as another's file, so a wider
  // mode here would make the app disown its entry.
  EXPECT_EQ(files.status(kEntry)->mode, 0600U);
  // Moved: the entry names the new path.
  ASSERT_TRUE(autostart.enable("/opt/velmar/velmar-toolbox"));
  // No disable is needed in between: an entry of the app's own is replaced even when it names
  // another program.
  EXPECT_EQ(files.content(kEntry), autostart_entry("/opt/velmar/velmar-toolbox").value());
  ASSERT_TRUE(autostart.disable());
  EXPECT_FALSE(autostart.is_enabled());
  // Neither the entry nor any helper file from the two writes is left.
  EXPECT_EQ(files.tree(std::string(kHome) + "/.config/autostart"), std::vector<std::string>{});
}

TEST(XdgAutostartFiles, XdgConfigHomeIsWhereTheEntryGoes) {
  test::MemoryFileSystem files;
  Environment env = memory_home(files);
  env.xdg_config_home = std::string(kHome) + "/conf";
  XdgAutostart autostart(env, files);
  ASSERT_TRUE(autostart.enable("/usr/bin/velmar-toolbox"));
  EXPECT_TRUE(files.content(std::string(kHome) + "/conf/autostart/com.corvane.deruzev.desktop"));
  // A relative XDG_CONFIG_HOME is no such folder.
  env.xdg_config_home = "conf";
  // It falls back to .config in the home and is not joined to the home or the working folder.
  EXPECT_EQ(autostart_folder(env), std::string(kHome) + "/.config/autostart");
}

TEST(XdgAutostartFiles, AnotherFileOfThatNameIsNeverChangedOrRemoved) {
  struct Case {
    const char* name;
    std::function<void(test::MemoryFileSystem&)> place;
  };
  // Exactly the text the app writes, so in the last three cases only the mode, the owner or the
  // link can give the file away.
  const std::string ours = autostart_entry("/usr/bin/velmar-toolbox").value();
  const std::vector<Case> cases{
      {"edited by the desktop's settings",
       [&](test::MemoryFileSystem& f) { f.add_file(kEntry, ours + "Hidden=true\n", 0600); }},
      {"another text", [](test::MemoryFileSystem& f) { f.add_file(kEntry, "[Desktop Entry]\nExec=other\n", 0600); }},
      {"readable by others", [&](test::MemoryFileSystem& f) { f.add_file(kEntry, ours, 0644); }},
      {"another owner",
       [&](test::MemoryFileSystem& f) {
         f.add_file(kEntry, ours, 0600);
         f.set_owner(kEntry, 1001);
       }},
      {"a link",
       [&](test::MemoryFileSystem& f) {
         // The target would pass by text and mode, so the link itself has to be looked at, not
         // only what it points to.
         f.add_file(std::string(kHome) + "/target", ours, 0600);
         f.add_link(kEntry, std::string(kHome) + "/target");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::MemoryFileSystem files;
    XdgAutostart autostart(memory_home(files), files);
    c.place(files);
    // Taken before the first call, so the comparisons below show what enable or disable changed.
    const auto before = files.entry_status(kEntry);
    const auto text = files.content(kEntry);
    EXPECT_FALSE(autostart.is_enabled());
    auto enabled = autostart.enable("/usr/bin/velmar-toolbox");
    ASSERT_FALSE(enabled);
    EXPECT_EQ(enabled.error(), "登录启动项已存在，且不是本应用写入的：" + kEntry);
    // Success, as when nothing is there: the app has no entry of its own to remove. Only enable
    // reports the foreign file as an error.
    EXPECT_TRUE(autostart.disable());
    EXPECT_EQ(files.content(kEntry), text);
    // The content alone would look the same if the link had been replaced by a plain file with the
    // target's text.
    EXPECT_EQ(files.entry_status(kEntry)->is_link, before->is_link);
  }
}

// The entry on a real disk passes the Desktop Entry validator (when the
// system has it).
TEST(XdgAutostartFiles, TheEntryIsAValidDesktopEntry) {
  const char* validator = "/usr/bin/desktop-file-validate";
  if (::access(validator, X_OK) != 0) GTEST_SKIP() << "desktop-file-validate is not installed";
  // The second path has a space, a dollar sign and one backslash, so the validator sees the
  // quoting and both rounds of escaping.
  for (const char* program : {"/usr/bin/velmar-toolbox", "/opt/My Apps/velmar $x\\y"}) {
    SCOPED_TRACE(program);
    test::TempDir dir;
    Environment env;
    // With only the home set, the entry goes to .config inside the temporary folder.
    env.home = dir.path();
    PosixFileSystem disk;
    XdgAutostart autostart(env, disk);
    ASSERT_TRUE(autostart.enable(program));
    const std::string entry = dir / ".config/autostart/com.corvane.deruzev.desktop";
    const testing::ChildResult run = testing::run_child({validator, entry}, {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    // The validator can print warnings and still exit with 0, so its output has to be empty too.
    EXPECT_EQ(run.out + run.err, "");
  }
}

}  // namespace
}  // namespace velmar::platform
