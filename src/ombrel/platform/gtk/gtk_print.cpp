// Printing with the engine's own print: window.print() and File › Print… (Ctrl+P when the page
// leaves the key alone) show the GTK print dialog over the page's window. Test programs print
// into a PDF file instead, with no dialog.
#include "ombrel/platform/gtk/gtk_internal.h"

namespace ombrel::platform::gtk {
namespace {

void on_failed(WebKitPrintOperation*, GError* error, gpointer) {
  g_warning("printing failed: %s", error ? error->message : "unknown error");
}

void print_to_file(WebKitPrintOperation* operation, const std::string& file) {
  auto* settings = gtk_print_settings_new();
  gtk_print_settings_set_printer(settings, "Print to File");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, file_uri(file).c_str());
  webkit_print_operation_set_print_settings(operation, settings);
  g_object_unref(settings);
  g_signal_connect(operation, "failed", G_CALLBACK(on_failed), nullptr);
  webkit_print_operation_print(operation);
}

gboolean on_print(WebKitWebView*, WebKitPrintOperation* operation, gpointer data) {
  const auto& file = *static_cast<const std::string*>(data);
  if (file.empty()) return FALSE;  // the engine shows the dialog
  print_to_file(operation, file);
  return TRUE;
}

}  // namespace

void GtkToolkit::watch_print(WebKitWebView* view) {
  g_signal_connect(view, "print", G_CALLBACK(on_print), &m_options.print_to_file);
}

void GtkToolkit::print_page(WebKitWebView* view) {
  auto* operation = webkit_print_operation_new(view);
  if (m_options.print_to_file.empty()) {
    // Returns once the dialog is closed; what it started printing holds the operation.
    auto* parent = gtk_widget_get_toplevel(GTK_WIDGET(view));
    webkit_print_operation_run_dialog(operation,
                                      GTK_IS_WINDOW(parent) ? GTK_WINDOW(parent) : nullptr);
    g_object_unref(operation);
    return;
  }
  g_signal_connect(operation, "finished",
                   G_CALLBACK(+[](WebKitPrintOperation* done, gpointer) { g_object_unref(done); }),
                   nullptr);
  print_to_file(operation, m_options.print_to_file);
}

}  // namespace ombrel::platform::gtk
