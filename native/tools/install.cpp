#include "native/tools/install.hpp"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <vector>

#include "native/platform/trusted_path.hpp"
#include "native/support/i18n.hpp"
#include "native/support/path.hpp"
#include "native/support/text.hpp"
#include "native/tools/detection.hpp"

namespace velmar::tools {

namespace {

constexpr std::size_t kDigestLines = 20;
constexpr std::size_t kDigestScalars = 4000;

using platform::FileSystem;

bool is_directory(FileSystem& files, const std::string& path) {
  auto status = files.status(path);
  return status && status->is_directory;
}

// Whether anything, a dangling link included, has the name `path`.
bool entry_exists(FileSystem& files, const std::string& path) { return files.entry_status(path).has_value(); }

bool may_write(const std::string& folder, FileSystem& files, const InstallSystem& system) {
  return system.can_write ? system.can_write(folder) : files.can_write(folder);
}

// npm is started by its found path. Its own folder goes in front of PATH so
// that an npm living in an nvm or Volta folder finds the `node` beside it even
// when that folder is not on the inherited PATH; nothing else changes.
Result<platform::ProcessOutput> run_npm(const std::string& npm, std::vector<std::string> arguments,
                                        const platform::Environment& env, platform::ProcessRunner& runner,
                                        std::optional<std::chrono::milliseconds> limit = std::nullopt) {
  platform::ProcessRequest request;
  request.argv = {npm};
  for (std::string& argument : arguments) request.argv.push_back(std::move(argument));
  request.path_override = path_with_folder_of(npm, env);
  request.time_limit = limit;
  return runner.run(request);
}

// The failure after npm was stopped at its time limit: what happened, then
// the digest of what it printed until then.
std::string stopped_text(std::chrono::milliseconds limit, const platform::ProcessOutput& output) {
  const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(limit);
  const std::string span =
      minutes >= std::chrono::minutes(1) && minutes == limit
          ? std::to_string(minutes.count()) + i18n::tr(" 分钟")
          : std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) + i18n::tr(" 秒");
  std::string text = i18n::tr("npm 未在 ") + span + i18n::tr("内完成，已被终止");
  if (std::string digest = output_digest(output.out, output.err); !digest.empty()) text += "\n" + digest;
  return text;
}

// The absolute folder that `npm prefix --global` printed, or why there is none.
Result<std::string> prefix_from_answer(const platform::ProcessOutput& answer, std::chrono::milliseconds limit) {
  const std::string reason = i18n::tr("无法确定 npm 的全局安装位置：");
  if (answer.timed_out) {
    const auto seconds = (limit.count() + 999) / 1000;
    return fail(reason + i18n::tr("npm 在 ") + std::to_string(seconds) + i18n::tr(" 秒内没有回答"));
  }
  std::optional<std::string> prefix;
  if (answer.success()) {
    text::for_each_line(answer.out, [&prefix](std::string_view line) {
      if (!prefix && !text::trim(line).empty()) prefix = std::string(text::trim(line));
    });
  }
  if (!prefix || prefix->front() != '/' || prefix->find('\0') != std::string::npos) {
    return fail(reason + output_digest(answer.out, answer.err));
  }
  return *prefix;
}

// The nearest existing entry of `path` (following links): `path` itself or
// its closest ancestor that is there. Nothing when the search hits anything
// but a missing name.
std::optional<std::string> nearest_existing(std::string path, FileSystem& files) {
  while (true) {
    auto status = files.status(path);
    if (status) return path;
    if (status.error().code != ENOENT) return std::nullopt;
    std::string up = path::parent(path);
    if (up == path) return std::nullopt;
    path = std::move(up);
  }
}

// Whether an entry could be created at `path`: its nearest existing folder is
// writable. A file where a folder is needed, or a folder that cannot be
// searched, answers no.
bool can_create(const std::string& path, FileSystem& files, const InstallSystem& system) {
  auto existing = nearest_existing(path, files);
  if (!existing) return false;
  return is_directory(files, *existing) && may_write(*existing, files, system);
}

// Whether the prefix may be used at all: writable and trusted.
bool prefix_is_usable(const std::string& prefix, const platform::TrustedUser& user, FileSystem& files,
                      const InstallSystem& system) {
  return prefix_is_writable(prefix, files, system) && check_prefix_trusted(prefix, user, files);
}

// The per-user prefix, when there is a home folder to hold it.
std::optional<std::string> user_prefix(const platform::Environment& env, const platform::PlatformFacts& facts,
                                       FileSystem& files) {
  auto home = platform::home_folder(env);
  if (!home || home->empty() || home->front() != '/' || !is_directory(files, *home)) return std::nullopt;
  return path::join(*home, facts.user_npm_prefix);
}

// Creates the per-user prefix (0700) and its bin/ (0755) when missing; what this call
// created is removed again when a later step fails. The failure text names the
// folder and the system's reason.
Status make_user_prefix(const std::string& prefix, FileSystem& files) {
  std::vector<std::string> created;
  const std::vector<std::pair<std::string, unsigned>> folders = {{prefix, 0700}, {path::join(prefix, "bin"), 0755}};
  for (const auto& [folder, mode] : folders) {
    if (is_directory(files, folder)) continue;
    if (auto made = files.make_directory(folder, mode); !made) {
      // Made meanwhile by a second install running at the same time.
      if (made.error().name_taken() && is_directory(files, folder)) continue;
      for (auto made_folder = created.rbegin(); made_folder != created.rend(); ++made_folder)
        (void)files.remove_directory(*made_folder);
      return fail(i18n::tr("无法创建 ") + folder + i18n::tr("：") + made.error().description());
    }
    created.push_back(folder);
  }
  return {};
}

bool folder_on_path(const std::string& folder, const platform::Environment& env) {
  if (!env.path) return false;
  return std::ranges::any_of(path::search_path_folders(*env.path),
                             [&folder](std::string_view listed) { return path::same_components(listed, folder); });
}

}  // namespace

