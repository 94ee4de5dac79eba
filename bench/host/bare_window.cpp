// The baseline for start-up time and memory: a bare WebKitGTK window that
// loads an empty page and says so.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1400, 900);
  // An ephemeral context keeps website data off the disk, so no run starts with what an earlier
  // one cached.
  GtkWidget* view = webkit_web_view_new_with_context(webkit_web_context_new_ephemeral());
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  // The signal also fires for the earlier steps of a load, and the static flag holds the report to
  // one line.
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                     static bool reported = false;
                     if (event == WEBKIT_LOAD_FINISHED && !reported) {
                       reported = true;
                       std::printf("load-finished\n");
                       // Piped output is block-buffered; without the flush the line would wait
                       // until exit.
                       std::fflush(stdout);
                     }
                   }),
                   nullptr);
  // Loading starts after the handler is connected, so no event is missed.
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><html><body></body></html>", "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
}
