#include "native/platform/linux/gio_desktop_entry_reader.hpp"

#include <gio/gdesktopappinfo.h>

#include <memory>

namespace velmar::platform {

namespace {

struct KeyFileFree {
  void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
struct AppInfoUnref {
  void operator()(GDesktopAppInfo* app) const { g_object_unref(app); }
};
struct StringsFree {
  void operator()(gchar** strings) const { g_strfreev(strings); }
};
struct TextFree {
  void operator()(gchar* text) const { g_free(text); }
};

class GioDesktopEntryReader final : public DesktopEntryReader {
 public:
  [[nodiscard]] std::optional<DesktopEntryReading> read(std::string_view text) const override {
    // The text is handed over as read (bounded, without waiting on what the
    // path leads to); GIO's rules apply as to the file: the first group must
    // be [Desktop Entry] (a repeated group adds to it), Type=Application, and
    // the TryExec and Exec programs must be found.
    const std::unique_ptr<GKeyFile, KeyFileFree> file(g_key_file_new());
    if (g_key_file_load_from_data(file.get(), text.data(), text.size(), G_KEY_FILE_NONE, nullptr) == FALSE) {
      return std::nullopt;
    }
    const std::unique_ptr<GDesktopAppInfo, AppInfoUnref> app(g_desktop_app_info_new_from_keyfile(file.get()));
    if (!app) return std::nullopt;
    DesktopEntryReading reading;
    reading.hidden = g_desktop_app_info_get_is_hidden(app.get()) != FALSE;
    const std::unique_ptr<gchar*, StringsFree> names(
        g_key_file_get_keys(file.get(), G_KEY_FILE_DESKTOP_GROUP, nullptr, nullptr));
    for (gchar** name = names.get(); name != nullptr && *name != nullptr; ++name) {
      const std::string_view key(*name);
      if (key.find('[') != std::string_view::npos) continue;
      const std::unique_ptr<gchar, TextFree> value(
          g_key_file_get_string(file.get(), G_KEY_FILE_DESKTOP_GROUP, *name, nullptr));
      if (value) reading.keys.try_emplace(std::string(key), value.get());
    }
    return reading;
  }
};

}  // namespace

const DesktopEntryReader& gio_desktop_entry_reader() {
  static const GioDesktopEntryReader reader;
  return reader;
}

}  // namespace velmar::platform
