// The document model: member tables and their lookup by name.

#include "native/toml/toml.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "native/toml/model.hpp"

namespace velmar::toml::detail {
namespace {

// The cast keeps bytes from 80 up from being sign-extended. The result just picks a first slot;
// names are still compared, so a collision costs a few steps.
std::uint64_t hash(std::string_view s) {
  std::uint64_t h = 1469598103934665603ULL;
  for (char c : s) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ULL;
  }
  return h;
}

// Up to this many members a table is searched one by one; the 17th brings an index.
constexpr std::size_t linear_limit = 16;

}  // namespace

// Table 0 and section 0 are the root and exist from the start; other code tests for 0 to recognise
// them. Section 0 holds the keys above the first header.
Impl::Impl() {
  TableRec root;
  root.kind = TableKind::root;
  root.section = 0;
  tables.push_back(std::move(root));
  SectionRec section;
  section.table = 0;
  sections.push_back(std::move(section));
  order.push_back(0);
}

// Text is appended and addressed by offset, so spans handed out earlier stay valid while the
// buffer grows.
Span Impl::add(std::string_view text) {
  Span s{static_cast<std::uint32_t>(extra.size()) | extra_bit, static_cast<std::uint32_t>(text.size())};
  extra.append(text);
  return s;
}

// Returns a position in the member list, not an id. Index slots hold position + 1, so 0 marks a
// free slot and ends the probe.
std::uint32_t Impl::find(std::uint32_t table, std::string_view name) const {
  const TableRec& t = tables[table];
  if (t.index == none) {
    for (std::size_t i = 0; i < t.members.size(); ++i) {
      if (view(t.members[i].name) == name) return static_cast<std::uint32_t>(i);
    }
    return none;
  }
  const auto& index = indexes[t.index];
  std::size_t mask = index.size() - 1;
  for (std::size_t slot = hash(name) & mask;; slot = (slot + 1) & mask) {
    std::uint32_t entry = index[slot];
    if (entry == 0) return none;
    if (view(t.members[entry - 1].name) == name) return entry - 1;
  }
}

void Impl::rebuild_index(std::uint32_t table) {
  TableRec& t = tables[table];
  if (t.members.size() <= linear_limit) {
    if (t.index != none) indexes[t.index] = {};
    t.index = none;
    return;
  }
  if (t.index == none) {
    t.index = static_cast<std::uint32_t>(indexes.size());
    indexes.emplace_back();
  }
  auto& index = indexes[t.index];
  // A power of two, so that the mask works as a remainder: 17 members need 68 slots and get 128.
  std::size_t capacity = 16;
  while (capacity < t.members.size() * 4) capacity *= 2;
  index.assign(capacity, 0);
  std::size_t mask = capacity - 1;
  for (std::size_t i = 0; i < t.members.size(); ++i) {
    std::size_t slot = hash(view(t.members[i].name)) & mask;
    while (index[slot] != 0) slot = (slot + 1) & mask;
    index[slot] = static_cast<std::uint32_t>(i + 1);
  }
}

void Impl::add_member(std::uint32_t table, const Member& member) {
  TableRec& t = tables[table];
  t.members.push_back(member);
  if (t.members.size() <= linear_limit) return;
  // Keeps the index at most half full, so probes meet a free slot: 128 slots serve 64 members, and
  // the 65th rebuilds to 512.
  if (t.index == none || indexes[t.index].size() < t.members.size() * 2) {
    rebuild_index(table);
    return;
  }
  auto& index = indexes[t.index];
  std::size_t mask = index.size() - 1;
  std::size_t slot = hash(view(member.name)) & mask;
  while (index[slot] != 0) slot = (slot + 1) & mask;
  index[slot] = static_cast<std::uint32_t>(t.members.size());
}

void Impl::erase_member(std::uint32_t table, std::uint32_t index) {
  TableRec& t = tables[table];
  // Later members move down by one, which makes the stored positions stale.
  t.members.erase(t.members.begin() + index);
  rebuild_index(table);
}

std::uint32_t Impl::new_table(TableKind kind, std::uint32_t parent, Span name) {
  TableRec t;
  t.kind = kind;
  t.parent = parent;
  t.name = name;
  t.depth = parent == none ? 0 : tables[parent].depth + 1;
  auto id = static_cast<std::uint32_t>(tables.size());
  tables.push_back(std::move(t));
  return id;
}

std::uint32_t Impl::new_list() {
  auto id = static_cast<std::uint32_t>(lists.size());
  lists.emplace_back();
  return id;
}

}  // namespace velmar::toml::detail
