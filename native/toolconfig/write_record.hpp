#pragma once
// What this app wrote into a tool's file, remembered: which members our
// writes set (by path, with the SHA-256 of the value written, never the
// value) or took out, and for each one that held a value before our first
// write, the backup that holds that value. Kept per writer in the
// application data folder ("records/WRITER.json", the owner's alone), with
// the record as it stood before each backup was taken, so that restoring
// that backup (an undo) brings back what was true of the text it holds.
//
// A missing, unreadable, foreign or broken record is no record: nothing of
// it is ever an error for the write that keeps it.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "native/support/result.hpp"
#include "native/toolconfig/context.hpp"
#include "native/toolconfig/members.hpp"
#include "native/toolconfig/writer.hpp"

namespace velmar::toolconfig {

struct RecordedMember {
  MemberPath path;
  // SHA-256 of the value's canonical form as we wrote it; nothing: we took
  // the member out.
  std::optional<std::string> digest;
  // The backup (its file name) holding the member's value before our first
  // write; nothing: there was no such member.
  std::optional<std::string> before;
  // For a member we took out: the SHA-256 of all else its table held as our
  // last write left it, the members we wrote left out (rest_digest), by
  // which a table the user made again is told from the one we took the
  // member out of. Nothing in a record of an older build.
  std::optional<std::string> table_digest;
};

struct WriteRecord {
  std::vector<RecordedMember> members;
  std::vector<MemberPath> made_tables;   // tables our writes made
  std::vector<MemberPath> made_headers;  // `[headers]` our writes added (TOML)
};

struct RecordBook {
  std::string target;
  WriteRecord current;
  // The record of the text each backup holds, by the backup's file name.
  std::map<std::string, WriteRecord> by_backup;
};

// Whether the member holds what we wrote (or is still absent, for one we
// took out) in `now`.
bool holds_what_we_wrote(const RecordedMember& member, const Members& now);

// The SHA-256 of what the table `table` holds in `now` (every value and
// table below it), the members `record` says we wrote left out.
std::string rest_digest(const WriteRecord& record, const Members& now, const MemberPath& table);

// Whether a member we took out may go back into its table in `now`: the
// table is the file itself, one our writes made, or still the one we took
// the member out of: a member we wrote directly into it still holds what we
// wrote, or all else in it is as our last write left it. A table of another
// content, which the user may have made again, gets nothing back; so does
// one the record has no digest of (an older build's), unless it is ours.
bool may_put_back(const WriteRecord& record, const RecordedMember& member, const Members& now);

// The members of `record` that no longer hold what we wrote.
std::vector<MemberPath> changed_since(const WriteRecord& record, const Members& now);

// The record after a write changed the file from `before` to `after`, the
// backup `backup` holding the text before (nothing: there was no file).
WriteRecord record_after_write(const WriteRecord& old, const Members& before, const Members& after,
                               const std::optional<std::string>& backup);

// What of `record` is still true of a text with the members `now`.
WriteRecord record_still_held(const WriteRecord& record, const Members& now);

// The book of a writer for `target`; an empty one when there is none (or it
// is for another file, or not the user's alone, or cannot be read).
RecordBook load_record_book(const ConfigContext& context, const WriterEntry& writer, const std::string& target);

// Saves the book (safely replacing the old one), without the records of
// backups that are gone.
Status save_record_book(const ConfigContext& context, const WriterEntry& writer, RecordBook book);

// The notes the configuration changes make, under the write lock, after the
// file has changed. Each keeps the record before the change under the
// backup taken of the file. Best effort: a record that cannot be kept is
// left as it was.
void note_config_write(const ConfigContext& context, const WriterEntry& writer, const std::string& target,
                       const std::optional<std::string>& before, const std::string& after,
                       const std::optional<std::string>& backup);
// The file now holds the backup `restored`, whose text is `restored_text`.
void note_config_restore(const ConfigContext& context, const WriterEntry& writer, const std::string& target,
                         const std::string& restored, const std::string& restored_text,
                         const std::optional<std::string>& backup);
// The file was removed, or holds nothing of ours any more.
void note_config_forget(const ConfigContext& context, const WriterEntry& writer, const std::string& target,
                        const std::optional<std::string>& backup);

}  // namespace velmar::toolconfig
