// Edits of the document model that keep the rest of the text as it was.

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "native/toml/model.hpp"
#include "native/toml/toml.hpp"

namespace velmar::toml::detail {
namespace {

// The comment lines (with the blank lines among them) of `leading`, which
// outlive the removal of the item they precede; empty when it holds only
// blank lines and indentation.
std::string_view comment_lines(std::string_view leading) {
  // Everything up to the last line break is kept, so "# a\n\n  " gives "# a\n\n" and the
  // indentation of the removed item is dropped. Without a line break there is no whole comment
  // line to keep.
  std::size_t lf = leading.rfind('\n');
  if (lf == std::string_view::npos || leading.find('#') == std::string_view::npos) return {};
  return leading.substr(0, lf + 1);
}

// The text after the last line break, or all of it when there is none: "# note\n    " gives the
// four spaces. New lines copy this from a neighbour.
std::string_view indentation(std::string_view leading) {
  std::size_t lf = leading.rfind('\n');
  return lf == std::string_view::npos ? leading : leading.substr(lf + 1);
}

const char* describe(Kind kind) {
  switch (kind) {
    case Kind::string:
      return "a string";
    case Kind::integer:
      return "an integer";
    case Kind::floating:
      return "a float";
    case Kind::boolean:
      return "a boolean";
    case Kind::offset_datetime:
    case Kind::local_datetime:
    case Kind::local_date:
    case Kind::local_time:
      return "a date or time";
    case Kind::array:
      return "an array";
    case Kind::table:
      return "a table";
    case Kind::array_of_tables:
      return "an array of tables";
  }
  return "a value";
}

// Built by appending: GCC 12 at -O3 flags `"\"" + std::string(...)` with a
// false -Wrestrict.
std::string quoted(std::string_view key) {
  // The key is copied without escaping, so the result suits messages and not document text, for
  // which make_key uses quote_key.
  std::string out;
  out.reserve(key.size() + 2);
  out += '"';
  out += key;
  out += '"';
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Editing

bool Impl::within(std::uint32_t table, std::uint32_t ancestor) const {
  // The walk starts at the table itself, so a table counts as within itself. Removed flags are not
  // looked at, and the parent links must end in none.
  for (std::uint32_t t = table; t != none; t = tables[t].parent) {
    if (t == ancestor) return true;
  }
  return false;
}

// A Table holds just an index, so it can outlive the table it names. Removal sets a flag and
// leaves the record in place, which lets a stale handle be refused here.
Status Impl::check_table(std::uint32_t table) const {
  if (table >= tables.size() || tables[table].removed) {
    return fail("the table is no longer part of the document");
  }
  return {};
}

// The new record is not part of the text yet. The caller fills in its text, scalar or ref, and
// set_value, append_line or append_inline gives it the white space around it.
std::uint32_t Impl::make_value(VType type, std::string_view raw) {
  ValueRec v;
  v.type = type;
  v.raw = add(raw);
  auto id = static_cast<std::uint32_t>(values.size());
  values.push_back(v);
  return id;
}

// raw is the spelling to print, quoted where quote_key finds it necessary, while name is the plain
// key that lookups and path_of work with.
KeyPart Impl::make_key(std::string_view name, std::string_view prefix, std::string_view suffix) {
  KeyPart k;
  k.prefix = add(prefix);
  k.raw = add(quote_key(name));
  k.name = add(name);
  k.suffix = add(suffix);
  return k;
}

// Names are gathered from the table upwards and then reversed: c, b, a becomes a, b, c. The root
// adds no name, so its path is empty.
std::vector<std::string> Impl::path_of(std::uint32_t table) const {
  std::vector<std::string> path;
  for (std::uint32_t t = table; t != 0 && t != none; t = tables[t].parent) path.emplace_back(view(tables[t].name));
  std::reverse(path.begin(), path.end());
  return path;
}

namespace {
// An empty text gets a line break too. The span is pointed at a new copy, so the text it named
// before is left untouched.
void ensure_break(Impl& d, Span& s) {
  std::string_view text = d.view(s);
  if (!text.empty() && text.back() == '\n') return;
  std::string fixed(text);
  fixed += d.newline;
  s = d.add(fixed);
}
}  // namespace

// Makes sure the text printed just before `entry_position` of `section`
// (which stands at `order_position`) ends with a line break.
void Impl::ensure_line_break_before(std::size_t order_position, std::uint32_t section, std::size_t entry_position) {
  // The entry just above in the same section is what prints last before the new one.
  if (entry_position > 0) {
    ensure_break(*this, entries[sections[section].entries[entry_position - 1]].trailing);
    return;
  }
  // At i == order_position the section's own entries are skipped, because the new text goes in
  // front of them and the header is what precedes it. Earlier sections count with their last
  // entry, or their header when they have none.
  for (std::size_t i = order_position + 1; i-- > 0;) {
    std::uint32_t s = order[i];
    if (i < order_position && !sections[s].entries.empty()) {
      ensure_break(*this, entries[sections[s].entries.back()].trailing);
      return;
    }
    // Section 0 holds the root's keys and has no header to end, so the walk goes on past it. If
    // nothing is printed before, nothing changes.
    if (s != 0) {
      ensure_break(*this, sections[s].trailing);
      return;
    }
  }
}

void Impl::prepend_to_next(std::size_t order_position, std::uint32_t section, std::size_t entry_position,
                           std::string_view text) {
  // The text goes to whatever prints next: the entry now at entry_position, else the following
  // section's header, else the end of the document. remove_entry erases first, so the position
  // already names the entry that moved up.
  const auto& list = sections[section].entries;
  Span* target = nullptr;
  if (entry_position < list.size()) {
    target = &entries[list[entry_position]].leading;
  } else if (order_position + 1 < order.size()) {
    target = &sections[order[order_position + 1]].leading;
  } else {
    target = &tail;
  }
  // The carried text comes first, which keeps it above the comments the target already had.
  std::string joined(text);
  joined += view(*target);
  *target = add(joined);
}

// Puts one `key = value` line into a section, where position counts the section's entries. The
// table that owns the key may differ from the section's own table, as it does for dotted keys.
void Impl::append_line(std::uint32_t section, std::size_t position, std::uint32_t table, KeyRange range,
                       std::uint32_t value, std::string_view indent) {
  std::size_t order_position = static_cast<std::size_t>(std::find(order.begin(), order.end(), section) - order.begin());
  // Has to come before the insertion, while position still tells what stands above. Otherwise a
  // last line without a line break would run into the new key.
  ensure_line_break_before(order_position, section, position);
  EntryRec e;
  e.leading = add(indent);
  e.keys = range;
  e.value = value;
  e.trailing = add(newline);
  e.table = table;
  e.section = section;
  // With the space that make_key leaves after the key, this prints `key = value`.
  values[value].prefix = add(" ");
  values[value].suffix = Span{};
  // The first key of the root goes above the first header, with a blank line
  // between them.
  if (section == 0 && sections[0].entries.empty() && order.size() > 1 && view(sections[order[1]].leading).empty()) {
    // A header that already has text above it keeps its own spacing. Otherwise `x = 1` added
    // before `[a]` prints as `x = 1`, an empty line and `[a]`.
    sections[order[1]].leading = add(newline);
  }
  // append_member and keep_empty_table look up the new entry as the last one in entries, so
  // nothing may be pushed after it here.
  auto id = static_cast<std::uint32_t>(entries.size());
  entries.push_back(e);
  auto& list = sections[section].entries;
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(position), id);
}

void Impl::append_inline(std::uint32_t inline_value, std::uint32_t table, KeyRange range, std::uint32_t value,
                         std::size_t position) {
  // A dotted key spans several parts: the first carries the space after the brace or comma, the
  // last the space before the equals sign.
  keys[range.first].prefix = add(" ");
  keys[range.first + range.count - 1].suffix = add(" ");
  values[value].prefix = add(" ");
  auto& list = lists[tables[values[inline_value].ref].list];
  // Dotted members go after the last member of their table; others at the end.
  if (position > list.size()) position = list.size();
  // For `{ a.x = 1, b = 2 }` a new a.y finds a.x at index 0 and goes in at 1, giving `{ a.x = 1,
  // a.y = 3, b = 2 }`. An explicit position inside the list is kept as it is.
  if (position == list.size() && table != values[inline_value].ref) {
    for (std::size_t i = list.size(); i-- > 0;) {
      if (within(entries[list[i]].table, table)) {
        position = i + 1;
        break;
      }
    }
  }
  if (list.empty()) {
    values[value].suffix = add(" ");
    values[inline_value].text = Span{};
  } else if (position == list.size()) {
    // The old last value holds the space before the closing brace, which must move to the new last
    // value: `{ a = 1 }` becomes `{ a = 1, b = 2 }` and not `{ a = 1 , b = 2}`.
    std::uint32_t last = entries[list.back()].value;
    values[value].suffix = values[last].suffix;
    values[last].suffix = Span{};
  } else {
    // Another member follows, so the comma comes straight after the value.
    values[value].suffix = Span{};
  }
  EntryRec e;
  e.keys = range;
  e.value = value;
  e.table = table;
  e.inline_value = inline_value;
  auto id = static_cast<std::uint32_t>(entries.size());
  entries.push_back(e);
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(position), id);
}

// Writes a header with the table's full path, such as `[a.b]`, and returns its section id. The
// caller must store that id in the table, and the table's name and parent must be set beforehand
// because path_of reads them.
std::uint32_t Impl::insert_section(std::size_t order_position, std::uint32_t table, bool array) {
  std::vector<std::string> path = path_of(table);
  SectionRec s;
  // The header's keys must lie next to each other in keys, since a KeyRange is just a first index
  // and a count.
  s.keys.first = static_cast<std::uint32_t>(keys.size());
  for (const std::string& name : path) keys.push_back(make_key(name, "", ""));
  s.keys.count = static_cast<std::uint32_t>(path.size());
  s.trailing = add(newline);
  s.table = table;
  s.array = array;
  // True when a header or a root key prints above the new header. If not, the header opens the
  // text and needs neither a line break nor an empty line before it, unless comments from the tail
  // go there.
  bool something_before = false;
  for (std::size_t i = 0; i < order_position && !something_before; ++i) {
    something_before = order[i] != 0 || !sections[order[i]].entries.empty();
  }
  if (something_before) {
    // order_position is at least 1 here, because the loop found something below it.
    std::uint32_t previous = order[order_position - 1];
    ensure_line_break_before(order_position - 1, previous, sections[previous].entries.size());
  }
  std::string leading;
  if (order_position == order.size()) {
    // Comments at the end of the document stay above the new table.
    leading = view(tail);
    // The text now belongs to the new header, so it is cleared here or it would print twice.
    tail = Span{};
    if (!leading.empty() && leading.back() != '\n') leading += newline;
  }
  // Two line breaks at the end mean an empty line is there already. "# end\n" gets one more, so
  // the old closing comment stays apart from the new header, while "# end\n\n" is left alone.
  bool blank_above = leading.size() >= 2 * newline.size() &&
                     std::string_view(leading).substr(leading.size() - 2 * newline.size()) == newline + newline;
  if ((something_before || !leading.empty()) && !blank_above) leading += newline;
  s.leading = add(leading);
  auto id = static_cast<std::uint32_t>(sections.size());
  sections.push_back(std::move(s));
  // Only order decides where a section prints. Sections themselves are appended, so the ids held
  // by tables and entries stay valid.
  order.insert(order.begin() + static_cast<std::ptrdiff_t>(order_position), id);
  return id;
}

// Turns an implicit table into one with its own header, placed above the first section that lies
// within it: with `[a.b]` in the text, `[a]` goes right before it. If no such section exists, the
// header goes to the end.
void Impl::give_header(std::uint32_t table) {
  std::size_t position = order.size();
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (order[i] != 0 && within(sections[order[i]].table, table)) {
      position = i;
      break;
    }
  }
  std::uint32_t id = insert_section(position, table, false);
  // Kind and section change together, as append_member writes into the section of any standard
  // table.
  tables[table].kind = TableKind::standard;
  tables[table].section = id;
}

