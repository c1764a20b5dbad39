#include "native/toolconfig/json_document.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace velmar::toolconfig {

namespace {

bool same_number(const Json& a, const Json& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Json::value_t::number_integer:
      return a.get<std::int64_t>() == b.get<std::int64_t>();
    case Json::value_t::number_unsigned:
      return a.get<std::uint64_t>() == b.get<std::uint64_t>();
    case Json::value_t::number_float:
      // By bits: 0.0 is not -0.0.
      return std::bit_cast<std::uint64_t>(a.get<double>()) == std::bit_cast<std::uint64_t>(b.get<double>());
    default:
      return false;
  }
}

// Whether `pointer` is `at` or lies below it.
bool at_or_below(std::string_view pointer, std::string_view at) {
  return pointer.starts_with(at) && (pointer.size() == at.size() || pointer[at.size()] == '/');
}

// The number tokens of a JSON text in the order they stand, which is the
// order the reader reports the numbers in. Outside strings only numbers hold
// a digit or a "-", so a scan that steps over strings finds them.
class NumberTokens {
 public:
  explicit NumberTokens(std::string_view text) : text_(text) {}

  std::string_view next() {
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == '"') {
        for (++at_; at_ < text_.size() && text_[at_] != '"'; ++at_) {
          if (text_[at_] == '\\') ++at_;
        }
        ++at_;
      } else if (c == '-' || (c >= '0' && c <= '9')) {
        const std::size_t start = at_;
        while (at_ < text_.size() && in_number(text_[at_])) ++at_;
        return text_.substr(start, at_ - start);
      } else {
        ++at_;
      }
    }
    return {};
  }

 private:
  static bool in_number(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

// " at line L, column C" of the byte offset `position` (the column counts
// bytes of the line up to and including the last one read, as the parser's
// own positions do).
std::string position_text(std::string_view text, std::size_t position) {
  const std::string_view read = text.substr(0, position);
  const auto line = std::count(read.begin(), read.end(), '\n') + 1;
  const std::size_t last_break = read.rfind('\n');
  const std::size_t column = last_break == std::string_view::npos ? read.size() : read.size() - last_break - 1;
  return " at line " + std::to_string(line) + ", column " + std::to_string(column);
}

// Builds the document from the parser's events, keeping the place of each
// value as a JSON pointer so that a number's text can be kept by its place.
class DocumentBuilder {
 public:
  explicit DocumentBuilder(std::string_view text) : text_(text), tokens_(text) {}

  bool null() {
    put(Json(nullptr));
    return true;
  }
  bool boolean(bool value) {
    put(Json(value));
    return true;
  }
  // Integers read back as they print, but for "-0", which reads as 0.
  bool number_integer(Json::number_integer_t value) {
    const std::string_view text = tokens_.next();
    put(Json(value));
    if (value == 0 && text == "-0") {
      keep(text, Json(value));
    } else if (text != std::to_string(value)) {
      lose_texts();
    }
    return true;
  }
  bool number_unsigned(Json::number_unsigned_t value) {
    const std::string_view text = tokens_.next();
    put(Json(value));
    if (text != std::to_string(value)) lose_texts();
    return true;
  }
  bool number_float(Json::number_float_t value, const Json::string_t& source) {
    const std::string_view text = tokens_.next();
    put(Json(value));
    if (text != source) {
      lose_texts();
    } else if (auto printed = json_number_text(Json(value)); !printed || *printed != text) {
      keep(text, Json(value));
    }
    return true;
  }
  bool string(Json::string_t& value) {
    put(Json(std::move(value)));
    return true;
  }
  bool binary(Json::binary_t& /*value*/) { return refuse("binary values are not JSON"); }

  bool start_object(std::size_t /*elements*/) { return open(Json::object()); }
  bool start_array(std::size_t /*elements*/) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(Json::string_t& name) {
    Json& parent = *open_.back();
    pointer_.resize(marks_.back());
    append_pointer_key(pointer_, name);
    // A member given again replaces the first one, numbers and all.
    if (parent.contains(name)) document_.numbers.forget_at(pointer_);
    slot_ = &parent[name];
    return true;
  }

  bool parse_error(std::size_t position, const std::string& /*token*/, const Json::exception& error) {
    std::string reason = json_error_message(error.what());
    // A number too large for a double: the parser's message names no place.
    if (error.id == 406) reason += position_text(text_, position);
    return refuse(std::move(reason));
  }

  [[nodiscard]] Result<JsonDocument> finish() && {
    if (error_) return fail(std::move(*error_));
    return std::move(document_);
  }

 private:
  // Places `value` in the container being read (or as the root) and points
  // pointer_ at it.
  Json* put(Json value) {
    if (open_.empty()) {
      pointer_.clear();
      document_.root = std::move(value);
      return &document_.root;
    }
    Json& parent = *open_.back();
    if (parent.is_object()) {
      *slot_ = std::move(value);
      return slot_;
    }
    pointer_.resize(marks_.back());
    pointer_ += '/';
    pointer_ += std::to_string(parent.size());
    parent.push_back(std::move(value));
    return &parent.back();
  }

  bool open(Json empty) {
    open_.push_back(put(std::move(empty)));
    marks_.push_back(pointer_.size());
    return true;
  }

  bool close() {
    open_.pop_back();
    marks_.pop_back();
    return true;
  }

  void keep(std::string_view text, Json value) {
    if (texts_reliable_) document_.numbers.keep(pointer_, std::string(text), std::move(value));
  }

  // The scan of the number tokens and the parser disagree: no text is kept
  // rather than one at the wrong place (the numbers are then written as the
  // writer prints them).
  void lose_texts() {
    texts_reliable_ = false;
    document_.numbers = NumberTexts{};
  }

  bool refuse(std::string reason) {
    if (!error_) error_ = std::move(reason);
    return false;
  }

  std::string_view text_;
  NumberTokens tokens_;
  JsonDocument document_;
  std::vector<Json*> open_;         // the containers being read, innermost last
  std::vector<std::size_t> marks_;  // the length of each one's pointer
  std::string pointer_;             // the place of the value last put
  Json* slot_ = nullptr;            // the member named by the last key
  bool texts_reliable_ = true;
  std::optional<std::string> error_;
};

}  // namespace

