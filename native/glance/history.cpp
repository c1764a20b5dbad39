/*
 * Keeps a small JSON file of daily spend rows and turns it into a view, a CSV or a plain list.
 * Every read goes through load, which takes the whole file or nothing, and record rewrites the
 * whole file from the rows it got back. load takes no lock itself, so its callers hold mutex_
 * around it; the mutex is not recursive. Days are compared as YYYY-MM-DD text, whose alphabetical
 * order is also the order of time, and the search, the load check and the view all rest on that.
 */
#include "native/glance/history.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>

#include "native/glance/files.hpp"
#include "native/platform/private_file.hpp"
#include "native/support/i18n.hpp"

namespace velmar::glance {

namespace {

constexpr int kFileFormat = 1;
constexpr std::uint64_t kMaxHistoryBytes = std::uint64_t{256} * 1024U;
// The gateway's day: Asia/Shanghai keeps UTC+8 all year.
constexpr std::chrono::hours kShanghaiOffset{8};

std::chrono::sys_days shanghai_date(std::chrono::system_clock::time_point time) {
  // Shifting first and flooring after gives the local date: 17:30 UTC on 1 March becomes 01:30 on
  // 2 March, so the day is 2 March. floor also rounds down for times before 1970, where a cast
  // would round towards zero.
  return std::chrono::floor<std::chrono::days>(time + kShanghaiOffset);
}

std::string day_text(std::chrono::sys_days date) {
  const std::chrono::year_month_day ymd{date};
  const int year = static_cast<int>(ymd.year());
  const auto month = static_cast<unsigned>(ymd.month());
  const auto day = static_cast<unsigned>(ymd.day());
  // Digits appended one by one: YYYY-MM-DD, each part zero-padded.
  auto digits = [](std::string& out, unsigned value, int width) {
    std::string part = std::to_string(value);
    for (auto n = static_cast<int>(part.size()); n < width; ++n) out.push_back('0');
    out.append(part);
  };
  std::string text;
  if (year < 0) text.push_back('-');
  digits(text, static_cast<unsigned>(year < 0 ? -year : year), 4);
  text.push_back('-');
  digits(text, month, 2);
  text.push_back('-');
  digits(text, day, 2);
  return text;
}

// Whether `text` is a date as day_text writes it.
bool is_day(const std::string& text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  // With every other position known to be a digit, the stoi calls below cannot throw.
  for (std::size_t i : {0U, 1U, 2U, 3U, 5U, 6U, 8U, 9U}) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  const int year = std::stoi(text.substr(0, 4));
  const auto month = static_cast<unsigned>(std::stoi(text.substr(5, 2)));
  const auto day = static_cast<unsigned>(std::stoi(text.substr(8, 2)));
  // The shape alone is not enough: 2025-02-30 passes the digit checks and is refused here.
  return std::chrono::year_month_day{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}}.ok();
}

// A number as a plain decimal: the shortest that reads back the same, never
// with an exponent.
std::string plain_decimal(double value) {
  // Catches negative zero too, which to_chars would write as "-0".
  if (value == 0) return "0";
  // Fixed notation can be long: the largest double has 309 digits before the point, and the
  // smallest needs over 320 characters.
  std::array<char, 400> digits{};
  auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::fixed);
  if (error != std::errc()) return {};
  return {digits.data(), end};
}

// An unknown figure is written as null, not left out, because read_figure refuses a row that lacks
// the member.
Json figure(const std::optional<double>& value) { return value ? Json(*value) : Json(nullptr); }

// A figure of a row: a finite number or null; false for anything else.
bool read_figure(const Json& row, const char* name, std::optional<double>& out) {
  auto it = row.find(name);
  if (it == row.end()) return false;
  // Null is a valid answer: `out` keeps its empty value and the row is still good.
  if (it->is_null()) return true;
  if (!it->is_number()) return false;
  const double value = it->get<double>();
  if (!std::isfinite(value)) return false;
  out = value;
  return true;
}

std::optional<SpendDay> row_from(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  SpendDay row;
  auto day = value.find("day");
  if (day == value.end() || !day->is_string() || !is_day(day->get<std::string>())) return std::nullopt;
  row.day = day->get<std::string>();
  if (!read_figure(value, "spend", row.spend) || !read_figure(value, "requests", row.requests) ||
      !read_figure(value, "balance", row.balance)) {
    return std::nullopt;
  }
  auto readings = value.find("readings");
  if (readings == value.end() || !readings->is_number_unsigned()) return std::nullopt;
  const auto count = readings->get<std::uint64_t>();
  // Zero readings marks a day never seen, which view makes up and record never writes, so a stored
  // zero is refused. The upper bound keeps the cast below from cutting the count.
  if (count == 0 || count > UINT32_MAX) return std::nullopt;
  row.readings = static_cast<std::uint32_t>(count);
  return row;
}

}  // namespace

std::string shanghai_day(std::chrono::system_clock::time_point time) { return day_text(shanghai_date(time)); }

std::string history_csv(const std::vector<SpendDay>& rows) {
  std::string out = "day,spend_usd,requests,balance_usd\n";
  auto cell = [](const std::optional<double>& value) { return value ? plain_decimal(*value) : std::string(); };
  for (const SpendDay& row : rows) {
    // Needs no quoting, as a number written here holds no comma and a stored day is digits and
    // dashes. Spend 1.5, unknown requests and balance 20 give "2025-03-01,1.5,,20".
    out += row.day + "," + cell(row.spend) + "," + cell(row.requests) + "," + cell(row.balance) + "\n";
  }
  return out;
}

