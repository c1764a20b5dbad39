#pragma once
// GTK's own file choosers (GtkFileChooserNative), opened on the main thread
// over the window `parent` gives (asked there; none: a dialog of its own)
// while the calling worker waits. Their titles and buttons are in the
// language of the thread that asks (a command's worker: the language the
// page chose).
//
// The folder chooser (folder mode) opens in the home folder: GTK would
// otherwise start in its "Recent" view, where the accept button stays
// disabled until a row is picked and a typed path cannot be accepted. The
// save chooser (save mode) offers a file name in the home folder and asks
// before it lets an existing file be replaced.

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "native/platform/environment.hpp"
#include "native/platform/launcher.hpp"
#include "native/support/result.hpp"

namespace velmar::app {

class GtkFolderChooser final : public platform::FolderChooser {
 public:
  GtkFolderChooser(const platform::Environment& env, std::function<GtkWindow*()> parent)
      : env_(env), parent_(std::move(parent)) {}
  Result<std::optional<std::string>> choose() override;

 private:
  const platform::Environment& env_;
  std::function<GtkWindow*()> parent_;
};

class GtkSaveChooser final : public platform::SaveChooser {
 public:
  GtkSaveChooser(const platform::Environment& env, std::function<GtkWindow*()> parent)
      : env_(env), parent_(std::move(parent)) {}
  Result<std::optional<std::string>> choose(const std::string& suggested_name) override;

 private:
  const platform::Environment& env_;
  std::function<GtkWindow*()> parent_;
};

}  // namespace velmar::app
