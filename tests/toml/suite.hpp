/*
 * Finds and reads the conformance cases and decides whether two readings of a document mean the
 * same. have_suite() should be asked first, since a missing list simply yields no files; the paths
 * from suite_files() are then joined to suite_dir() and read as bytes. same_tagged() walks two
 * JSON trees together, led by the expected one, and compares the leaves by their type tag. Date
 * and time leaves pass through canonical_datetime() first, so different spellings of one moment
 * compare equal.
 */
#pragma once
// Helpers for the conformance cases: the list of files and the comparison of
// tagged JSON values (integers exactly, floats numerically, date-times after
// normalising separators and fractional seconds).

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace velmar::toml::testing {

// The macro must be defined by the build as the path of the folder.
inline std::filesystem::path suite_dir() { return VELMAR_TOML_SUITE_DIR; }

inline bool have_suite() { return std::filesystem::exists(suite_dir() / "files-toml-1.0.0"); }

inline std::string read_bytes(const std::filesystem::path& path) {
  // Binary mode keeps CRLF as it is on every platform, which the byte-for-byte print check depends
  // on.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The .toml files of the suite, relative to its folder.
inline std::vector<std::string> suite_files() {
  std::vector<std::string> files;
  std::ifstream list(suite_dir() / "files-toml-1.0.0");
  for (std::string line; std::getline(list, line);) {
    // The list may name other files too, which are passed over. The size check also keeps the
    // subtraction from wrapping on short lines.
    if (line.size() > 5 && line.substr(line.size() - 5) == ".toml") files.push_back(line);
  }
  return files;
}

// 1979-05-27 07:32:00.5z → 1979-05-27T07:32:00.500000000Z; +00:00 and -00:00
// read as Z.
inline std::string canonical_datetime(std::string s) {
  // Index 10 is the place right after YYYY-MM-DD.
  if (s.size() > 10 && (s[10] == ' ' || s[10] == 't')) s[10] = 'T';
  for (char& c : s) {
    if (c == 'z') c = 'Z';
  }
  constexpr auto npos = std::string::npos;
  // The time starts at 11 after a date, or at 0 when the third character is a colon, as in
  // 07:32:00. In a date alone that character is a digit, so it is returned unchanged.
  std::size_t time = s.size() > 10 && s[10] == 'T' ? 11 : (s.size() >= 8 && s[2] == ':' ? 0 : npos);
  if (time == npos || time + 8 > s.size()) return s;  // a date alone
  std::size_t end = time + 8;                         // after HH:MM:SS
  std::string fraction;
  if (end < s.size() && s[end] == '.') {
    std::size_t f = end + 1;
    while (f < s.size() && s[f] >= '0' && s[f] <= '9') ++f;
    fraction = s.substr(end + 1, f - end - 1);
    s.erase(end, f - end);
  }
  // Pads with zeros or cuts to nine digits, so "5" becomes "500000000" and digits beyond
  // nanoseconds are ignored.
  fraction.resize(9, '0');
  s.insert(end, "." + fraction);
  // The point and nine digits take ten characters, so the offset, if there is one, starts at end +
  // 10.
  std::string offset = s.substr(end + 10);
  if (offset == "+00:00" || offset == "-00:00") s = s.substr(0, end + 10) + "Z";
  return s;
}

inline bool same_tagged(const nlohmann::json& expected, const nlohmann::json& got) {
  // Requiring a string under "value" tells a tagged leaf from a table that merely has keys named
  // type and value, since there the value is itself an object.
  if (expected.is_object() && expected.contains("type") && expected.contains("value") &&
      expected["value"].is_string()) {
    if (!got.is_object() || !got.contains("type") || got["type"] != expected["type"]) return false;
    std::string type = expected["type"];
    std::string a = expected["value"];
    std::string b = got["value"];
    if (type == "float") {
      auto number = [](std::string text) {
        if (!text.empty() && text[0] == '+') text.erase(0, 1);
        if (text == "inf") return HUGE_VAL;
        if (text == "-inf") return -HUGE_VAL;
        if (text == "nan" || text == "-nan") return std::nan("");
        return std::strtod(text.c_str(), nullptr);
      };
      double x = number(a);
      double y = number(b);
      // NaN is not equal to itself, so it needs its own test; otherwise the numbers must be
      // exactly equal.
      return std::isnan(x) ? std::isnan(y) : x == y;
    }
    if (type == "integer") return std::stoll(a) == std::stoll(b);
    // The two prefixes cover dates, times and both kinds of date-time.
    if (type.rfind("date", 0) == 0 || type.rfind("time", 0) == 0) {
      return canonical_datetime(a) == canonical_datetime(b);
    }
    return a == b;
  }
  if (expected.is_object()) {
    // With equal sizes, finding each expected key also rules out extra ones.
    if (!got.is_object() || got.size() != expected.size()) return false;
    for (const auto& [key, value] : expected.items()) {
      if (!got.contains(key) || !same_tagged(value, got[key])) return false;
    }
    return true;
  }
  if (expected.is_array()) {
    if (!got.is_array() || got.size() != expected.size()) return false;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      if (!same_tagged(expected[i], got[i])) return false;
    }
    return true;
  }
  return expected == got;
}

}  // namespace velmar::toml::testing
