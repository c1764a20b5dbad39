/*
 * Stores the outcome of a tool detection as a JSON record and later rebuilds a status list from it
 * without starting a tool. remember_statuses builds the record text and hands it to the
 * private-file helpers; load parses it back through row_from and identity_from and refuses the
 * whole record on the first malformed row. remembered_statuses then searches for each catalogue
 * tool again and merges the result with its row. Writer and reader share the location, the format
 * number and the JSON keys, so both sides must change together.
 */
#include "native/tools/version_memory.hpp"

#include <map>

#include "native/platform/private_file.hpp"
#include "native/platform/trusted_path.hpp"
#include "native/support/json.hpp"
#include "native/support/path.hpp"
#include "native/support/text.hpp"

namespace velmar::tools {

namespace {

constexpr int kRecordFormat = 1;
// 262,144 bytes. The same limit is passed when load reads the record and when remember_statuses
// compares the stored text with the new one.
constexpr std::uint64_t kMaxRecordBytes = std::uint64_t{256} * 1024U;

// What a detection found for one tool.
struct Row {
  bool installed = false;
  std::optional<std::string> path;
  std::optional<std::string> version;
  // Empty when no file identity was recorded; remembered_statuses then never shows the row's
  // version.
  std::optional<FileIdentity> answered_by;
};

// An absent value is written as null and the key stays, because take_optional_text refuses a
// record whose key is missing.
Json optional_text(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

// identity_from requires each of these keys, so a field added or renamed here needs the same
// change there.
Json identity_json(const FileIdentity& identity) {
  return {{"path", identity.path},           {"resolved", identity.resolved}, {"device", identity.device},
          {"inode", identity.inode},         {"size", identity.size},         {"modifiedNs", identity.modified_ns},
          {"changedNs", identity.changed_ns}};
}

// Reads `object[key]` as a `T`; false when it is missing or of another type.
template <class T>
bool take(const Json& object, const char* key, T& out) {
  auto it = object.find(key);
  if (it == object.end()) return false;
  // The type is tested before get, which would convert between number types silently and throw
  // when asked for text from a number.
  if constexpr (std::is_same_v<T, std::string>) {
    if (!it->is_string()) return false;
  } else if constexpr (std::is_unsigned_v<T>) {
    // The parser stores integers without a minus sign as unsigned, so 5 passes here while -5 and
    // 5.0 are refused.
    if (!it->is_number_unsigned()) return false;
  } else {
    // Also true for numbers stored as unsigned, so a signed field accepts 5 as well as -5.
    if (!it->is_number_integer()) return false;
  }
  out = it->get<T>();
  return true;
}

bool take_optional_text(const Json& object, const char* key, std::optional<std::string>& out) {
  auto it = object.find(key);
  if (it == object.end()) return false;
  // Null succeeds and leaves `out` untouched; row_from passes fields of a fresh Row, so they stay
  // empty.
  if (it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

std::optional<FileIdentity> identity_from(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  FileIdentity identity;
  // A partial identity is refused, since remembered_statuses compares the whole identity with the
  // file's present one.
  if (!take(value, "path", identity.path) || !take(value, "resolved", identity.resolved) ||
      !take(value, "device", identity.device) || !take(value, "inode", identity.inode) ||
      !take(value, "size", identity.size) || !take(value, "modifiedNs", identity.modified_ns) ||
      !take(value, "changedNs", identity.changed_ns)) {
    return std::nullopt;
  }
  return identity;
}

std::optional<Row> row_from(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  Row row;
  auto installed = value.find("installed");
  if (installed == value.end() || !installed->is_boolean()) return std::nullopt;
  row.installed = installed->get<bool>();
  if (!take_optional_text(value, "executablePath", row.path) || !take_optional_text(value, "version", row.version)) {
    return std::nullopt;
  }
  auto answered = value.find("answeredBy");
  // A missing key spoils the row, while null is a valid answer meaning that no identity was
  // recorded.
  if (answered == value.end()) return std::nullopt;
  if (!answered->is_null()) {
    row.answered_by = identity_from(*answered);
    if (!row.answered_by) return std::nullopt;
  }
  return row;
}

// The record's rows by tool id; nothing when there is no record this
// version of the app can trust and read (then nothing of it is used).
std::optional<std::map<std::string, Row, std::less<>>> load(const platform::Environment& env,
                                                            const platform::PlatformFacts& facts,
                                                            platform::FileSystem& files) {
  auto file = version_memory_file(env, facts);
  if (!file) return std::nullopt;
  auto text = platform::read_private_file(files, *file, platform::trusted_user(env), kMaxRecordBytes);
  if (!text) return std::nullopt;
  // With exceptions turned off, malformed text gives a discarded value, which is not an object and
  // so is caught by the next line.
  const Json root = Json::parse(*text, nullptr, false);
  if (!root.is_object()) return std::nullopt;
  // Checked before any row is read, so rows of another format are never interpreted. A missing
  // number, 2 or the text "1" all end here.
  if (auto format = root.find("version"); format == root.end() || *format != kRecordFormat) return std::nullopt;
  auto tools = root.find("tools");
  if (tools == root.end() || !tools->is_object()) return std::nullopt;
  std::map<std::string, Row, std::less<>> rows;
  for (const auto& [id, value] : tools->items()) {
    auto row = row_from(value);
    // One bad row gives up the whole record, so callers get either all rows or none.
    if (!row) return std::nullopt;
    rows.emplace(id, std::move(*row));
  }
  return rows;
}

// Where detection would report the tool now, without asking it anything.
std::optional<std::string> located_now(const ToolEntry& entry, const platform::Environment& env,
                                       const platform::PlatformFacts& facts, platform::FileSystem& files) {
  // An installed desktop app wins over the command; an entry whose app is not found still falls
  // through to the search for its executable.
  if (entry.desktop) {
    if (auto app = find_desktop_app(*entry.desktop, env, facts, files)) return text::lossy_utf8(*app);
  }
  if (auto found = find_executable(entry.command, env, facts, files)) return text::lossy_utf8(*found);
  return std::nullopt;
}

}  // namespace

// Without a data folder this gives nothing, which makes remember_statuses return at once and load
// report no record.
std::optional<std::string> version_memory_file(const platform::Environment& env, const platform::PlatformFacts& facts) {
  auto data = platform::user_data_folder(facts, platform::home_folder(env), env.xdg_data_home);
  if (!data) return std::nullopt;
  return path::join(path::join(path::join(*data, platform::kAppDataFolderName), "records"), "tool-versions.json");
}

void remember_statuses(const std::vector<ToolStatus>& statuses, const platform::Environment& env,
                       const platform::PlatformFacts& facts, platform::FileSystem& files) {
  auto file = version_memory_file(env, facts);
  if (!file) return;
  Json tools = Json::object();
  for (const ToolStatus& status : statuses) {
    // Needs a non-null `entry`. When an id occurs twice, the later status overwrites the earlier
    // one.
    tools[std::string(status.entry->id)] = {
        {"installed", status.installed},
        {"executablePath", optional_text(status.executable_path)},
        {"version", optional_text(status.version)},
        {"answeredBy", status.answered_by ? identity_json(*status.answered_by) : Json(nullptr)}};
  }
  const Json root = {{"version", kRecordFormat}, {"tools", std::move(tools)}};
  // A cache: losing it to a crash costs one slower start, so it is not
  // synced to the disk.
  const platform::TrustedUser user = platform::trusted_user(env);
  // Invalid UTF-8 in a path or version is replaced, because the default handler would throw. Equal
  // statuses give equal text, which the comparison below relies on.
  const std::string text = root.dump(-1, ' ', false, Json::error_handler_t::replace);
  // Most detections find what the last one found: the record stays.
  if (platform::read_private_file(files, *file, user, kMaxRecordBytes) == text) return;
  if (!platform::write_private_file(files, *file, text, user, platform::unique_write_stamp(), false)) {
    // An older record must not outlive this detection.
    platform::forget_private_file(files, *file, user);
  }
}

std::optional<std::vector<RememberedStatus>> remembered_statuses(const platform::Environment& env,
                                                                 const platform::PlatformFacts& facts,
                                                                 platform::FileSystem& files) {
  auto rows = load(env, facts, files);
  if (!rows) return std::nullopt;
  std::vector<RememberedStatus> out;
  out.reserve(catalogue().size());
  for (const ToolEntry& entry : catalogue()) {
    RememberedStatus remembered;
    ToolStatus& status = remembered.status;
    status.entry = &entry;
    // Presence and path come from this fresh search and never from the record; the record can only
    // add the version and the identity.
    const auto now = located_now(entry, env, facts, files);
    auto row = rows->find(entry.id);
    status.installed = now.has_value();
    status.executable_path = now;
    if (row == rows->end()) {
      // The record says nothing about this tool, for example one added to the catalogue after it
      // was written.
      remembered.checking = true;
    } else if (!now) {
      // Absent then and absent now is a settled answer. Only a tool that was installed and is now
      // gone needs another detection.
      remembered.checking = row->second.installed;
    } else {
      const Row& was = row->second;
      // The order matters: `answered_by` is tested before identify dereferences it. A tool found
      // at another path fails before its file is looked at.
      const bool holds = was.installed && was.path == now && was.answered_by &&
                         identify(files, was.answered_by->path) == was.answered_by;
      remembered.checking = !holds;
      if (holds) {
        // Copied only while the row holds; otherwise the status carries the path found now, no
        // version, and `checking` set.
        status.version = was.version;
        status.answered_by = was.answered_by;
      }
    }
    out.push_back(std::move(remembered));
  }
  return out;
}

}  // namespace velmar::tools
