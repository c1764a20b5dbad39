// Our reading compared with toml++'s: every valid conformance case and a set
// of generated documents must give the same value (and print back byte for
// byte).

#include <gtest/gtest.h>
#include <toml++/toml.h>

#include <charconv>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "apps/toml-decode/tagged.hpp"
#include "native/toml/toml.hpp"
#include "tests/toml/suite.hpp"

namespace velmar::toml {
namespace {

using nlohmann::json;

// The width is a minimum, so a longer number is written in full: 7 at width 4 gives 0007, and 1979
// stays 1979.
std::string two(int v, int width = 2) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*d", width, v);
  return buf;
}

std::string date_text(const ::toml::date& d) { return two(d.year, 4) + "-" + two(d.month) + "-" + two(d.day); }

// The fraction is written with nine digits even when it is zero, the same form
// canonical_datetime() brings both sides to.
std::string time_text(const ::toml::time& t) {
  return two(t.hour) + ":" + two(t.minute) + ":" + two(t.second) + "." + two(static_cast<int>(t.nanosecond), 9);
}

// Declared ahead because the two overloads call each other: the table version needs this one for
// its members, and this one hands nested tables back.
json theirs(const ::toml::node& node);

json theirs(const ::toml::table& table) {
  json out = json::object();
  for (const auto& [key, value] : table) out[std::string(key.str())] = theirs(value);
  return out;
}

// Each as_ call gives null unless the node has that type, so the first match decides the tag.
// Arrays keep their order, since same_tagged() compares elements by index.
json theirs(const ::toml::node& node) {
  if (const auto* t = node.as_table()) return theirs(*t);
  if (const auto* a = node.as_array()) {
    json out = json::array();
    for (const auto& item : *a) out.push_back(theirs(item));
    return out;
  }
  if (const auto* s = node.as_string()) return tagged::scalar("string", s->get());
  if (const auto* i = node.as_integer()) return tagged::scalar("integer", std::to_string(i->get()));
  if (const auto* f = node.as_floating_point()) return tagged::scalar("float", tagged::float_text(f->get()));
  if (const auto* b = node.as_boolean()) return tagged::scalar("bool", b->get() ? "true" : "false");
  if (const auto* d = node.as_date()) return tagged::scalar("date-local", date_text(d->get()));
  if (const auto* t = node.as_time()) return tagged::scalar("time-local", time_text(t->get()));
  if (const auto* dt = node.as_date_time()) {
    const ::toml::date_time& v = dt->get();
    std::string text = date_text(v.date) + "T" + time_text(v.time);
    // A missing offset marks a local date-time, which is a different type from one with offset
    // zero and must get a different tag.
    if (!v.offset) return tagged::scalar("datetime-local", text);
    int minutes = v.offset->minutes;
    if (minutes == 0) return tagged::scalar("datetime", text + "Z");
    char sign = minutes < 0 ? '-' : '+';
    // The sign is taken off before dividing so that both parts print without a minus: -480 becomes
    // "-", 8 and 0, giving -08:00, and 330 gives +05:30.
    minutes = minutes < 0 ? -minutes : minutes;
    return tagged::scalar("datetime", text + sign + two(minutes / 60) + ":" + two(minutes % 60));
  }
  return nullptr;
}

// Compares both readings of one document; returns an empty text when they agree.
std::string compare(const std::string& text) {
  // The checks run from refusal to values to printing, so the text returned names the first stage
  // that went wrong.
  auto ours = Document::parse(text);
  if (!ours) return "we refuse it: " + ours.error();
  json mine = tagged::of(ours->root());
  json other;
  try {
    other = theirs(::toml::parse(text));
  } catch (const ::toml::parse_error& e) {
    return std::string("toml++ refuses it: ") + std::string(e.description());
  }
  // The toml++ value is passed as the expected side, so its shape steers the comparison.
  if (!testing::same_tagged(other, mine)) return "values differ:\nours   " + mine.dump() + "\ntoml++ " + other.dump();
  if (ours->print() != text) return "does not print back identically";
  return {};
}

TEST(TomlDifferential, ValidConformanceCasesReadLikeTomlPlusPlus) {
  // Without the case files there is nothing to compare, so the test is skipped instead of failing
  // on the count below.
  if (!testing::have_suite()) GTEST_SKIP() << "conformance cases not found at " << testing::suite_dir();
  int compared = 0;
  for (const std::string& file : testing::suite_files()) {
    // rfind with position 0 can match only at the start. A plain search would also accept
    // "invalid/", which contains "valid/" from its third character on.
    if (file.rfind("valid/", 0) != 0) continue;
    std::string problem = compare(testing::read_bytes(testing::suite_dir() / file));
    EXPECT_EQ(problem, "") << file;
    ++compared;
  }
  // The fixed count catches a list that is cut short or unreadable, which would otherwise pass
  // with few or no cases compared. It has to change when the set of valid cases changes.
  EXPECT_EQ(compared, 210);
}

// Generates valid documents in varied styles.
class Generator {
 public:
  // All random choices come from this one engine, so a seed reported by a failing run gives the
  // same document again in the same build.
  explicit Generator(unsigned seed) : rng_(seed) {}