// Adds a key that the table must not hold yet, and picks the place by the table's kind. set_value
// removes an old member first and ensure_table returns an existing one.
void Impl::append_member(std::uint32_t table, std::string_view key, std::uint32_t value) {
  // An implicit table has no section to write into. After this it is a standard table and takes
  // the last branch below.
  if (tables[table].kind == TableKind::implicit) give_header(table);
  const TableRec& t = tables[table];
  KeyRange range{static_cast<std::uint32_t>(keys.size()), 0};
  if (t.kind == TableKind::dotted) {
    // Every line of a dotted table repeats its prefix: y added to the table of `a.b.x = 1` gets
    // the keys a, b, y. The parts are copied as they stand, so their spelling carries over.
    for (std::uint32_t i = 0; i < t.prefix.count; ++i) keys.push_back(keys[t.prefix.first + i]);
    range.count = t.prefix.count;
  }
  keys.push_back(make_key(key, "", " "));
  ++range.count;
  if (t.kind == TableKind::inline_table) {
    append_inline(t.inline_value, table, range, value);
  } else if (t.kind == TableKind::dotted && t.section == none) {
    // A dotted table without a section has its keys inside an inline table, which inline_value
    // names.
    append_inline(t.inline_value, table, range, value);
  } else if (t.kind == TableKind::dotted) {
    // The new line goes below the last one that belongs to the table and takes its indentation. If
    // no line is found, it goes to the end of the section without any.
    const auto& list = sections[t.section].entries;
    std::size_t position = list.size();
    std::string_view indent;
    for (std::size_t i = list.size(); i-- > 0;) {
      if (within(entries[list[i]].table, table)) {
        position = i + 1;
        indent = indentation(view(entries[list[i]].leading));
        break;
      }
    }
    // indent views document text, and append_line can add to that text before it stores the
    // indentation, so a copy is passed.
    std::string copy(indent);
    append_line(t.section, position, table, range, value, copy);
  } else {
    const auto& list = sections[t.section].entries;
    std::string indent = list.empty() ? std::string() : std::string(indentation(view(entries[list.back()].leading)));
    append_line(t.section, list.size(), table, range, value, indent);
  }
  Span name = keys[range.first + range.count - 1].name;
  auto entry = static_cast<std::uint32_t>(entries.size() - 1);
  // An inline table is recorded as a table member, not as a value. Its parent, name and depth are
  // set here because within, path_of and the depth check in ensure_table depend on them.
  if (values[value].type == VType::inline_table) {
    std::uint32_t inner = values[value].ref;
    tables[inner].parent = table;
    tables[inner].name = name;
    tables[inner].depth = tables[table].depth + 1;
    add_member(table, Member{name, MKind::table, inner, entry});
  } else {
    add_member(table, Member{name, MKind::value, value, entry});
  }
}

