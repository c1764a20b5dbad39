/*
 * Turns login start on and off by writing or removing one desktop entry in the user's autostart
 * folder; the file itself is the only state. Enabling quotes the program path for the Exec line,
 * then escapes it for the file. Both enabling and disabling first look at the present file through
 * own_entry, which accepts it only when entry_text can rebuild it byte for byte. The wording in
 * entry_text is therefore both the output format and the test of ownership.
 */
#include "native/platform/xdg_autostart.hpp"

#include <cstdint>

#include "native/platform/private_file.hpp"
#include "native/platform/trusted_path.hpp"
#include "native/support/i18n.hpp"
#include "native/support/path.hpp"
#include "native/support/text.hpp"

namespace velmar::platform {

namespace {

constexpr std::uint64_t kMaxEntryBytes = std::uint64_t{64} * 1024U;
// A path named in a refusal is cut to this many characters.
constexpr std::size_t kMaxNamedScalars = 200;

// The characters an Exec argument may hold only inside double quotes.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
// The characters that take a backslash inside the double quotes.
constexpr std::string_view kQuotedEscapes = "\"`$\\";

constexpr std::string_view kExecKey = "Exec=";

// The text of an entry whose Exec line is `exec` (as it stands in the file).
std::string entry_text(std::string_view exec) {
  // Changing a fixed line here makes entries written earlier count as foreign: enable then refuses
  // and disable leaves them alone. The names are looked up for a stated language, so the text does
  // not follow the language in use.
  std::string text = "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Name=" + i18n::tr(i18n::Language::en, "VELMAR 工具箱") + "\n";
  text += "Name[zh_CN]=" + i18n::tr(i18n::Language::zh, "VELMAR 工具箱") + "\n";
  text += "Name[zh_TW]=" + i18n::tr(i18n::Language::zh, "VELMAR 工具箱") + "\n";
  text += std::string(kExecKey) + std::string(exec) + "\n";
  text += "Icon=com.corvane.deruzev\n";
  text += "Terminal=false\n";
  text += "X-GNOME-Autostart-enabled=true\n";
  return text;
}

// The entry's escapes of a string value: a backslash is written twice.
std::string escaped_value(std::string_view value) {
  std::string out;
  for (char c : value) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

std::optional<std::string> autostart_folder(const Environment& env) {
  // A relative XDG_CONFIG_HOME is passed over like an unset or empty one, and the home folder
  // decides.
  if (env.xdg_config_home && !env.xdg_config_home->empty() && env.xdg_config_home->front() == '/') {
    return path::join(*env.xdg_config_home, "autostart");
  }
  auto home = home_folder(env);
  if (!home || home->empty()) return std::nullopt;
  return path::join(path::join(*home, ".config"), "autostart");
}

std::string exec_argument(std::string_view argument) {
  std::string out;
  // An empty argument needs the quotes too, or nothing would stand for it on the line.
  const bool quoted = argument.empty() || argument.find_first_of(kReserved) != std::string_view::npos;
  if (quoted) out += '"';
  for (char c : argument) {
    if (quoted && kQuotedEscapes.find(c) != std::string_view::npos) out += '\\';
    // A literal percent sign is doubled: "%x" is a field code.
    if (c == '%') out += '%';
    out += c;
  }
  if (quoted) out += '"';
  return out;
}

Result<std::string> autostart_entry(std::string_view program) {
  bool control = false;
  // Without the cast, where char is signed, the bytes of non-ASCII UTF-8 characters would be
  // negative and count as control characters.
  for (char c : program) control = control || static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
  if (program.empty() || control || !text::is_valid_utf8(program)) {
    return fail(i18n::tr("登录启动项无法写入此应用路径：") + text::quotable(program, kMaxNamedScalars));
  }
  // Quoting has to come first: /opt/a$b becomes "/opt/a\$b", and doubling the backslash then gives
  // "/opt/a\\$b" in the file.
  return entry_text(escaped_value(exec_argument(program) + " " + std::string(kHiddenArgument)));
}

bool is_autostart_entry(std::string_view text) {
  // The leading line feed makes the key match only at the start of a line.
  std::string needle(1, '\n');
  needle.append(kExecKey);
  const auto at = text.find(needle);
  if (at == std::string_view::npos) return false;
  const auto start = at + 1 + kExecKey.size();
  const auto end = text.find('\n', start);
  if (end == std::string_view::npos) return false;
  // The Exec value is taken as found and put into a fresh entry, so any program passes, while an
  // added, missing or edited line elsewhere does not.
  return text == entry_text(text.substr(start, end - start));
}

XdgAutostart::XdgAutostart(Environment env, FileSystem& files) : env_(std::move(env)), files_(files) {}

std::optional<std::string> XdgAutostart::own_entry(const std::string& file, bool& foreign) {
  foreign = false;
  auto status = files_.entry_status(file);
  // A failed status lookup counts as no entry, whereas a file that is there but cannot be read as
  // private is foreign.
  if (!status) return std::nullopt;
  auto text = read_private_file(files_, file, trusted_user(env_), kMaxEntryBytes);
  if (!text || !is_autostart_entry(*text)) {
    foreign = true;
    return std::nullopt;
  }
  return text;
}

Status XdgAutostart::enable(const std::string& program) {
  auto folder = autostart_folder(env_);
  if (!folder) return fail(i18n::tr("无法读取用户目录"));
  TRY_LET(text, autostart_entry(program));
  const std::string file = path::join(*folder, kAutostartEntryName);
  bool foreign = false;
  auto current = own_entry(file, foreign);
  if (foreign) return fail(i18n::tr("登录启动项已存在，且不是本应用写入的：") + text::quotable(file, kMaxNamedScalars));
  // An entry for a different program path is still the app's own but differs in text, so it is
  // replaced below.
  if (current == text) return {};
  if (Status written = write_private_file(files_, file, text, trusted_user(env_), unique_write_stamp()); !written) {
    return fail(i18n::tr("写入登录启动项失败：") + written.error());
  }
  return {};
}

Status XdgAutostart::disable() {
  auto folder = autostart_folder(env_);
  if (!folder) return {};
  const std::string file = path::join(*folder, kAutostartEntryName);
  bool foreign = false;
  // Another program's file of that name is left alone.
  if (!own_entry(file, foreign)) return {};
  if (auto removed = files_.remove(file); !removed) {
    return fail(i18n::tr("删除登录启动项失败：") + removed.error().text);
  }
  return {};
}

bool XdgAutostart::is_enabled() {
  auto folder = autostart_folder(env_);
  if (!folder) return false;
  bool foreign = false;
  return own_entry(path::join(*folder, kAutostartEntryName), foreign).has_value();
}

}  // namespace velmar::platform
