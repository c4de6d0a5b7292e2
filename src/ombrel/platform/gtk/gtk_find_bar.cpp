// Find in the page (Edit › Find…, Ctrl+F when the page leaves the key alone): a bar over the top
// right of the window's content with the engine's find controller behind it. Typing searches as
// one types; Enter or Ctrl+G goes to the next match, Shift+Enter or Shift+Ctrl+G to the previous
// one; the bar says when nothing matches; Escape closes it and gives the focus back to the page.
#include "ombrel/platform/gtk/gtk_internal.h"

namespace ombrel::platform::gtk {
namespace {

// Puts a find bar in each window on demand and keeps its widgets in that window's NativeWindow,
// where later openings show them again. Signal handlers receive just the toolkit, so they climb
// from the emitting widget to its window and from there to the web view. Text goes to that view's
// find controller, whose answers arrive later as signals and set the entry's style and the status
// label. The bar belongs to the window but the controller to the web view, so the two are wired up
// separately.
constexpr guint kFindOptions =
    WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;

}  // namespace

struct FindBarSignals {
  static GtkToolkit* self(gpointer data) { return static_cast<GtkToolkit*>(data); }

  // The window a widget of the bar, or the page, is in.
  static NativeWindow* window_of(GtkToolkit* toolkit, GtkWidget* widget) {
    // For a widget outside any window this returns the topmost ancestor, or the widget itself, and
    // not null; hence the type check before the cast.
    auto* top = gtk_widget_get_toplevel(widget);
    return GTK_IS_WINDOW(top) ? toolkit->window(toolkit->window_of(GTK_WINDOW(top))) : nullptr;
  }

  static WebKitWebView* view_of(GtkToolkit* toolkit, NativeWindow& native) {
    auto* record = toolkit->webview(native.webview);
    return record ? record->view : nullptr;
  }

  // `found` also stands for the neutral state, as with an empty entry. The entry and label must
  // exist, so handlers of the controller's signals check find_bar first.
  static void show_result(GtkToolkit* toolkit, NativeWindow& native, bool found) {
    auto* style = gtk_widget_get_style_context(native.find_entry);
    if (found) {
      gtk_style_context_remove_class(style, GTK_STYLE_CLASS_ERROR);
      gtk_label_set_text(GTK_LABEL(native.find_status), "");
    } else {
      gtk_style_context_add_class(style, GTK_STYLE_CLASS_ERROR);
      const auto text = toolkit->browser().text(BrowserText::NoMatches);
      gtk_label_set_text(GTK_LABEL(native.find_status), text.c_str());
    }
  }

  // "search-changed" comes a short pause after the last keystroke, not for each one, so the text
  // is read here as it stands by then.
  static void on_changed(GtkSearchEntry* entry, gpointer data) {
    auto* toolkit = self(data);
    auto* native = window_of(toolkit, GTK_WIDGET(entry));
    auto* view = native ? view_of(toolkit, *native) : nullptr;
    if (!view) return;
    auto* controller = webkit_web_view_get_find_controller(view);
    const char* text = gtk_entry_get_text(GTK_ENTRY(entry));
    // No search runs for empty text, so no answer would come to clear an earlier "no matches"; the
    // highlights and the error look are reset here directly.
    if (!text || !*text) {
      webkit_find_controller_search_finish(controller);
      show_result(toolkit, *native, true);
      return;
    }
    // The controller remembers this text and these options; stepping to the next or previous match
    // reuses them. G_MAXUINT leaves the number of matches practically unlimited.
    webkit_find_controller_search(controller, text, kFindOptions, G_MAXUINT);
  }

  // `widget` serves to find the window, so a button, the entry or any other widget in it will do.
  static void step(GtkToolkit* toolkit, GtkWidget* widget, bool forward) {
    auto* native = window_of(toolkit, widget);
    auto* view = native ? view_of(toolkit, *native) : nullptr;
    // A view is found only through a window, so once `view` is set, `native` may be dereferenced.
    if (!view || !native->find_bar || !gtk_widget_get_visible(native->find_bar)) return;
    const char* text = gtk_entry_get_text(GTK_ENTRY(native->find_entry));
    if (!text || !*text) return;
    auto* controller = webkit_web_view_get_find_controller(view);
    forward ? webkit_find_controller_search_next(controller)
            : webkit_find_controller_search_previous(controller);
  }

  // These take both a button's "clicked" and the entry's own signals, as both pass the widget
  // first and the data last.
  static void on_next(GtkWidget* widget, gpointer data) { step(self(data), widget, true); }
  static void on_previous(GtkWidget* widget, gpointer data) { step(self(data), widget, false); }
  static void on_stop(GtkWidget* widget, gpointer data) {
    auto* toolkit = self(data);
    if (auto* native = window_of(toolkit, widget)) toolkit->close_find_bar(*native);
  }

  // Enter goes on, Shift+Enter back; the search entry's own bindings take Ctrl+G and Escape.
  static gboolean on_entry_key(GtkWidget* widget, GdkEventKey* event, gpointer data) {
    // FALSE lets other keys go on to the entry, which needs them for typing and its bindings; TRUE
    // below ends the handling of Enter here.
    if (event->keyval != GDK_KEY_Return && event->keyval != GDK_KEY_KP_Enter) return FALSE;
    // With Shift held the mask bit is set, so `forward` is false and the previous match is taken.
    step(self(data), widget, !(event->state & GDK_SHIFT_MASK));
    return TRUE;
  }

  static void on_found(WebKitFindController* controller, guint, gpointer data) {
    auto* toolkit = self(data);
    auto* native = window_of(toolkit, GTK_WIDGET(webkit_find_controller_get_web_view(controller)));
    if (native && native->find_bar) show_result(toolkit, *native, true);
  }

