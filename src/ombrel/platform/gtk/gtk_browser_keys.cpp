// What a browser does with the keys and buttons of its own: Alt+Left and Alt+Right (and the
// keyboard's and the mouse's back and forward buttons) go through the window's history, before
// the page sees them: the engine takes every arrow key for its own scrolling, so a page never
// leaves one alone. Ctrl+G, Shift+Ctrl+G and Escape the page leaves alone step through or close
// an open find bar. Ctrl+P and Ctrl+F are the menu's (File › Print…, Edit › Find…).
#include "ombrel/platform/gtk/gtk_internal.h"

namespace ombrel::platform::gtk {
namespace {

void go(WebKitWebView* view, bool back) {
  if (back && webkit_web_view_can_go_back(view)) webkit_web_view_go_back(view);
  if (!back && webkit_web_view_can_go_forward(view)) webkit_web_view_go_forward(view);
}

}  // namespace

bool GtkToolkit::history_key(NativeWindow& native, const GdkEventKey& event) {
  const auto mods = event.state & gtk_accelerator_get_default_mod_mask();
  const guint key = event.keyval;
  const bool back = key == GDK_KEY_Back ||
                    (mods == GDK_MOD1_MASK && (key == GDK_KEY_Left || key == GDK_KEY_KP_Left));
  const bool forward = key == GDK_KEY_Forward ||
                       (mods == GDK_MOD1_MASK && (key == GDK_KEY_Right || key == GDK_KEY_KP_Right));
  auto* record = webview(native.webview);
  if (!(back || forward) || !record || !record->view) return false;
  go(record->view, back);
  return true;
}

bool GtkToolkit::find_key(NativeWindow& native, const GdkEventKey& event) {
  const auto mods = event.state & gtk_accelerator_get_default_mod_mask();
  const guint key = gdk_keyval_to_lower(event.keyval);
  if (!find_bar_open(native)) return false;
  if (key == GDK_KEY_g && (mods & ~GDK_SHIFT_MASK) == GDK_CONTROL_MASK) {
    step_find_bar(native, !(mods & GDK_SHIFT_MASK));
    return true;
  }
  if (key == GDK_KEY_Escape && mods == 0) {
    close_find_bar(native);
    return true;
  }
  return false;
}

bool GtkToolkit::browser_button(NativeWindow& native, const GdkEventButton& event) {
  // X and Wayland number the side buttons 8 (back) and 9 (forward).
  if (event.type != GDK_BUTTON_PRESS || (event.button != 8 && event.button != 9)) return false;
  auto* record = webview(native.webview);
  if (!record || !record->view) return false;
  go(record->view, event.button == 8);
  return true;
}

}  // namespace ombrel::platform::gtk
