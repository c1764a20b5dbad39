/*
 * Turns the text of a JSON configuration into an editable document and writes it back indented by
 * two spaces. The parser keeps the number texts of the file beside the value tree, and the writer
 * looks them up by each value's place, so it tracks that place while it descends. Between the two
 * steps, small helpers find or create members and drop authorization headers. Failures travel up
 * as Status or Result, and a text that grows past the caller's bound stops the writing early.
 */
#include "native/toolconfig/json_config.hpp"

#include <limits>
#include <vector>

#include "native/support/i18n.hpp"
#include "native/support/text.hpp"
#include "native/toolconfig/context.hpp"

namespace velmar::toolconfig {

namespace {

// Far beyond any real configuration; it keeps the recursive writer from
// running out of stack on a pathological file.
constexpr std::size_t kMaxDepth = 1000;

// Writes a value in the written form. With `numbers`, a number keeps the
// text the file gave it; with `max_bytes`, writing stops as soon as the text
// passes that length (a small file of deep arrays grows a hundredfold when
// indented).
class PrettyWriter {
 public:
  // A null or empty table is stored as null, so a single test later skips all the work of tracking
  // places.
  PrettyWriter(const NumberTexts* numbers, std::size_t max_bytes)
      : numbers_(numbers != nullptr && !numbers->empty() ? numbers : nullptr), max_bytes_(max_bytes) {}

  // Checked after every value, so the whole text stays within the bound.
  Status value(const Json& v, std::size_t depth) {  // NOLINT(misc-no-recursion): bounded by kMaxDepth
    // Objects and arrays call back into value() for what they hold, so the length is checked at
    // every level on the way out.
    if (Status written = unchecked_value(v, depth); !written) return written;
    return check_length();
  }

  // Whether writing stopped at the length bound.
  [[nodiscard]] bool too_long() const noexcept { return too_long_; }

  std::string take() { return std::move(out_); }

 private:
  Status unchecked_value(const Json& v, std::size_t depth) {  // NOLINT(misc-no-recursion)
    // The root has depth 0, so a value at depth 1000 is still written and one at 1001 is refused.
    // This also covers nesting added after the file was parsed.
    if (depth > kMaxDepth) return fail("nesting deeper than " + std::to_string(kMaxDepth) + " levels");
    switch (v.type()) {
      case Json::value_t::object:
        return object(v, depth);
      case Json::value_t::array:
        return array(v, depth);
      case Json::value_t::string:
        return string(v.get_ref<const std::string&>());
      case Json::value_t::boolean:
        out_ += v.get<bool>() ? "true" : "false";
        return {};
      case Json::value_t::null:
        out_ += "null";
        return {};
      case Json::value_t::number_integer:
      case Json::value_t::number_unsigned:
      case Json::value_t::number_float:
        return number(v);
      // These two kinds have no JSON form and fall through to the failure below.
      case Json::value_t::binary:
      case Json::value_t::discarded:
        break;
    }
    return fail("value of type " + std::string(v.type_name()) + " cannot be written as JSON");
  }

  // Stops the writing once the text is longer than allowed.
  Status check_length() {
    // A text of exactly max_bytes_ passes. The flag tells render_json that this failure is the
    // bound and not a bad value.
    if (out_.size() <= max_bytes_) return {};
    too_long_ = true;
    return fail("too long");
  }

  Status newline(std::size_t depth) {
    // At depth 3 this adds a line break and six spaces. Checking here stops deep nesting whose
    // indentation alone would pass the bound.
    out_ += '\n';
    out_.append(depth * 2, ' ');
    return check_length();
  }

  Status object(const Json& v, std::size_t depth) {
    if (v.empty()) {
      out_ += "{}";
      return {};
    }
    out_ += '{';
    bool first = true;
    // Length of this object's own place. Each member cuts the pointer back to it before adding its
    // key: inside "/a" the length is 2, so "/a/b" becomes "/a/c" and not "/a/b/c".
    const std::size_t place = pointer_.size();
    for (const auto& [key, member] : v.items()) {
      if (!first) out_ += ',';
      first = false;
      if (Status s = newline(depth + 1); !s) return s;
      if (Status s = string(key); !s) return s;
      out_ += ": ";
      if (numbers_ != nullptr) {
        pointer_.resize(place);
        append_pointer_key(pointer_, key);
      }
      if (Status s = value(member, depth + 1); !s) return s;
    }
    // Gives the caller its own place back. A failed write returns without this, which is harmless
    // because writing ends there.
    pointer_.resize(place);
    if (Status s = newline(depth); !s) return s;
    out_ += '}';
    return {};
  }

  Status array(const Json& v, std::size_t depth) {
    if (v.empty()) {
      out_ += "[]";
      return {};
    }
    out_ += '[';
    // Works as in object(), with the index as the last part: the second element of "/a" is at
    // "/a/1".
    const std::size_t place = pointer_.size();
    std::size_t index = 0;
    for (const Json& element : v) {
      if (index != 0) out_ += ',';
      if (Status s = newline(depth + 1); !s) return s;
      if (numbers_ != nullptr) {
        pointer_.resize(place);
        pointer_ += '/';
        pointer_ += std::to_string(index);
      }
      ++index;
      if (Status s = value(element, depth + 1); !s) return s;
    }
    pointer_.resize(place);
    if (Status s = newline(depth); !s) return s;
    out_ += ']';
    return {};
  }

