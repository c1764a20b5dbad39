#pragma once
// Starting the app at login on the free desktops: a desktop entry in the
// user's XDG autostart folder ($XDG_CONFIG_HOME/autostart, else
// ~/.config/autostart), written owner-only through a temporary file. Only a
// regular file of the user's whose text is one this code writes counts as
// the app's entry: any other file of that name is never changed or removed.

#include <optional>
#include <string>
#include <string_view>

#include "native/platform/autostart.hpp"
#include "native/platform/environment.hpp"
#include "native/platform/file_system.hpp"
#include "native/support/result.hpp"

namespace velmar::platform {

// The file name of the app's entry.
inline constexpr std::string_view kAutostartEntryName = "com.corvane.deruzev.desktop";
// The argument the entry starts the app with.
inline constexpr std::string_view kHiddenArgument = "--hidden";

// The autostart folder of `env`; nothing without a home folder where one is
// needed.
std::optional<std::string> autostart_folder(const Environment& env);

// `argument` as an argument of an Exec line (before the entry's own escapes):
// quoted only when it holds a character the Desktop Entry rules reserve.
std::string exec_argument(std::string_view argument);

// The entry's text that starts `program` hidden; refused for a path that an
// entry cannot name (a control character, text that is not UTF-8).
Result<std::string> autostart_entry(std::string_view program);

// Whether `text` is an entry autostart_entry writes (for any program).
bool is_autostart_entry(std::string_view text);

class XdgAutostart final : public Autostart {
 public:
  XdgAutostart(Environment env, FileSystem& files);

  Status enable(const std::string& program) override;
  Status disable() override;
  bool is_enabled() override;

 private:
  // The entry's text when it is the app's own; nothing when there is none.
  // `foreign` tells whether something else holds the name.
  std::optional<std::string> own_entry(const std::string& file, bool& foreign);

  Environment env_;
  FileSystem& files_;
};

}  // namespace velmar::platform
