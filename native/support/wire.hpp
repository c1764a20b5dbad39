#pragma once
// A type's wire form, said once beside the type: for a record, its members
// in the order they are written (each a name and the C++ member or getter it
// comes from); for an enumeration, the word of each value. The JSON writer
// and the shape of a value are both read from that one description
// (wire_json.hpp), and so are a command's arguments (native/commands/args.hpp),
// so the three cannot drift apart.
//
// A type is described by a function found beside it (by argument-dependent
// lookup), in the namespace of the type:
//
//   struct ToolActionResult { std::string message; ... };
//   constexpr auto wire_description(wire::Of<ToolActionResult> /*tag*/) {
//     return wire::record("ToolActionResult", "What an install ... did.",
//                         wire::member("message", &ToolActionResult::message), ...);
//   }
//
//   constexpr auto wire_description(wire::Of<ConfigState> /*tag*/) {
//     return wire::choice<ConfigState>({{ConfigState::connected, "connected"}, ...});
//   }

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace velmar::wire {

// The tag a description is looked up by.
template <class T>
struct Of {};

// A member stored in the record: read and, for a command's arguments, written.
template <class T, class M>
struct Field {
  using Record = T;
  using Value = M;
  std::string_view name;
  M T::*member;
  [[nodiscard]] constexpr const M& get(const T& record) const { return record.*member; }
  [[nodiscard]] constexpr M& ref(T& record) const { return record.*member; }
};

// A member worked out from the record when it is written (a getter: a
// function or a lambda of the record).
template <class T, class F>
struct Computed {
  using Record = T;
  using Value = std::remove_cvref_t<std::invoke_result_t<const F&, const T&>>;
  std::string_view name;
  F getter;
  [[nodiscard]] Value get(const T& record) const { return std::invoke(getter, record); }
};

// Every member of a described member, in its place (a record that extends
// another: its members, then its own).
template <class T, class M>
struct Spread {
  M T::*member;
};

// A member of the record `T` reached through its member `outer` (what a
// Spread's members become).
template <class T, class M, class Inner>
struct Through {
  using Record = T;
  using Value = typename Inner::Value;
  M T::*outer;
  Inner inner;
  std::string_view name = inner.name;
  [[nodiscard]] constexpr decltype(auto) get(const T& record) const { return inner.get(record.*outer); }
  [[nodiscard]] constexpr decltype(auto) ref(T& record) const { return inner.ref(record.*outer); }
};

namespace detail {

// The record a getter reads: the parameter of a function or of a lambda's call.
template <class F>
struct GetterOf : GetterOf<decltype(&F::operator())> {};
template <class R, class T>
struct GetterOf<R (*)(const T&)> {
  using Record = T;
};
template <class R, class C, class T>
struct GetterOf<R (C::*)(const T&) const> {
  using Record = T;
};

}  // namespace detail

template <class T, class M>
requires(!std::is_function_v<M>) constexpr Field<T, M> member(std::string_view name, M T::*member) {
  return {name, member};
}

template <class F>
requires(!std::is_member_pointer_v<F>) constexpr auto member(std::string_view name, F getter) {
  return Computed<typename detail::GetterOf<F>::Record, F>{name, getter};
}

template <class T, class M>
constexpr Spread<T, M> all_of(M T::*member) {
  return {member};
}

// A record: its name and what it is (a named record is one the interface's
// module declares under that name; an unnamed one is written out where it is
// used), and its members in wire order.
template <class... Members>
struct Record {
  std::string_view name;
  std::string_view description;
  std::tuple<Members...> members;
};

template <class... Members>
constexpr Record<Members...> record(std::string_view name, std::string_view description, Members... members) {
  return {name, description, std::tuple<Members...>(members...)};
}

// A record without a name (an answer of one command, a command's arguments).
template <class... Members>
constexpr Record<Members...> fields(Members... members) {
  return {{}, {}, std::tuple<Members...>(members...)};
}

// One value of an enumeration and its word.
template <class E>
struct Word {
  E value;
  std::string_view text;
};

template <class E, std::size_t N>
struct Choice {
  std::array<Word<E>, N> words;

  // The word of `value` (empty for a value the description leaves out).
  [[nodiscard]] constexpr std::string_view word(E value) const {
    for (const Word<E>& w : words) {
      if (w.value == value) return w.text;
    }
    return {};
  }
  // The value whose word is `text`, if any.
  [[nodiscard]] constexpr std::optional<E> value(std::string_view text) const {
    for (const Word<E>& w : words) {
      if (w.text == text) return w.value;
    }
    return std::nullopt;
  }
};

template <class E, std::size_t N>
constexpr Choice<E, N> choice(const Word<E> (&words)[N]) {
  Choice<E, N> out{};
  for (std::size_t i = 0; i < N; ++i) out.words.at(i) = words[i];
  return out;
}

// Whether `T` has a description, and of which kind.
template <class T>
concept Described = requires {
  wire_description(Of<T>{});
};
template <class T>
concept DescribedRecord = Described<T> && std::is_class_v<T>;
template <class T>
concept DescribedChoice = Described<T> && std::is_enum_v<T>;

template <Described T>
constexpr auto description() {
  return wire_description(Of<T>{});
}

namespace detail {

template <class Member>
struct IsSpread : std::false_type {};
template <class T, class M>
struct IsSpread<Spread<T, M>> : std::true_type {};

// The type of the member `member` points to in `T`.
template <class T, class M>
M member_type(M T::*member);

template <class T, class Member, class Visit>
constexpr void visit_member(const Member& member, Visit& visit) {
  if constexpr (IsSpread<Member>::value) {
    using Inner = decltype(member_type(member.member));
    std::apply(
        [&](const auto&... inner) {
          static_assert((!IsSpread<std::remove_cvref_t<decltype(inner)>>::value && ...),
                        "a spread record spreads no further record");
          (visit(Through<T, Inner, std::remove_cvref_t<decltype(inner)>>{member.member, inner}), ...);
        },
        description<Inner>().members);
  } else {
    visit(member);
  }
}

}  // namespace detail

// Calls `visit(member)` for each member of the record `T` in wire order, the
// members of a spread member in its place. Each member has `name`, `Value`
// (its type) and `get(record)`; a stored one also `ref(record)`.
template <DescribedRecord T, class Visit>
constexpr void for_each_member(Visit&& visit) {
  std::apply([&](const auto&... member) { (detail::visit_member<T>(member, visit), ...); }, description<T>().members);
}

}  // namespace velmar::wire