  Status string(std::string_view s) {
    // Checked before anything is added, for keys as well as values. The failure names the offset
    // and the byte, so 0xFF at the start gives "index 0: 0xFF".
    if (!text::is_valid_utf8(s)) {
      const std::size_t at = text::first_invalid_utf8(s);
      static constexpr char kHex[] = "0123456789ABCDEF";
      const auto byte = static_cast<unsigned char>(s[at]);
      return fail("invalid UTF-8 byte at index " + std::to_string(at) + ": 0x" + kHex[byte >> 4U] + kHex[byte & 0xFU]);
    }
    out_ += '"';
    for (char c : s) {
      switch (c) {
        case '"':
          out_ += "\\\"";
          break;
        case '\\':
          out_ += "\\\\";
          break;
        case '\b':
          out_ += "\\b";
          break;
        case '\t':
          out_ += "\\t";
          break;
        case '\n':
          out_ += "\\n";
          break;
        case '\f':
          out_ += "\\f";
          break;
        case '\r':
          out_ += "\\r";
          break;
        default:
          if (static_cast<unsigned char>(c) < 0x20U) {
            static constexpr char kHex[] = "0123456789abcdef";
            const auto byte = static_cast<unsigned char>(c);
            out_ += "\\u00";
            out_ += kHex[byte >> 4U];
            out_ += kHex[byte & 0xFU];
          } else {
            out_ += c;
          }
      }
      // A long string of escaped characters grows sixfold.
      if (Status checked = check_length(); !checked) return checked;
    }
    out_ += '"';
    return {};
  }

  Status number(const Json& v) {
    if (numbers_ != nullptr) {
      // The lookup takes both the place and the value. A number without a kept text gets the one
      // json_number_text makes.
      if (const std::string* text = numbers_->text_at(pointer_, v)) {
        out_ += *text;
        return {};
      }
    }
    TRY_LET(text, json_number_text(v));
    out_ += text;
    return {};
  }

  const NumberTexts* numbers_;
  std::size_t max_bytes_;
  std::string pointer_;  // the place of the value being written, with numbers_
  bool too_long_ = false;
  std::string out_;
};

// Folds only A to Z, independent of the locale; other bytes must match exactly.
bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

Result<JsonDocument> parse_json_document(const std::optional<std::string>& text) {
  // No file is treated as an empty object, so a writer can add its members the same way in both
  // cases.
  if (!text) return JsonDocument{Json::object(), {}};
  // Measured on the raw text, before read_json_document builds a tree from it.
  if (json_nests_deeper_than(*text, kMaxDepth)) {
    return fail(i18n::tr("现有 JSON 配置无法解析，未进行覆盖：") + "nesting deeper than " + std::to_string(kMaxDepth) +
                " levels");
  }
  auto document = read_json_document(*text);
  if (!document) return fail(i18n::tr("现有 JSON 配置无法解析，未进行覆盖：") + document.error());
  if (!document->root.is_object()) return fail(i18n::tr("现有 JSON 配置不是对象，未进行覆盖"));
  return document;
}

// Gives up the kept number texts, so a caller that will write the file back needs
// parse_json_document instead.
Result<Json> parse_json_object(const std::optional<std::string>& text) {
  TRY_LET(document, parse_json_document(text));
  return std::move(document.root);
}

Result<std::string> render_json(const JsonDocument& document, std::string_view prefix, const TextBound& bound) {
  PrettyWriter writer(&document.numbers, bound.max_bytes);
  if (Status written = writer.value(document.root, 0); !written) {
    // The bound has its own full error text, so it goes out without the prefix.
    if (writer.too_long()) return fail(bound.refusal);
    return fail(std::string(prefix) + written.error());
  }
  return writer.take();
}

// A missing member is added as a copy of `empty`; one of another type gives nullptr and stays
// untouched, so the user's value is not overwritten. The pointer leads into `parent` and is good
// only while that member stays in place.
Json* member_of_kind(Json& parent, const std::string& key, const Json& empty) {
  auto it = parent.find(key);
  if (it == parent.end()) return &(parent[key] = empty);
  if (it->type() != empty.type()) return nullptr;
  return &*it;
}

Json* object_member(Json& parent, const std::string& key) { return member_of_kind(parent, key, Json::object()); }

// A missing member, one that is not a string and an `object` that is no object all give nullopt.
std::optional<std::string> string_member(const Json& object, const std::string& key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The result points into `object`, which must outlive it.
const Json* object_at(const Json& object, const std::string& key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end() || !it->is_object()) return nullptr;
  return &*it;
}

Result<std::string> write_pretty_json(const Json& object) {
  // Without number texts or a real length limit, only the depth or a value that cannot be written
  // makes this fail.
  PrettyWriter writer(nullptr, std::numeric_limits<std::size_t>::max());
  TRY(writer.value(object, 0));
  return writer.take();
}

// HTTP header names ignore case, so "Authorization" and "AUTHORIZATION" both match.
bool is_auth_like_header(std::string_view name) noexcept {
  return ascii_equal_ignoring_case(name, "authorization") || ascii_equal_ignoring_case(name, kActorHeader);
}

void strip_auth_headers(Json& headers) {
  if (!headers.is_object()) return;
  // The names are copied first and erased afterwards, because erasing inside the loop would
  // invalidate its iterator.
  std::vector<std::string> doomed;
  for (const auto& [key, value] : headers.items()) {
    if (is_auth_like_header(key)) doomed.push_back(key);
  }
  for (const std::string& key : doomed) headers.erase(key);
}

}  // namespace velmar::toolconfig
