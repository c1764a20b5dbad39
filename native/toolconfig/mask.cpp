// The masker's entry: the ranges the readers and the shapes find, merged
// and replaced.

#include "native/toolconfig/mask.hpp"

#include <algorithm>

#include "native/toolconfig/mask_internal.hpp"

namespace velmar::toolconfig {

namespace {

using masking::Range;
using masking::Ranges;

constexpr std::string_view kBullets = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";
constexpr std::size_t kShowsEnds = 24;
constexpr std::size_t kKeptHead = 5;
constexpr std::size_t kKeptTail = 4;

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0U) == 0x80U; }

// Moves a range's ends off the middle of a UTF-8 character (outwards).
Range whole_characters(std::string_view text, Range r) {
  while (r.begin > 0 && r.begin < text.size() && is_continuation(text[r.begin])) --r.begin;
  while (r.end < text.size() && is_continuation(text[r.end])) ++r.end;
  return r;
}

// One masked range: on one line in the keys page's form; over several lines
// each line's part becomes bullets and the line breaks stay.
void append_masked(std::string& out, std::string_view secret) {
  if (secret.find('\n') == std::string_view::npos) {
    out += mask_secret(secret);
    return;
  }
  std::size_t at = 0;
  while (at <= secret.size()) {
    std::size_t feed = secret.find('\n', at);
    const std::size_t line_end = feed == std::string_view::npos ? secret.size() : feed;
    std::string_view line = secret.substr(at, line_end - at);
    const bool carriage = !line.empty() && line.back() == '\r';
    if (carriage) line.remove_suffix(1);
    if (!line.empty()) out += kBullets;
    if (carriage) out += '\r';
    if (feed == std::string_view::npos) break;
    out += '\n';
    at = feed + 1;
  }
}

}  // namespace

std::string mask_secret(std::string_view secret) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < secret.size(); ++i) {
    if (!is_continuation(secret[i])) starts.push_back(i);
  }
  if (starts.size() < kShowsEnds) return std::string(kBullets);
  const std::size_t head_end = starts[kKeptHead];
  const std::size_t tail_begin = starts[starts.size() - kKeptTail];
  return std::string(secret.substr(0, head_end)) + std::string(kBullets) + std::string(secret.substr(tail_begin));
}

std::string mask_secrets(std::string_view text, TextFormat format) {
  Ranges ranges;
  bool read = false;
  if (format == TextFormat::toml) read = masking::toml_ranges(text, ranges);
  if (format == TextFormat::json) read = masking::json_ranges(text, ranges);
  if (!read) {
    ranges.clear();
    masking::tolerant_ranges(text, ranges);
  }
  // Comments, names and whatever the reader does not see as a value.
  masking::shape_ranges(text, 0, ranges);

  std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.begin < b.begin; });
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  std::size_t i = 0;
  while (i < ranges.size()) {
    Range merged = whole_characters(text, ranges[i]);
    for (++i; i < ranges.size() && ranges[i].begin < merged.end; ++i) {
      merged.end = std::max(merged.end, whole_characters(text, ranges[i]).end);
    }
    if (merged.begin < at) merged.begin = at;
    if (merged.end <= merged.begin) continue;
    out.append(text.substr(at, merged.begin - at));
    append_masked(out, text.substr(merged.begin, merged.end - merged.begin));
    at = merged.end;
  }
  out.append(text.substr(at));
  return out;
}

}  // namespace velmar::toolconfig
