// toml-decode: reads TOML on standard input and writes it as tagged JSON
// (every scalar as {"type": ..., "value": "..."}) on standard output. Invalid
// input gives a message on standard error and exit code 1. With --print the
// parsed document is written back as TOML instead.

#include <charconv>
#include <cmath>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "native/toml/toml.hpp"

namespace {

using nlohmann::json;
namespace toml = velmar::toml;

std::string normalised_datetime(std::string text) {
  if (text.size() > 10 && (text[10] == ' ' || text[10] == 't')) text[10] = 'T';
  if (!text.empty() && text.back() == 'z') text.back() = 'Z';
  return text;
}

std::string float_text(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buf[64];
  auto result = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, result.ptr);
}

json tagged(const toml::Node& node);

json tagged(const toml::Table& table) {
  json out = json::object();
  for (const std::string& key : table.keys()) out[key] = tagged(*table.get(key));
  return out;
}

json scalar(const char* type, std::string value) { return json{{"type", type}, {"value", std::move(value)}}; }

json tagged(const toml::Node& node) {
  switch (node.kind()) {
    case toml::Kind::string:
      return scalar("string", std::string(node.as_string()));
    case toml::Kind::integer:
      return scalar("integer", std::to_string(node.as_integer()));
    case toml::Kind::floating:
      return scalar("float", float_text(node.as_float()));
    case toml::Kind::boolean:
      return scalar("bool", node.as_boolean() ? "true" : "false");
    case toml::Kind::offset_datetime:
      return scalar("datetime", normalised_datetime(node.raw()));
    case toml::Kind::local_datetime:
      return scalar("datetime-local", normalised_datetime(node.raw()));
    case toml::Kind::local_date:
      return scalar("date-local", node.raw());
    case toml::Kind::local_time:
      return scalar("time-local", node.raw());
    case toml::Kind::table:
      return tagged(node.as_table());
    case toml::Kind::array:
    case toml::Kind::array_of_tables: {
      json out = json::array();
      for (std::size_t i = 0; i < node.size(); ++i) out.push_back(tagged(node.at(i)));
      return out;
    }
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  bool print = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--print") {
      print = true;
    } else {
      std::cerr << "usage: toml-decode [--print] < file.toml\n";
      return 2;
    }
  }
  std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  auto doc = toml::Document::parse(input);
  if (!doc) {
    std::cerr << "toml-decode: " << doc.error() << '\n';
    return 1;
  }
  if (print) {
    std::cout << doc->print();
  } else {
    std::cout << tagged(doc->root()).dump(2) << '\n';
  }
  return std::cout.good() ? 0 : 1;
}