  // Root keys are written before the first header, because a key line after a header belongs to
  // that header's table. The byte order mark may stand only at the very start, and the line ending
  // is chosen before the first line is written.
  std::string document() {
    std::string out;
    if (chance(10)) out += "\xEF\xBB\xBF";
    nl_ = chance(20) ? "\r\n" : "\n";
    decor(out);
    for (int i = 0, n = pick(0, 6); i < n; ++i) line(out, 0);
    for (int t = 0, n = pick(0, 5); t < n; ++t) {
      std::string name = key();
      bool array = chance(30);
      // A plain table is written once, since a second header with the same name is an error. An
      // array of tables repeats the same name, so a count of 3 gives three elements under one key.
      int count = array ? pick(1, 3) : 1;
      for (int c = 0; c < count; ++c) {
        decor(out);
        // Appended piece by piece: GCC 12 at -O3 mistakes the temporaries of
        // `"[" + name + ...` for overlapping copies (-Wrestrict).
        if (array) {
          out.append("[[").append(name).append("]]");
        } else {
          out.append("[").append(ws()).append(name).append(ws()).append("]");
        }
        end_line(out);
        for (int i = 0, m = pick(0, 5); i < m; ++i) line(out, 1);
        // The sub-table extends the header just written. Under an array of tables it belongs to
        // the latest element, so the same parent name can be used again for the next one.
        if (chance(40)) {
          out.append("[").append(name).append(".").append(key()).append("]");
          end_line(out);
          for (int i = 0, m = pick(0, 3); i < m; ++i) line(out, 2);
        }
      }
    }
    decor(out);
    return out;
  }

 private:
  std::mt19937 rng_;
  std::string nl_ = "\n";
  // Never reset, so a number used in one key is not used again anywhere in the document, whatever
  // table the key is in.
  int counter_ = 0;

  // Both ends are included, so tables with n entries are indexed with pick(0, n - 1).
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  // pick() gives one of 100 values, so chance(30) is true for 0 to 29.
  bool chance(int percent) { return pick(0, 99) < percent; }
  std::string ws() {
    static const char* options[] = {"", " ", "  ", "\t", " \t "};
    return options[pick(0, 4)];
  }

  void decor(std::string& out) {
    for (int i = 0, n = pick(0, 2); i < n; ++i) {
      out += ws();
      if (chance(50)) out += "# note " + std::to_string(pick(0, 99)) + " \xC3\xA9";
      out += nl_;
    }
  }
  // The comment comes last before the line break because it runs to the end of the line; anything
  // added after it would be lost to the reader.
  void end_line(std::string& out) {
    out += ws();
    if (chance(30)) out += "# trailing";
    out += nl_;
  }

