#pragma once
// A configuration file seen as its members: every value that is not a table
// (a string, a number, an array, ...) by the path of keys that leads to it,
// and every table on the way. What a write changed is the difference of the
// members before and after it; what a disconnect takes out is a set of
// members. The same for TOML and JSON files.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "native/support/result.hpp"
#include "native/toolconfig/context.hpp"
#include "native/toolconfig/mask.hpp"

namespace velmar::toolconfig {

using MemberPath = std::vector<std::string>;

struct Members {
  // Each value by its path, in a canonical form: two values with the same
  // meaning have the same form however they are written (quoting, spacing,
  // the order of an object's members, a table's header or inline form).
  std::map<MemberPath, std::string> values;
  std::set<MemberPath> tables;
  // The tables written with a `[header]` of their own (TOML only).
  std::set<MemberPath> headers;
};

// Tables deeper than this are one value (what a writer sets is never as
// deep), and a file of more members than kMaxMembers is not compared: its
// members would take more memory than the file deserves.
inline constexpr std::size_t kMaxMemberDepth = 8;
inline constexpr std::size_t kMaxMembers = 20'000;

// The members of a file's text (nothing: no file, no members). Fails with
// the writer's text for a file that does not read as its format, and with
// "配置项过多，无法比较" for one of more than kMaxMembers members.
Result<Members> read_members(TextFormat format, const std::optional<std::string>& text);

// Lower-case hexadecimal SHA-256 of a text.
std::string sha256_hex(std::string_view text);

// A path as people read it: keys joined by ".", a key quoted when it holds
// anything but letters, digits, "_" and "-".
std::string member_display(const MemberPath& path);

// What a disconnect takes out of a file.
struct TakeOut {
  std::vector<MemberPath> remove;
  // A member and the text of the backup that holds the value to put back;
  // a member the backup does not hold is removed instead.
  struct PutBack {
    MemberPath path;
    const std::string* backup_text;
  };
  std::vector<PutBack> put_back;
  // Tables a write made: removed when nothing is left in them.
  std::vector<MemberPath> made_tables;
  // Headers a write added (TOML): taken away when no key is left under them,
  // the table's own sub-tables keeping theirs.
  std::vector<MemberPath> made_headers;
};

// The file's text with `plan` applied, everything else as it was; nothing
// when the file then holds nothing at all (no member, no table, no comment).
// Fails with the full error text, or with `bound.refusal` for a text longer
// than `bound.max_bytes`.
Result<std::optional<std::string>> take_out_members(TextFormat format, const std::string& text, const TakeOut& plan,
                                                    const TextBound& bound);

namespace detail {
Result<Members> read_toml_members(const std::optional<std::string>& text);
Result<Members> read_json_members(const std::optional<std::string>& text);
Result<std::optional<std::string>> take_out_toml(const std::string& text, const TakeOut& plan);
Result<std::optional<std::string>> take_out_json(const std::string& text, const TakeOut& plan, const TextBound& bound);
}  // namespace detail

}  // namespace velmar::toolconfig