// Flags the table and everything below it. The parent links stay, so this works in any order, and
// ids of other tables do not shift.
void Impl::mark_removed(std::uint32_t table) {
  for (std::uint32_t t = 0; t < tables.size(); ++t) {
    if (!tables[t].removed && within(t, table)) tables[t].removed = true;
  }
}

// Returns the index the entry had, so that keep_empty_table can write in the same spot, or the
// list size if the entry was not listed.
std::size_t Impl::remove_entry(std::uint32_t entry) {
  const EntryRec e = entries[entry];
  if (e.section != none) {
    auto& list = sections[e.section].entries;
    auto at = std::find(list.begin(), list.end(), entry);
    if (at == list.end()) return list.size();
    auto position = static_cast<std::size_t>(at - list.begin());
    list.erase(at);
    // With "# ports" above `p = 1` and `q = 2` below, removing p leaves "# ports" above q. The
    // entry's trailing text goes with it.
    std::string keep(comment_lines(view(e.leading)));
    if (!keep.empty()) {
      auto order_position = static_cast<std::size_t>(std::find(order.begin(), order.end(), e.section) - order.begin());
      prepend_to_next(order_position, e.section, position, keep);
    }
    return position;
  }
  // An entry without a section is a member of an inline table, whose list is reached through the
  // value.
  auto& list = lists[tables[values[e.inline_value].ref].list];
  auto at = std::find(list.begin(), list.end(), entry);
  if (at == list.end()) return list.size();
  auto position = static_cast<std::size_t>(at - list.begin());
  if (list.size() == 1) {
    values[e.inline_value].text = Span{};
  } else if (position + 1 == list.size()) {
    // The space before the closing brace passes to the new last value: `{ a = 1, b = 2 }` without
    // b is `{ a = 1 }`.
    values[entries[list[position - 1]].value].suffix = values[e.value].suffix;
  } else if (position == 0) {
    // The next key takes over the spacing after the opening brace: `{a = 1, b = 2}` without a is
    // `{b = 2}`.
    keys[entries[list[1]].keys.first].prefix = keys[e.keys.first].prefix;
  }
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(position));
  return position;
}

