#pragma once
// Whether only the current user and root can change what is found at a path:
// checked before the tools are installed into or started from a folder and
// before a configuration backup is written into one. As an SSH server checks
// a user's key files: every folder from "/" down to the folder itself, on the
// path with every link resolved, must belong to the user or to root and must
// not be writable by group or others unless it has the sticky bit (as /tmp
// has); a file must belong to the user or to root and must not be writable
// by group or others.

#include <cstdint>
#include <string>

#include "native/platform/file_system.hpp"
#include "native/support/result.hpp"

namespace velmar::platform {

// Passes when the existing folder `folder` is trusted by the user `user`.
// Otherwise the reason, one sentence naming the first folder (resolved) that
// fails: "文件夹 PATH 不属于当前用户或 root", "文件夹 PATH 可被其他用户写入",
// or "无法检查文件夹 PATH：REASON" when it cannot be looked at.
Status check_trusted_folder(const std::string& folder, std::uint32_t user, FileSystem& files);

// The same for the existing file `file`: the folders of its resolved path,
// then the file itself ("文件 PATH 不属于当前用户或 root", "文件 PATH
// 可被其他用户写入", "无法检查文件 PATH：REASON").
Status check_trusted_file(const std::string& file, std::uint32_t user, FileSystem& files);

}  // namespace velmar::platform
