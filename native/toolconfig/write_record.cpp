#include "native/toolconfig/write_record.hpp"

#include <algorithm>
#include <set>

#include "native/platform/private_file.hpp"
#include "native/support/i18n.hpp"
#include "native/support/json.hpp"
#include "native/support/path.hpp"
#include "native/toolconfig/backups.hpp"
#include "native/toolconfig/replace.hpp"

namespace velmar::toolconfig {

namespace {

// Stored in each saved file and compared on load. A file with another number loads as an empty
// book, so changing this drops the existing records.
constexpr int kRecordVersion = 1;
// 8 * 1024 * 1024 = 8,388,608 bytes, the limit handed to read_private_file on load.
constexpr std::uint64_t kMaxRecordBytes = std::uint64_t{8} * 1024U * 1024U;
// Records of older backups than this many are let go.
constexpr std::size_t kMaxBackupRecords = 100;

// The pointer leads into `record` and holds only while that record lives unchanged.
const RecordedMember* find_member(const WriteRecord& record, const MemberPath& path) {
  for (const RecordedMember& member : record.members) {
    if (member.path == path) return &member;
  }
  return nullptr;
}

// The file is named after the backup folder, so writers with the same folder name would share it;
// the target stored inside decides whether a loaded book applies.
std::optional<std::string> record_file(const ConfigContext& context, const WriterEntry& writer) {
  auto data = app_data_directory(context);
  if (!data) return std::nullopt;
  return path::join(path::join(*data, "records"), std::string(writer.backup_folder) + ".json");
}

// A path is stored as an array of keys, not as dotted text, so a key that contains a dot stays one
// key: the two keys `model` and `a.b` become ["model","a.b"].
Json path_json(const MemberPath& path) {
  Json keys = path;
  return keys;
}

Json record_json(const WriteRecord& record) {
  Json members = Json::array();
  for (const RecordedMember& member : record.members) {
    members.push_back({{"path", path_json(member.path)},
                       {"sha256", member.digest ? Json(*member.digest) : Json(nullptr)},
                       {"before", member.before ? Json(*member.before) : Json(nullptr)},
                       {"tableSha256", member.table_digest ? Json(*member.table_digest) : Json(nullptr)}});
  }
  Json made = Json::array();
  for (const MemberPath& path : record.made_tables) made.push_back(path_json(path));
  Json headers = Json::array();
  for (const MemberPath& path : record.made_headers) headers.push_back(path_json(path));
  return {{"members", std::move(members)}, {"madeTables", std::move(made)}, {"madeHeaders", std::move(headers)}};
}

std::optional<MemberPath> path_from(const Json& value) {
  // An empty path is refused because record_after_write drops the last key of a recorded path to
  // get its parent, which needs at least one key.
  if (!value.is_array() || value.empty()) return std::nullopt;
  MemberPath path;
  for (const Json& key : value) {
    if (!key.is_string()) return std::nullopt;
    path.push_back(key.get<std::string>());
  }
  return path;
}

// A missing key and a null both read as unset. Only a value of another type clears `ok`, and
// nothing here sets it back to true, so one flag can cover several calls.
std::optional<std::string> text_or_null(const Json& object, const char* key, bool& ok) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) {
    ok = false;
    return std::nullopt;
  }
  return it->get<std::string>();
}

std::optional<WriteRecord> record_from(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  WriteRecord record;
  auto members = value.find("members");
  auto made = value.find("madeTables");
  if (members == value.end() || !members->is_array() || made == value.end() || !made->is_array()) return std::nullopt;
  for (const Json& entry : *members) {
    if (!entry.is_object()) return std::nullopt;
    auto path = entry.contains("path") ? path_from(entry["path"]) : std::nullopt;
    if (!path) return std::nullopt;
    bool ok = true;
    RecordedMember member{std::move(*path), text_or_null(entry, "sha256", ok), text_or_null(entry, "before", ok),
                          text_or_null(entry, "tableSha256", ok)};
    if (!ok) return std::nullopt;
    record.members.push_back(std::move(member));
  }
  auto paths = [](const Json& list, std::vector<MemberPath>& out) {
    for (const Json& entry : list) {
      auto path = path_from(entry);
      if (!path) return false;
      out.push_back(std::move(*path));
    }
    return true;
  };
  if (!paths(*made, record.made_tables)) return std::nullopt;
  // Records of older builds name no headers.
  if (auto headers = value.find("madeHeaders"); headers != value.end()) {
    if (!headers->is_array() || !paths(*headers, record.made_headers)) return std::nullopt;
  }
  return record;
}