// Removes the text of a table that is not inline: its headers and everything
// below them, or for a dotted table its lines.
std::size_t Impl::remove_table_text(std::uint32_t table) {
  // The result is an index into order, or for a dotted table an index into its entry list.
  // keep_empty_table reads it the same way.
  std::vector<std::uint32_t> kept;
  std::string carry;
  std::size_t first = order.size();
  for (std::uint32_t s : order) {
    if (s != 0 && within(sections[s].table, table)) {
      // kept.size() is the index this section would have in the new order. Removing a from root,
      // a, b, a.c gives 1.
      first = std::min(first, kept.size());
      // Comments above removed headers pile up until a kept section or the tail takes them. Those
      // above keys inside the table go with the keys.
      carry += comment_lines(view(sections[s].leading));
      continue;
    }
    if (!carry.empty()) {
      std::string joined = carry + std::string(view(sections[s].leading));
      sections[s].leading = add(joined);
      carry.clear();
    }
    kept.push_back(s);
  }
  if (!carry.empty()) tail = add(carry + std::string(view(tail)));
  order = std::move(kept);
  const TableRec& t = tables[table];
  // Dotted tables go through the loop above as well, because ensure_table can place headers below
  // them.
  if (t.kind != TableKind::dotted) return first;
  // The ids are collected first, since remove_entry erases from the very list being walked.
  std::vector<std::uint32_t> doomed;
  const auto& list = t.section != none ? sections[t.section].entries : lists[tables[values[t.inline_value].ref].list];
  for (std::uint32_t e : list) {
    if (within(entries[e].table, table)) doomed.push_back(e);
  }
  // The largest value stands for no position. It works with std::min, and the code that uses it
  // later cuts it down to the size of the list.
  std::size_t position = static_cast<std::size_t>(-1);
  for (std::uint32_t e : doomed) position = std::min(position, remove_entry(e));
  return position;
}