  // Every key is unique within the document: a counter is part of it.
  std::string key() {
    std::string base = "k" + std::to_string(counter_++);
    switch (pick(0, 4)) {
      case 0:
        return "\"" + base + " \xE4\xB8\xAD.\\u00e9\"";
      case 1:
        return "'" + base + ".lit'";
      case 2:
        return base + "-x_y";
      // Two of the five picks land here, so plain bare keys are the commonest form.
      default:
        return base;
    }
  }

  void line(std::string& out, int) {
    out += ws();
    if (chance(25)) {
      // One fresh prefix is shared by one to three lines, which together build a single table from
      // dotted keys. As the prefix is new, it cannot collide with an earlier value or header.
      std::string prefix = key();
      for (int i = 0, n = pick(1, 3); i < n; ++i) {
        out += prefix + ws() + "." + ws() + key() + ws() + "=" + ws() + value(0);
        end_line(out);
      }
      return;
    }
    out += key() + ws() + "=" + ws() + value(0);
    end_line(out);
  }

  // The flags tell value() which quoting forms are possible. has_control is wider than its name:
  // it is also set for a backslash and a double quote, so that such text goes through basic(). A
  // tab sets neither flag, as literal strings may hold it.
  std::string string_body(bool& has_quote, bool& has_control) {
    static const char* pieces[] = {"a",    "Z", " ", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\"", "'", "\\", "\t", "\x01",
                                   "\x7F", "#", "="};
    std::string s;
    has_quote = has_control = false;
    for (int i = 0, n = pick(0, 8); i < n; ++i) {
      std::string p = pieces[pick(0, 12)];
      if (p == "'") has_quote = true;
      if (p == "\x01" || p == "\x7F" || p == "\\" || p == "\"") has_control = true;
      s += p;
    }
    return s;
  }

