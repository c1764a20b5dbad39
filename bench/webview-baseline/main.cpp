// webview-baseline: the smallest WebKitGTK window that serves one page from a
// custom scheme, the yardstick for the app's start-up time and memory in
// bench/shell-startup.py. Prints "velmar-bench: page ready" when the page has
// loaded, like the app's benchmark build.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <iostream>

namespace {

const char kPage[] =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>baseline</title></head>"
    "<body><p>baseline</p></body></html>";

void serve(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage, sizeof kPage - 1, nullptr);
  webkit_uri_scheme_request_finish(request, stream, sizeof kPage - 1, "text/html");
  g_object_unref(stream);
}

void loaded(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_FINISHED) std::cerr << "velmar-bench: page ready" << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_get_default();
  // "--sandbox": the web process sandbox on, as in the app.
  if (argc > 1 && std::strcmp(argv[1], "--sandbox") == 0) webkit_web_context_set_sandbox_enabled(context, TRUE);
  webkit_web_context_register_uri_scheme(context, "app", serve, nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1180, 760);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  g_signal_connect(view, "load-changed", G_CALLBACK(loaded), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "app://app/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
