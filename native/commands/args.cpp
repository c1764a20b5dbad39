/*
 * Checks one command argument at a time and turns it into a C++ value. read_argument looks the
 * name up in the argument object, settles absent and null values by the spec's presence and type,
 * and answers either the JSON value or a translated error naming the command and the argument. The
 * decode overloads then convert a value that has passed this check, so they report no errors of
 * their own.
 */
#include "native/commands/args.hpp"

#include <limits>

#include "native/support/i18n.hpp"
#include "native/support/text.hpp"

namespace velmar::commands {

namespace {

// Only integral JSON numbers count (nlohmann keeps 1.0 and 1.5 as floats);
// a signed reading such as -0 is accepted when it is not negative.
std::optional<std::uint64_t> as_unsigned(const Json& v) {
  // Unsigned is tested first because nlohmann also counts unsigned numbers as integers:
  // 9223372036854775808 read as int64_t would turn negative and be refused.
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
  return std::nullopt;
}

const Json* find(const Json& object, std::string_view name) {
  // Arguments that are not an object act as if the name were absent. The pointer returned
  // otherwise points into the object and lives no longer than it.
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

Unexpected<std::string> missing(std::string_view command, std::string_view name) {
  return fail(i18n::tr("命令 ") + std::string(command) + i18n::tr(" 缺少参数 ") + std::string(name));
}

Unexpected<std::string> invalid(std::string_view command, std::string_view name, std::string_view expected) {
  // The expected words arrive untranslated from type_mismatch and are translated here.
  return fail(i18n::tr("命令 ") + std::string(command) + i18n::tr(" 的参数 ") + std::string(name) +
              i18n::tr(" 无效：需要") + i18n::tr(expected));
}

// Whether `v` is a value of `type`; the words of the invalid-type text when
// it is not.
std::optional<std::string_view> type_mismatch(const Json& v, ArgType type) {
  switch (type) {
    case ArgType::string:
      if (v.is_string()) return std::nullopt;
      return i18n::N_("字符串");
    case ArgType::u32: {
      auto n = as_unsigned(v);
      // 4294967295 passes and 4294967296 does not; -1 and 1.0 already fail in as_unsigned.
      if (n && *n <= std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
      return i18n::N_("32 位无符号整数");
    }
    case ArgType::u64:
      if (as_unsigned(v)) return std::nullopt;
      return i18n::N_("64 位无符号整数");
    case ArgType::boolean:
      if (v.is_boolean()) return std::nullopt;
      return i18n::N_("布尔值");
    case ArgType::any:
      return std::nullopt;
  }
  // Reached only by a value outside the enumerators, since each case above returns.
  return i18n::N_("字符串");
}

}  // namespace

Result<Json> read_argument(const Json& object, std::string_view command, const ArgSpec& spec) {
  const Json* v = find(object, spec.name);
  if (v == nullptr) {
    if (spec.presence == Presence::optional) return Json(nullptr);
    return missing(command, spec.name);
  }
  if (v->is_null()) {
    // An explicit null counts as missing for a required typed argument, but a required "any"
    // accepts it as a value. Leaving the name out is still an error for both.
    if (spec.presence == Presence::required && spec.type != ArgType::any) return missing(command, spec.name);
    return Json(nullptr);
  }
  if (auto expected = type_mismatch(*v, spec.type)) return invalid(command, spec.name, *expected);
  return *v;
}

// Call these only with a value of the matching type: get throws on another one, including the null
// that read_argument gives for an absent optional. The integer overloads yield 0 instead, and the
// 32-bit cast relies on the range check in type_mismatch.
void decode(const Json& value, std::string& out) { out = value.get<std::string>(); }
void decode(const Json& value, std::uint32_t& out) { out = static_cast<std::uint32_t>(as_unsigned(value).value_or(0)); }
void decode(const Json& value, std::uint64_t& out) { out = as_unsigned(value).value_or(0); }
void decode(const Json& value, bool& out) { out = value.get<bool>(); }
void decode(const Json& value, Json& out) { out = value; }

std::string quoted_argument(std::string_view value) { return text::quotable(value, kMaxQuotedArgumentScalars); }

std::string arguments_not_object(std::string_view command) {
  return i18n::tr("命令 ") + std::string(command) + i18n::tr(" 的参数必须是 JSON 对象");
}

}  // namespace velmar::commands
