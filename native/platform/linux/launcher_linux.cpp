#include "native/platform/linux/launcher_linux.hpp"

#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>
#include <thread>

#include "native/platform/posix/spawn_process_runner.hpp"
#include "native/support/error_text.hpp"
#include "native/support/i18n.hpp"
#include "native/support/path.hpp"

extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace velmar::platform {

namespace {

// Owners for the GLib objects used here.
struct GErrorBox {
  GError* error = nullptr;
  GErrorBox() = default;
  GErrorBox(const GErrorBox&) = delete;
  GErrorBox& operator=(const GErrorBox&) = delete;
  ~GErrorBox() { g_clear_error(&error); }
  [[nodiscard]] std::string message() const {
    return error != nullptr && error->message != nullptr ? std::string(error->message) : i18n::tr("未知错误");
  }
};

struct GText {
  char* text;
  explicit GText(char* owned) : text(owned) {}
  GText(const GText&) = delete;
  GText& operator=(const GText&) = delete;
  ~GText() { g_free(text); }
};

template <class T>
struct GRef {
  T* object;
  explicit GRef(T* owned) : object(owned) {}
  GRef(const GRef&) = delete;
  GRef& operator=(const GRef&) = delete;
  ~GRef() {
    if (object != nullptr) g_object_unref(object);
  }
};

// Opens `uri` with the desktop's default handler for it.
Status launch_default(const char* uri) {
  GErrorBox error;
  if (g_app_info_launch_default_for_uri(uri, nullptr, &error.error) == FALSE) return fail(error.message());
  return {};
}

// Asks the desktop's file manager to show `uri` selected in its folder.
Status show_items(const char* uri) {
  GErrorBox error;
  GRef<GDBusConnection> bus{g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error.error)};
  if (bus.object == nullptr) return fail(error.message());
  std::array<const char*, 2> uris{uri, nullptr};
  GVariant* reply =
      g_dbus_connection_call_sync(bus.object, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                  "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris.data(), ""),
                                  nullptr, G_DBUS_CALL_FLAGS_NONE, 10'000, nullptr, &error.error);
  if (reply == nullptr) return fail(error.message());
  g_variant_unref(reply);
  return {};
}

bool is_executable_file(const std::string& candidate) {
  struct stat st {};
  return ::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0;
}

// The terminal emulators tried, in order, and the arguments that come
// between the emulator and the script.
struct Terminal {
  std::string_view command;
  std::string_view script_option;  // empty: the script follows directly
};

constexpr std::array<Terminal, 8> kTerminals{{
    {"xdg-terminal-exec", ""},
    {"x-terminal-emulator", "-e"},
    {"gnome-terminal", "--"},
    {"konsole", "-e"},
    {"xfce4-terminal", "-x"},
    {"kitty", ""},
    {"alacritty", "-e"},
    {"xterm", "-e"},
}};

}  // namespace

std::optional<std::vector<std::string>> terminal_command(const std::string& script,
                                                         const std::optional<std::string>& path) {
  // Only absolute PATH folders: a terminal is never taken from whatever the
  // current directory happens to be.
  std::vector<std::string> folders;
  if (path) {
    for (std::string_view folder : path::search_path_folders(*path)) {
      if (!folder.empty() && folder.front() == '/') folders.emplace_back(folder);
    }
  }
  for (const Terminal& terminal : kTerminals) {
    for (const std::string& folder : folders) {
      std::string candidate = path::join(folder, terminal.command);
      if (!is_executable_file(candidate)) continue;
      std::vector<std::string> argv{std::move(candidate)};
      if (!terminal.script_option.empty()) argv.emplace_back(terminal.script_option);
      argv.push_back(script);
      return argv;
    }
  }
  return std::nullopt;
}

Status spawn_detached(const std::vector<std::string>& argv, const std::optional<std::string>& path) {
  if (argv.empty()) return fail("empty argument list");
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attr{};
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // Only standard error is shared; none of our other descriptors (the
  // gateway connection, the session bus) reaches the window or its tool.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  sigset_t no_signals;
  sigemptyset(&no_signals);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &no_signals);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // Its own session: the window outlives us and our signals do not reach it.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);

  std::vector<std::string> args = argv;
  std::vector<char*> pointers;
  pointers.reserve(args.size() + 1);
  for (std::string& arg : args) pointers.push_back(arg.data());
  pointers.push_back(nullptr);

  std::vector<std::string> env_texts;
  std::vector<char*> env_pointers;
  char** env = environ;
  if (path) {
    env_texts = environment_with_path(*path);
    env_pointers.reserve(env_texts.size() + 1);
    for (std::string& text : env_texts) env_pointers.push_back(text.data());
    env_pointers.push_back(nullptr);
    env = env_pointers.data();
  }

  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, pointers[0], &actions, &attr, pointers.data(), env);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return fail(error_text(rc));

  // Nobody waits for the window; this thread only collects the exit status
  // so the ended child does not linger as a zombie.
  try {
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the child stays a zombie until we exit.
  }
  return {};
}

Status LinuxLauncher::open_url(const std::string& url) { return launch_default(url.c_str()); }

Status LinuxLauncher::reveal_in_file_manager(const std::string& path) {
  GRef<GFile> file{g_file_new_for_path(path.c_str())};
  GText uri{g_file_get_uri(file.object)};
  if (show_items(uri.text)) return {};
  // No file manager answers on the bus: open the folder that holds it.
  GRef<GFile> parent{g_file_get_parent(file.object)};
  GText parent_uri{g_file_get_uri(parent.object != nullptr ? parent.object : file.object)};
  return launch_default(parent_uri.text);
}

Status LinuxLauncher::open_application(const std::string& app_path) {
  if (app_path.ends_with(".desktop")) {
    // A desktop entry starts as the desktop's launcher starts it: its Exec
    // line (or D-Bus activation), without a shell of ours.
    GRef<GDesktopAppInfo> app{g_desktop_app_info_new_from_filename(app_path.c_str())};
    if (app.object == nullptr) return fail(i18n::tr("无法读取应用的桌面文件：") + app_path);
    GRef<GAppLaunchContext> context{g_app_launch_context_new()};
    GErrorBox error;
    if (g_app_info_launch(G_APP_INFO(app.object), nullptr, context.object, &error.error) == FALSE) {
      return fail(error.message());
    }
    return {};
  }
  GRef<GFile> file{g_file_new_for_path(app_path.c_str())};
  GText uri{g_file_get_uri(file.object)};
  return launch_default(uri.text);
}

Status LinuxLauncher::open_in_terminal(const std::string& script_path, const std::string& path) {
  // The emulator is looked for on our own PATH; the window and the script
  // get the PATH the tool needs.
  auto argv = terminal_command(script_path, env_.path);
  if (!argv)
    return fail(i18n::tr(
        "未找到可用的终端模拟器（已尝试 "
        "xdg-terminal-exec、x-terminal-emulator、gnome-terminal、konsole、xfce4-terminal、kitty、alacritty、xterm）"));
  return spawn_detached(*argv, path);
}

}  // namespace velmar::platform
