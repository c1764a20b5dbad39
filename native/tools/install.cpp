#include "native/tools/install.hpp"

#include <deque>

#include "native/support/text.hpp"
#include "native/tools/detection.hpp"

namespace velmar::tools {

namespace {

constexpr std::size_t kDigestLines = 20;
constexpr std::size_t kDigestScalars = 4000;

// npm is started by its found path. Its own folder goes in front of PATH so
// that an npm living in an nvm or Volta folder finds the `node` beside it even
// when that folder is not on the inherited PATH; nothing else changes.
Result<platform::ProcessOutput> run_npm(const std::string& npm, std::string_view verb, std::string_view package,
                                        const platform::Environment& env, platform::ProcessRunner& runner) {
  platform::ProcessRequest request;
  request.argv = {npm, std::string(verb), "--global", std::string(package)};
  request.path_override = path_with_folder_of(npm, env);
  return runner.run(request);
}

}  // namespace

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
                                      const platform::PlatformFacts& facts, platform::ProcessRunner& runner) {
  const ToolEntry* entry = find_tool(tool_id);
  if (entry == nullptr) return fail("不支持的工具");
  if (entry->id == "chatgpt-desktop") return fail("当前平台不支持安装 ChatGPT 桌面版");
  if (!entry->npm_package) return fail("该桌面应用需要通过官方商店安装");
  auto npm = find_executable("npm", env, facts);
  if (!npm) return fail("当前版本需要 Node.js/npm。后续正式安装器将内置隔离运行时。");

  auto output = run_npm(*npm, "install", *entry->npm_package, env, runner);
  if (!output) return fail("无法启动安装程序：" + output.error());
  std::string digest = output_digest(output->out, output->err);
  const std::string name(entry->name);
  if (!output->success()) return fail(name + " 安装失败：" + digest);

  ToolActionResult result;
  result.message = name + " 安装完成";
  if (!digest.empty()) result.details = std::move(digest);
  return result;
}

Result<ToolActionResult> uninstall_tool(std::string_view tool_id, const platform::Environment& env,
                                        const platform::PlatformFacts& facts, platform::ProcessRunner& runner,
                                        platform::Launcher& launcher) {
  // Desktop applications are not npm packages: show the bundle in the file
  // manager so the user can move it to the trash (both named as the platform
  // names them).
  const ToolEntry* entry = find_tool(tool_id);
  if (entry != nullptr && entry->is_desktop() && entry->app_bundle) {
    auto bundle = find_app_bundle(*entry->app_bundle, env);
    if (!bundle) return fail("桌面应用位置已变化，请刷新状态后重试");
    if (auto shown = launcher.reveal_in_file_manager(*bundle); !shown) {
      return fail("无法在" + platform::in_sentence(facts.file_manager) + "中显示应用：" + shown.error());
    }
    return ToolActionResult{"已在" + platform::in_sentence(facts.file_manager) + "中显示应用，请将它移到" +
                                platform::in_sentence(facts.trash) + "，完成后刷新列表",
                            std::nullopt,
                            {}};
  }
  if (entry == nullptr || !entry->npm_package) return fail("不支持的工具");
  auto npm = find_executable("npm", env, facts);
  if (!npm) return fail("卸载需要 Node.js/npm");

  auto output = run_npm(*npm, "uninstall", *entry->npm_package, env, runner);
  if (!output) return fail("无法启动卸载程序：" + output.error());
  if (!output->success()) return fail("卸载失败：" + output_digest(output->out, output->err));

  const std::string name(entry->name);
  ToolActionResult result;
  if (find_executable(entry->command, env, facts)) {
    result.message = name + " 的 npm 卸载已执行，但仍检测到本机安装；请检查其他安装来源，配置与备份已保留";
  } else {
    result.message = name + " 卸载完成，配置与备份已保留";
  }
  return result;
}

}  // namespace velmar::tools
