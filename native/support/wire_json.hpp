#pragma once
// The two readings of a wire form (wire.hpp): a value's JSON and its type's
// shape, both by the C++ type.
//
//   bool                        boolean
//   integers, floating point    number
//   std::string, string_view    string (invalid UTF-8 replaced, as JSON needs)
//   std::optional<T>            T or null
//   std::vector<T>              array of T
//   Json, OrderedJson           gateway JSON, passed on unchanged
//   a described enumeration     one of its words
//   a described record          its members in wire order (a named record
//                               under its name)

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "native/support/json.hpp"
#include "native/support/shape.hpp"
#include "native/support/text.hpp"
#include "native/support/wire.hpp"

namespace velmar::wire {

namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

template <class T>
constexpr bool is_json = std::is_same_v<T, Json> || std::is_same_v<T, OrderedJson>;

template <class T>
constexpr bool is_text = !is_json<T> && std::is_convertible_v<const T&, std::string_view>;

template <class T>
constexpr bool is_number = !std::is_same_v<T, bool> && std::is_arithmetic_v<T>;

template <class>
constexpr bool kNoWireForm = false;

}  // namespace detail

// The JSON of `value`.
template <class T>
OrderedJson to_json(const T& value) {  // NOLINT(misc-no-recursion): as deep as the types nest
  if constexpr (detail::is_json<T> || std::is_same_v<T, bool> || detail::is_number<T>) {
    return OrderedJson(value);
  } else if constexpr (detail::is_text<T>) {
    return OrderedJson(text::lossy_utf8(std::string_view(value)));
  } else if constexpr (detail::IsOptional<T>::value) {
    return value ? to_json(*value) : OrderedJson(nullptr);
  } else if constexpr (detail::IsVector<T>::value) {
    OrderedJson list = OrderedJson::array();
    for (const auto& element : value) list.push_back(to_json(element));
    return list;
  } else if constexpr (DescribedChoice<T>) {
    return OrderedJson(std::string(description<T>().word(value)));
  } else if constexpr (DescribedRecord<T>) {
    OrderedJson out = OrderedJson::object();
    for_each_member<T>([&](const auto& member) { out[std::string(member.name)] = to_json(member.get(value)); });
    return out;
  } else {
    static_assert(detail::kNoWireForm<T>, "the type has no wire form: describe it (wire.hpp)");
  }
}

// The shape of every value of `T`.
template <class T>
Shape shape_of() {  // NOLINT(misc-no-recursion): as deep as the types nest
  if constexpr (detail::is_json<T>) {
    return shape::gateway();
  } else if constexpr (std::is_same_v<T, bool>) {
    return shape::boolean();
  } else if constexpr (detail::is_number<T>) {
    return shape::number();
  } else if constexpr (detail::is_text<T>) {
    return shape::string();
  } else if constexpr (detail::IsOptional<T>::value) {
    return shape::nullable(shape_of<typename T::value_type>());
  } else if constexpr (detail::IsVector<T>::value) {
    return shape::array(shape_of<typename T::value_type>());
  } else if constexpr (DescribedChoice<T>) {
    std::vector<std::string> words;
    for (const auto& word : description<T>().words) words.emplace_back(word.text);
    return shape::choice(std::move(words));
  } else if constexpr (DescribedRecord<T>) {
    // Built once per record type: copies share its parts.
    static const Shape built = [] {
      std::vector<std::pair<std::string, Shape>> members;
      for_each_member<T>([&](const auto& member) {
        using Value = typename std::remove_cvref_t<decltype(member)>::Value;
        members.emplace_back(std::string(member.name), shape_of<Value>());
      });
      const auto described = description<T>();
      Shape fields = shape::record(members);
      if (described.name.empty()) return fields;
      return shape::named(std::string(described.name), std::string(described.description), std::move(fields));
    }();
    return built;
  } else {
    static_assert(detail::kNoWireForm<T>, "the type has no wire form: describe it (wire.hpp)");
  }
}

}  // namespace velmar::wire
