/*
 * Keeps the whole tree in one flat map from canonical path to a shared node, so two hard links are
 * two keys with one node, and an open descriptor keeps its node after the name is gone. Public
 * methods take the mutex and then use private helpers that expect it held; it is not recursive, so
 * public methods must not call one another. A file system step usually asks failure() first, then
 * turns its path into a key with locate() for an existing entry or new_entry() for one to be made,
 * and last reads or edits the map.
 */
#include "tests/support/memory_file_system.hpp"

#include <cerrno>
#include <utility>

namespace velmar::test {

namespace {

constexpr int kMaxLinks = 40;  // as the system's ELOOP limit
// Permission bits with set-user, set-group and sticky. The file type lives in Node::kind, so a
// mode such as 0100644 is cut to 0644.
constexpr unsigned kModeBits = 07777;

platform::FileError error_of(int code) { return platform::FileError{code, platform::system_error_text(code)}; }

// Empty parts are dropped, so "/a//b/" gives "a" and "b"; "." and ".." stay in the list, because
// their meaning depends on the links followed before them.
std::vector<std::string> components(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t begin = 0;
  while (begin <= path.size()) {
    // find gives npos after the last slash; min turns that into the end of the path, and the next
    // begin then lies past it and ends the loop.
    const std::size_t end = std::min(path.find('/', begin), path.size());
    if (end > begin) parts.emplace_back(path.substr(begin, end - begin));
    begin = end + 1;
  }
  return parts;
}

// The root is the one canonical path that ends in a slash, so it is left out here: "/" and "etc"
// make "/etc", not "//etc".
std::string child(const std::string& folder, std::string_view name) {
  return (folder == "/" ? "" : folder) + "/" + std::string(name);
}

// "/a/b" gives "/a" and "/a" gives "/". The root is its own parent, so ".." cannot climb above it.
std::string parent_of(const std::string& canonical) {
  const std::size_t slash = canonical.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : canonical.substr(0, slash);
}

}  // namespace

// The root is built by hand rather than by make(), because it belongs to user 0 and not to
// `user_`. It has to exist before any lookup, since locate() starts from it.
MemoryFileSystem::MemoryFileSystem(std::uint32_t user, std::uint32_t group) : user_(user), group_(group) {
  auto root = std::make_shared<Node>();
  root->kind = Node::Kind::folder;
  root->mode = 0755;
  root->owner = 0;
  entries_["/"] = std::move(root);
}

// ---- lookups (the mutex is held)

MemoryFileSystem::NodePtr MemoryFileSystem::at(const std::string& canonical) const {
  auto found = entries_.find(canonical);
  return found == entries_.end() ? nullptr : found->second;
}

// Walks the path one name at a time. `current` is the canonical folder reached so far and
// `pending` the names still to take, which a link replaces with its target's names plus the
// remainder. The result is a key of `entries_`, which is why callers use at() on it without a null
// check.
MemoryFileSystem::FileResult<std::string> MemoryFileSystem::locate(const std::string& path, bool follow_last) const {
  if (path.empty() || path.front() != '/') return unexpected(error_of(ENOENT));
  std::vector<std::string> pending = components(path);
  std::string current = "/";
  int links = 0;
  std::size_t next = 0;
  while (next < pending.size()) {
    const std::string name = pending[next++];
    if (name == ".") continue;
    if (name == "..") {
      // `current` has no links left in it, so ".." leads to the parent of the folder a link
      // pointed to, not of the link.
      current = parent_of(current);
      continue;
    }
    const NodePtr folder = at(current);
    if (!folder || folder->kind != Node::Kind::folder) return unexpected(error_of(ENOTDIR));
    const std::string candidate = child(current, name);
    const NodePtr node = at(candidate);
    if (!node) return unexpected(error_of(ENOENT));
    const bool last = next == pending.size();
    if (node->kind == Node::Kind::link && (!last || follow_last)) {
      // Counted over the whole lookup, so a link pointing to itself ends with ELOOP at the 41st
      // step instead of looping on.
      if (++links > kMaxLinks) return unexpected(error_of(ELOOP));
      // The names after the link are copied out before `pending` is overwritten. For "/a/l/x" with
      // l pointing to "../b", `pending` becomes "..", "b", "x" while `current` is still "/a", and
      // the walk ends at "/b/x".
      std::vector<std::string> rest(pending.begin() + static_cast<std::ptrdiff_t>(next), pending.end());
      pending = components(node->data);
      pending.insert(pending.end(), rest.begin(), rest.end());
      next = 0;
      // An absolute target starts over at the root; a relative one goes on from the folder that
      // holds the link.
      if (!node->data.empty() && node->data.front() == '/') current = "/";
      continue;
    }
    if (!last && node->kind != Node::Kind::folder) return unexpected(error_of(ENOTDIR));
    current = candidate;
  }
  return current;
}

// Says where an entry would go, not whether the place is free: callers check that with at(). The
// last name is not followed, so a link already there counts as the entry itself, even when it
// dangles.
MemoryFileSystem::FileResult<std::string> MemoryFileSystem::new_entry(const std::string& path) const {
  if (path.empty() || path.front() != '/') return unexpected(error_of(ENOENT));
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const std::size_t slash = trimmed.rfind('/');
  const std::string name = trimmed.substr(slash + 1);
  // Such a path names a folder that is there already and leaves no name to create; "/" ends up
  // here with an empty name.
  if (name.empty() || name == "." || name == "..") return unexpected(error_of(EEXIST));
  auto folder = locate(slash == 0 ? "/" : trimmed.substr(0, slash), true);
  if (!folder) return unexpected(std::move(folder.error()));
  if (at(*folder)->kind != Node::Kind::folder) return unexpected(error_of(ENOTDIR));
  return child(*folder, name);
}

// The gate for crashes and scripted faults. It runs before a step edits the map, so a refused step
// leaves the tree as it was; close() is the exception and gives up its descriptor first. The crash
// state is mutable because this const method moves it on.
std::optional<platform::FileError> MemoryFileSystem::failure(Step step, const std::string& path) const {
  if (crash_at_ && !crashed_) {
    // A new step that only looks must be added to this list, or it would shift the point at which
    // a crash strikes.
    const bool changes = step != Step::status && step != Step::list_directory && step != Step::resolve &&
                         step != Step::read_file && step != Step::creation_mask;
    // After crash_before_change(2), the counted calls see 0 and 1 and pass; the third sees 2 and
    // sets `crashed_`, and counting stops.
    if (changes && changes_++ == *crash_at_) crashed_ = true;
  }
  // Tested before the scripted failures, so after a crash EIO wins over whatever code fail() was
  // given.
  if (crashed_) return error_of(EIO);
  // The first match in the order of the fail() calls decides the code. The part may sit anywhere
  // in the path: "/a" matches "/data/ab" too.
  for (const Failure& f : failures_) {
    if (f.step == step && (f.path_part.empty() || path.find(f.path_part) != std::string::npos)) {
      return error_of(f.code);
    }
  }
  return std::nullopt;
}

// The count is not stored but taken from the map, so adding, renaming or removing a name needs no
// bookkeeping. A file that is open but has lost its last name counts 0.
std::uint64_t MemoryFileSystem::links_of(const Node* node) const {
  std::uint64_t count = 0;
  for (const auto& [name, entry] : entries_) count += entry.get() == node ? 1U : 0U;
  return count;
}

bool MemoryFileSystem::has_children(const std::string& canonical) const {
  const std::string prefix = canonical == "/" ? "/" : canonical + "/";
  auto next = entries_.upper_bound(canonical);
  return next != entries_.end() && next->first.starts_with(prefix) && next->first != canonical;
}

platform::FileStatus MemoryFileSystem::status_of(const Node& node) const {
  FileStatus s;
  s.mode = node.mode & kModeBits;
  s.is_regular = node.kind == Node::Kind::file;
  s.is_directory = node.kind == Node::Kind::folder;
  s.is_link = node.kind == Node::Kind::link;
  // For a link this is the length of its target text, as lstat gives it.
  s.size = node.kind == Node::Kind::file || node.kind == Node::Kind::link ? node.data.size() : 0;
  s.modified_ns = node.modified_ns;
  s.changed_ns = node.changed_ns;
  s.device = 1;
  s.inode = node.inode;
  s.owner = node.owner;
  s.group = node.group;
  // Folders report a fixed 2; anything else reports how many names share its node.
  s.link_count = node.kind == Node::Kind::folder ? 2 : links_of(&node);
  return s;
}

// Only makes the node; the caller enters it in the map. The mode is stored as given, so a caller
// that wants the umask applied does so beforehand.
MemoryFileSystem::NodePtr MemoryFileSystem::make(Node::Kind kind, unsigned mode) {
  auto node = std::make_shared<Node>();
  node->kind = kind;
  node->mode = mode & kModeBits;
  node->owner = user_;
  node->group = group_;
  // The clock is a counter that moves on 1 ms per creation or write, so a later change gets a
  // later time without any waiting, and runs are repeatable.
  node->modified_ns = clock_ns_ += 1'000'000;
  node->changed_ns = node->modified_ns;
  node->inode = next_inode_++;
  return node;
}

// Puts a node in place for the setup methods, past failure() and the umask. The path needs at
// least one name, so "/" must not be passed. An entry already at the path is replaced, and a link
// there is replaced rather than followed.
void MemoryFileSystem::put(const std::string& path, NodePtr node) {
  std::string folder = "/";
  const std::vector<std::string> parts = components(path);
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    // Parents are looked up with links followed so that the key stays canonical: with "/cur"
    // pointing to "/v1", adding "/cur/x" stores "/v1/x".
    auto located = locate(child(folder, parts[i]), true);
    if (located) {
      folder = *located;
      continue;
    }
    folder = child(folder, parts[i]);
    entries_[folder] = make(Node::Kind::folder, 0755);
  }
  entries_[child(folder, parts.back())] = std::move(node);
}

