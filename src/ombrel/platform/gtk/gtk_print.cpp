// window.print() goes to the engine's own print, the GTK print dialog over the page's window.
// Test programs print into a PDF file instead, with no dialog.
#include "ombrel/platform/gtk/gtk_internal.h"

namespace ombrel::platform::gtk {
namespace {

void on_failed(WebKitPrintOperation*, GError* error, gpointer) {
  g_warning("printing failed: %s", error ? error->message : "unknown error");
}

gboolean on_print(WebKitWebView*, WebKitPrintOperation* operation, gpointer data) {
  const auto& file = *static_cast<const std::string*>(data);
  if (file.empty()) return FALSE;  // the engine shows the dialog
  auto* settings = gtk_print_settings_new();
  gtk_print_settings_set_printer(settings, "Print to File");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, file_uri(file).c_str());
  webkit_print_operation_set_print_settings(operation, settings);
  g_object_unref(settings);
  g_signal_connect(operation, "failed", G_CALLBACK(on_failed), nullptr);
  webkit_print_operation_print(operation);
  return TRUE;
}

}  // namespace

void GtkToolkit::watch_print(WebKitWebView* view) {
  g_signal_connect(view, "print", G_CALLBACK(on_print), &m_browser.print_to_file);
}

}  // namespace ombrel::platform::gtk