// A dotted or implicit table whose last member went would vanish from the
// text; it stays as an empty table instead: `a.b = {}` where its last line
// was, or a header of its own.
void Impl::keep_empty_table(std::uint32_t table, std::size_t position) {
  TableRec& t = tables[table];
  // Members must already be up to date, which is why remove calls erase_member first. The root
  // needs no text to exist.
  if (table == 0 || !t.members.empty()) return;
  if (t.kind == TableKind::implicit) {
    std::uint32_t id = insert_section(std::min(position, order.size()), table, false);
    tables[table].kind = TableKind::standard;
    tables[table].section = id;
    return;
  }
  if (t.kind != TableKind::dotted) return;
  // The table keeps its id and becomes an inline table, so handles to it stay usable.
  std::uint32_t v = make_value(VType::inline_table, "");
  values[v].ref = table;
  tables[table].list = new_list();
  KeyRange range{static_cast<std::uint32_t>(keys.size()), t.prefix.count};
  for (std::uint32_t i = 0; i < t.prefix.count; ++i) keys.push_back(keys[t.prefix.first + i]);
  keys.back().suffix = add(" ");
  // These are saved before the table's fields are overwritten, because the old section or
  // container is where the new line has to go.
  std::uint32_t parent = t.parent;
  std::uint32_t section = t.section;
  std::uint32_t container = t.inline_value;
  t.kind = TableKind::inline_table;
  t.section = none;
  t.inline_value = v;
  t.prefix = KeyRange{};
  if (section != none) {
    std::size_t at = std::min(position, sections[section].entries.size());
    std::string indent;
    if (at > 0) indent = indentation(view(entries[sections[section].entries[at - 1]].leading));
    // The line belongs to the parent, as its keys now name the table itself and not a member of
    // it.
    append_line(section, at, parent, range, v, indent);
  } else {
    append_inline(container, parent, range, v, position);
  }
  auto entry = static_cast<std::uint32_t>(entries.size() - 1);
  // The parent already lists this table, so just its entry is renewed. Later calls to remove or
  // set_value reach an inline table through that entry.
  for (Member& m : tables[parent].members) {
    if (m.kind == MKind::table && m.id == table) m.entry = entry;
  }
}