std::optional<Members> members_of(const WriterEntry& writer, const std::optional<std::string>& text) {
  auto members = read_members(writer.format, text);
  if (!members) return std::nullopt;
  return std::move(*members);
}

// Saves the book; one that cannot be saved must not be read later as true
// of the file, so the old one goes (only from a folder nobody else can
// change: see forget_private_file).
void keep(const ConfigContext& context, const WriterEntry& writer, RecordBook book) {
  if (save_record_book(context, writer, std::move(book))) return;
  if (auto file = record_file(context, writer)) platform::forget_private_file(context.fs, *file, context_user(context));
}

bool below(const MemberPath& path, const MemberPath& table) {
  return path.size() > table.size() && std::equal(table.begin(), table.end(), path.begin());
}

// Sets the table digest of each member we took out, as the record stands in
// a text with the members `now`.
void note_table_digests(WriteRecord& record, const Members& now) {
  for (RecordedMember& member : record.members) {
    if (member.digest) continue;
    const MemberPath table(member.path.begin(), member.path.end() - 1);
    member.table_digest = rest_digest(record, now, table);
  }
}

}  // namespace

std::string rest_digest(const WriteRecord& record, const Members& now, const MemberPath& table) {
  std::set<MemberPath> ours;
  for (const RecordedMember& member : record.members) {
    if (member.digest) ours.insert(member.path);
  }
  // Each key and value with its length, so that no two contents give the
  // same text.
  std::string all;
  auto add_path = [&](const MemberPath& path) {
    for (std::size_t i = table.size(); i < path.size(); ++i) {
      all += std::to_string(path[i].size());
      all += ':';
      all += path[i];
    }
  };
  for (auto it = now.values.upper_bound(table); it != now.values.end() && below(it->first, table); ++it) {
    if (ours.contains(it->first)) continue;
    all += 'v';
    add_path(it->first);
    all += '=';
    all += std::to_string(it->second.size());
    all += ':';
    all += it->second;
  }
  for (auto it = now.tables.upper_bound(table); it != now.tables.end() && below(*it, table); ++it) {
    all += 't';
    add_path(*it);
  }
  return sha256_hex(all);
}

bool may_put_back(const WriteRecord& record, const RecordedMember& member, const Members& now) {
  const MemberPath table(member.path.begin(), member.path.end() - 1);
  if (table.empty()) return true;
  if (!now.tables.contains(table)) return false;
  if (std::find(record.made_tables.begin(), record.made_tables.end(), table) != record.made_tables.end()) return true;
  for (const RecordedMember& ours : record.members) {
    if (ours.digest && ours.path.size() == member.path.size() && below(ours.path, table) &&
        holds_what_we_wrote(ours, now)) {
      return true;
    }
  }
  return member.table_digest && *member.table_digest == rest_digest(record, now, table);
}

bool holds_what_we_wrote(const RecordedMember& member, const Members& now) {
  auto it = now.values.find(member.path);
  // For a member we took out, our write stands only while the path is still free: neither a value
  // nor a table may have appeared there.
  if (!member.digest) return it == now.values.end() && !now.tables.contains(member.path);
  return it != now.values.end() && sha256_hex(it->second) == *member.digest;
}

// Lists the members that no longer stand as we left them, in record order. That covers a value
// edited or deleted since, and a removed member that exists again.
std::vector<MemberPath> changed_since(const WriteRecord& record, const Members& now) {
  std::vector<MemberPath> changed;
  for (const RecordedMember& member : record.members) {
    if (!holds_what_we_wrote(member, now)) changed.push_back(member.path);
  }
  return changed;
}