// ---- setting up

void MemoryFileSystem::add_file(const std::string& path, std::string_view content, unsigned mode) {
  const std::scoped_lock lock(mutex_);
  NodePtr node = make(Node::Kind::file, mode);
  node->data = std::string(content);
  put(path, std::move(node));
}

void MemoryFileSystem::set_content(const std::string& path, std::string_view content) {
  const std::scoped_lock lock(mutex_);
  auto located = locate(path, true);
  if (located && at(*located)->kind == Node::Kind::file) {
    // The node is edited, not exchanged, so its other hard links show the new content and the
    // inode stays the same.
    const NodePtr node = at(*located);
    node->data = std::string(content);
    node->modified_ns = clock_ns_ += 1'000'000;
    node->changed_ns = node->modified_ns;
    return;
  }
  NodePtr node = make(Node::Kind::file, 0644);
  node->data = std::string(content);
  put(located ? *located : path, std::move(node));
}

void MemoryFileSystem::add_folder(const std::string& path, unsigned mode) {
  const std::scoped_lock lock(mutex_);
  put(path, make(Node::Kind::folder, mode));
}

void MemoryFileSystem::add_link(const std::string& path, const std::string& target) {
  const std::scoped_lock lock(mutex_);
  NodePtr node = make(Node::Kind::link, 0777);
  node->data = target;
  put(path, std::move(node));
}

