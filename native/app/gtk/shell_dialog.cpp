// The GTK backend's questions (the host's answer to the page's alerts and
// confirmations) and the dark variant of the theme, as the desktop chose.

#include "native/app/gtk/shell_internal.hpp"

namespace velmar::app {

namespace {

// The answer of one question, given once: by its buttons or Escape, or
// (no) when the dialog goes without one, with its window say.
class Asked {
 public:
  explicit Asked(std::function<void(bool)> answer) : answer_(std::move(answer)) {}

  void give(bool yes) {
    if (answered_) return;
    answered_ = true;
    answer_(yes);
  }

 private:
  std::function<void(bool)> answer_;
  bool answered_ = false;
};

void on_response(GtkDialog* dialog, int response, gpointer data) {
  static_cast<Asked*>(data)->give(response == GTK_RESPONSE_ACCEPT);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// The dialog is going (answered, or with its window): a question still
// open is answered no.
void on_destroy(GtkWidget* /*dialog*/, gpointer data) {
  auto* asked = static_cast<Asked*>(data);
  asked->give(false);
  delete asked;
}

// The message's lines break between words; only a run that fits no line on
// its own (a path, an address) is broken between its characters.
void wrap_at_words(GtkWidget* message_area) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(message_area));
  for (GList* child = children; child != nullptr; child = child->next) {
    if (!GTK_IS_LABEL(child->data)) continue;
    GtkLabel* label = GTK_LABEL(child->data);
    gtk_label_set_line_wrap(label, TRUE);
    gtk_label_set_line_wrap_mode(label, PANGO_WRAP_WORD_CHAR);
  }
  g_list_free(children);
}

void add_button(GtkWidget* dialog, const std::string& label, int response, const char* style) {
  GtkWidget* button = gtk_dialog_add_button(GTK_DIALOG(dialog), label.c_str(), response);
  // The label is the action's name as it stands, never a mnemonic.
  gtk_button_set_use_underline(GTK_BUTTON(button), FALSE);
  if (style != nullptr) gtk_style_context_add_class(gtk_widget_get_style_context(button), style);
}

// The desktop's choice between light and dark (GNOME's and the settings
// portal's "color-scheme"), which GTK 3 does not read by itself: a theme
// whose name already says dark is dark without it.
constexpr const char* kDesktopInterfaceSchema = "org.gnome.desktop.interface";
constexpr const char* kColorSchemeKey = "color-scheme";

void on_color_scheme_changed(GSettings* desktop, const char* /*key*/, gpointer /*data*/) {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return;
  gchar* scheme = g_settings_get_string(desktop, kColorSchemeKey);
  const bool dark = g_strcmp0(scheme, "prefer-dark") == 0;
  g_free(scheme);
  g_object_set(settings, "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
}

}  // namespace

void GtkBackend::ask(const QuestionDialog& question, std::function<void(bool)> answer) {
  follow_desktop_color_scheme();
  GtkWindow* parent = window_ != nullptr ? GTK_WINDOW(window_) : nullptr;
  const bool tells = question.cancel_label.empty();
  // The message is text, never markup.
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      tells ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", question.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), question.title.c_str());
  // A screen reader names the dialog by the app, as its title does, not by
  // the kind of message.
  atk_object_set_name(gtk_widget_get_accessible(dialog), question.title.c_str());
  wrap_at_words(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog)));

  if (!tells) add_button(dialog, question.cancel_label, GTK_RESPONSE_CANCEL, nullptr);
  add_button(dialog, question.accept_label, GTK_RESPONSE_ACCEPT,
             tells ? nullptr : (question.destructive ? "destructive-action" : "suggested-action"));
  // The default button (Return, and the focus when the dialog opens) is the
  // safe answer when the action removes or replaces something; Escape is
  // always no (the dialog's own close).
  gtk_dialog_set_default_response(GTK_DIALOG(dialog),
                                  question.destructive && !tells ? GTK_RESPONSE_CANCEL : GTK_RESPONSE_ACCEPT);

  auto* asked = new Asked(std::move(answer));
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), asked);
  g_signal_connect(dialog, "destroy", G_CALLBACK(on_destroy), asked);
  gtk_window_present(GTK_WINDOW(dialog));
}

void follow_desktop_color_scheme() {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return;
  if (g_object_get_data(G_OBJECT(settings), "velmar-desktop-interface-asked") != nullptr) return;
  g_object_set_data(G_OBJECT(settings), "velmar-desktop-interface-asked", settings);
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (source == nullptr) return;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, kDesktopInterfaceSchema, TRUE);
  if (schema == nullptr) return;
  const bool has_scheme = g_settings_schema_has_key(schema, kColorSchemeKey) != FALSE;
  g_settings_schema_unref(schema);
  if (!has_scheme) return;
  // Kept as long as GTK's settings are (the process's life), so that a
  // change of the desktop's choice reaches the open window too.
  GSettings* desktop = g_settings_new(kDesktopInterfaceSchema);
  g_object_set_data_full(G_OBJECT(settings), "velmar-desktop-interface", desktop, g_object_unref);
  g_signal_connect(desktop, "changed::color-scheme", G_CALLBACK(on_color_scheme_changed), nullptr);
  on_color_scheme_changed(desktop, kColorSchemeKey, nullptr);
}

}  // namespace velmar::app