Status Impl::remove(std::uint32_t table, std::string_view key, bool keep_table) {
  if (Status ok = check_table(table); !ok) return ok;
  std::uint32_t m = find(table, key);
  // A missing key counts as success and changes nothing.
  if (m == none) return {};
  const Member member = tables[table].members[m];
  std::size_t position = static_cast<std::size_t>(-1);
  switch (member.kind) {
    case MKind::value:
      position = remove_entry(member.entry);
      break;
    case MKind::table:
      // An inline table is the value of a single entry, while other tables may be spread over
      // several headers or lines.
      if (tables[member.id].kind == TableKind::inline_table) {
        position = remove_entry(member.entry);
      } else {
        position = remove_table_text(member.id);
      }
      mark_removed(member.id);
      break;
    case MKind::array_of_tables:
      for (std::uint32_t element : aots[member.id].tables) {
        // The smallest index is where the first element's header stood.
        position = std::min(position, remove_table_text(element));
        mark_removed(element);
      }
      break;
  }
  // Comes before keep_empty_table, which acts only on a table without members.
  erase_member(table, m);
  if (keep_table) keep_empty_table(table, position);
  return {};
}

Status Impl::remove_header(std::uint32_t table) {
  if (Status ok = check_table(table); !ok) return ok;
  if (tables[table].kind != TableKind::standard) return fail("only a standard table's header can be removed");
  const std::uint32_t section = tables[table].section;
  // Without their header these keys would print under the section above and so belong to another
  // table.
  if (!sections[section].entries.empty()) return fail("keys stand under the header");
  auto at = std::find(order.begin(), order.end(), section);
  if (at == order.end()) return fail("only a standard table's header can be removed");
  const auto position = static_cast<std::size_t>(at - order.begin());
  order.erase(at);
  // The header's own comment lines stay, above whatever follows it.
  if (std::string keep(comment_lines(view(sections[section].leading))); !keep.empty()) {
    Span& next = position < order.size() ? sections[order[position]].leading : tail;
    keep += view(next);
    next = add(keep);
  }
  TableRec& t = tables[table];
  t.section = none;
  if (!t.members.empty()) {
    // Tables below still imply this one, so it lives on without text. A key added later brings a
    // header back through give_header.
    t.kind = TableKind::implicit;
    return {};
  }
  // Nothing made the table but its header: it goes, and so do the implicit
  // tables that stood only for it.
  for (std::uint32_t gone = table;;) {
    const std::uint32_t parent = tables[gone].parent;
    auto& siblings = tables[parent].members;
    for (std::size_t i = 0; i < siblings.size(); ++i) {
      if (siblings[i].kind == MKind::table && siblings[i].id == gone) {
        erase_member(parent, static_cast<std::uint32_t>(i));
        break;
      }
    }
    mark_removed(gone);
    // Stops at the first parent that has text of its own or other members. If `[a.b.c]` was all
    // there was, c, b and a go in turn.
    if (tables[parent].kind != TableKind::implicit || !tables[parent].members.empty()) break;
    gone = parent;
  }
  return {};
}