InstallSystem InstallSystem::real() { return InstallSystem{}; }

bool prefix_is_writable(const std::string& prefix, FileSystem& files, const InstallSystem& system) {
  return can_create(path::join(prefix, "lib/node_modules"), files, system) &&
         can_create(path::join(prefix, "bin"), files, system);
}

Status check_prefix_trusted(const std::string& prefix, const platform::TrustedUser& user, FileSystem& files) {
  for (const std::string& folder : {prefix, path::join(prefix, "bin"), path::join(prefix, "lib/node_modules")}) {
    auto existing = nearest_existing(folder, files);
    if (!existing) return fail(i18n::tr("无法检查文件夹 ") + text::lossy_utf8(folder));
    if (Status trusted = platform::check_trusted_folder(*existing, user, files); !trusted) return trusted;
  }
  return {};
}

std::string output_digest(std::string_view out, std::string_view err) {
  const std::string joined = text::lossy_utf8(out) + "\n" + text::lossy_utf8(err);
  std::deque<std::string_view> kept;
  text::for_each_line(joined, [&kept](std::string_view line) {
    if (text::trim(line).empty()) return;
    kept.push_back(line);
    if (kept.size() > kDigestLines) kept.pop_front();
  });
  std::string digest;
  for (std::string_view line : kept) {
    if (!digest.empty()) digest += '\n';
    digest += line;
  }
  return std::string(text::cut_scalars(digest, kDigestScalars));
}

Result<ToolActionResult> install_tool(std::string_view tool_id, const platform::Environment& env,
                                      const platform::PlatformFacts& facts, FileSystem& files,
                                      platform::ProcessRunner& runner, const InstallSystem& system) {
  const ToolEntry* entry = find_tool(tool_id);
  if (entry == nullptr) return fail(i18n::tr("不支持的工具"));
  // An application sold in a store this platform does not have.
  if (entry->desktop && entry->desktop->store_product_id)
    return fail(i18n::tr("当前平台不支持安装 ") + i18n::tr(entry->name));
  if (!entry->npm_package) return fail(i18n::tr("该桌面应用需要通过官方商店安装"));
  auto npm = find_executable("npm", env, facts, files);
  if (!npm) return fail(i18n::tr("当前版本需要 Node.js/npm。后续正式安装器将内置隔离运行时。"));
  const std::string name = i18n::tr(entry->name);
  const std::string package(*entry->npm_package);

  // Where would npm put the package, and may this user write there?
  auto query = run_npm(*npm, {"prefix", "--global"}, env, runner, system.prefix_query_limit);
  if (!query) return fail(i18n::tr("无法启动安装程序：") + query.error());
  auto global = prefix_from_answer(*query, system.prefix_query_limit);
  if (!global) return fail(name + i18n::tr(" 安装失败：") + global.error());

  // A global prefix others could change is passed over as one this user
  // cannot write: what npm puts there is started later.
  const platform::TrustedUser user = platform::trusted_user(env);
  std::vector<std::string> arguments{"install", "--global", package};
  std::optional<std::string> user_bin;
  if (!prefix_is_usable(*global, user, files, system)) {
    const std::string refused = i18n::tr("当前用户无权写入 npm 的全局安装位置 ") + *global;
    auto local = user_prefix(env, facts, files);
    if (!local) return fail(name + i18n::tr(" 安装失败：") + refused + i18n::tr("，也没有可用的用户主目录"));
    if (!prefix_is_writable(*local, files, system)) {
      return fail(name + i18n::tr(" 安装失败：") + refused + i18n::tr("，也无权写入 ") + *local);
    }
    if (Status trusted = check_prefix_trusted(*local, user, files); !trusted) {
      return fail(name + i18n::tr(" 安装失败：") + trusted.error());
    }
    if (auto made = make_user_prefix(*local, files); !made)
      return fail(name + i18n::tr(" 安装失败：") + refused + i18n::tr("，也") + made.error());
    arguments = {"install", "--global", "--prefix", *local, package};
    user_bin = path::join(*local, "bin");
  }

  auto output = run_npm(*npm, std::move(arguments), env, runner, system.npm_limit);
  if (!output) return fail(i18n::tr("无法启动安装程序：") + output.error());
  if (output->timed_out) return fail(name + i18n::tr(" 安装失败：") + stopped_text(system.npm_limit, *output));
  std::string digest = output_digest(output->out, output->err);
  if (!output->success()) return fail(name + i18n::tr(" 安装失败：") + digest);

  ToolActionResult result;
  result.message = name + i18n::tr(" 安装完成");
  if (user_bin) {
    // The folder and the login file as the user writes them ("~/.local/bin",
    // "~/.profile" on Linux).
    const std::string bin = "~/" + std::string(facts.user_npm_prefix) + "/bin";
    const std::string profile = "~/" + std::string(facts.login_profile);
    if (folder_on_path(*user_bin, env)) {
      result.message += i18n::tr("（命令位于 ") + bin + i18n::tr("）");
    } else {
      // The interface shows only the message, so the short form of the hint
      // goes there too; the details line keeps the whole of it.
      result.message += i18n::tr("（命令位于 ") + bin +
                        i18n::tr("；该目录不在 PATH 中，在终端中使用前请把它加入 PATH，见 ") + profile + i18n::tr("）");
      std::string hint =
          bin + i18n::tr(" 不在本应用启动时的 PATH 中。本应用可以直接启动该工具；若要在终端中直接输入命令，请在 ") +
          profile + i18n::tr(" 末尾加入一行 export PATH=\"$HOME/") + std::string(facts.user_npm_prefix) +
          i18n::tr("/bin:$PATH\"，重新登录后生效");
      digest = digest.empty() ? hint : hint + "\n" + digest;
    }
  }
  if (!digest.empty()) result.details = std::move(digest);
  return result;
}

