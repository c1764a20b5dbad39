#pragma once
// A command's arguments: each command declares the named arguments it takes
// (a JSON type, and whether it must be given), the dispatcher checks a call's
// JSON object against those declarations before the body runs, and the body
// reads only what it declared. Keys a command does not take are ignored.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "native/support/json.hpp"
#include "native/support/result.hpp"

namespace velmar::commands {

// The JSON an argument takes: a string, an unsigned integer that fits 32 or
// 64 bits (integral JSON numbers only), true or false, or any value at all
// (passed on unchanged).
enum class ArgType { string, u32, u64, boolean, any };

enum class Presence {
  // Must be given; null counts as missing, except for an `any` argument, for
  // which null is a value like any other.
  required,
  // May be left out or null; both mean "not given".
  optional,
  // Must be given, and null is a value of its own (a call that forgot the
  // argument is not taken for one that chose null).
  nullable,
};

struct ArgSpec {
  std::string name;
  ArgType type = ArgType::string;
  Presence presence = Presence::required;
};

// The value of one declared argument of `object` (a call's arguments), by
// the declaration's rules: the value, or null when an optional argument is
// not given; else the argument-error text naming the argument and `command`.
Result<Json> read_argument(const Json& object, std::string_view command, const ArgSpec& spec);

// Every declared argument in declaration order; the first error text.
Status check_arguments(const Json& object, std::string_view command, const std::vector<ArgSpec>& declared);

// A body's reader of its arguments. The dispatcher has checked them against
// the declarations already; each reader names the form it expects, and one
// that asks for an argument the command did not declare that way fails with
// undeclared() (a mistake in the command table, which its tests find).
class Args {
 public:
  // `object` and `declared` must outlive the reader.
  Args(const Json& object, std::string_view command, const std::vector<ArgSpec>& declared)
      : object_(object), command_(command), declared_(declared) {}

  // Each reader names the form it reads: the type, then the presence.
  [[nodiscard]] Result<std::string> string(std::string_view name) const;                          // required
  [[nodiscard]] Result<std::optional<std::string>> optional_string(std::string_view name) const;  // or nullable
  [[nodiscard]] Result<std::optional<std::uint32_t>> optional_u32(std::string_view name) const;
  [[nodiscard]] Result<std::uint64_t> u64(std::string_view name) const;  // required
  [[nodiscard]] Result<std::optional<bool>> optional_bool(std::string_view name) const;
  [[nodiscard]] Result<Json> any(std::string_view name) const;  // required

 private:
  // The checked value of a declared argument of `type` whose presence is one
  // of `presences`.
  [[nodiscard]] Result<Json> value(std::string_view name, ArgType type,
                                   std::initializer_list<Presence> presences) const;

  const Json& object_;
  std::string_view command_;
  const std::vector<ArgSpec>& declared_;
};

// An error text quotes a value the caller gave (an argument, a command's
// name) cut to this many characters: enough to recognise it, and a long
// value does not become a long message.
inline constexpr std::size_t kMaxQuotedArgumentScalars = 64;

// `value` as an error text quotes it: at most kMaxQuotedArgumentScalars
// characters, "…" marking a cut.
std::string quoted_argument(std::string_view value);

// The text for a call whose arguments are not a JSON object.
std::string arguments_not_object(std::string_view command);

// The text for a body that reads an argument its command does not declare
// (or declares with another type or presence).
std::string undeclared(std::string_view command, std::string_view name);

}  // namespace velmar::commands