// Both names hold the same node, so a write or mode change through one shows through the other. If
// `existing` is not found, nothing is added.
void MemoryFileSystem::add_hard_link(const std::string& path, const std::string& existing) {
  const std::scoped_lock lock(mutex_);
  auto located = locate(existing, false);
  if (located) put(path, at(*located));
}

void MemoryFileSystem::add_special(const std::string& path) {
  const std::scoped_lock lock(mutex_);
  put(path, make(Node::Kind::special, 0644));
}

// As in the other setters below that take a path, one that does not exist is passed over silently.
void MemoryFileSystem::set_owner(const std::string& path, std::uint32_t owner) {
  const std::scoped_lock lock(mutex_);
  if (auto located = locate(path, false)) at(*located)->owner = owner;
}

void MemoryFileSystem::set_group(const std::string& path, std::uint32_t group) {
  const std::scoped_lock lock(mutex_);
  if (auto located = locate(path, false)) at(*located)->group = group;
}

void MemoryFileSystem::set_mode(const std::string& path, unsigned mode) {
  const std::scoped_lock lock(mutex_);
  if (auto located = locate(path, false)) at(*located)->mode = mode & kModeBits;
}

// The internal clock is left alone, so after setting a time in the future, the next write can give
// the file an earlier one.
void MemoryFileSystem::set_times(const std::string& path, std::int64_t modified_ns, std::int64_t changed_ns) {
  const std::scoped_lock lock(mutex_);
  if (auto located = locate(path, true)) {
    at(*located)->modified_ns = modified_ns;
    at(*located)->changed_ns = changed_ns;
  }
}

void MemoryFileSystem::set_umask(unsigned mask) {
  const std::scoped_lock lock(mutex_);
  umask_ = mask & 0777U;
}

