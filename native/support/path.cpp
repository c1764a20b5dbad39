/*
 * Splits and joins paths purely as text, without touching the file system, so links and ".." are
 * not resolved. The functions returning views point into the caller's string, which must outlive
 * them.
 */
#include "native/support/path.hpp"

namespace velmar::path {

std::string join(std::string_view base, std::string_view child) {
  if (!child.empty() && child.front() == '/') return std::string(child);
  if (base.empty()) return std::string(child);
  std::string out(base);
  if (out.back() != '/') out.push_back('/');
  out.append(child);
  return out;
}

std::string parent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  std::size_t slash = path.rfind('/');
  // A bare name lies in the current folder; an empty path also ends up here.
  if (slash == std::string_view::npos) return ".";
  while (slash > 0 && path[slash - 1] == '/') --slash;
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string_view file_name(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  if (!path.empty() && path.front() == '/') parts.emplace_back("/");
  bool first = true;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    std::string_view part = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    // A "." counts only as the very first component: "./a" gives "." and "a", while "/./a" gives
    // "/" and "a". So same_components treats "./a" and "a" as different.
    if (!part.empty() && (part != "." || (first && parts.empty()))) parts.push_back(part);
    if (!part.empty()) first = false;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return parts;
}

bool same_components(std::string_view a, std::string_view b) { return components(a) == components(b); }

std::vector<std::string_view> search_path_folders(std::string_view search_path) {
  std::vector<std::string_view> folders;
  while (true) {
    const std::size_t colon = search_path.find(':');
    // Without a colon this takes the whole rest, so an empty search path yields one empty entry.
    folders.push_back(search_path.substr(0, colon));
    if (colon == std::string_view::npos) return folders;
    search_path.remove_prefix(colon + 1);
  }
}

}  // namespace velmar::path