Status Impl::set_value(std::uint32_t table, std::string_view key, std::uint32_t value) {
  if (Status ok = check_table(table); !ok) return ok;
  if (!valid_utf8(key)) return fail("the key is not valid UTF-8");
  std::uint32_t m = find(table, key);
  if (m != none) {
    const Member member = tables[table].members[m];
    // Both forms are one entry with one value, so swapping the value keeps the line's place,
    // comments and spacing.
    bool in_place = member.kind == MKind::value ||
                    (member.kind == MKind::table && tables[member.id].kind == TableKind::inline_table);
    if (in_place) {
      EntryRec& e = entries[member.entry];
      values[value].prefix = values[e.value].prefix;
      values[value].suffix = values[e.value].suffix;
      e.value = value;
      if (member.kind == MKind::table) mark_removed(member.id);
      // For an inline table the old id was a table id and the new one is a value id, so kind and
      // id must change together.
      tables[table].members[m].kind = MKind::value;
      tables[table].members[m].id = value;
      return {};
    }
    // The text may be spread over many lines, so it is taken out and the key added anew. No empty
    // table is kept, as append_member fills the table again at once.
    if (Status ok = remove(table, key, false); !ok) return ok;
  }
  append_member(table, key, value);
  return {};
}

Result<Table> Impl::ensure_table(std::uint32_t table, std::string_view key, bool want_inline) {
  TRY(check_table(table));
  if (!valid_utf8(key)) return fail("the key is not valid UTF-8");
  std::uint32_t m = find(table, key);
  if (m != none) {
    const Member& member = tables[table].members[m];
    // An existing table is returned whatever its form, even when an inline one was asked for.
    if (member.kind == MKind::table) return Table(this, member.id);
    Kind kind = member.kind == MKind::array_of_tables ? Kind::array_of_tables : node_for_member(member).kind();
    return fail("key " + quoted(key) + " holds " + describe(kind) + ", not a table");
  }
  // A parent already at max_depth is refused before anything is created.
  if (tables[table].depth + 1 > max_depth) return fail("tables would nest too deeply");
  const TableRec& parent = tables[table];
  // Headers cannot stand inside an inline table, so a child of one, or of a dotted table within
  // one, has to be inline too.
  bool inline_parent =
      parent.kind == TableKind::inline_table || (parent.kind == TableKind::dotted && parent.section == none);
  if (want_inline || inline_parent) {
    std::uint32_t v = make_value(VType::inline_table, "");
    std::uint32_t list = new_list();
    // The name stays empty until append_member sets it. Value, table and list must be linked
    // before that call, which follows values[v].ref.
    std::uint32_t inner = new_table(TableKind::inline_table, table, Span{});
    tables[inner].inline_value = v;
    values[v].ref = inner;
    tables[inner].list = list;
    append_member(table, key, v);
    return Table(this, inner);
  }
  // Dotted tables have no header, so the place is chosen by the nearest ancestor that is not
  // dotted.
  std::uint32_t anchor = table;
  while (tables[anchor].kind == TableKind::dotted) anchor = tables[anchor].parent;
  std::size_t position = order.size();
  if (anchor != 0) {
    // The new header follows the last section within the anchor. With root, a, a.x, b in order, a
    // child of a goes in at 3, before b. Children of the root go to the end.
    for (std::size_t i = order.size(); i-- > 0;) {
      if (order[i] != 0 && within(sections[order[i]].table, anchor)) {
        position = i + 1;
        break;
      }
    }
  }
  // The name is given at creation because insert_section builds the header from it.
  std::uint32_t created = new_table(TableKind::standard, table, add(key));
  tables[created].section = insert_section(position, created, false);
  // The table's text is a header and not a key line, so there is no entry to point to.
  add_member(table, Member{tables[created].name, MKind::table, created, none});
  return Table(this, created);
}

}  // namespace velmar::toml::detail