void MemoryFileSystem::fail(Step step, int code, std::string path_part) {
  const std::scoped_lock lock(mutex_);
  failures_.push_back(Failure{step, code, std::move(path_part)});
}

void MemoryFileSystem::clear_failures() {
  const std::scoped_lock lock(mutex_);
  failures_.clear();
}

// Counting starts anew with each call, and an earlier crash is lifted.
void MemoryFileSystem::crash_before_change(std::size_t n) {
  const std::scoped_lock lock(mutex_);
  crash_at_ = n;
  changes_ = 0;
  crashed_ = false;
}

bool MemoryFileSystem::crashed() const {
  const std::scoped_lock lock(mutex_);
  return crashed_;
}

// Open descriptors die with the process, while the entries stay, half-finished work included.
// Failures set with fail() also stay until clear_failures().
void MemoryFileSystem::restart() {
  const std::scoped_lock lock(mutex_);
  crash_at_.reset();
  crashed_ = false;
  descriptors_.clear();
}

// ---- looking

std::optional<std::string> MemoryFileSystem::content(const std::string& path) const {
  // The looking methods do not ask failure(), so a test can inspect the tree after a crash.
  const std::scoped_lock lock(mutex_);
  auto located = locate(path, true);
  if (!located) return std::nullopt;
  const NodePtr node = at(*located);
  if (node->kind != Node::Kind::file) return std::nullopt;
  return node->data;
}

// `folder` is used as a key prefix and not resolved: it must be canonical, and one that does not
// exist gives an empty list.
std::vector<std::string> MemoryFileSystem::tree(const std::string& folder) const {
  const std::scoped_lock lock(mutex_);
  std::vector<std::string> names;
  const std::string prefix = folder == "/" ? "/" : folder + "/";
  // The map is sorted, so all keys with one prefix stand together, and the loop can stop at the
  // first that lacks it.
  for (auto it = entries_.lower_bound(prefix); it != entries_.end() && it->first.starts_with(prefix); ++it) {
    names.push_back(it->first + (it->second->kind == Node::Kind::folder ? "/" : ""));
  }
  return names;
}

std::size_t MemoryFileSystem::open_descriptors() const {
  const std::scoped_lock lock(mutex_);
  return descriptors_.size();
}

// ---- platform::FileSystem

MemoryFileSystem::FileResult<platform::FileStatus> MemoryFileSystem::status(const std::string& path) {
  const std::scoped_lock lock(mutex_);
  if (auto refused = failure(Step::status, path)) return unexpected(std::move(*refused));
  auto located = locate(path, true);
  if (!located) return unexpected(std::move(located.error()));
  return status_of(*at(*located));
}

// Shares Step::status with status(), so one fail() hits both; the difference is that a link as the
// last name is described itself.
MemoryFileSystem::FileResult<platform::FileStatus> MemoryFileSystem::entry_status(const std::string& path) {
  const std::scoped_lock lock(mutex_);
  if (auto refused = failure(Step::status, path)) return unexpected(std::move(*refused));
  auto located = locate(path, false);
  if (!located) return unexpected(std::move(located.error()));
  return status_of(*at(*located));
}

MemoryFileSystem::FileResult<std::vector<std::string>> MemoryFileSystem::list_directory(const std::string& path) {
  const std::scoped_lock lock(mutex_);
  if (auto refused = failure(Step::list_directory, path)) return unexpected(std::move(*refused));
  auto located = locate(path, true);
  if (!located) return unexpected(std::move(located.error()));
  if (at(*located)->kind != Node::Kind::folder) return unexpected(error_of(ENOTDIR));
  std::vector<std::string> names;
  const std::string prefix = *located == "/" ? "/" : *located + "/";
  for (auto it = entries_.lower_bound(prefix); it != entries_.end() && it->first.starts_with(prefix); ++it) {
    const std::string_view rest = std::string_view(it->first).substr(prefix.size());
    // Entries deeper down still have a slash in the remainder and are skipped. For "/" the range
    // starts with the root's own key, whose remainder is empty.
    if (!rest.empty() && rest.find('/') == std::string_view::npos) names.emplace_back(rest);
  }
  return names;
}

MemoryFileSystem::FileResult<std::string> MemoryFileSystem::resolve(const std::string& path) {
  const std::scoped_lock lock(mutex_);
  if (auto refused = failure(Step::resolve, path)) return unexpected(std::move(*refused));
  return locate(path, true);
}

