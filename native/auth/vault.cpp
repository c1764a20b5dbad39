#include "native/auth/vault.hpp"

#include <cstddef>
#include <set>
#include <string_view>
#include <utility>

#include "native/support/i18n.hpp"
#include "native/support/json.hpp"
#include "native/support/text.hpp"

namespace velmar::auth {

namespace {

constexpr std::string_view kAccessToken = "access_token";
constexpr std::string_view kRefreshToken = "refresh_token";

// A member (or array element) of the record as far as the record cares: a
// text, null, or something else.
struct Field {
  enum class Kind { string, null, other };
  bool present = false;
  Kind kind = Kind::other;
  std::string value;
};

// Reads the record straight from the parser's events, so that a member given
// twice is seen (a DOM parse would silently keep the last one). Only the two
// record members are kept; the values of other members are skipped.
class RecordReader {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  bool null() { return scalar(Field::Kind::null, nullptr); }
  bool boolean(bool /*value*/) { return scalar(Field::Kind::other, nullptr); }
  bool number_integer(number_integer_t /*value*/) { return scalar(Field::Kind::other, nullptr); }
  bool number_unsigned(number_unsigned_t /*value*/) { return scalar(Field::Kind::other, nullptr); }
  bool number_float(number_float_t /*value*/, const string_t& /*text*/) { return scalar(Field::Kind::other, nullptr); }
  bool string(string_t& value) { return scalar(Field::Kind::string, &value); }
  bool binary(binary_t& /*value*/) { return scalar(Field::Kind::other, nullptr); }

  bool start_object(std::size_t /*elements*/) { return open(Top::object); }
  bool start_array(std::size_t /*elements*/) { return open(Top::array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& name) {
    if (depth_ != 1) return true;
    if (!seen_.insert(name).second) {
      // Only the record's own member names are repeated back: any other name
      // is input, and the data may be anything, a token included.
      const bool ours = name == kAccessToken || name == kRefreshToken;
      return reject(ours ? "duplicate member `" + name + "`" : std::string("duplicate member"));
    }
    current_ = name == kAccessToken ? &access_ : name == kRefreshToken ? &refresh_ : nullptr;
    return true;
  }

  bool parse_error(std::size_t /*position*/, const std::string& /*token*/, const Json::exception& error) {
    if (!error_) error_ = json_error_message(error.what());
    return false;
  }

  [[nodiscard]] Result<SessionSecret> finish() && {
    if (error_) return fail(std::move(*error_));
    if (top_ == Top::array && elements_ != 2) {
      return fail("expected an array of exactly two elements, found " + std::to_string(elements_));
    }
    const bool object = top_ == Top::object;
    if (!access_.present) return fail("missing member `access_token`");
    if (access_.kind != Field::Kind::string) {
      return fail(object ? "member `access_token` must be a string" : "the first element must be a string");
    }
    SessionSecret secret{std::move(access_.value), std::nullopt};
    if (refresh_.present) {
      if (refresh_.kind == Field::Kind::string) {
        secret.refresh_token = std::move(refresh_.value);
      } else if (refresh_.kind != Field::Kind::null) {
        return fail(object ? "member `refresh_token` must be a string or null"
                           : "the second element must be a string or null");
      }
    }
    return secret;
  }

 private:
  enum class Top { none, object, array };

  // A value starts at the current depth: it is either the whole record or a
  // value inside it.
  void value_starts(Field::Kind kind, const std::string* value) {
    Field* field = nullptr;
    if (top_ == Top::object) {
      field = current_;
    } else if (top_ == Top::array) {
      field = elements_ == 0 ? &access_ : elements_ == 1 ? &refresh_ : nullptr;
      ++elements_;
    }
    if (field == nullptr) return;
    field->present = true;
    field->kind = kind;
    if (value != nullptr) field->value = *value;
  }

  bool scalar(Field::Kind kind, const std::string* value) {
    if (depth_ == 0) return reject("expected an object or an array of two elements");
    if (depth_ == 1) value_starts(kind, value);
    return true;
  }

  bool open(Top kind) {
    if (depth_ == 0) {
      top_ = kind;
    } else if (depth_ == 1) {
      value_starts(Field::Kind::other, nullptr);
    }
    ++depth_;
    return true;
  }

  bool close() {
    --depth_;
    return true;
  }

  bool reject(std::string message) {
    if (!error_) error_ = std::move(message);
    return false;
  }

  Top top_ = Top::none;
  int depth_ = 0;
  std::size_t elements_ = 0;
  std::set<std::string, std::less<>> seen_;
  Field* current_ = nullptr;
  Field access_;
  Field refresh_;
  std::optional<std::string> error_;
};

}  // namespace

Result<std::string> serialize_session(const SessionSecret& secret) {
  OrderedJson record = OrderedJson::object();
  record[std::string(kAccessToken)] = secret.access_token;
  if (secret.refresh_token) record[std::string(kRefreshToken)] = *secret.refresh_token;
  try {
    return record.dump();
  } catch (const OrderedJson::exception& error) {
    return fail(json_error_message(error.what()));
  }
}

Result<SessionSecret> parse_session(const std::string& text) {
  if (text.empty()) return fail("the data is empty");
  // The parser would skip a byte order mark silently; it is not white space.
  if (text.starts_with("\xEF\xBB\xBF")) return fail("unexpected byte order mark before the value");
  // The parser takes a NUL byte for the end of the input and would ignore
  // whatever follows it; in JSON text a NUL can only be an error.
  if (const std::size_t nul = text.find('\0'); nul != std::string::npos) {
    return fail("unexpected NUL byte at byte " + std::to_string(nul));
  }
  RecordReader reader;
  Json::sax_parse(text, &reader);
  return std::move(reader).finish();
}

Result<std::optional<SessionSecret>> load_session(platform::SecretStore& store) {
  auto data = store.read();
  if (!data) return fail(i18n::tr("读取会话失败：") + data.error());
  if (!*data) return std::optional<SessionSecret>{};
  const std::string& bytes = **data;
  if (!text::is_valid_utf8(bytes)) {
    return fail(i18n::tr("系统凭据不是有效 UTF-8：") + "invalid UTF-8 sequence at byte " +
                std::to_string(text::first_invalid_utf8(bytes)));
  }
  auto secret = parse_session(bytes);
  if (!secret) return fail(i18n::tr("本机会话格式无效：") + secret.error());
  return std::optional<SessionSecret>{std::move(*secret)};
}

Status save_session(platform::SecretStore& store, const SessionSecret& secret) {
  auto data = serialize_session(secret);
  if (!data) return fail(i18n::tr("会话序列化失败：") + data.error());
  auto written = store.write(*data);
  if (!written) return fail(i18n::tr("保存会话失败：") + written.error());
  return {};
}

Status clear_session(platform::SecretStore& store) {
  auto removed = store.remove();
  if (!removed) return fail(i18n::tr("清除会话失败：") + removed.error());
  return {};
}

}  // namespace velmar::auth