Result<ToolActionResult> uninstall_tool(std::string_view tool_id, const platform::Environment& env,
                                        const platform::PlatformFacts& facts, FileSystem& files,
                                        platform::ProcessRunner& runner, platform::Launcher& launcher,
                                        const InstallSystem& system) {
  // Desktop applications are not npm packages: show the application in the
  // file manager so the user can move it to the trash (both named as the
  // platform names them).
  const ToolEntry* entry = find_tool(tool_id);
  if (entry != nullptr && entry->desktop) {
    auto app = find_desktop_app(*entry->desktop, env, facts, files);
    if (!app) return fail(i18n::tr("桌面应用位置已变化，请刷新状态后重试"));
    if (auto shown = launcher.reveal_in_file_manager(*app); !shown) {
      return fail(i18n::tr("无法在") + platform::in_sentence(i18n::tr(facts.file_manager)) + i18n::tr("中显示应用：") +
                  shown.error());
    }
    return ToolActionResult{i18n::tr("已在") + platform::in_sentence(i18n::tr(facts.file_manager)) +
                                i18n::tr("中显示应用，请将它移到") + platform::in_sentence(i18n::tr(facts.trash)) +
                                i18n::tr("，完成后刷新列表"),
                            std::nullopt,
                            {}};
  }
  if (entry == nullptr || !entry->npm_package) return fail(i18n::tr("不支持的工具"));
  auto npm = find_executable("npm", env, facts, files);
  if (!npm) return fail(i18n::tr("卸载需要 Node.js/npm"));

  const std::string package(*entry->npm_package);

  // The package is removed from the prefix that holds it: the global one when
  // it is there and writable, else the per-user one. When neither holds it,
  // npm is asked for the global one as always (the per-user prefix is not
  // created just to find nothing there).
  auto query = run_npm(*npm, {"prefix", "--global"}, env, runner, system.prefix_query_limit);
  if (!query) return fail(i18n::tr("无法启动卸载程序：") + query.error());
  auto global = prefix_from_answer(*query, system.prefix_query_limit);
  if (!global) return fail(i18n::tr("卸载失败：") + global.error());
  const auto package_folder = [&package](const std::string& prefix) {
    return path::join(path::join(prefix, "lib/node_modules"), package);
  };
  std::vector<std::string> arguments{"uninstall", "--global", package};
  const bool from_global = entry_exists(files, package_folder(*global)) &&
                           prefix_is_usable(*global, platform::trusted_user(env), files, system);
  if (auto local = user_prefix(env, facts, files);
      local && !from_global && entry_exists(files, package_folder(*local))) {
    arguments = {"uninstall", "--global", "--prefix", *local, package};
  }

  auto output = run_npm(*npm, std::move(arguments), env, runner, system.npm_limit);
  if (!output) return fail(i18n::tr("无法启动卸载程序：") + output.error());
  if (output->timed_out) return fail(i18n::tr("卸载失败：") + stopped_text(system.npm_limit, *output));
  if (!output->success()) return fail(i18n::tr("卸载失败：") + output_digest(output->out, output->err));

  const std::string name = i18n::tr(entry->name);
  ToolActionResult result;
  if (find_executable(entry->command, env, facts, files)) {
    result.message = name + i18n::tr(" 的 npm 卸载已执行，但仍检测到本机安装；请检查其他安装来源，配置与备份已保留");
  } else {
    result.message = name + i18n::tr(" 卸载完成，配置与备份已保留");
  }
  return result;
}

}  // namespace velmar::tools