// Answers whether names can be added to or removed from a folder; a file or a missing path gives
// false. It has no step of its own, so fail() and a crash do not affect it.
bool MemoryFileSystem::can_write(const std::string& path) {
  const std::scoped_lock lock(mutex_);
  auto located = locate(path, true);
  if (!located) return false;
  const NodePtr node = at(*located);
  if (node->kind != Node::Kind::folder) return false;
  if (user_ == 0) return true;
  // Changing a folder's names takes write and search permission together, so an owner's folder
  // with 0200 is refused: 0200 & 0300 is 0200, not 0300.
  const unsigned needed = node->owner == user_ ? 0300U : 0003U;
  return (node->mode & needed) == needed;
}

MemoryFileSystem::FileResult<unsigned> MemoryFileSystem::creation_mask() {
  const std::scoped_lock lock(mutex_);
  if (auto refused = failure(Step::creation_mask, "")) return unexpected(std::move(*refused));
  return umask_;
}

Result<std::string, platform::ReadError> MemoryFileSystem::read_file(const std::string& path, std::uint64_t max_bytes) {
  const std::scoped_lock lock(mutex_);
  if (auto refused = failure(Step::read_file, path))
    return unexpected(ReadError{ReadError::Kind::system, refused->text});
  auto located = locate(path, true);
  if (!located) return unexpected(ReadError{ReadError::Kind::system, located.error().text});
  const NodePtr node = at(*located);
  if (node->kind != Node::Kind::file) return unexpected(ReadError{ReadError::Kind::not_regular, {}});
  // A file of exactly `max_bytes` is still read. A larger one is refused whole, not cut short.
  if (node->data.size() > max_bytes) return unexpected(ReadError{ReadError::Kind::too_large, {}});
  return node->data;
}

// The stricter reading: a link as the last name is refused as not_regular, and a file with a
// second name as linked. Links among the parent folders are still followed.
Result<std::string, platform::ReadError> MemoryFileSystem::read_file_no_follow(const std::string& path,
                                                                               std::uint64_t max_bytes) {
  const std::scoped_lock lock(mutex_);
  if (auto refused = failure(Step::read_file, path))
    return unexpected(ReadError{ReadError::Kind::system, refused->text});
  auto located = locate(path, false);
  if (!located) {
    // Absence gets a kind of its own, so callers can tell a file that is not there from one that
    // cannot be read. A missing parent folder counts as absence too.
    const bool missing = located.error().code == ENOENT;
    return unexpected(ReadError{missing ? ReadError::Kind::missing : ReadError::Kind::system, located.error().text});
  }
  const NodePtr node = at(*located);
  if (node->kind != Node::Kind::file) return unexpected(ReadError{ReadError::Kind::not_regular, {}});
  if (links_of(node.get()) > 1) return unexpected(ReadError{ReadError::Kind::linked, {}});
  if (node->data.size() > max_bytes) return unexpected(ReadError{ReadError::Kind::too_large, {}});
  return node->data;
}

MemoryFileSystem::FileResult<> MemoryFileSystem::make_directory(const std::string& path, unsigned mode) {
  const std::scoped_lock lock(mutex_);
  if (auto refused = failure(Step::make_directory, path)) return unexpected(std::move(*refused));
  auto entry = new_entry(path);
  if (!entry) return unexpected(std::move(entry.error()));
  if (at(*entry)) return unexpected(error_of(EEXIST));
  // With the umask 022, a requested 0777 becomes 0755.
  entries_[*entry] = make(Node::Kind::folder, mode & ~umask_);
  return {};
}

