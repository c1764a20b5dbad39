#pragma once
// configure_tool: checks the key and the model and runs the writer the
// tool's catalogue row names on the file it names, all under the one
// configuration write lock of the process.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "native/support/i18n.hpp"
#include "native/support/result.hpp"
#include "native/support/wire.hpp"
#include "native/toolconfig/context.hpp"
#include "native/toolconfig/writer.hpp"
#include "native/tools/catalogue.hpp"

namespace velmar::toolconfig {

// What a tool's last successful configure_tool of this process did to its
// file: the file, and the name of the backup taken of the file it replaced
// in the writer's backup folder (none: there was no file, the write made it).
struct LastWrite {
  std::string target;
  std::optional<std::string> backup_name;
  // The folders the write made for the file, outermost first.
  std::vector<std::string> made_folders{};
};

// Serialises configuration writes, and keeps, per tool, the last write that
// undo_config_write can undo. A holder that ends abnormally (an exception
// leaves the writer) makes the lock unusable for the rest of the process,
// because the files it was changing may be half-way through.
class ConfigWriteLock {
 public:
  template <class Fn>
  auto run(Fn&& fn) -> decltype(fn()) {
    std::lock_guard guard(mutex_);
    if (poisoned_) return fail(i18n::tr("配置写入锁不可用"));
    try {
      return fn();
    } catch (...) {
      poisoned_ = true;
      throw;
    }
  }

  // The record of the last writes; called only from inside run().
  void remember_write(std::string_view tool_id, LastWrite write);
  [[nodiscard]] std::optional<LastWrite> last_write(std::string_view tool_id) const;
  // Forgets every tool's write of `target`: the file has changed since.
  void forget_writes_of(std::string_view target);

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
  std::map<std::string, LastWrite, std::less<>> last_writes_;
};

// The lock every configure_tool of this process shares.
ConfigWriteLock& process_config_write_lock();

// The writer a catalogue row names; nullptr for a tool without one.
const WriterEntry* writer_of(const tools::ToolEntry& tool);

// The file a writer wrote, and the backup of what was there before (nothing
// when the write made the file).
struct WrittenConfig {
  std::string target;
  std::optional<std::string> backup;
  std::vector<std::string> made_folders{};  // outermost first
};

// A write worked out but not made: the file, its text now (nothing when
// there is no file) and the text the write gives it.
struct RenderedConfig {
  std::string target;
  std::optional<std::string> current;
  std::string text;
};

// What a preview saw of a file, to tell later whether the file is still the
// one shown: the lower-case hexadecimal SHA-256 of its exact bytes, or
// kNoFileToken when there was no file. It holds nothing of the file but the
// digest.
inline constexpr std::string_view kNoFileToken = "none";
std::string file_token(const std::optional<std::string>& current);

// Runs `writer` on the tool's file `relative` (below the home folder) without
// writing: reads the current file and renders the new text, failing with the
// text the write would fail with, or with `bound.refusal` for a text longer
// than `bound.max_bytes` (rendering stops there). `api_key` and `model` are
// already checked and trimmed. With `seen` (a file_token), a file whose token
// is another now fails with "配置文件在预览后已被修改，请查看新的更改" before
// it is rendered.
Result<RenderedConfig> render_config(const ConfigContext& context, const WriterEntry& writer, std::string_view relative,
                                     std::string_view api_key, std::string_view model, const TextBound& bound,
                                     std::optional<std::string_view> seen = std::nullopt);

// Renders as render_config does, within written_config_bound(), and
// replaces the file with that text through the safe replacement; a refusal
// of `seen` leaves everything as it was (no backup, no temporary file).
Result<WrittenConfig> write_config(const ConfigContext& context, const WriterEntry& writer, std::string_view relative,
                                   std::string_view api_key, std::string_view model,
                                   std::optional<std::string_view> seen = std::nullopt);

// What configure_tool would write for the tool, worked out under `lock` and
// with the same checks and texts, without writing anything: the same text,
// byte for byte, that the write would then give the file. A file the write
// would refuse fails with the write's own text; one the write would take but
// that is larger than the page compares (kMaxPreviewBytes, either text)
// fails with "配置超过 1 MiB，无法预览更改", and the new text is rendered
// no further than that.
inline constexpr std::size_t kMaxPreviewBytes = std::size_t{1024} * 1024U;
struct ConfigPreview {
  std::string target;
  std::optional<std::string> current;
  std::string text;
  TextFormat format = TextFormat::plain;
  // file_token of `current`: configure_tool takes it back to refuse a file
  // changed since it was shown.
  std::string file_token;
};
Result<ConfigPreview> preview_config(const ConfigContext& context, ConfigWriteLock& lock, std::string_view tool_id,
                                     std::string_view api_key, std::string_view model);

// The preview's texts as they leave for the page: every secret masked.
std::optional<std::string> masked_current(const ConfigPreview& preview);
std::string masked_next(const ConfigPreview& preview);

constexpr auto wire_description(wire::Of<ConfigPreview> /*tag*/) {
  return wire::record(
      "ConfigPreview",
      "What configure_tool would write: the file, its text now (null without a file) and the text the write gives "
      "it, every secret masked; fileToken stands for the file as read (a digest of its bytes, or \"none\"), for "
      "configure_tool's previewToken.",
      wire::member("target", &ConfigPreview::target), wire::member("current", &masked_current),
      wire::member("next", &masked_next), wire::member("fileToken", &ConfigPreview::file_token));
}

// Writes the tool's file under `lock`; a write that succeeds is remembered
// as the tool's last write (and the earlier writes of that file are
// forgotten). With `preview_token` (a preview's fileToken) the write is made
// only to the file that preview showed: one changed, made or removed since
// is refused, and nothing is written.
Result<tools::ToolActionResult> configure_tool(const ConfigContext& context, ConfigWriteLock& lock,
                                               std::string_view tool_id, std::string_view api_key,
                                               std::string_view model,
                                               std::optional<std::string_view> preview_token = std::nullopt);

}  // namespace velmar::toolconfig