void NumberTexts::keep(std::string pointer, std::string text, Json value) {
  by_pointer_.insert_or_assign(std::move(pointer), Source{std::move(text), std::move(value)});
}

const std::string* NumberTexts::text_at(const std::string& pointer, const Json& value) const {
  auto it = by_pointer_.find(pointer);
  if (it == by_pointer_.end() || !same_number(it->second.value, value)) return nullptr;
  return &it->second.text;
}

void NumberTexts::forget_at(std::string_view pointer) {
  auto it = by_pointer_.lower_bound(pointer);
  while (it != by_pointer_.end() && it->first.starts_with(pointer)) {
    it = at_or_below(it->first, pointer) ? by_pointer_.erase(it) : std::next(it);
  }
}

void NumberTexts::take_at(std::string_view pointer, const NumberTexts& other) {
  forget_at(pointer);
  for (auto it = other.by_pointer_.lower_bound(pointer);
       it != other.by_pointer_.end() && it->first.starts_with(pointer); ++it) {
    if (at_or_below(it->first, pointer)) by_pointer_.insert_or_assign(it->first, it->second);
  }
}

void append_pointer_key(std::string& pointer, std::string_view key) {
  pointer += '/';
  for (char c : key) {
    if (c == '~') {
      pointer += "~0";
    } else if (c == '/') {
      pointer += "~1";
    } else {
      pointer += c;
    }
  }
}

Result<JsonDocument> read_json_document(std::string_view text) {
  DocumentBuilder builder(text);
  Json::sax_parse(text, &builder);
  return std::move(builder).finish();
}

Result<std::string> json_number_text(const Json& number) {
  switch (number.type()) {
    case Json::value_t::number_integer:
      return std::to_string(number.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return std::to_string(number.get<std::uint64_t>());
    case Json::value_t::number_float:
      break;
    default:
      return fail("value of type " + std::string(number.type_name()) + " is not a number");
  }
  const double v = number.get<double>();
  if (!std::isfinite(v)) return fail("number " + std::to_string(v) + " is not finite");
  if (v == 0.0) return std::string(std::signbit(v) ? "-0.0" : "0.0");
  char buffer[64];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::scientific);
  if (error != std::errc()) return fail("number cannot be formatted");
  std::string_view sci(buffer, static_cast<std::size_t>(end - buffer));
  std::string out;
  if (sci.front() == '-') {
    out += '-';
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
    out += digits;
    out.append(static_cast<std::size_t>(zeros), '0');
    out += ".0";
  } else if (point > 0 && point <= 16) {
    out += std::string_view(digits).substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += std::string_view(digits).substr(static_cast<std::size_t>(point));
  } else if (point > -5 && point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else {
    out += digits.front();
    if (length > 1) {
      out += '.';
      out += std::string_view(digits).substr(1);
    }
    out += 'e';
    out += std::to_string(point - 1);
  }
  return out;
}

}  // namespace velmar::toolconfig
