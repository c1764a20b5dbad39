#pragma once
// Reading a command's named arguments from its JSON object. Each reader fails
// with the argument-error text that names the argument and the command; an
// optional argument may be absent or null.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "native/support/json.hpp"

#include "native/support/result.hpp"

namespace velmar::commands {

class Args {
 public:
  // `object` must outlive the reader.
  Args(const Json& object, std::string_view command) : object_(object), command_(command) {}

  Result<std::string> string(std::string_view name) const;
  Result<std::optional<std::string>> optional_string(std::string_view name) const;
  Result<std::optional<std::uint32_t>> optional_u32(std::string_view name) const;
  Result<std::uint64_t> u64(std::string_view name) const;
  Result<std::optional<bool>> optional_bool(std::string_view name) const;
  // Any JSON value, passed on unchanged (null included); only a missing key fails.
  Result<Json> any(std::string_view name) const;

 private:
  const Json* find(std::string_view name) const;
  Unexpected<std::string> missing(std::string_view name) const;
  Unexpected<std::string> invalid(std::string_view name, std::string_view expected) const;

  const Json& object_;
  std::string_view command_;
};

// The text for a call whose arguments are not a JSON object.
std::string arguments_not_object(std::string_view command);

}  // namespace velmar::commands
