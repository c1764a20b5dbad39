#pragma once
// The account's figures read from the gateway's answers, leniently and
// exactly as the page reads them: each figure is the first member of its
// list of names that holds a number or numeric text.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "native/support/json.hpp"

namespace velmar::glance {

// A key with a quota, as the key-quota alert sees it.
struct KeyQuota {
  std::string id;    // the key's id as text
  std::string name;  // its name, else its id (never its secret)
  double quota = 0;  // > 0
  std::optional<double> used;
};

// One good reading of the account.
struct Reading {
  std::optional<double> balance;
  std::optional<double> today_spend;
  std::optional<double> requests;
  // Only when the key page was read: the keys that have a quota.
  std::optional<std::vector<KeyQuota>> keys;
};

// `value` as the page's loose conversion reads a number (a JSON number, the
// text of one, true or false); NaN for anything else.
double loose_number(const Json& value);

// The first of `names` that is a member of the object `source`, not null and
// not the empty text, and converts to a finite number; nothing otherwise.
std::optional<double> present_number(const Json& source, std::initializer_list<std::string_view> names);

// The balance from the profile; today's spend and requests from the usage
// statistics (today_cost as the overview adds it).
std::optional<double> balance_of(const Json& profile);
std::optional<double> today_spend_of(const Json& usage);
std::optional<double> requests_of(const Json& usage);

// The keys of a key list value that have a quota above zero, each with what
// it has used.
std::vector<KeyQuota> key_quotas(const Json& keys);

// The reading an overview answer holds ({"profile", "keys", "usage", ...}).
Reading reading_of_overview(const Json& overview);

}  // namespace velmar::glance
