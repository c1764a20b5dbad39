/*
 * Reads, replaces and deletes files that only one user may control. All three operations ask
 * check_trusted_folder about the parent folder before they touch the file, because checks on a
 * file prove little where others can swap it. A write fills a temporary file in the same folder
 * and takes the real name only by a rename, so a failed write leaves the old text in place.
 */
#include "native/platform/private_file.hpp"

#include <atomic>
#include <chrono>

#include "native/platform/trusted_path.hpp"
#include "native/support/path.hpp"

namespace velmar::platform {

namespace {

// One bit of this mask is enough to refuse a file: 0600 & 077 is 0 and passes, 0640 & 077 is 040
// and does not.
constexpr unsigned kGroupAndOthers = 077;

}  // namespace

std::optional<std::string> read_private_file(FileSystem& files, const std::string& file, const TrustedUser& user,
                                             std::uint64_t max_bytes) {
  if (!check_trusted_folder(path::parent(file), user, files)) return std::nullopt;
  auto status = files.entry_status(file);
  if (!status || !status->is_regular || status->owner != user.id || (status->mode & kGroupAndOthers) != 0) {
    return std::nullopt;
  }
  auto text = files.read_file_no_follow(file, max_bytes);
  if (!text) return std::nullopt;
  return std::move(*text);
}

Status write_private_file(FileSystem& files, const std::string& file, std::string_view text, const TrustedUser& user,
                          std::string_view unique, bool durable) {
  const std::string folder = path::parent(file);
  if (auto made = files.create_directories(folder, kPrivateFolderMode); !made) return fail(made.error().text);
  if (Status trusted = check_trusted_folder(folder, user, files); !trusted) return trusted;
  // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) about
  // "." + std::string(...).
  std::string name = ".";
  name += path::file_name(file);
  name += ".";
  name += unique;
  name += ".tmp";
  const std::string temporary = path::join(folder, name);
  auto created = files.create_file(temporary, kPrivateFileMode);
  if (!created) return fail(created.error().text);
  const int fd = *created;
  FileResult<> written = files.write_all(fd, text);
  // The sync comes before the rename, so that a durable write does not give the real name to text
  // that has yet to reach the disk.
  if (written && durable) written = files.sync(fd);
  (void)files.close(fd);
  if (written) written = files.rename(temporary, file);
  if (!written) {
    (void)files.remove(temporary);
    return fail(written.error().text);
  }
  // The new text already has its name here, so a failed folder sync is not reported as a failed
  // write.
  if (durable) (void)files.sync_directory(folder);
  return {};
}

std::string unique_write_stamp() {
  // Separates calls that read the same clock value, also from different threads.
  static std::atomic<std::uint64_t> writes{0};
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  std::string stamp = std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
  stamp += '-';
  stamp += std::to_string(writes.fetch_add(1));
  return stamp;
}

void forget_private_file(FileSystem& files, const std::string& file, const TrustedUser& user) {
  if (check_trusted_folder(path::parent(file), user, files)) (void)files.remove(file);
}

}  // namespace velmar::platform
