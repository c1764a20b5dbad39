#include "native/platform/trusted_path.hpp"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>

#include "native/support/i18n.hpp"
#include "native/support/path.hpp"
#include "native/support/text.hpp"

namespace velmar::platform {

namespace {

constexpr std::uint32_t kRoot = 0;
constexpr unsigned kWritableByGroup = 020;
constexpr unsigned kWritableByOthers = 002;
constexpr unsigned kSticky = 01000;

std::string named(std::string_view what, const std::string& path) {
  return i18n::tr(what) + " " + text::lossy_utf8(path);
}

// A text that begins a sentence: a Latin first letter is a capital (the
// English names of entries are written in lower case).
std::string sentence_start(std::string text) {
  if (!text.empty() && text.front() >= 'a' && text.front() <= 'z')
    text.front() = static_cast<char>(text.front() - 'a' + 'A');
  return text;
}

Unexpected<std::string> unreadable(std::string_view what, const std::string& path, const FileError& error) {
  return fail(i18n::tr("无法检查") + i18n::tr(what) + " " + text::lossy_utf8(path) + i18n::tr("：") +
              error.description());
}

// Whether someone other than the user and root may write the entry: others,
// or a group other than the user's private group.
bool writable_by_others(const FileStatus& status, const TrustedUser& user) {
  unsigned writers = kWritableByOthers | kWritableByGroup;
  if (user.private_group && status.group == *user.private_group) writers = kWritableByOthers;
  return (status.mode & writers) != 0;
}

// Why the entry `path` (`what`: 文件夹 or 文件) with the metadata `status`
// may be changed by someone other than `user` and root; nothing when it may
// not. Others may create entries in a sticky folder, but not remove or
// rename the ones they do not own.
std::optional<std::string> refusal(std::string_view what, const std::string& path, const FileStatus& status,
                                   const TrustedUser& user) {
  if (status.owner != user.id && status.owner != kRoot)
    return sentence_start(named(what, path)) + i18n::tr(" 不属于当前用户或 root");
  const bool sticky_folder = status.is_directory && (status.mode & kSticky) != 0;
  if (writable_by_others(status, user) && !sticky_folder) {
    return sentence_start(named(what, path)) + i18n::tr(" 可被其他用户写入");
  }
  return std::nullopt;
}

// Checks each folder from "/" down to the resolved folder `resolved`.
Status check_folder_chain(const std::string& resolved, const TrustedUser& user, FileSystem& files) {
  constexpr std::string_view kFolder = i18n::N_("文件夹");
  std::string folder;
  for (std::string_view component : path::components(resolved)) {
    folder = path::join(folder, component);
    auto status = files.status(folder);
    if (!status) return unreadable(kFolder, folder, status.error());
    if (!status->is_directory) return unreadable(kFolder, folder, FileError{ENOTDIR, {}});
    if (auto refused = refusal(kFolder, folder, *status, user)) return fail(std::move(*refused));
  }
  return {};
}

}  // namespace

TrustedUser trusted_user(const Environment& env) {
  TrustedUser user{current_user_id(env), std::nullopt};
  const auto& group = env.primary_group;
  if (!group || group->user_name.empty() || group->name != group->user_name) return user;
  const bool only_the_user = std::all_of(group->members.begin(), group->members.end(),
                                         [&group](const std::string& member) { return member == group->user_name; });
  if (only_the_user) user.private_group = group->id;
  return user;
}

Status check_trusted_folder(const std::string& folder, const TrustedUser& user, FileSystem& files) {
  auto resolved = files.resolve(folder);
  if (!resolved) return unreadable(i18n::N_("文件夹"), folder, resolved.error());
  return check_folder_chain(*resolved, user, files);
}

Status check_trusted_file(const std::string& file, const TrustedUser& user, FileSystem& files) {
  constexpr std::string_view kFile = i18n::N_("文件");
  auto resolved = files.resolve(file);
  if (!resolved) return unreadable(kFile, file, resolved.error());
  if (Status folders = check_folder_chain(path::parent(*resolved), user, files); !folders) return folders;
  auto status = files.status(*resolved);
  if (!status) return unreadable(kFile, *resolved, status.error());
  if (auto refused = refusal(kFile, *resolved, *status, user)) return fail(std::move(*refused));
  return {};
}

}  // namespace velmar::platform
