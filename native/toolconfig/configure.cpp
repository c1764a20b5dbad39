/*
 * Renders a tool's new configuration and either previews it or writes it. Both ways go through
 * check_request and render_config, so they share their checks and their rendering. The preview's
 * file token links them: given back to configure_tool, it makes the write fail when the file has
 * changed since. After a write, configure_tool leaves one LastWrite per tool in the lock, from
 * which an undo learns what to put back.
 */
#include "native/toolconfig/configure.hpp"

#include "native/support/api_key.hpp"
#include "native/support/i18n.hpp"
#include "native/support/path.hpp"
#include "native/support/text.hpp"
#include "native/toolconfig/members.hpp"
#include "native/toolconfig/replace.hpp"
#include "native/toolconfig/write_record.hpp"

namespace velmar::toolconfig {

namespace {

// Counted in bytes, not characters: 42 characters of three bytes (126) fit, 43 (129) do not.
constexpr std::size_t kMaxModelBytes = 128;

}  // namespace

// One record per tool: a later write takes the place of the earlier one, so only the last can be
// undone.
void ConfigWriteLock::remember_write(std::string_view tool_id, LastWrite write) {
  last_writes_.insert_or_assign(std::string(tool_id), std::move(write));
}

// Returns a copy, which stays usable after forget_writes_of has erased the record.
std::optional<LastWrite> ConfigWriteLock::last_write(std::string_view tool_id) const {
  auto it = last_writes_.find(tool_id);
  if (it == last_writes_.end()) return std::nullopt;
  return it->second;
}

// Matches on the file and not on the tool, because several tools can share one file and a change
// to it outdates all their records.
void ConfigWriteLock::forget_writes_of(std::string_view target) {
  std::erase_if(last_writes_, [&](const auto& entry) { return entry.second.target == target; });
}

ConfigWriteLock& process_config_write_lock() {
  // A function-local static: made on the first call, once even when threads race for it, and
  // shared by the whole process.
  static ConfigWriteLock lock;
  return lock;
}

const WriterEntry* writer_of(const tools::ToolEntry& tool) { return find_writer(tool.writer); }

std::string file_token(const std::optional<std::string>& current) {
  // A missing file gets the fixed kNoFileToken, while an empty file is hashed like any other.
  return current ? sha256_hex(*current) : std::string(kNoFileToken);
}

Result<RenderedConfig> render_config(const ConfigContext& context, const WriterEntry& writer, std::string_view relative,
                                     std::string_view api_key, std::string_view model, const TextBound& bound,
                                     std::optional<std::string_view> seen) {
  // A writer that writes no file only refuses: nothing is read first.
  if (!writes_a_file(writer)) {
    // Called for its refusal: TRY passes on the writer's own message, and the general one follows
    // only if the writer did not refuse.
    TRY(writer.render(context, std::nullopt, api_key, model, bound));
    return fail(i18n::tr("该工具尚未提供配置适配器"));
  }
  TRY_LET(target, config_file_path(context, relative));
  // No value here means that there is no file yet; the writer then renders from nothing.
  TRY_LET(current, read_current_config(context, target));
  // The file is not the one the user was shown: whatever it holds now, the
  // user has not seen what the write would make of it.
  if (seen && file_token(current) != *seen) return fail(i18n::tr("配置文件在预览后已被修改，请查看新的更改"));
  TRY_LET(text, writer.render(context, current, api_key, model, bound));
  // The TOML writers edit the file's text in place, so their text is about
  // the file's size; it may still pass the bound by what they add.
  if (text.size() > bound.max_bytes) return fail(bound.refusal);
  return RenderedConfig{std::move(target), std::move(current), std::move(text)};
}

Result<WrittenConfig> write_config(const ConfigContext& context, const WriterEntry& writer, std::string_view relative,
                                   std::string_view api_key, std::string_view model,
                                   std::optional<std::string_view> seen) {
  if (writes_a_file(writer)) {
    // A path that fails is passed over here because render_config works it out again and reports
    // the failure. The recovery has to come first, as render_config reads the file.
    if (auto target = config_file_path(context, relative)) {
      if (Status recovered = recover_interrupted_replacement(context, *target); !recovered) {
        return fail(recovered.error());
      }
    }
  }
  TRY_LET(rendered, render_config(context, writer, relative, api_key, model, written_config_bound(), seen));
  std::vector<std::string> made_folders;
  // Also collects the folders made for the file, which an undo removes again when the write
  // created the file.
  TRY_LET(backup, replace_config_file(context, writer.backup_folder, rendered.target, rendered.text, &made_folders));
  std::optional<std::string> backup_name;
  if (backup) backup_name = std::string(path::file_name(*backup));
  // Has to run before the return below, which moves the target out of `rendered`.
  note_config_write(context, writer, rendered.target, rendered.current, rendered.text, backup_name);
  return WrittenConfig{std::move(rendered.target), std::move(backup), std::move(made_folders)};
}

namespace {

// A configure_tool request that passed its checks.
struct CheckedRequest {
  // Neither pointer is null once check_request has succeeded.
  const tools::ToolEntry* tool;
  const WriterEntry* writer;
  // Key and model are trimmed views into the caller's strings, so the request must not outlive
  // those arguments.
  std::string_view key;
  std::string_view model;
};

Result<CheckedRequest> check_request(std::string_view tool_id, std::string_view api_key, std::string_view model) {
  const std::string_view key = text::trim(api_key);
  const std::string_view trimmed_model = text::trim(model);
  // The key test's own rule: a key it refuses is never written either.
  if (!api_key::is_valid(key)) return fail(i18n::tr(api_key::kInvalidText));
  if (trimmed_model.empty() || trimmed_model.size() > kMaxModelBytes) return fail(i18n::tr("模型名称无效"));
  const tools::ToolEntry* tool = tools::find_tool(tool_id);
  const WriterEntry* writer = tool != nullptr ? writer_of(*tool) : nullptr;
  if (writer == nullptr) return fail(i18n::tr("该工具尚未提供配置适配器"));
  return CheckedRequest{tool, writer, key, trimmed_model};
}

}  // namespace

Result<ConfigPreview> preview_config(const ConfigContext& context, ConfigWriteLock& lock, std::string_view tool_id,
                                     std::string_view api_key, std::string_view model) {
  return lock.run([&]() -> Result<ConfigPreview> {
    TRY_LET(request, check_request(tool_id, api_key, model));
    const TextBound bound{kMaxPreviewBytes, i18n::tr("配置超过 1 MiB，无法预览更改")};
    TRY_LET(rendered, render_config(context, *request.writer, request.tool->config_target.value_or(""), request.key,
                                    request.model, bound));
    // render_config holds only the new text to the bound; the current text is shown as well and
    // needs its own check.
    if (rendered.current && rendered.current->size() > kMaxPreviewBytes) return fail(bound.refusal);
    // Taken before the next statement moves the current text away.
    std::string token = file_token(rendered.current);
    return ConfigPreview{std::move(rendered.target), std::move(rendered.current), std::move(rendered.text),
                         request.writer->format, std::move(token)};
  });
}

std::optional<std::string> masked_current(const ConfigPreview& preview) {
  // Without a file there is no value, which differs from an empty file's empty text.
  if (!preview.current) return std::nullopt;
  return mask_secrets(*preview.current, preview.format);
}

std::string masked_next(const ConfigPreview& preview) { return mask_secrets(preview.text, preview.format); }

Result<tools::ToolActionResult> configure_tool(const ConfigContext& context, ConfigWriteLock& lock,
                                               std::string_view tool_id, std::string_view api_key,
                                               std::string_view model, std::optional<std::string_view> preview_token) {
  return lock.run([&]() -> Result<tools::ToolActionResult> {
    TRY_LET(request, check_request(tool_id, api_key, model));
    const tools::ToolEntry* tool = request.tool;
    // A tool without a target passes an empty path; a writer that writes no file refuses before
    // that path is used.
    TRY_LET(written, write_config(context, *request.writer, tool->config_target.value_or(""), request.key,
                                  request.model, preview_token));
    // Must come before remember_write: the new record has the same target and would be erased with
    // the old ones.
    lock.forget_writes_of(written.target);
    std::optional<std::string> backup_name;
    if (written.backup) backup_name = std::string(path::file_name(*written.backup));
    // Without a backup name the record says that this write created the file, so undoing it means
    // removal.
    lock.remember_write(tool_id, LastWrite{written.target, std::move(backup_name), written.made_folders});

    tools::ToolActionResult result;
    result.message = tool->is_desktop() ? i18n::tr("VELMAR 桌面配置已写入，请完全退出并重新打开对应 APP")
                                        : i18n::tr("VELMAR 配置已写入");
    result.changed_files.push_back(text::lossy_utf8(written.target));
    return result;
  });
}

}  // namespace velmar::toolconfig
