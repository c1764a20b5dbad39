#include "native/tools/launch.hpp"

#include <unistd.h>

#include <chrono>

#include "native/platform/trusted_path.hpp"
#include "native/support/i18n.hpp"
#include "native/support/path.hpp"
#include "native/support/text.hpp"
#include "native/tools/catalogue.hpp"
#include "native/tools/detection.hpp"

namespace velmar::tools {

namespace {

// The failure texts of a terminal launch name the platform's terminal.
std::string terminal_failure(std::string_view before, const platform::PlatformFacts& facts, std::string_view after) {
  return i18n::tr(before) + platform::in_sentence(i18n::tr(facts.terminal)) + i18n::tr(after);
}

Status launch_desktop(const ToolEntry& app, const platform::Environment& env, const platform::PlatformFacts& facts,
                      platform::FileSystem& files, platform::Launcher& launcher) {
  if (!app.desktop) return fail(i18n::tr("不支持的工具"));
  auto found = find_desktop_app(*app.desktop, env, facts, files);
  if (!found) return fail(i18n::tr(app.name) + i18n::tr("尚未安装"));
  if (auto opened = launcher.open_application(*found); !opened) {
    return fail(i18n::tr(app.desktop->start_failed) + opened.error());
  }
  return {};
}

// Closes the descriptor when the launch ends, whatever way it ends.
struct FdCloser {
  platform::FileSystem& files;
  int fd;
  FdCloser(platform::FileSystem& file_system, int descriptor) : files(file_system), fd(descriptor) {}
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;
  ~FdCloser() {
    if (fd >= 0) (void)files.close(fd);
  }
};

}  // namespace

Result<std::string> validate_working_directory(std::string_view directory, platform::FileSystem& files) {
  // A text with a NUL byte would name a different (shorter) path to the
  // system than the one written into the script.
  constexpr std::string_view kInvalid = i18n::N_("请选择存在的绝对工作目录");
  if (directory.empty() || directory.front() != '/' || directory.find('\0') != std::string_view::npos) {
    return fail(i18n::tr(kInvalid));
  }
  const std::string text(directory);
  auto status = files.status(text);
  if (!status || !status->is_directory) return fail(i18n::tr(kInvalid));
  if (auto resolved = files.resolve(text); !resolved)
    return fail(i18n::tr("无法访问工作目录：") + resolved.error().description());
  return text;
}

std::string shell_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\"'\"'";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

Result<std::vector<std::string>> resume_arguments(std::string_view tool_id) {
  const ToolEntry* entry = find_tool(tool_id);
  if (entry == nullptr || entry->resume_arguments.empty()) return fail(i18n::tr("此工具尚未提供会话恢复适配器"));
  return std::vector<std::string>(entry->resume_arguments.begin(), entry->resume_arguments.end());
}

std::string launch_script_name(const platform::PlatformFacts& facts, std::int64_t pid, std::int64_t unix_nanoseconds) {
  return "velmar-deruzev-" + std::to_string(pid) + "-" + std::to_string(unix_nanoseconds) +
         std::string(facts.launch_script_suffix);
}

std::string launch_script_content(const platform::PlatformFacts& facts, std::string_view executable,
                                  std::string_view directory, const std::vector<std::string>& arguments) {
  std::string script = std::string(facts.launch_script_first_line) + "\n";
  script += "rm -- \"$0\"\n";
  script += "cd -- " + shell_quote(directory) + " || exit 1\n";
  script += "exec " + shell_quote(executable) + " ";
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) script += ' ';
    script += shell_quote(arguments[i]);
  }
  script += '\n';
  return script;
}

LaunchSystem LaunchSystem::real() {
  LaunchSystem system;
  system.process_id = [] { return static_cast<std::int64_t>(::getpid()); };
  system.unix_nanoseconds = [] {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    return ns < 0 ? std::int64_t{0} : static_cast<std::int64_t>(ns);
  };
  return system;
}