  std::string basic(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\t':
          // TOML allows a raw tab in a basic string, so both spellings are tried.
          out += chance(50) ? "\\t" : "\t";
          break;
        case '\x01':
          out += "\\u0001";
          break;
        case '\x7F':
          // The eight-digit escape is used here and the four-digit one above, so both lengths are
          // read.
          out += "\\U0000007F";
          break;
        default:
          // The bytes of multi-byte characters pass through unchanged.
          out += c;
      }
    }
    return out + "\"";
  }

  std::string value(int depth) {
    // Arrays and inline tables are kinds 9 to 11. At depth 3 the range stops at 8, so only scalars
    // remain and the recursion ends after at most three nested containers.
    int kind = pick(0, depth < 3 ? 11 : 8);
    switch (kind) {
      case 0: {
        bool quote = false, control = false;
        std::string s = string_body(quote, control);
        if (!quote && !control && chance(50)) return "'" + s + "'";
        if (!control && chance(30)) return "'''" + nl_ + s + nl_ + "'''";
        std::string quoted = basic(s);
        // The outer quotes from basic() are cut off and the body is wrapped anew. The line break
        // after the opening quotes is dropped on reading, and the final backslash swallows the
        // next break and the indent, so a body of "a" reads as "ax".
        if (chance(30)) return "\"\"\"" + nl_ + quoted.substr(1, quoted.size() - 2) + "\\" + nl_ + "  x\"\"\"";
        return quoted;
      }
      case 1: {
        std::int64_t v = std::uniform_int_distribution<std::int64_t>(INT64_MIN, INT64_MAX)(rng_);
        // Brings the number into -999 to 999; from the full 64-bit range a value small enough for
        // the octal branch would hardly ever come up.
        if (chance(30)) v %= 1000;
        // TOML allows no sign on hexadecimal and octal integers, so negative values stay decimal.
        if (v >= 0 && chance(30)) {
          char buf[32];
          std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(v));
          return buf;
        }
        if (v >= 0 && v < 512 && chance(30)) {
          char buf[32];
          std::snprintf(buf, sizeof buf, "0o%llo", static_cast<unsigned long long>(v));
          return buf;
        }
        std::string text = std::to_string(v);
        // More than four characters guarantees a digit before the underscore even with a minus:
        // -1234 becomes -1_234, while -123 is left alone because it would become -_123.
        if (text.size() > 4 && chance(30)) text.insert(text.size() - 3, "_");
        if (v > 0 && chance(20)) text = "+" + text;
        return text;
      }
      case 2: {
        static const char* fixed[] = {"inf",  "-inf",     "+inf",    "nan",     "-nan", "0.0",   "-0.0",
                                      "1e10", "6.02e+23", "1_000.5", "3.14159", "5E-3", "1e-320"};
        if (chance(40)) return fixed[pick(0, 12)];
        double v = std::uniform_real_distribution<double>(-1e6, 1e6)(rng_) * std::pow(10.0, pick(-30, 30));
        char buf[64];
        auto r = std::to_chars(buf, buf + sizeof buf, v);
        std::string text(buf, r.ptr);
        // The shortest form may have neither point nor exponent, such as 123456, and would then
        // read as an integer.
        if (text.find_first_of(".e") == std::string::npos) text += ".0";
        return text;
      }
      case 3:
        return chance(50) ? "true" : "false";
      case 4:
      case 5: {
        // Days stop at 28 so that the date exists in every month of every year.
        std::string date = two(pick(1, 9999), 4) + "-" + two(pick(1, 12)) + "-" + two(pick(1, 28));
        std::string time = two(pick(0, 23)) + ":" + two(pick(0, 59)) + ":" + two(pick(0, 59));
        // The number's digits are the fraction itself, so 5 means half a second and the length
        // varies from one to six digits.
        if (chance(40)) time += "." + std::to_string(pick(0, 999999));
        static const char* offsets[] = {"Z", "z", "+05:30", "-08:00", "+00:00"};
        static const char* seps[] = {"T", "t", " "};
        switch (pick(0, 3)) {
          case 0:
            return date;
          case 1:
            return time;
          case 2:
            return date + seps[pick(0, 2)] + time;
          default:
            return date + seps[pick(0, 2)] + time + offsets[pick(0, 4)];
        }
      }
      case 6:
      case 7:
      case 8:
        return std::to_string(pick(-100, 100));
      case 9:
      case 10: {
        std::string out = "[";
        int n = pick(0, 4);
        for (int i = 0; i < n; ++i) {
          out += chance(30) ? nl_ + "  " : ws();
          // The comment needs its own line break, or it would swallow the value that follows.
          if (chance(15)) out += "# in array" + nl_;
          out += value(depth + 1) + ws();
          // Commas between elements are required; after the last one a comma is optional in an
          // array, so it is written only sometimes.
          if (i + 1 < n || chance(30)) out += ",";
        }
        return out + (chance(30) ? nl_ : ws()) + "]";
      }
      default: {
        std::string out = "{" + ws();
        int n = pick(0, 3);
        for (int i = 0; i < n; ++i) {
          // The comma goes before each member but the first, so none trails, and only ws()
          // separates the parts: TOML 1.0 allows neither a trailing comma nor a line break between
          // members here.
          if (i > 0) out += "," + ws();
          out += key();
          if (chance(30)) out += "." + key();
          out += ws() + "=" + ws() + value(depth + 1) + ws();
        }
        return out + "}";
      }
    }
  }
};

TEST(TomlDifferential, GeneratedDocumentsReadLikeTomlPlusPlus) {
  int compared = 0;
  for (unsigned seed = 1; seed <= 400; ++seed) {
    std::string text = Generator(seed).document();
    std::string problem = compare(text);
    EXPECT_EQ(problem, "") << "seed " << seed << ":\n" << text;
    // Stops at the first difference so that the log holds one seed and one document; the count
    // below then fails as well.
    if (!problem.empty()) break;
    ++compared;
  }
  EXPECT_EQ(compared, 400);
}

}  // namespace
}  // namespace velmar::toml
