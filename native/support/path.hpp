#pragma once
// Path text helpers (POSIX paths as byte strings).

#include <string>
#include <string_view>
#include <vector>

namespace velmar::path {

// `base` joined with `child`: "" + "x" is "x", "a/" + "x" is "a/x", and an
// absolute `child` replaces `base`.
std::string join(std::string_view base, std::string_view child);

// The folder part: "/a/b" gives "/a", "/a" gives "/", "a" gives ".".
std::string parent(std::string_view path);

// The last component ("" for "/").
std::string_view file_name(std::string_view path);

// The path's components: a leading "/" as the first component, empty and "."
// components dropped except a leading ".".
std::vector<std::string_view> components(std::string_view path);

// Equal component by component, so "a/b/" equals "a/b" and "a//b".
bool same_components(std::string_view a, std::string_view b);

// The folders of a search path such as PATH, split at ":" in their order;
// empty entries stay (they name the current directory).
std::vector<std::string_view> search_path_folders(std::string_view search_path);

}  // namespace velmar::path