// Goes down from the root and creates what is missing. When a step fails halfway, the folders made
// before it stay.
MemoryFileSystem::FileResult<> MemoryFileSystem::create_directories(const std::string& path, unsigned mode) {
  const std::scoped_lock lock(mutex_);
  if (path.empty() || path.front() != '/') return unexpected(error_of(ENOENT));
  std::string folder;
  const std::vector<std::string> names = components(path);
  for (std::size_t i = 0; i < names.size(); ++i) {
    folder += "/" + names[i];
    if (auto located = locate(folder, true)) {
      // As mkdir answers: the name is taken, or a later name cannot be below it.
      if (at(*located)->kind != Node::Kind::folder)
        return unexpected(error_of(i + 1 == names.size() ? EEXIST : ENOTDIR));
      continue;
    }
    // Asked only for folders that have to be made, each with its own path, so a fault or crash can
    // strike between two levels. With nothing there yet and crash_before_change(1), creating
    // "/a/b" leaves "/a" behind.
    if (auto refused = failure(Step::make_directory, folder)) return unexpected(std::move(*refused));
    auto entry = new_entry(folder);
    if (!entry) return unexpected(std::move(entry.error()));
    if (at(*entry)) return unexpected(error_of(EEXIST));  // a dangling link
    entries_[*entry] = make(Node::Kind::folder, mode & ~umask_);
  }
  return {};
}

// The last name is not followed, so a link to a folder is refused with ENOTDIR, as rmdir does.
MemoryFileSystem::FileResult<> MemoryFileSystem::remove_directory(const std::string& path) {
  const std::scoped_lock lock(mutex_);
  if (auto refused = failure(Step::remove_directory, path)) return unexpected(std::move(*refused));
  auto located = locate(path, false);
  if (!located) return unexpected(std::move(located.error()));
  if (at(*located)->kind != Node::Kind::folder) return unexpected(error_of(ENOTDIR));
  if (has_children(*located)) return unexpected(error_of(ENOTEMPTY));
  // Without the root's entry, locate() would answer ENOTDIR for any name.
  if (*located == "/") return unexpected(error_of(EBUSY));
  entries_.erase(*located);
  return {};
}

// Both paths are put to failure(), so a fault can be aimed at the source or the target. The source
// may be a link to a file; the target name must be free, even of a dangling link.
MemoryFileSystem::FileResult<> MemoryFileSystem::copy_file(const std::string& from, const std::string& to,
                                                           unsigned mode) {
  const std::scoped_lock lock(mutex_);
  if (auto refused = failure(Step::copy_file, from)) return unexpected(std::move(*refused));
  if (auto refused = failure(Step::copy_file, to)) return unexpected(std::move(*refused));
  auto source = locate(from, true);
  if (!source) return unexpected(std::move(source.error()));
  const NodePtr node = at(*source);
  if (node->kind != Node::Kind::file) {
    // Code 0 because no system error stands behind this; callers have to go by the text.
    return unexpected(FileError{0, "the source path is neither a regular file nor a symlink to a regular file"});
  }
  auto entry = new_entry(to);
  if (!entry) return unexpected(std::move(entry.error()));
  if (at(*entry)) return unexpected(error_of(EEXIST));
  // The copy is a node of its own with a new inode and new times, so later writes to one file do
  // not show in the other.
  NodePtr copy = make(Node::Kind::file, mode);
  copy->data = node->data;
  entries_[*entry] = std::move(copy);
  return {};
}

// Creation is exclusive: any entry at the path, a link included, gives EEXIST, as open does with
// O_CREAT and O_EXCL.
MemoryFileSystem::FileResult<int> MemoryFileSystem::create_file(const std::string& path, unsigned mode) {
  const std::scoped_lock lock(mutex_);
  if (auto refused = failure(Step::create_file, path)) return unexpected(std::move(*refused));
  auto entry = new_entry(path);
  if (!entry) return unexpected(std::move(entry.error()));
  if (at(*entry)) return unexpected(error_of(EEXIST));
  NodePtr node = make(Node::Kind::file, mode);
  entries_[*entry] = node;
  // Numbers are not used twice, even after restart(), so a descriptor kept too long gives EBADF
  // rather than reaching another file.
  const int fd = next_descriptor_++;
  // The descriptor shares the node, so writes still arrive after a rename or removal. The path
  // beside it serves only to match faults and stays the one from creation, even when the file is
  // renamed.
  descriptors_[fd] = {*entry, std::move(node)};
  return fd;
}

MemoryFileSystem::FileResult<> MemoryFileSystem::write_all(int fd, std::string_view data) {
  const std::scoped_lock lock(mutex_);
  auto open = descriptors_.find(fd);
  if (open == descriptors_.end()) return unexpected(error_of(EBADF));
  if (auto refused = failure(Step::write_all, open->second.first)) return unexpected(std::move(*refused));
  // There is no file position: data goes to the end. Since failure() was asked first, a refused
  // write adds nothing, not even a part.
  open->second.second->data += data;
  open->second.second->modified_ns = clock_ns_ += 1'000'000;
  open->second.second->changed_ns = open->second.second->modified_ns;
  return {};
}