WriteRecord record_after_write(const WriteRecord& old_record, const Members& before, const Members& after,
                               const std::optional<std::string>& backup) {
  // Without a file before the write (the user removed it since), nothing
  // of an earlier record holds.
  const WriteRecord old = backup ? old_record : WriteRecord{};
  WriteRecord record;
  auto in = [](const Members& members, const MemberPath& path) {
    return members.values.contains(path) || members.tables.contains(path);
  };
  // Where an earlier write of ours still stood, the value before our first
  // write is still the one to put back; else it is what this write replaced
  // (a value, or a whole table).
  auto earlier = [&](const MemberPath& path) -> const RecordedMember* {
    const RecordedMember* member = find_member(old, path);
    return member != nullptr && holds_what_we_wrote(*member, before) ? member : nullptr;
  };
  for (const auto& [path, value] : after.values) {
    const RecordedMember* ours = earlier(path);
    auto was = before.values.find(path);
    if (was != before.values.end() && was->second == value) {
      if (ours != nullptr) record.members.push_back(*ours);
      continue;
    }
    std::optional<std::string> previous;
    if (ours != nullptr) {
      previous = ours->before;
    } else if (in(before, path)) {
      previous = backup;
    }
    record.members.push_back(RecordedMember{path, sha256_hex(value), std::move(previous), std::nullopt});
  }
  // What this write took out: a value, or a table with all in it (recorded
  // once, at the table). What stood below a table now replaced by a value
  // comes back with that value.
  auto taken_out = [&](const MemberPath& path) {
    if (in(after, path)) return;
    const MemberPath parent(path.begin(), path.end() - 1);
    if (!parent.empty() && !after.tables.contains(parent)) return;
    const RecordedMember* ours = earlier(path);
    std::optional<std::string> previous = ours != nullptr ? ours->before : backup;
    // Ours from the start and now gone: nothing to remember.
    if (previous) record.members.push_back(RecordedMember{path, std::nullopt, std::move(previous), std::nullopt});
  };
  for (const auto& [path, value] : before.values) taken_out(path);
  for (const MemberPath& path : before.tables) taken_out(path);
  // A member we took out earlier stays ours to put back while its table is
  // still the one we took it out of.
  for (const RecordedMember& member : old.members) {
    const MemberPath parent(member.path.begin(), member.path.end() - 1);
    const bool table_kept = parent.empty() || after.tables.contains(parent);
    if (!member.digest && table_kept && !in(before, member.path) && !in(after, member.path) &&
        may_put_back(old, member, before)) {
      record.members.push_back(member);
    }
  }
  auto made = [](const std::vector<MemberPath>& old_made, const std::set<MemberPath>& was,
                 const std::set<MemberPath>& is) {
    std::vector<MemberPath> kept;
    for (const MemberPath& path : old_made) {
      if (was.contains(path) && is.contains(path)) kept.push_back(path);
    }
    for (const MemberPath& path : is) {
      if (!was.contains(path)) kept.push_back(path);
    }
    return kept;
  };
  record.made_tables = made(old.made_tables, before.tables, after.tables);
  record.made_headers = made(old.made_headers, before.headers, after.headers);
  note_table_digests(record, after);
  return record;
}

WriteRecord record_still_held(const WriteRecord& record, const Members& now) {
  WriteRecord held;
  for (const RecordedMember& member : record.members) {
    if (holds_what_we_wrote(member, now)) held.members.push_back(member);
  }
  for (const MemberPath& table : record.made_tables) {
    if (now.tables.contains(table)) held.made_tables.push_back(table);
  }
  for (const MemberPath& header : record.made_headers) {
    if (now.headers.contains(header)) held.made_headers.push_back(header);
  }
  return held;
}

RecordBook load_record_book(const ConfigContext& context, const WriterEntry& writer, const std::string& target) {
  RecordBook book{target, {}, {}};
  auto file = record_file(context, writer);
  if (!file) return book;
  // Only a record nobody else could have written or swapped counts.
  auto text = platform::read_private_file(context.fs, *file, context_user(context), kMaxRecordBytes);
  if (!text) return book;
  // With exceptions switched off, invalid JSON gives a discarded value, which is no object and so
  // ends in the empty book.
  const Json root = Json::parse(*text, nullptr, false);
  if (!root.is_object()) return book;
  if (auto version = root.find("version"); version == root.end() || *version != kRecordVersion) return book;
  auto stored_target = root.find("target");
  if (stored_target == root.end() || !stored_target->is_string() || stored_target->get<std::string>() != target) {
    return book;
  }
  auto current = root.contains("current") ? record_from(root["current"]) : std::nullopt;
  // A record names backups of this file only.
  const std::string_view target_name = path::file_name(target);
  auto names_backups = [&](const WriteRecord& record) {
    return std::all_of(record.members.begin(), record.members.end(), [&](const RecordedMember& member) {
      return !member.before || is_backup_name(*member.before, target_name);
    });
  };
  // A bad current record discards the whole book, since the backup records are not read after
  // this. A bad entry under `byBackup` is merely skipped, and the others stay.
  if (!current || !names_backups(*current)) return book;
  book.current = std::move(*current);
  if (auto backups = root.find("byBackup"); backups != root.end() && backups->is_object()) {
    for (const auto& [name, value] : backups->items()) {
      auto record = record_from(value);
      if (record && is_backup_name(name, target_name) && names_backups(*record)) {
        book.by_backup.emplace(name, std::move(*record));
      }
    }
  }
  return book;
}

