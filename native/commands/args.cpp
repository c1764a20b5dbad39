#include "native/commands/args.hpp"

#include <algorithm>
#include <initializer_list>
#include <limits>

#include "native/support/i18n.hpp"
#include "native/support/text.hpp"

namespace velmar::commands {

namespace {

// Only integral JSON numbers count (nlohmann keeps 1.0 and 1.5 as floats);
// a signed reading such as -0 is accepted when it is not negative.
std::optional<std::uint64_t> as_unsigned(const Json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
  return std::nullopt;
}

const Json* find(const Json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

Unexpected<std::string> missing(std::string_view command, std::string_view name) {
  return fail(i18n::tr("命令 ") + std::string(command) + i18n::tr(" 缺少参数 ") + std::string(name));
}

Unexpected<std::string> invalid(std::string_view command, std::string_view name, std::string_view expected) {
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
    if (spec.presence == Presence::required && spec.type != ArgType::any) return missing(command, spec.name);
    return Json(nullptr);
  }
  if (auto expected = type_mismatch(*v, spec.type)) return invalid(command, spec.name, *expected);
  return *v;
}

Status check_arguments(const Json& object, std::string_view command, const std::vector<ArgSpec>& declared) {
  for (const ArgSpec& spec : declared) {
    TRY(read_argument(object, command, spec));
  }
  return {};
}

Result<Json> Args::value(std::string_view name, ArgType type, std::initializer_list<Presence> presences) const {
  auto spec = std::find_if(declared_.begin(), declared_.end(), [&](const ArgSpec& s) { return s.name == name; });
  if (spec == declared_.end() || spec->type != type ||
      std::find(presences.begin(), presences.end(), spec->presence) == presences.end()) {
    return fail(undeclared(command_, name));
  }
  return read_argument(object_, command_, *spec);
}

Result<std::string> Args::string(std::string_view name) const {
  TRY_LET(v, value(name, ArgType::string, {Presence::required}));
  return v.get<std::string>();
}

Result<std::optional<std::string>> Args::optional_string(std::string_view name) const {
  TRY_LET(v, value(name, ArgType::string, {Presence::optional, Presence::nullable}));
  if (v.is_null()) return std::optional<std::string>{};
  return std::optional<std::string>{v.get<std::string>()};
}

Result<std::optional<std::uint32_t>> Args::optional_u32(std::string_view name) const {
  TRY_LET(v, value(name, ArgType::u32, {Presence::optional}));
  if (v.is_null()) return std::optional<std::uint32_t>{};
  return std::optional<std::uint32_t>{static_cast<std::uint32_t>(as_unsigned(v).value_or(0))};
}

Result<std::uint64_t> Args::u64(std::string_view name) const {
  TRY_LET(v, value(name, ArgType::u64, {Presence::required}));
  return as_unsigned(v).value_or(0);
}

Result<std::optional<bool>> Args::optional_bool(std::string_view name) const {
  TRY_LET(v, value(name, ArgType::boolean, {Presence::optional}));
  if (v.is_null()) return std::optional<bool>{};
  return std::optional<bool>{v.get<bool>()};
}

Result<Json> Args::any(std::string_view name) const { return value(name, ArgType::any, {Presence::required}); }

std::string quoted_argument(std::string_view value) { return text::quotable(value, kMaxQuotedArgumentScalars); }

std::string arguments_not_object(std::string_view command) {
  return i18n::tr("命令 ") + std::string(command) + i18n::tr(" 的参数必须是 JSON 对象");
}

std::string undeclared(std::string_view command, std::string_view name) {
  return i18n::tr("命令 ") + std::string(command) + i18n::tr(" 读取了未声明的参数 ") + std::string(name);
}

}  // namespace velmar::commands