// Written data is in the node at once, so there is nothing to flush; the step exists so that a
// test can make it fail or crash there.
MemoryFileSystem::FileResult<> MemoryFileSystem::sync(int fd) {
  const std::scoped_lock lock(mutex_);
  auto open = descriptors_.find(fd);
  if (open == descriptors_.end()) return unexpected(error_of(EBADF));
  if (auto refused = failure(Step::sync, open->second.first)) return unexpected(std::move(*refused));
  return {};
}

MemoryFileSystem::FileResult<> MemoryFileSystem::close(int fd) {
  const std::scoped_lock lock(mutex_);
  auto open = descriptors_.find(fd);
  if (open == descriptors_.end()) return unexpected(error_of(EBADF));
  // Copied, because erasing the descriptor destroys the string that failure() still needs.
  const std::string path = open->second.first;
  // Released before the fault is looked up, so a failed close still gives up the descriptor, as on
  // Linux, and must not be repeated.
  descriptors_.erase(open);
  if (auto refused = failure(Step::close, path)) return unexpected(std::move(*refused));
  return {};
}

// Neither last name is followed, so renaming a link moves the link, and a link at the target is
// itself replaced.
MemoryFileSystem::FileResult<> MemoryFileSystem::rename(const std::string& from, const std::string& to) {
  const std::scoped_lock lock(mutex_);
  if (auto refused = failure(Step::rename, from)) return unexpected(std::move(*refused));
  if (auto refused = failure(Step::rename, to)) return unexpected(std::move(*refused));
  auto source = locate(from, false);
  if (!source) return unexpected(std::move(source.error()));
  auto entry = new_entry(to);
  if (!entry) return unexpected(std::move(entry.error()));
  if (*source == *entry) return {};
  const NodePtr moving = at(*source);
  const bool moving_folder = moving->kind == Node::Kind::folder;
  // A folder cannot move below itself. The added slash keeps neighbours apart: "/a" may become
  // "/ab" but not "/a/b".
  if (moving_folder && entry->starts_with(*source + "/")) return unexpected(error_of(EINVAL));
  if (const NodePtr there = at(*entry)) {
    const bool there_folder = there->kind == Node::Kind::folder;
    if (there_folder && !moving_folder) return unexpected(error_of(EISDIR));
    if (!there_folder && moving_folder) return unexpected(error_of(ENOTDIR));
    if (there_folder && has_children(*entry)) return unexpected(error_of(ENOTEMPTY));
  }
  // Keys are full paths, so moving a folder means giving new keys to everything below it. They are
  // gathered in a map of their own, so that the loop does not insert into the map it is walking.
  std::map<std::string, NodePtr> moved;
  const std::string prefix = *source + "/";
  for (auto it = entries_.lower_bound(prefix); it != entries_.end() && it->first.starts_with(prefix);) {
    // Only the key changes: moving "/a" to "/b" turns "/a/x/y" into "/b" plus "/x/y". The nodes
    // are the same, so inodes, times and open descriptors carry over.
    moved[*entry + it->first.substr(source->size())] = it->second;
    it = entries_.erase(it);
  }
  entries_.erase(*source);
  entries_[*entry] = moving;
  entries_.merge(moved);
  return {};
}

// Removes a name, not what it leads to: a link goes and its target stays, and a node lives on
// while another name or a descriptor holds it.
MemoryFileSystem::FileResult<> MemoryFileSystem::remove(const std::string& path) {
  const std::scoped_lock lock(mutex_);
  if (auto refused = failure(Step::remove, path)) return unexpected(std::move(*refused));
  auto located = locate(path, false);
  if (!located) return unexpected(std::move(located.error()));
  if (at(*located)->kind == Node::Kind::folder) return unexpected(error_of(EISDIR));
  entries_.erase(*located);
  return {};
}

// Names are in the map as soon as they are made, so beyond the fault check this only confirms that
// the path exists.
MemoryFileSystem::FileResult<> MemoryFileSystem::sync_directory(const std::string& path) {
  const std::scoped_lock lock(mutex_);
  if (auto refused = failure(Step::sync_directory, path)) return unexpected(std::move(*refused));
  auto located = locate(path, true);
  if (!located) return unexpected(std::move(located.error()));
  return {};
}

}  // namespace velmar::test
