// Writing TOML: quoting keys and strings, and printing the document back.

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "native/toml/model.hpp"
#include "native/toml/toml.hpp"

namespace velmar::toml::detail {
namespace {

// An empty name needs its own check because all_of is true for an empty range, and an empty key
// has to be written as "". The explicit ASCII ranges keep the answer independent of the locale.
bool is_bare_key(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

}  // namespace

// Builds a one-line basic string: a line break in the text becomes the two characters \n. Bytes
// from 0x80 up are copied as they are, so the result is valid UTF-8 only if the input is.
std::string quote_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (char ch : text) {
    // Where char is signed, a UTF-8 lead byte such as 0xC3 would be negative and would match the
    // control-character test below.
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

std::string quote_key(std::string_view name) { return is_bare_key(name) ? std::string(name) : quote_string(name); }

// ---------------------------------------------------------------------------
// Printing

void Impl::print_keys(std::string& out, KeyRange range) const {
  // The dot goes before the next part's prefix, so spacing on either side of a dot is printed
  // where it was recorded.
  for (std::uint32_t i = 0; i < range.count; ++i) {
    const KeyPart& k = keys[range.first + i];
    if (i > 0) out += '.';
    out += view(k.prefix);
    out += view(k.raw);
    out += view(k.suffix);
  }
}

// Containers are rebuilt from their children on each call, so a changed child shows in the output,
// while a scalar is copied from its raw text.
void Impl::print_value(std::string& out, std::uint32_t value) const {
  const ValueRec& v = values[value];
  out += view(v.prefix);
  if (v.type == VType::array) {
    out += '[';
    const auto& items = lists[v.ref];
    for (std::size_t i = 0; i < items.size(); ++i) {
      print_value(out, items[i]);
      // A comma follows the last item only when trailing_comma is set: two items give one comma or
      // two. An empty array never gets one.
      if (i + 1 < items.size() || v.trailing_comma) out += ',';
    }
    // For arrays and inline tables, text holds what stands between the last item and the closing
    // bracket, not a decoded value.
    out += view(v.text);
    out += ']';
  } else if (v.type == VType::inline_table) {
    out += '{';
    const auto& members = lists[tables[v.ref].list];
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i > 0) out += ',';
      const EntryRec& e = entries[members[i]];
      print_keys(out, e.keys);
      out += '=';
      print_value(out, e.value);
    }
    out += view(v.text);
    out += '}';
  } else {
    out += view(v.raw);
  }
  out += view(v.suffix);
}

std::string Impl::print() const {
  std::string out;
  out.reserve(source.size() + 64);
  out += view(bom);
  // The order list, not the index in sections, decides where a section is printed.
  for (std::uint32_t s : order) {
    const SectionRec& section = sections[s];
    // Section 0 has no header line, so only its entries are written.
    if (s != 0) {
      out += view(section.leading);
      out += section.array ? "[[" : "[";
      print_keys(out, section.keys);
      out += section.array ? "]]" : "]";
      out += view(section.trailing);
    }
    for (std::uint32_t e : section.entries) {
      const EntryRec& entry = entries[e];
      out += view(entry.leading);
      print_keys(out, entry.keys);
      out += '=';
      print_value(out, entry.value);
      out += view(entry.trailing);
    }
  }
  out += view(tail);
  return out;
}

}  // namespace velmar::toml::detail
