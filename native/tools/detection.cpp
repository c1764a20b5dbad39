/*
 * Locates each catalogue tool on this machine and records its version together with the file that
 * gave it. A first pass looks up every row's command in the search folders and runs what it finds
 * with --version; a second pass revisits the desktop applications and may replace the result of
 * the first. Where a version is asked for, the file's identity is taken before and after, and kept
 * only if both agree. Disk and processes are reached through the interfaces passed in, and the
 * search folders are worked out anew for each lookup.
 */
#include "native/tools/detection.hpp"

#include "native/support/i18n.hpp"
#include "native/support/path.hpp"
#include "native/support/text.hpp"
#include "native/tools/desktop_entries.hpp"

namespace velmar::tools {

using platform::Environment;

namespace {

bool is_regular_file(platform::FileSystem& files, const std::string& path) {
  auto status = files.status(path);
  return status && status->is_regular;
}

bool is_directory(platform::FileSystem& files, const std::string& path) {
  auto status = files.status(path);
  return status && status->is_directory;
}

// Only duplicates are dropped here, not empty or relative folders; values of version manager
// variables therefore go through absolute_folder first.
void append_unless_listed(std::vector<std::string>& folders, std::string folder) {
  for (const std::string& existing : folders) {
    if (path::same_components(existing, folder)) return;
  }
  folders.push_back(std::move(folder));
}

// Entries of a folder in directory-listing order; nothing when unreadable.
std::vector<std::string> list_folder(platform::FileSystem& files, const std::string& folder) {
  auto names = files.list_directory(folder);
  return names ? std::move(*names) : std::vector<std::string>{};
}

// A folder named by a version manager's variable: only an absolute one (a
// relative folder would depend on the current directory).
std::optional<std::string> absolute_folder(const std::optional<std::string>& value) {
  // The order of the tests matters: front() may only be called on a non-empty string.
  if (!value || value->empty() || value->front() != '/') return std::nullopt;
  return *value;
}

// The folders of the per-user version managers, in this order: pnpm, bun,
// fnm (the shell's current node, then the default alias of each fnm home),
// asdf's shims, mise's shims.
void append_version_manager_folders(std::vector<std::string>& folders, const Environment& env,
                                    const std::optional<std::string>& home) {
  // An absent folder is skipped silently, so the calls below need no checks of their own for an
  // unset variable or a missing home.
  auto append = [&folders](const std::optional<std::string>& folder, std::string_view below = "") {
    if (folder) append_unless_listed(folders, below.empty() ? *folder : path::join(*folder, below));
  };
  auto in_home = [&home](std::string_view below) -> std::optional<std::string> {
    if (!home) return std::nullopt;
    return path::join(*home, below);
  };
  // For pnpm and asdf the variable replaces the default below the home folder; a relative value
  // counts as unset. For fnm and mise the defaults are searched as well, after the variable's
  // folder.
  const auto pnpm = absolute_folder(env.pnpm_home);
  append(pnpm ? pnpm : in_home(".local/share/pnpm"));
  append(in_home(".bun/bin"));
  append(absolute_folder(env.fnm_multishell_path), "bin");
  append(absolute_folder(env.fnm_dir), "aliases/default/bin");
  append(in_home(".local/share/fnm/aliases/default/bin"));
  append(in_home(".fnm/aliases/default/bin"));
  const auto asdf = absolute_folder(env.asdf_data_dir);
  append(asdf ? asdf : in_home(".asdf"), "shims");
  append(absolute_folder(env.mise_data_dir), "shims");
  append(in_home(".local/share/mise/shims"));
}

}  // namespace

std::vector<std::string> executable_search_folders(const Environment& env, const platform::PlatformFacts& facts,
                                                   platform::FileSystem& files) {
  std::vector<std::string> folders;
  // PATH goes in without the duplicate check, so its order and its entries stay exactly as
  // inherited; folders added later can only extend the search, not reorder it.
  if (env.path) {
    for (std::string_view folder : path::search_path_folders(*env.path)) folders.emplace_back(folder);
  }
  for (std::string_view folder : facts.system_tool_folders) append_unless_listed(folders, std::string(folder));
  const auto home = platform::home_folder(env);
  if (home) {
    append_unless_listed(folders, path::join(*home, ".local/bin"));
    append_unless_listed(folders, path::join(*home, ".npm-global/bin"));
    append_unless_listed(folders, path::join(*home, ".volta/bin"));
    const std::string nvm = path::join(*home, ".nvm/versions/node");
    // Each installed node version has its own folder, such as .nvm/versions/node/v20.11.0/bin.
    // They are added in listing order, so that order decides which version's copy of a tool is
    // found first.
    for (const std::string& name : list_folder(files, nvm)) {
      std::string bin = path::join(path::join(nvm, name), "bin");
      if (is_directory(files, bin)) append_unless_listed(folders, std::move(bin));
    }
  }
  if (facts.searches_version_manager_folders) append_version_manager_folders(folders, env, home);
  return folders;
}

std::optional<std::string> find_executable(std::string_view command, const Environment& env,
                                           const platform::PlatformFacts& facts, platform::FileSystem& files) {
  for (const std::string& folder : executable_search_folders(env, facts, files)) {
    std::string candidate = path::join(folder, command);
    // A folder that happens to bear the command's name is passed over and the search continues.
    if (is_regular_file(files, candidate)) return candidate;
  }
  return std::nullopt;
}

// The two branches return different things: the path of an entry file, or the path of a bundle
// folder.
std::optional<std::string> find_desktop_app(const DesktopIdentity& app, const Environment& env,
                                            const platform::PlatformFacts& facts, platform::FileSystem& files) {
  if (facts.finds_desktop_entries) {
    auto entry = find_desktop_entry(app.linux_desktop_ids, env, facts, files);
    if (!entry) return std::nullopt;
    return std::move(entry->path);
  }
  const auto home = platform::home_folder(env);
  for (std::string_view folder : facts.application_folders) {
    std::string where;
    // With the home folder /Users/u, "~/Applications" loses its first two characters and becomes
    // /Users/u/Applications. Without a home folder such locations are skipped, and the others are
    // still searched.
    if (folder.starts_with("~/")) {
      if (!home) continue;
      where = path::join(*home, folder.substr(2));
    } else {
      where = std::string(folder);
    }
    std::string candidate = path::join(where, app.macos_bundle);
    // Requiring the marker inside the bundle keeps a bare folder of the right name from counting
    // as the application. The bundle is returned, not the marker.
    if (is_regular_file(files, path::join(candidate, facts.application_marker))) return candidate;
  }
  return std::nullopt;
}

// The status is taken from the resolved file, while both paths are stored, so a link pointed at
// another file changes the identity too.
std::optional<FileIdentity> identify(platform::FileSystem& files, const std::string& path) {
  auto resolved = files.resolve(path);
  if (!resolved) return std::nullopt;
  auto status = files.status(*resolved);
  if (!status) return std::nullopt;
  // The values are matched to the fields by position. Several neighbours share a type, so a
  // swapped pair would still compile; keep this order in step with FileIdentity.
  return FileIdentity{path,         *resolved,           status->device,    status->inode,
                      status->size, status->modified_ns, status->changed_ns};
}

std::optional<std::string> version_from_output(std::string_view out, std::string_view err) {
  // Standard error is used only when standard output has no bytes at all; output of nothing but
  // blank lines still counts and leads to no version.
  const std::string decoded = text::lossy_utf8(out.empty() ? err : out);
  std::optional<std::string> version;
  text::for_each_line(decoded, [&version](std::string_view line) {
    // Later lines are ignored once a version is set: "\n  tool 1.2.3 \nmore" gives "tool 1.2.3".
    if (version) return;
    std::string_view trimmed = text::trim(line);
    if (!trimmed.empty()) version = std::string(text::cut_scalars(trimmed, 120));
  });
  return version;
}

std::string path_with_folder_of(const std::string& executable, const Environment& env) {
  std::string folder = path::parent(executable);
  // Returning the folder alone avoids a trailing colon, which would add an empty PATH entry, and
  // that traditionally means the current directory.
  if (!env.path || env.path->empty()) return folder;
  return folder + ":" + *env.path;
}

// The exit code is not considered: whatever the tool printed is used, unless the run failed or
// timed out.
std::optional<std::string> probe_version(const std::string& path, const Environment& env,
                                         platform::ProcessRunner& runner, std::chrono::milliseconds limit) {
  platform::ProcessRequest request;
  request.argv = {path, "--version"};
  request.path_override = path_with_folder_of(path, env);
  request.time_limit = limit;
  auto output = runner.run(request);
  if (!output || output->timed_out) return std::nullopt;
  return version_from_output(output->out, output->err);
}

std::vector<ToolStatus> detect_tools(const Environment& env, const platform::PlatformFacts& facts,
                                     platform::FileSystem& files, platform::ProcessRunner& runner,
                                     std::chrono::milliseconds probe_limit) {
  // What answers is remembered by the identity it had before and after it
  // answered; one that changed meanwhile is not remembered at all.
  auto unchanged = [&files](const std::string& path, const std::optional<FileIdentity>& before) {
    // A file that could not be identified beforehand gives nothing as well, since there is nothing
    // to compare with.
    return before && identify(files, path) == before ? before : std::nullopt;
  };
  std::vector<ToolStatus> statuses;
  statuses.reserve(catalogue().size());
  for (const ToolEntry& entry : catalogue()) {
    ToolStatus status;
    // The status points at the catalogue row instead of copying it. wire_description reads the id
    // and name through this pointer without a null check, so it has to be set for every record.
    status.entry = &entry;
    if (auto found = find_executable(entry.command, env, facts, files)) {
      status.installed = true;
      // The decoded path is for the answer only; identifying and running the file use the original
      // bytes in found.
      status.executable_path = text::lossy_utf8(*found);
      // This has to happen before the probe, or a file replaced while it runs would go unnoticed.
      auto before = identify(files, *found);
      status.version = probe_version(*found, env, runner, probe_limit);
      status.answered_by = unchanged(*found, before);
    }
    // A tool that was not found gets a record too, which keeps the result in step with the
    // catalogue.
    statuses.push_back(std::move(status));
  }
  // Desktop applications are found where the platform keeps them. A desktop
  // entry answers with the version it or its package gives; a bundle leaves
  // the version as the executable search left it.
  for (ToolStatus& status : statuses) {
    if (!status.entry->desktop) continue;
    if (facts.finds_desktop_entries) {
      auto app = find_desktop_entry(status.entry->desktop->linux_desktop_ids, env, facts, files);
      // Without an entry, the record stays as the executable search left it, including a possible
      // hit there.
      if (!app) continue;
      auto before = identify(files, app->path);
      status.installed = true;
      status.executable_path = text::lossy_utf8(app->path);
      // This overwrites a version from the first pass, even with nothing when neither entry nor
      // package gives one.
      status.version = desktop_entry_version(*app, facts, files, runner, probe_limit);
      status.answered_by = unchanged(app->path, before);
    } else if (auto app = find_desktop_app(*status.entry->desktop, env, facts, files)) {
      // Here answered_by also stays as it was, so it still belongs to the version kept from the
      // first pass, not to the bundle.
      status.installed = true;
      status.executable_path = text::lossy_utf8(*app);
    }
  }
  return statuses;
}

}  // namespace velmar::tools