Status save_record_book(const ConfigContext& context, const WriterEntry& writer, RecordBook book) {
  auto file = record_file(context, writer);
  if (!file) return fail(i18n::tr("无法确定应用数据目录"));
  // Only the records of backups that are still there count, the newest
  // first (their names end in their stamps).
  if (auto backups = backup_directory(context, writer.backup_folder)) {
    auto names = context.fs.list_directory(*backups);
    // A failed listing counts as no backups and drops every backup record, whereas an unknown
    // backup folder skips this pruning. It runs before the cap, so records of vanished backups
    // take no place among those kept.
    std::erase_if(book.by_backup, [&](const auto& entry) {
      return !names || std::find(names->begin(), names->end(), entry.first) == names->end();
    });
  }
  while (book.by_backup.size() > kMaxBackupRecords) book.by_backup.erase(book.by_backup.begin());

  Json backups = Json::object();
  for (const auto& [name, record] : book.by_backup) backups[name] = record_json(record);
  const Json root = {{"version", kRecordVersion},
                     {"target", book.target},
                     {"current", record_json(book.current)},
                     {"byBackup", std::move(backups)}};
  // Text that is not valid UTF-8 is written with replacement characters; the default handler would
  // throw instead.
  return platform::write_private_file(context.fs, *file, root.dump(-1, ' ', false, Json::error_handler_t::replace),
                                      context_user(context), file_stamp(context));
}

void note_config_write(const ConfigContext& context, const WriterEntry& writer, const std::string& target,
                       const std::optional<std::string>& before, const std::string& after,
                       const std::optional<std::string>& backup) {
  auto before_members = members_of(writer, before);
  auto after_members = members_of(writer, after);
  if (!before_members || !after_members) return;
  RecordBook book = load_record_book(context, writer, target);
  // The backup holds the file as it was before this write, so the record filed under it must be
  // the current one before the next statement replaces it.
  if (backup) book.by_backup.insert_or_assign(*backup, book.current);
  book.current = record_after_write(book.current, *before_members, *after_members, backup);
  keep(context, writer, std::move(book));
}

void note_config_restore(const ConfigContext& context, const WriterEntry& writer, const std::string& target,
                         const std::string& restored, const std::string& restored_text,
                         const std::optional<std::string>& backup) {
  RecordBook book = load_record_book(context, writer, target);
  WriteRecord next;
  // A backup with a record of its own brings that record back whole. For any other, the current
  // record is cut down to what the restored text still bears out; text whose members cannot be
  // read leaves an empty record. `next` is copied before the book changes, because filing the new
  // backup may overwrite an entry.
  if (auto known = book.by_backup.find(restored); known != book.by_backup.end()) {
    next = known->second;
  } else if (auto now = members_of(writer, restored_text)) {
    next = record_still_held(book.current, *now);
  }
  if (backup) book.by_backup.insert_or_assign(*backup, book.current);
  book.current = std::move(next);
  keep(context, writer, std::move(book));
}

// Empties only the current record. What it held is first filed under `backup`, when there is one,
// so note_config_restore can bring it back with that backup.
void note_config_forget(const ConfigContext& context, const WriterEntry& writer, const std::string& target,
                        const std::optional<std::string>& backup) {
  RecordBook book = load_record_book(context, writer, target);
  if (backup) book.by_backup.insert_or_assign(*backup, book.current);
  book.current = {};
  keep(context, writer, std::move(book));
}

}  // namespace velmar::toolconfig
