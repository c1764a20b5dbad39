/*
 * Turns a parsed TOML tree into JSON by recursion. The two overloads of of() call each other: the
 * Node one picks the form by kind and hands tables to the Table one, which comes back for each
 * value. Scalars all end in scalar(), with their value as text.
 */
#pragma once
// The tagged JSON form of a TOML document used by the conformance suite:
// tables are objects, arrays are arrays, and every scalar is
// {"type": T, "value": "TEXT"}.

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "native/toml/toml.hpp"

namespace velmar::toml::tagged {

using nlohmann::json;

inline std::string normalised_datetime(std::string text) {
  // Index 10 is where the separator follows a ten-character date: "2024-01-02 03:04:05z" becomes
  // "2024-01-02T03:04:05Z".
  if (text.size() > 10 && (text[10] == ' ' || text[10] == 't')) text[10] = 'T';
  if (!text.empty() && text.back() == 'z') text.back() = 'Z';
  return text;
}

inline std::string float_text(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buf[64];
  // Without a precision, to_chars gives the shortest text that reads back as the same double,
  // which fits easily in 64 bytes. It adds no terminator, so result.ptr marks the end.
  auto result = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, result.ptr);
}

inline json scalar(const char* type, std::string value) { return json{{"type", type}, {"value", std::move(value)}}; }

// Declared ahead because the Table overload below needs it.
json of(const Node& node);

inline json of(const Table& table) {
  json out = json::object();
  // nlohmann's default object sorts its keys, so the output does not keep the order of keys().
  for (const std::string& key : table.keys()) out[key] = of(*table.get(key));
  return out;
}

inline json of(const Node& node) {
  switch (node.kind()) {
    case Kind::string:
      return scalar("string", std::string(node.as_string()));
    case Kind::integer:
      return scalar("integer", std::to_string(node.as_integer()));
    case Kind::floating:
      return scalar("float", float_text(node.as_float()));
    case Kind::boolean:
      return scalar("bool", node.as_boolean() ? "true" : "false");
    case Kind::offset_datetime:
      return scalar("datetime", normalised_datetime(node.raw()));
    case Kind::local_datetime:
      return scalar("datetime-local", normalised_datetime(node.raw()));
    case Kind::local_date:
      return scalar("date-local", node.raw());
    case Kind::local_time:
      return scalar("time-local", node.raw());
    case Kind::table:
      return of(node.as_table());
    case Kind::array:
    case Kind::array_of_tables: {
      json out = json::array();
      for (std::size_t i = 0; i < node.size(); ++i) out.push_back(of(node.at(i)));
      return out;
    }
  }
  return nullptr;
}

}  // namespace velmar::toml::tagged
