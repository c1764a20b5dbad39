/*
 * Turns a list of desktop ids into one parsed desktop entry, and that entry into a version text.
 * The environment gives the folder list, the lookup walks it id by id, and the path and keys it
 * returns are what the version sources read afterwards. Those sources are asked in a fixed order,
 * with the one that starts child processes last, and the first to yield a text ends the search. A
 * missing file, an unreadable one or a failed query becomes an empty optional, which lets the next
 * source have its turn.
 */
#include "native/tools/desktop_entries.hpp"

#include <array>

#include "native/support/path.hpp"
#include "native/support/text.hpp"

namespace velmar::tools {

namespace {

// Entries and the metadata beside them are small; anything larger is not one.
constexpr std::uint64_t kMaxEntryBytes = std::uint64_t{256} * 1024U;
// This is 1,048,576 bytes, four times the entry limit; it bounds both the Flatpak XML and the snap
// YAML.
constexpr std::uint64_t kMaxMetadataBytes = std::uint64_t{1024} * 1024U;
constexpr std::size_t kMaxVersionScalars = 120;

// Where Flatpak and Snap put the entries of what they install; a desktop
// normally has them in XDG_DATA_DIRS already.
constexpr std::array<std::string_view, 2> kExportFolders{"/var/lib/flatpak/exports/share", "/var/lib/snapd/desktop"};

// The earliest mention of a folder keeps its place, because position in the list is search
// priority.
void append_unless_listed(std::vector<std::string>& folders, std::string folder) {
  // The empty test has to come first: front() on an empty string is undefined.
  if (folder.empty() || folder.front() != '/') return;
  for (const std::string& existing : folders) {
    if (path::same_components(existing, folder)) return;
  }
  folders.push_back(std::move(folder));
}

// Blank text gives nothing, so a caller can fall through to its next source. The trimmed view
// points into the local decoded string, hence the copy on return.
std::optional<std::string> cut_version(std::string_view text) {
  const std::string decoded = text::lossy_utf8(text);
  std::string_view trimmed = text::trim(decoded);
  if (trimmed.empty()) return std::nullopt;
  return std::string(text::cut_scalars(trimmed, kMaxVersionScalars));
}

std::optional<std::string> read_small(platform::FileSystem& files, const std::string& file, std::uint64_t limit) {
  auto text = files.read_file(file, limit);
  if (!text) return std::nullopt;
  return std::move(*text);
}

// The version of the first <release> of AppStream metadata.
std::optional<std::string> first_release(std::string_view xml) {
  // The blank after the tag name keeps the enclosing <releases> element from matching.
  const std::size_t release = xml.find("<release ");
  if (release == std::string_view::npos) return std::nullopt;
  const std::size_t end = xml.find('>', release);
  // Limiting the search to this one tag keeps a version attribute of a later element from being
  // picked up.
  const std::string_view tag =
      xml.substr(release, end == std::string_view::npos ? std::string_view::npos : end - release);
  // XML allows either quote, and the closing one must match the opening one. In <release
  // version="1.4.2"> the key is found at 9 and is 9 long, so the value runs from 18 up to the
  // quote at 23: 1.4.2.
  for (const char quote : {'"', '\''}) {
    std::string key = "version=";
    key += quote;
    const std::size_t at = tag.find(key);
    if (at == std::string_view::npos) continue;
    const std::size_t from = at + key.size();
    const std::size_t to = tag.find(quote, from);
    if (to == std::string_view::npos) return std::nullopt;
    return cut_version(tag.substr(from, to - from));
  }
  return std::nullopt;
}

// A Flatpak's entry is a link into its deployment
// (.../app/ID/ARCH/BRANCH/COMMIT/export/share/applications/ID.desktop), whose
// files/share/metainfo holds the application's releases.
std::optional<std::string> flatpak_version(const DesktopEntry& entry, platform::FileSystem& files) {
  // The deployment path shows only after the link is followed; entry.path itself names the export
  // folder.
  auto resolved = files.resolve(entry.path);
  if (!resolved) return std::nullopt;
  constexpr std::string_view kExport = "/export/share/applications/";
  const std::size_t at = resolved->rfind(kExport);
  // Without the export part this is no Flatpak entry, and the caller goes on to the snap source.
  if (at == std::string::npos) return std::nullopt;
  const std::string deployment = resolved->substr(0, at);
  std::string id(path::file_name(*resolved));
  if (id.ends_with(".desktop")) id.resize(id.size() - std::string_view(".desktop").size());
  for (const std::string_view below : {"files/share/metainfo/", "files/share/appdata/"}) {
    for (const std::string_view suffix : {".metainfo.xml", ".appdata.xml"}) {
      std::string file = path::join(deployment, below);
      file += id;
      file += suffix;
      // The first file that can be read decides, even when it holds no release; the remaining
      // combinations of folder and suffix are then not tried.
      if (auto xml = read_small(files, file, kMaxMetadataBytes)) return first_release(*xml);
    }
  }
  return std::nullopt;
}

// A snap's entry names the snap; its metadata holds "version: ...".
std::optional<std::string> snap_version(const DesktopEntry& entry, platform::FileSystem& files) {
  auto key = entry.keys.find("X-SnapInstanceName");
  if (key == entry.keys.end()) return std::nullopt;
  // The desktop keeps blanks after a value; a snap's name has none.
  const std::string_view name = text::trim(key->second);
  // The name becomes one folder in a path below /snap, so a slash or a leading dot, as in "..", is
  // refused: it would lead somewhere else.
  if (name.empty() || name.find('/') != std::string_view::npos || name.starts_with(".")) return std::nullopt;
  // An instance "name_key" runs the snap "name".
  const std::string snap(name.substr(0, name.find('_')));
  // For the instance "editor_beta" this reads /snap/editor/current/meta/snap.yaml.
  auto yaml = read_small(files, "/snap/" + snap + "/current/meta/snap.yaml", kMaxMetadataBytes);
  if (!yaml) return std::nullopt;
  std::optional<std::string> version;
  text::for_each_line(*yaml, [&version](std::string_view line) {
    // The callback cannot end the iteration, so lines after the first hit are skipped here.
    // Matching at the very start of the line leaves out indented, nested version keys.
    if (version || !line.starts_with("version:")) return;
    std::string_view value = text::trim(line.substr(std::string_view("version:").size()));
    // YAML may quote the value: '1.10' becomes 1.10. The size test keeps a single quote character
    // from counting as both ends of a pair.
    if (value.size() >= 2 && (value.front() == '\'' || value.front() == '"') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    version = cut_version(value);
  });
  return version;
}

// The Debian package that installed a system entry, and its version, as the
// system's own dpkg-query tells them (the platform names it by its path).
std::optional<std::string> package_version(const DesktopEntry& entry, const platform::PlatformFacts& facts,
                                           platform::FileSystem& files, platform::ProcessRunner& runner,
                                           std::chrono::milliseconds limit) {
  // Only entries below /usr/ are looked up, and an empty package_query means the platform has no
  // such tool.
  if (!entry.path.starts_with("/usr/") || facts.package_query.empty()) return std::nullopt;
  const std::string dpkg_query(facts.package_query);
  if (auto status = files.status(dpkg_query); !status || !status->is_regular) return std::nullopt;
  // A timeout or a non-zero exit counts as no answer. The limit applies to each run, so the two
  // queries together may take twice as long.
  auto ask = [&](std::vector<std::string> arguments) -> std::optional<std::string> {
    platform::ProcessRequest request;
    request.argv = {dpkg_query};
    request.argv.insert(request.argv.end(), arguments.begin(), arguments.end());
    request.time_limit = limit;
    auto output = runner.run(request);
    if (!output || output->timed_out || output->exit_code != 0) return std::nullopt;
    return std::move(output->out);
  };
  // "package[:arch][, other]: /usr/share/applications/ID.desktop"
  auto owner = ask({"--search", "--", entry.path});
  if (!owner) return std::nullopt;
  // The blank matters: in "editor:amd64: /usr/share/..." the colon before the architecture is
  // passed over and the package stays "editor:amd64".
  const std::size_t end = owner->find(": ");
  if (end == std::string::npos) return std::nullopt;
  // With several owners the first is taken: "editor, other: /usr/..." gives "editor". When there
  // is no comma, find returns npos, the largest value, so min picks the colon.
  std::string package = owner->substr(0, std::min(end, owner->find(", ")));
  if (package.empty() || package.front() == '-') return std::nullopt;
  auto version = ask({"--show", "--showformat=${Version}", "--", package});
  if (!version) return std::nullopt;
  return cut_version(*version);
}

}  // namespace

// With the home folder /home/u and no XDG variables, the result starts with
// /home/u/.local/share/applications, /usr/local/share/applications and /usr/share/applications,
// followed by the export folders.
std::vector<std::string> desktop_entry_folders(const platform::Environment& env) {
  std::vector<std::string> data;
  if (env.xdg_data_home && !env.xdg_data_home->empty()) {
    append_unless_listed(data, *env.xdg_data_home);
  } else if (auto home = platform::home_folder(env)) {
    append_unless_listed(data, path::join(*home, ".local/share"));
  }
  // A variable that is set but empty counts as unset.
  const std::string system_dirs =
      env.xdg_data_dirs && !env.xdg_data_dirs->empty() ? *env.xdg_data_dirs : "/usr/local/share:/usr/share";
  for (std::string_view folder : path::search_path_folders(system_dirs))
    append_unless_listed(data, std::string(folder));
  if (auto home = platform::home_folder(env))
    append_unless_listed(data, path::join(*home, ".local/share/flatpak/exports/share"));
  for (std::string_view folder : kExportFolders) append_unless_listed(data, std::string(folder));
  std::vector<std::string> folders;
  folders.reserve(data.size());
  // "applications" is added only now, after duplicates were dropped by comparing the data folders
  // themselves.
  for (const std::string& folder : data) folders.push_back(path::join(folder, "applications"));
  return folders;
}

// Ids are the outer loop, so a preferred id in the last folder wins over a later id in the first
// folder.
std::optional<DesktopEntry> find_desktop_entry(std::span<const std::string_view> ids, const platform::Environment& env,
                                               const platform::PlatformFacts& facts, platform::FileSystem& files) {
  if (facts.desktop_entry_reader == nullptr) return std::nullopt;
  const std::vector<std::string> folders = desktop_entry_folders(env);
  for (const std::string_view id : ids) {
    for (const std::string& folder : folders) {
      std::string candidate = path::join(folder, id);
      candidate += ".desktop";
      auto status = files.status(candidate);
      if (!status || !status->is_regular) continue;
      // The first entry of an id decides: a hidden one, or one the desktop
      // would not start, hides the id's entries in the folders after it.
      auto text = read_small(files, candidate, kMaxEntryBytes);
      auto reading = text ? facts.desktop_entry_reader->read(*text) : std::nullopt;
      // This leaves only the folder loop; the search goes on with the next id. A file that cannot
      // be read ends the id in the same way.
      if (!reading || reading->hidden) break;
      return DesktopEntry{std::move(candidate), std::move(reading->keys)};
    }
  }
  return std::nullopt;
}

std::optional<std::string> desktop_entry_version(const DesktopEntry& entry, const platform::PlatformFacts& facts,
                                                 platform::FileSystem& files, platform::ProcessRunner& runner,
                                                 std::chrono::milliseconds limit) {
  // A key whose value is blank does not end the search; the other sources are still asked.
  if (auto appimage = entry.keys.find("X-AppImage-Version"); appimage != entry.keys.end()) {
    if (auto version = cut_version(appimage->second)) return version;
  }
  if (auto version = flatpak_version(entry, files)) return version;
  if (auto version = snap_version(entry, files)) return version;
  return package_version(entry, facts, files, runner, limit);
}

}  // namespace velmar::tools
