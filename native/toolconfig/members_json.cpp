// The members of a JSON file, and taking some of them out. The file is
// written back as every JSON writer writes it.

#include <algorithm>
#include <map>

#include "native/support/i18n.hpp"
#include "native/toolconfig/json_config.hpp"
#include "native/toolconfig/members.hpp"

namespace velmar::toolconfig::detail {

namespace {

// Depth first, with one path shared by all levels: a key is pushed before its value is looked at
// and popped after it. On false the path and the members are left half done, and the caller drops
// both.
bool collect(const Json& object, MemberPath& path, Members& out) {  // NOLINT(misc-no-recursion)
  for (const auto& [key, value] : object.items()) {
    // Tables count towards the limit as values do. The test comes before the insert, so 20,000
    // entries pass and one more fails.
    if (out.values.size() + out.tables.size() >= kMaxMembers) return false;
    path.push_back(key);
    // The path already holds this key: an object seven keys down is opened, one eight keys down is
    // kept whole as a value. An empty object above that depth is a table and adds no value.
    if (value.is_object() && path.size() < kMaxMemberDepth) {
      out.tables.insert(path);
      if (!collect(value, path, out)) return false;
    } else {
      // Objects hold their members in order of name, so the compact text is
      // the same for the same value.
      // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict)
      // about "j" + std::string(...).
      std::string canonical = "j";
      // Bytes that are not UTF-8 are replaced in the text, where the default handler would throw.
      canonical += value.dump(-1, ' ', false, Json::error_handler_t::replace);
      out.values.emplace(path, std::move(canonical));
    }
    path.pop_back();
  }
  return true;
}

// Follows the first `length` keys: path.size() - 1 gives the parent of a member, path.size() the
// table itself, 0 the root. Null when a key is missing or holds something other than an object.
Json* object_at_path(Json& root, const MemberPath& path, std::size_t length) {
  Json* object = &root;
  for (std::size_t i = 0; i < length; ++i) {
    auto it = object->find(path[i]);
    if (it == object->end() || !it->is_object()) return nullptr;
    object = &*it;
  }
  return object;
}

std::string pointer_of(const MemberPath& path) {
  std::string pointer;
  for (const std::string& key : path) append_pointer_key(pointer, key);
  return pointer;
}

// Only the keys before the last must lead to objects; the last may hold a value of any type. A
// JSON null is found like any other value, so it is put back as null and not taken for missing.
// The path needs at least one key.
const Json* value_at(const Json& root, const MemberPath& path) {
  const Json* object = &root;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    auto it = object->find(path[i]);
    if (it == object->end() || !it->is_object()) return nullptr;
    object = &*it;
  }
  auto it = object->find(path.back());
  return it == object->end() ? nullptr : &*it;
}

}  // namespace

Result<Members> read_json_members(const std::optional<std::string>& text) {
  TRY_LET(root, parse_json_object(text));
  Members members;
  MemberPath path;
  if (!collect(root, path, members)) return fail(i18n::tr("配置项过多，无法比较"));
  return members;
}

Result<std::optional<std::string>> take_out_json(const std::string& text, const TakeOut& plan, const TextBound& bound) {
  TRY_LET(document, parse_json_document(text));
  Json* root = &document.root;

  for (const MemberPath& path : plan.remove) {
    if (Json* parent = object_at_path(*root, path, path.size() - 1)) parent->erase(path.back());
  }
  std::map<const std::string*, std::optional<JsonDocument>> backups;
  for (const TakeOut::PutBack& entry : plan.put_back) {
    Json* parent = object_at_path(*root, entry.path, entry.path.size() - 1);
    if (parent == nullptr) continue;
    auto [slot, fresh] = backups.try_emplace(entry.backup_text);
    if (fresh) {
      if (auto parsed = parse_json_document(*entry.backup_text)) slot->second = std::move(*parsed);
    }
    const Json* before = slot->second ? value_at(slot->second->root, entry.path) : nullptr;
    if (before != nullptr) {
      (*parent)[entry.path.back()] = *before;
      // The value comes back to the place it had: its numbers with the
      // texts the backup gave them.
      document.numbers.take_at(pointer_of(entry.path), slot->second->numbers);
    } else {
      parent->erase(entry.path.back());
    }
  }
  std::vector<MemberPath> made = plan.made_tables;
  std::sort(made.begin(), made.end(), [](const MemberPath& a, const MemberPath& b) { return a.size() > b.size(); });
  for (const MemberPath& path : made) {
    const Json* object = object_at_path(*root, path, path.size());
    if (object == nullptr || !object->empty()) continue;
    if (Json* parent = object_at_path(*root, path, path.size() - 1)) parent->erase(path.back());
  }
  if (root->empty()) return std::optional<std::string>{};
  TRY_LET(written, render_json(document, i18n::tr("生成断开后的配置失败："), bound));
  return std::optional<std::string>{std::move(written)};
}

}  // namespace velmar::toolconfig::detail
