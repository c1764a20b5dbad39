#pragma once
// Whether only the current user and root can change what is found at a path:
// checked before the tools are installed into or started from a folder and
// before a configuration backup is written into one. As an SSH server checks
// a user's key files: every folder from "/" down to the folder itself, on the
// path with every link resolved, must belong to the user or to root and must
// not be writable by group or others unless it has the sticky bit (as /tmp
// has); a file must belong to the user or to root and must not be writable
// by group or others. Write permission for the user's private group is the
// user's own (see trusted_user).

#include <cstdint>
#include <optional>
#include <string>

#include "native/platform/environment.hpp"
#include "native/platform/file_system.hpp"
#include "native/support/result.hpp"

namespace velmar::platform {

// Whom the checks trust besides root: the user, and the user's private
// group where the user has one.
struct TrustedUser {
  std::uint32_t id = 0;
  std::optional<std::uint32_t> private_group{};
};

// The user of `env` (current_user_id) and the user's private group: the
// primary group when it is named as the user and lists no other member, as
// systems that give every user a group of their own make it (with a umask
// of 002 the user's folders are then writable by that group, which only the
// user is in). Users whose primary group it is without being listed are not
// looked for.
TrustedUser trusted_user(const Environment& env);

// Passes when the existing folder `folder` is trusted by the user `user`.
// Otherwise the reason, one sentence naming the first folder (resolved) that
// fails: "文件夹 PATH 不属于当前用户或 root", "文件夹 PATH 可被其他用户写入",
// or "无法检查文件夹 PATH：REASON" when it cannot be looked at.
Status check_trusted_folder(const std::string& folder, const TrustedUser& user, FileSystem& files);

// The same for the existing file `file`: the folders of its resolved path,
// then the file itself ("文件 PATH 不属于当前用户或 root", "文件 PATH
// 可被其他用户写入", "无法检查文件 PATH：REASON").
Status check_trusted_file(const std::string& file, const TrustedUser& user, FileSystem& files);

}  // namespace velmar::platform
