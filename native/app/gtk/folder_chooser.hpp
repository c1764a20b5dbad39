#pragma once
// GTK's own folder chooser (GtkFileChooserNative in folder mode), opened on the
// main thread over the main window while the calling worker waits. It opens in
// the home folder: GTK would otherwise start in its "Recent" view, where the
// accept button stays disabled until a row is picked and a typed path cannot
// be accepted. Its title and buttons are in the language of the thread that
// asks (a command's worker: the language the page chose).

#include <optional>
#include <string>

#include "native/platform/environment.hpp"
#include "native/platform/launcher.hpp"
#include "native/support/result.hpp"

namespace velmar::app {

class GtkFolderChooser final : public platform::FolderChooser {
 public:
  explicit GtkFolderChooser(const platform::Environment& env) : env_(env) {}
  Result<std::optional<std::string>> choose() override;

 private:
  const platform::Environment& env_;
};

}  // namespace velmar::app