std::string export_file_name(std::chrono::system_clock::time_point time) {
  return "velmar-spend-" + shanghai_day(time) + ".csv";
}

// The file system is held by reference and must outlive the store.
HistoryStore::HistoryStore(platform::Environment env, platform::PlatformFacts facts, platform::FileSystem& files)
    : env_(std::move(env)), facts_(facts), files_(files) {}

std::vector<SpendDay> HistoryStore::load() {
  auto file = data_file(env_, facts_, "spend-history.json");
  if (!file) return {};
  auto text = platform::read_private_file(files_, *file, platform::trusted_user(env_), kMaxHistoryBytes);
  if (!text) return {};
  // With exceptions off, broken text gives a discarded value, which is not an object and so ends
  // as no history.
  const Json root = Json::parse(*text, nullptr, false);
  if (!root.is_object()) return {};
  if (auto format = root.find("version"); format == root.end() || *format != kFileFormat) return {};
  auto days = root.find("days");
  if (days == root.end() || !days->is_array() || days->size() > kMaxHistoryDays) return {};
  std::vector<SpendDay> rows;
  for (const Json& value : *days) {
    auto row = row_from(value);
    // One day each, oldest first, as written.
    if (!row || (!rows.empty() && rows.back().day >= row->day)) return {};
    rows.push_back(std::move(*row));
  }
  return rows;
}

void HistoryStore::record(const Reading& reading, std::chrono::system_clock::time_point time) {
  // A reading with no figure at all neither creates a row nor raises the count.
  if (!reading.balance && !reading.today_spend && !reading.requests) return;
  auto file = data_file(env_, facts_, "spend-history.json");
  if (!file) return;
  // Held from the load to the write, so two readings at once cannot each start from the same rows
  // and lose the other's change.
  std::lock_guard lock(mutex_);
  std::vector<SpendDay> rows = load();
  const std::string today = shanghai_day(time);
  // Today's place is usually at the end, but a clock set back can put it earlier; inserting there
  // keeps the strict order load demands.
  auto place = std::lower_bound(rows.begin(), rows.end(), today,
                                [](const SpendDay& row, const std::string& day) { return row.day < day; });
  if (place == rows.end() || place->day != today) place = rows.insert(place, SpendDay{today, {}, {}, {}, 0});
  // The day's last figures; one this reading lacks stays as it was.
  if (reading.today_spend) place->spend = reading.today_spend;
  if (reading.requests) place->requests = reading.requests;
  if (reading.balance) place->balance = reading.balance;
  // Stops at the maximum: wrapping to 0 would make row_from refuse the row and load drop the whole
  // file.
  if (place->readings < UINT32_MAX) ++place->readings;
  // load refuses a file with more rows than this, so the cut must come before the write. With 401
  // rows the first one goes. `place` is not valid after the erase.
  if (rows.size() > kMaxHistoryDays) {
    rows.erase(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(rows.size() - kMaxHistoryDays));
  }

  Json days = Json::array();
  for (const SpendDay& row : rows) {
    days.push_back({{"day", row.day},
                    {"spend", figure(row.spend)},
                    {"requests", figure(row.requests)},
                    {"balance", figure(row.balance)},
                    {"readings", row.readings}});
  }
  const Json root = {{"version", kFileFormat}, {"days", std::move(days)}};
  // A write that fails leaves the file as it was: the history misses one
  // reading and keeps the rest.
  (void)platform::write_private_file(files_, *file, root.dump(-1, ' ', false, Json::error_handler_t::replace),
                                     platform::trusted_user(env_), platform::unique_write_stamp());
}

SpendHistory HistoryStore::view(std::uint32_t days, std::chrono::system_clock::time_point time) {
  std::vector<SpendDay> rows;
  {
    // Only the read needs the lock; the rest works on its own copy.
    std::lock_guard lock(mutex_);
    rows = load();
  }
  const std::chrono::sys_days today = shanghai_date(time);
  SpendHistory out;
  out.days.reserve(days);
  // Walks the wanted days and the stored rows side by side, both oldest first, so `row` only moves
  // forward. For 3 days ending 2025-03-02 with rows for 02-20 and 03-01, 02-28 skips the old row
  // and is blank, 03-01 is copied and 03-02 is blank.
  auto row = rows.begin();
  for (std::uint32_t back = days; back > 0; --back) {
    // `back` counts down to 1, so the last day made is today minus 0.
    const std::string day = day_text(today - std::chrono::days{back - 1});
    while (row != rows.end() && row->day < day) ++row;
    if (row != rows.end() && row->day == day) {
      out.days.push_back(*row);
    } else {
      out.days.push_back(SpendDay{day, {}, {}, {}, 0});
    }
  }
  return out;
}

std::vector<SpendDay> HistoryStore::rows() {
  std::lock_guard lock(mutex_);
  return load();
}

Status HistoryStore::clear() {
  auto file = data_file(env_, facts_, "spend-history.json");
  if (!file) return fail(i18n::tr("无法确定应用数据目录"));
  // Keeps the removal from falling between another call's load and write, which would bring the
  // rows back.
  std::lock_guard lock(mutex_);
  auto gone = files_.remove(*file);
  // A file that is already gone counts as cleared.
  if (!gone && gone.error().code != ENOENT) return fail(i18n::tr("清除消费记录失败：") + gone.error().text);
  return {};
}

}  // namespace velmar::glance
