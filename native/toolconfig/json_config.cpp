#include "native/toolconfig/json_config.hpp"

#include <charconv>
#include <cmath>
#include <vector>

#include "native/support/i18n.hpp"
#include "native/support/text.hpp"
#include "native/toolconfig/context.hpp"

namespace velmar::toolconfig {

namespace {

// Far beyond any real configuration; it keeps the recursive writer from
// running out of stack on a pathological file.
constexpr std::size_t kMaxDepth = 1000;

class PrettyWriter {
 public:
  Status value(const Json& v, std::size_t depth) {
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
        out_ += std::to_string(v.get<std::int64_t>());
        return {};
      case Json::value_t::number_unsigned:
        out_ += std::to_string(v.get<std::uint64_t>());
        return {};
      case Json::value_t::number_float:
        return number(v.get<double>());
      case Json::value_t::binary:
      case Json::value_t::discarded:
        break;
    }
    return fail("value of type " + std::string(v.type_name()) + " cannot be written as JSON");
  }

  std::string take() { return std::move(out_); }

 private:
  void newline(std::size_t depth) {
    out_ += '\n';
    out_.append(depth * 2, ' ');
  }

  Status object(const Json& v, std::size_t depth) {
    if (v.empty()) {
      out_ += "{}";
      return {};
    }
    out_ += '{';
    bool first = true;
    for (const auto& [key, member] : v.items()) {
      if (!first) out_ += ',';
      first = false;
      newline(depth + 1);
      if (Status s = string(key); !s) return s;
      out_ += ": ";
      if (Status s = value(member, depth + 1); !s) return s;
    }
    newline(depth);
    out_ += '}';
    return {};
  }

  Status array(const Json& v, std::size_t depth) {
    if (v.empty()) {
      out_ += "[]";
      return {};
    }
    out_ += '[';
    bool first = true;
    for (const Json& element : v) {
      if (!first) out_ += ',';
      first = false;
      newline(depth + 1);
      if (Status s = value(element, depth + 1); !s) return s;
    }
    newline(depth);
    out_ += ']';
    return {};
  }

  Status string(std::string_view s) {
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
    }
    out_ += '"';
    return {};
  }

  // The shortest digits that read back as the same double, laid out as
  // 1000.0, 12.34, 0.001234, 1e30 or 1.234e33.
  Status number(double v) {
    if (!std::isfinite(v)) return fail("number " + std::to_string(v) + " is not finite");
    if (v == 0.0) {
      out_ += std::signbit(v) ? "-0.0" : "0.0";
      return {};
    }
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::scientific);
    if (error != std::errc()) return fail("number cannot be formatted");
    std::string_view sci(buffer, static_cast<std::size_t>(end - buffer));
    if (sci.front() == '-') {
      out_ += '-';
      sci.remove_prefix(1);
    }
    const std::size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e)) {
      if (c != '.') digits += c;
    }
    int exponent = 0;
    std::string_view exp_text = sci.substr(e + 1);
    if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

    const int length = static_cast<int>(digits.size());
    const int point = exponent + 1;  // digits * 10^(point - length)
    const int zeros = point - length;
    if (zeros >= 0 && point <= 16) {
      out_ += digits;
      out_.append(static_cast<std::size_t>(zeros), '0');
      out_ += ".0";
    } else if (point > 0 && point <= 16) {
      out_ += std::string_view(digits).substr(0, static_cast<std::size_t>(point));
      out_ += '.';
      out_ += std::string_view(digits).substr(static_cast<std::size_t>(point));
    } else if (point > -5 && point <= 0) {
      out_ += "0.";
      out_.append(static_cast<std::size_t>(-point), '0');
      out_ += digits;
    } else {
      out_ += digits.front();
      if (length > 1) {
        out_ += '.';
        out_ += std::string_view(digits).substr(1);
      }
      out_ += 'e';
      out_ += std::to_string(point - 1);
    }
    return {};
  }

  std::string out_;
};

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

Result<Json> parse_json_object(const std::optional<std::string>& text) {
  if (!text) return Json::object();
  if (json_nests_deeper_than(*text, kMaxDepth)) {
    return fail(i18n::tr("现有 JSON 配置无法解析，未进行覆盖：") + "nesting deeper than " + std::to_string(kMaxDepth) +
                " levels");
  }
  Json document;
  try {
    document = Json::parse(*text, nullptr, true, false);
  } catch (const Json::exception& e) {
    return fail(i18n::tr("现有 JSON 配置无法解析，未进行覆盖：") + json_error_message(e.what()));
  }
  if (!document.is_object()) return fail(i18n::tr("现有 JSON 配置不是对象，未进行覆盖"));
  return document;
}

Result<std::string> render_json(const Json& object, std::string_view prefix) {
  auto text = write_pretty_json(object);
  if (!text) return fail(std::string(prefix) + text.error());
  return text;
}

Json* member_of_kind(Json& parent, const std::string& key, const Json& empty) {
  auto it = parent.find(key);
  if (it == parent.end()) return &(parent[key] = empty);
  if (it->type() != empty.type()) return nullptr;
  return &*it;
}

Json* object_member(Json& parent, const std::string& key) { return member_of_kind(parent, key, Json::object()); }

std::optional<std::string> string_member(const Json& object, const std::string& key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

const Json* object_at(const Json& object, const std::string& key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end() || !it->is_object()) return nullptr;
  return &*it;
}

Result<std::string> write_pretty_json(const Json& object) {
  PrettyWriter writer;
  if (Status written = writer.value(object, 0); !written) return fail(written.error());
  return writer.take();
}

bool is_auth_like_header(std::string_view name) noexcept {
  return ascii_equal_ignoring_case(name, "authorization") || ascii_equal_ignoring_case(name, kActorHeader);
}

void strip_auth_headers(Json& headers) {
  if (!headers.is_object()) return;
  std::vector<std::string> doomed;
  for (const auto& [key, value] : headers.items()) {
    if (is_auth_like_header(key)) doomed.push_back(key);
  }
  for (const std::string& key : doomed) headers.erase(key);
}

}  // namespace velmar::toolconfig