Status launch_tool(const LaunchRequest& request, const platform::Environment& env, const platform::PlatformFacts& facts,
                   platform::FileSystem& files, platform::Launcher& launcher, const LaunchSystem& system) {
  const ToolEntry* entry = find_tool(request.tool_id);
  if (entry == nullptr) return fail(i18n::tr("不支持的工具"));
  if (entry->is_desktop()) return launch_desktop(*entry, env, facts, files, launcher);

  auto executable = find_executable(entry->command, env, facts, files);
  if (!executable) return fail(i18n::tr("工具尚未安装"));
  TRY_LET(directory, validate_working_directory(request.working_directory.value_or(""), files));
  std::vector<std::string> arguments;
  if (request.resume_previous) {
    TRY_LET(resume, resume_arguments(entry->id));
    arguments = std::move(resume);
  }
  if (!text::is_valid_utf8(*executable)) {
    return fail(terminal_failure(i18n::N_("工具路径不是有效的 UTF-8，无法交给"), facts, i18n::N_("启动")));
  }
  if (!text::is_valid_utf8(directory)) {
    return fail(terminal_failure(i18n::N_("工作目录不是有效的 UTF-8，无法交给"), facts, i18n::N_("启动")));
  }
  // Nobody but the user and root may be able to swap what is started: not
  // the name in the folder it was found in, nor the file it leads to.
  const platform::TrustedUser user = platform::trusted_user(env);
  Status trusted = platform::check_trusted_folder(path::parent(*executable), user, files);
  if (trusted) trusted = platform::check_trusted_file(*executable, user, files);
  if (!trusted) return fail(i18n::tr("启动 ") + i18n::tr(entry->name) + i18n::tr(" 失败：") + trusted.error());

  const std::string script = path::join(platform::temporary_folder(env),
                                        launch_script_name(facts, system.process_id(), system.unix_nanoseconds()));
  const std::string content = launch_script_content(facts, *executable, directory, arguments);

  // Made exclusively and never through a link, executable by the user alone.
  auto created = files.create_file(script, 0700);
  if (!created)
    return fail(terminal_failure(i18n::N_("创建"), facts, i18n::N_("启动脚本失败：")) + created.error().description());
  FdCloser file(files, *created);
  auto discard = [&files, &script] { (void)files.remove(script); };

  auto saved = files.write_all(file.fd, content);
  if (saved) saved = files.sync(file.fd);
  if (!saved) {
    discard();
    return fail(terminal_failure(i18n::N_("保存"), facts, i18n::N_("启动脚本失败：")) + saved.error().description());
  }
  // The script is closed before the terminal gets it: a file still open for
  // writing cannot be executed ("text file busy").
  const int fd = file.fd;
  file.fd = -1;
  if (auto closed = files.close(fd); !closed) {
    discard();
    return fail(terminal_failure(i18n::N_("保存"), facts, i18n::N_("启动脚本失败：")) + closed.error().description());
  }
  // The tool's own folder goes in front of PATH, as for its version probe: a
  // tool installed with nvm or Volta starts through the `node` beside it,
  // which the desktop's PATH usually does not hold. Only an absolute folder:
  // after the script's cd a relative one would name a folder of the working
  // directory, ahead of the system's.
  const bool absolute = !executable->empty() && executable->front() == '/';
  const std::string terminal_path = absolute ? path_with_folder_of(*executable, env) : env.path.value_or("");
  if (auto opened = launcher.open_in_terminal(script, terminal_path); !opened) {
    discard();
    return fail(terminal_failure(i18n::N_("打开"), facts, i18n::N_("失败：")) + opened.error());
  }
  return {};
}

Result<std::string> default_tool_directory(const platform::Environment& env) {
  auto home = platform::home_folder(env);
  if (!home) return fail(i18n::tr("无法读取用户目录"));
  return text::lossy_utf8(*home);
}

Result<std::optional<std::string>> select_tool_directory(platform::FolderChooser& chooser,
                                                         platform::FileSystem& files) {
  auto answer = chooser.choose();
  if (!answer) return fail(i18n::tr("无法打开目录选择器：") + answer.error());
  if (!*answer) return std::optional<std::string>{};
  if (!text::is_valid_utf8(**answer)) return fail(i18n::tr("目录选择结果编码无效"));
  std::string chosen(text::trim(**answer));
  if (chosen.empty()) return std::optional<std::string>{};
  // A chosen folder is answered with a trailing "/".
  if (chosen.back() != '/') chosen += '/';
  TRY(validate_working_directory(chosen, files));
  return std::optional<std::string>{std::move(chosen)};
}

}  // namespace velmar::tools