  static void on_not_found(WebKitFindController* controller, gpointer data) {
    auto* toolkit = self(data);
    auto* native = window_of(toolkit, GTK_WIDGET(webkit_find_controller_get_web_view(controller)));
    if (native && native->find_bar) show_result(toolkit, *native, false);
  }
};

namespace {

// The returned button has a floating reference, which the box it is packed into takes over. `data`
// is handed to `clicked` unchanged and must outlive the button.
GtkWidget* icon_button(const char* icon, const std::string& tooltip, GCallback clicked,
                       gpointer data) {
  auto* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_MENU);
  gtk_widget_set_tooltip_text(button, tooltip.c_str());
  gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
  gtk_widget_set_can_focus(button, FALSE);  // Tab stays with the entry and the page
  g_signal_connect(button, "clicked", clicked, data);
  return button;
}

}  // namespace

void GtkToolkit::open_find_bar(NativeWindow& native) {
  auto* record = webview(native.webview);
  if (!record || !record->view) return;
  // Built once per window; closing merely hides the bar, so the entry keeps its text for the next
  // opening.
  if (!native.find_bar) {
    auto* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    native.find_entry = gtk_search_entry_new();
    gtk_entry_set_placeholder_text(GTK_ENTRY(native.find_entry),
                                   browser().text(BrowserText::FindInPage).c_str());
    gtk_entry_set_width_chars(GTK_ENTRY(native.find_entry), 24);
    native.find_status = gtk_label_new("");
    gtk_box_pack_start(GTK_BOX(box), native.find_entry, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), native.find_status, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box),
                       icon_button("go-up-symbolic", browser().text(BrowserText::PreviousMatch),
                                   G_CALLBACK(FindBarSignals::on_previous), this),
                       FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box),
                       icon_button("go-down-symbolic", browser().text(BrowserText::NextMatch),
                                   G_CALLBACK(FindBarSignals::on_next), this),
                       FALSE, FALSE, 0);
    gtk_box_pack_start(
        GTK_BOX(box),
        icon_button("window-close-symbolic", browser().text(BrowserText::CloseFindBar),
                    G_CALLBACK(FindBarSignals::on_stop), this),
        FALSE, FALSE, 0);
    // The toolkit's style for a bar floating over content.
    native.find_bar = gtk_frame_new(nullptr);
    gtk_style_context_add_class(gtk_widget_get_style_context(native.find_bar), "app-notification");
    gtk_container_add(GTK_CONTAINER(native.find_bar), box);
    gtk_widget_set_halign(native.find_bar, GTK_ALIGN_END);
    gtk_widget_set_valign(native.find_bar, GTK_ALIGN_START);
    gtk_widget_set_margin_end(native.find_bar, 12);
    g_signal_connect(native.find_entry, "search-changed", G_CALLBACK(FindBarSignals::on_changed),
                     this);
    g_signal_connect(native.find_entry, "next-match", G_CALLBACK(FindBarSignals::on_next), this);
    g_signal_connect(native.find_entry, "previous-match", G_CALLBACK(FindBarSignals::on_previous),
                     this);
    g_signal_connect(native.find_entry, "stop-search", G_CALLBACK(FindBarSignals::on_stop), this);
    g_signal_connect(native.find_entry, "key-press-event", G_CALLBACK(FindBarSignals::on_entry_key),
                     this);
    gtk_overlay_add_overlay(GTK_OVERLAY(native.content), native.find_bar);
    // New widgets start hidden, so the whole tree is shown once; afterwards showing or hiding the
    // frame alone is enough.
    gtk_widget_show_all(native.find_bar);
  }
  auto* controller = webkit_web_view_get_find_controller(record->view);
  // Matches on the data pointer alone, so opening the bar three times still leaves one pair of
  // handlers. Any other handler connected to this controller with the toolkit as data would count
  // as a match and keep these two from being connected.
  if (!g_signal_handler_find(controller, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this)) {
    g_signal_connect(controller, "found-text", G_CALLBACK(FindBarSignals::on_found), this);
    g_signal_connect(controller, "failed-to-find-text", G_CALLBACK(FindBarSignals::on_not_found),
                     this);
  }
  // Above every web view, those placed after it too.
  gtk_overlay_reorder_overlay(GTK_OVERLAY(native.content), native.find_bar, -1);
  gtk_widget_show(native.find_bar);
  gtk_widget_grab_focus(native.find_entry);
  // -1 means the end of the text: the last search is selected whole, and typing replaces it.
  gtk_editable_select_region(GTK_EDITABLE(native.find_entry), 0, -1);
}

void GtkToolkit::close_find_bar(NativeWindow& native) {
  // Without this return, closing a bar that is not open would still move the focus to the page.
  if (!native.find_bar || !gtk_widget_get_visible(native.find_bar)) return;
  gtk_widget_hide(native.find_bar);
  // The bar is hidden even when the window has no web view; ending the search and moving the focus
  // need one.
  if (auto* record = webview(native.webview); record && record->view) {
    webkit_find_controller_search_finish(webkit_web_view_get_find_controller(record->view));
    gtk_widget_grab_focus(GTK_WIDGET(record->view));
  }
}

bool GtkToolkit::find_bar_open(const NativeWindow& native) const {
  // find_bar is null until the first opening. The visible flag is the widget's own, whatever the
  // state of its parents.
  return native.find_bar && gtk_widget_get_visible(native.find_bar);
}

void GtkToolkit::step_find_bar(NativeWindow& native, bool forward) {
  // The check comes first because find_entry is null until the bar is built, and `step` looks up
  // the window from it.
  if (find_bar_open(native)) FindBarSignals::step(this, native.find_entry, forward);
}

}  // namespace ombrel::platform::gtk
