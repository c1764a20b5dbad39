#include "native/commands/args.hpp"

#include <limits>

namespace velmar::commands {



namespace {
// Only integral JSON numbers count (nlohmann keeps 1.0 and 1.5 as floats);
// a signed reading such as -0 is accepted when it is not negative.
std::optional<std::uint64_t> as_unsigned(const Json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
  return std::nullopt;
}
}  // namespace

const Json* Args::find(std::string_view name) const {
  if (!object_.is_object()) return nullptr;
  auto it = object_.find(name);
  return it == object_.end() ? nullptr : &*it;
}

Unexpected<std::string> Args::missing(std::string_view name) const {
  return fail("命令 " + std::string(command_) + " 缺少参数 " + std::string(name));
}

Unexpected<std::string> Args::invalid(std::string_view name, std::string_view expected) const {
  return fail("命令 " + std::string(command_) + " 的参数 " + std::string(name) + " 无效：需要" +
              std::string(expected));
}

Result<std::string> Args::string(std::string_view name) const {
  const Json* v = find(name);
  if (v == nullptr || v->is_null()) return missing(name);
  if (!v->is_string()) return invalid(name, "字符串");
  return v->get<std::string>();
}

Result<std::optional<std::string>> Args::optional_string(std::string_view name) const {
  const Json* v = find(name);
  if (v == nullptr || v->is_null()) return std::optional<std::string>{};
  if (!v->is_string()) return invalid(name, "字符串");
  return std::optional<std::string>{v->get<std::string>()};
}

Result<std::optional<std::uint32_t>> Args::optional_u32(std::string_view name) const {
  const Json* v = find(name);
  if (v == nullptr || v->is_null()) return std::optional<std::uint32_t>{};
  auto n = as_unsigned(*v);
  if (!n || *n > std::numeric_limits<std::uint32_t>::max()) return invalid(name, "32 位无符号整数");
  return std::optional<std::uint32_t>{static_cast<std::uint32_t>(*n)};
}

Result<std::uint64_t> Args::u64(std::string_view name) const {
  const Json* v = find(name);
  if (v == nullptr || v->is_null()) return missing(name);
  auto n = as_unsigned(*v);
  if (!n) return invalid(name, "64 位无符号整数");
  return *n;
}

Result<std::optional<bool>> Args::optional_bool(std::string_view name) const {
  const Json* v = find(name);
  if (v == nullptr || v->is_null()) return std::optional<bool>{};
  if (!v->is_boolean()) return invalid(name, "布尔值");
  return std::optional<bool>{v->get<bool>()};
}

Result<Json> Args::any(std::string_view name) const {
  const Json* v = find(name);
  if (v == nullptr) return missing(name);
  return *v;
}

std::string arguments_not_object(std::string_view command) {
  return "命令 " + std::string(command) + " 的参数必须是 JSON 对象";
}

}  // namespace velmar::commands
