// The file choosers of the window: GtkFileChooserNative in folder or save
// mode, run on the main thread while the worker that asked waits for the
// answer.

#include "native/app/gtk/folder_chooser.hpp"

#include <gtk/gtk.h>

#include <future>
#include <memory>
#include <string_view>

#include "native/app/gtk/main_thread.hpp"
#include "native/app/gtk/shell_internal.hpp"
#include "native/support/i18n.hpp"

namespace velmar::app {

namespace {

using Answer = Result<std::optional<std::string>>;

// What one dialog asks, and the promise its answer keeps.
struct Request {
  std::promise<Answer> promise;
  std::function<GtkWindow*()> parent;
  GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
  std::string_view title;
  std::string_view accept;
  // The failure when the place chosen is not on this computer.
  std::string_view not_local;
  std::optional<std::string> start_folder;
  // Save mode: the name offered.
  std::optional<std::string> suggested_name;
  // The language of the call that asked: the dialog's texts are in it.
  i18n::Language language = i18n::Language::zh;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<Request> request(static_cast<Request*>(data));
  std::optional<std::string> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
    char* path = file != nullptr ? g_file_get_path(file) : nullptr;
    if (path != nullptr) {
      chosen = path;
      if (request->action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER && (chosen->empty() || chosen->back() != '/')) {
        chosen->push_back('/');
      }
    }
    g_free(path);
    if (file != nullptr) g_object_unref(file);
    if (!chosen) {
      request->promise.set_value(fail(i18n::tr(request->language, request->not_local)));
      g_object_unref(dialog);
      return;
    }
  }
  request->promise.set_value(std::move(chosen));
  g_object_unref(dialog);
}

void open_dialog(std::unique_ptr<Request> request) {
  // The buttons are named here, not left to the toolkit, whose names follow
  // the desktop's locale rather than the language the page chose.
  const i18n::LanguageScope scope(request->language);
  follow_desktop_color_scheme();
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(i18n::tr(request->title).c_str(), request->parent(), request->action,
                                  i18n::tr(request->accept).c_str(), i18n::tr("取消(_C)").c_str());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  if (request->start_folder) gtk_file_chooser_set_current_folder(chooser, request->start_folder->c_str());
  if (request->suggested_name) {
    gtk_file_chooser_set_current_name(chooser, request->suggested_name->c_str());
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  }
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), request.release());
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// Opens the dialog on the main thread and waits for its answer.
Answer ask(std::unique_ptr<Request> request) {
  request->language = i18n::current();
  std::future<Answer> answer = request->promise.get_future();
  auto shared = std::make_shared<std::unique_ptr<Request>>(std::move(request));
  post_to_main([shared] { open_dialog(std::move(*shared)); });
  return answer.get();
}

}  // namespace

Result<std::optional<std::string>> GtkFolderChooser::choose() {
  auto request = std::make_unique<Request>();
  request->parent = parent_;
  request->title = i18n::N_("选择工作目录");
  request->accept = i18n::N_("选择(_S)");
  request->not_local = i18n::N_("所选位置不是本机目录");
  request->start_folder = platform::home_folder(env_);
  return ask(std::move(request));
}

Result<std::optional<std::string>> GtkSaveChooser::choose(const std::string& suggested_name) {
  auto request = std::make_unique<Request>();
  request->parent = parent_;
  request->action = GTK_FILE_CHOOSER_ACTION_SAVE;
  request->title = i18n::N_("导出消费记录");
  request->accept = i18n::N_("保存(_S)");
  request->not_local = i18n::N_("所选位置不是本机文件");
  request->start_folder = platform::home_folder(env_);
  request->suggested_name = suggested_name;
  return ask(std::move(request));
}

}  // namespace velmar::app
