#pragma once
// A command's arguments: a record of the command's own, described once
// (wire.hpp) by its members in the order they are checked. Each member's C++
// type says what the argument takes:
//
//   std::string, std::uint32_t, std::uint64_t, bool   required
//   std::optional<T>                                  optional (absent or null: not given)
//   Nullable<T>                                       must be given, null is a value
//   Json                                              any value, required (null is a value)
//
// The dispatcher reads a call's JSON object into the record before the body
// runs, in declaration order, with the argument-error texts; keys a command
// does not take are ignored.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "native/support/json.hpp"
#include "native/support/result.hpp"
#include "native/support/wire.hpp"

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

// An argument that must be given and may be null: `restore_config_backup`'s
// fileName, where a forgotten name must not be taken for "no backup".
template <class T>
struct Nullable : std::optional<T> {
  using std::optional<T>::optional;
  using std::optional<T>::operator=;
};

// The value of one declared argument of `object` (a call's arguments), by
// the declaration's rules: the value, or null when an optional argument is
// not given; else the argument-error text naming the argument and `command`.
Result<Json> read_argument(const Json& object, std::string_view command, const ArgSpec& spec);

// A checked argument's value in its C++ type.
void decode(const Json& value, std::string& out);
void decode(const Json& value, std::uint32_t& out);
void decode(const Json& value, std::uint64_t& out);
void decode(const Json& value, bool& out);
void decode(const Json& value, Json& out);

namespace detail {

template <class T>
struct ArgValue;
template <>
struct ArgValue<std::string> {
  static constexpr ArgType type = ArgType::string;
};
template <>
struct ArgValue<std::uint32_t> {
  static constexpr ArgType type = ArgType::u32;
};
template <>
struct ArgValue<std::uint64_t> {
  static constexpr ArgType type = ArgType::u64;
};
template <>
struct ArgValue<bool> {
  static constexpr ArgType type = ArgType::boolean;
};
template <>
struct ArgValue<Json> {
  static constexpr ArgType type = ArgType::any;
};

// What a member's type says: the value's type and the presence.
template <class M>
struct ArgMember {
  using Value = M;
  static constexpr Presence presence = Presence::required;
};
template <class T>
struct ArgMember<std::optional<T>> {
  using Value = T;
  static constexpr Presence presence = Presence::optional;
};
template <class T>
struct ArgMember<Nullable<T>> {
  using Value = T;
  static constexpr Presence presence = Presence::nullable;
};

template <class Member>
ArgSpec arg_spec(const Member& member) {
  using Arg = ArgMember<typename Member::Value>;
  return {std::string(member.name), ArgValue<typename Arg::Value>::type, Arg::presence};
}

}  // namespace detail

// The declarations of the arguments record `A`, in its order.
template <wire::DescribedRecord A>
std::vector<ArgSpec> arg_specs() {
  std::vector<ArgSpec> specs;
  wire::for_each_member<A>([&](const auto& member) { specs.push_back(detail::arg_spec(member)); });
  return specs;
}

// A call's arguments `object` read into the record `A`, checked in
// declaration order: the first argument that is wrong gives the error.
template <wire::DescribedRecord A>
Result<A> read_args(const Json& object, std::string_view command) {
  A args{};
  Status read;
  wire::for_each_member<A>([&](const auto& member) {
    if (!read) return;
    using Arg = detail::ArgMember<typename std::remove_cvref_t<decltype(member)>::Value>;
    auto value = read_argument(object, command, detail::arg_spec(member));
    if (!value) {
      read = fail(std::move(value).error());
    } else if constexpr (Arg::presence == Presence::required) {
      decode(*value, member.ref(args));
    } else if (!value->is_null()) {
      typename Arg::Value given{};
      decode(*value, given);
      member.ref(args) = std::move(given);
    }
  });
  TRY(read);
  return args;
}

// An error text quotes a value the caller gave (an argument, a command's
// name) cut to this many characters: enough to recognise it, and a long
// value does not become a long message.
inline constexpr std::size_t kMaxQuotedArgumentScalars = 64;

// `value` as an error text quotes it: at most kMaxQuotedArgumentScalars
// characters, "…" marking a cut.
std::string quoted_argument(std::string_view value);

// The text for a call whose arguments are not a JSON object.
std::string arguments_not_object(std::string_view command);

}  // namespace velmar::commands
