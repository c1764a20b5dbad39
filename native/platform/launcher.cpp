/*
 * Supplies one shared, stateless save chooser that fails without blocking.
 */
#include "native/platform/launcher.hpp"

#include "native/support/i18n.hpp"

namespace velmar::platform {

namespace {

class NoSaveChooser final : public SaveChooser {
 public:
  Result<std::optional<std::string>> choose(const std::string& /*suggested_name*/) override {
    // An empty optional would instead mean the user cancelled.
    return fail(i18n::tr("无法打开保存文件窗口"));
  }
};

}  // namespace

SaveChooser& no_save_chooser() {
  // Built once, on first call, thread-safely.
  static NoSaveChooser chooser;
  return chooser;
}

}  // namespace velmar::platform
