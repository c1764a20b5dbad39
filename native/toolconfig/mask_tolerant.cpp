// Masking a text that does not read as its format (a broken file, or a
// format of its own): one pass over strings, words, separators, brackets
// and comments as they come, with both TOML's and JSON's ways of writing
// them, erring towards hiding. A secret name's value is masked whatever it
// is (a bare value at the top level up to the end of its line, a bracket up
// to where it closes, or the end of the text when it never does); "value"
// counts as a secret name here, since a pair's name cannot be trusted to be
// read right.

#include <algorithm>
#include <optional>

#include "native/toolconfig/mask.hpp"
#include "native/toolconfig/mask_internal.hpp"

namespace velmar::toolconfig::masking {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_line_end(char c) { return c == '\n' || c == '\r'; }

bool ends_word(char c) {
  return is_blank(c) || is_line_end(c) || c == '"' || c == '\'' || c == '=' || c == ':' || c == '[' || c == ']' ||
         c == '{' || c == '}' || c == ',' || c == '#';
}

class Scanner {
 public:
  Scanner(std::string_view text, Ranges& out) : t_(text), out_(out) {}

  void run() {
    while (i_ < t_.size()) {
      const char c = t_[i_];
      if (is_blank(c) || is_line_end(c)) {
        ++i_;
      } else if (c == '#' || t_.compare(i_, 2, "//") == 0) {
        while (i_ < t_.size() && !is_line_end(t_[i_])) ++i_;
      } else if (t_.compare(i_, 2, "/*") == 0) {
        const std::size_t close = t_.find("*/", i_ + 2);
        i_ = close == std::string_view::npos ? t_.size() : close + 2;
      } else if (c == '"' || c == '\'') {
        string();
      } else if (c == '=' || c == ':') {
        separator();
        ++i_;
      } else if (c == '[' || c == '{') {
        commit();
        frames_.push_back({region_secret() || (expecting_ && value_secret_), false});
        expecting_ = false;
        have_key_ = false;
        ++i_;
      } else if (c == ']' || c == '}') {
        commit();
        if (!frames_.empty()) frames_.pop_back();
        expecting_ = false;
        have_key_ = false;
        ++i_;
      } else if (c == ',') {
        commit();
        expecting_ = false;
        have_key_ = false;
        ++i_;
      } else {
        word();
      }
    }
    commit();
  }

 private:
  struct Frame {
    bool secret = false;
    bool after_option = false;  // the last item was a secret option
  };

  [[nodiscard]] bool region_secret() const { return !frames_.empty() && frames_.back().secret; }

  // Whether the value at hand is a secret.
  [[nodiscard]] bool secret_here() const {
    return (expecting_ && value_secret_) || region_secret() || (!frames_.empty() && frames_.back().after_option);
  }

  // A masked candidate becomes a range unless a separator follows it, which
  // makes it a name.
  void commit() {
    if (pending_) out_.push_back(*pending_);
    pending_.reset();
  }

  void separator() {
    if (have_key_) {
      pending_.reset();
      value_secret_ = region_secret() || is_secret_name(key_) || is_pair_value_member(key_);
      value_name_ = key_;
      expecting_ = true;
    } else {
      commit();
      expecting_ = false;
    }
    have_key_ = false;
  }

  // After a string or a word: remember it as a possible name and as a
  // possible secret option.
  void token_seen(std::string decoded) {
    if (!frames_.empty()) frames_.back().after_option = is_secret_option(decoded);
    key_ = std::move(decoded);
    have_key_ = true;
    expecting_ = false;
  }

  void string() {
    commit();
    const char quote = t_[i_];
    const bool basic = quote == '"';
    const std::string_view three = basic ? std::string_view(R"(""")") : std::string_view("'''");
    const bool triple = t_.compare(i_, 3, three) == 0;
    const std::size_t open = triple ? 3 : 1;
    const std::size_t begin = i_ + open;
    std::size_t k = begin;
    std::size_t end = t_.size();
    while (k < t_.size()) {
      if (basic && t_[k] == '\\') {
        k += 2;
        continue;
      }
      if (!triple && is_line_end(t_[k])) {
        end = k;
        break;
      }
      if (t_[k] == quote && (!triple || t_.compare(k, 3, three) == 0)) {
        end = k;
        break;
      }
      ++k;
    }
    end = std::min(end, t_.size());
    const Range content{begin, std::max(begin, end)};
    const std::string_view written = t_.substr(content.begin, content.end - content.begin);
    std::string decoded = basic ? decode_escapes(written) : std::string(written);
    const bool secret = secret_here();
    string_value(t_, content, decoded, false, out_);
    if (secret && content.end > content.begin) pending_ = content;
    token_seen(std::move(decoded));
    i_ = end >= t_.size() ? t_.size() : end + (is_line_end(t_[end]) ? 0 : open);
  }

  void word() {
    commit();
    const std::size_t begin = i_;
    while (i_ < t_.size() && !ends_word(t_[i_])) ++i_;
    if (i_ == begin) {
      ++i_;  // a character no rule above takes
      return;
    }
    const std::string_view raw = t_.substr(begin, i_ - begin);
    const bool masked = secret_here() && !is_plain_literal(raw) && !(is_number(raw) && is_count_name(value_name_));
    if (masked && expecting_ && frames_.empty()) {
      // A bare value at the top level: the rest of its line.
      std::size_t end = i_;
      while (end < t_.size() && !is_line_end(t_[end])) ++end;
      std::size_t trimmed = end;
      while (trimmed > begin && is_blank(t_[trimmed - 1])) --trimmed;
      out_.push_back({begin, trimmed});
      i_ = end;
      expecting_ = false;
      have_key_ = false;
      return;
    }
    if (masked) pending_ = Range{begin, i_};
    token_seen(std::string(raw));
  }

  std::string_view t_;
  Ranges& out_;
  std::size_t i_ = 0;
  std::vector<Frame> frames_;
  std::optional<Range> pending_;
  std::string key_;
  bool have_key_ = false;
  bool expecting_ = false;
  bool value_secret_ = false;
  std::string value_name_;
};

}  // namespace

void tolerant_ranges(std::string_view text, Ranges& out) { Scanner(text, out).run(); }

}  // namespace velmar::toolconfig::masking
