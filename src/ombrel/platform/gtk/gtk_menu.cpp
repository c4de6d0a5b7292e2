// The application menu as each window's menu bar, with the platform's standard actions behind
// the predefined items.
#include <gdk/gdkx.h>

#include "ombrel/platform/gtk/gtk_internal.h"

namespace ombrel::platform::gtk {
namespace {

// What one item's "activate" needs, owned by its signal connection. The item is a copy, so it does
// not depend on the menu it was built from, and the window is kept as an id, to be looked up again
// when the item is chosen.
struct Activation {
  GtkToolkit* toolkit;
  WindowId window;
  MenuItem item;
};

// Keys that the patterns in keyval do not cover. Names must match exactly, case included.
constexpr std::pair<std::string_view, guint> kNamedKeys[] = {
    {"Space", GDK_KEY_space},
    {"Enter", GDK_KEY_Return},
    {"Tab", GDK_KEY_Tab},
    {"Backspace", GDK_KEY_BackSpace},
    {"Escape", GDK_KEY_Escape},
    {"Delete", GDK_KEY_Delete},
    {"Insert", GDK_KEY_Insert},
    {"Home", GDK_KEY_Home},
    {"End", GDK_KEY_End},
    {"PageUp", GDK_KEY_Page_Up},
    {"PageDown", GDK_KEY_Page_Down},
    {"ArrowUp", GDK_KEY_Up},
    {"ArrowDown", GDK_KEY_Down},
    {"ArrowLeft", GDK_KEY_Left},
    {"ArrowRight", GDK_KEY_Right},
    {"Minus", GDK_KEY_minus},
    {"Equal", GDK_KEY_equal},
    {"Comma", GDK_KEY_comma},
    {"Period", GDK_KEY_period},
    {"Slash", GDK_KEY_slash},
    {"Backslash", GDK_KEY_backslash},
    {"Semicolon", GDK_KEY_semicolon},
    {"Quote", GDK_KEY_apostrophe},
    {"Backquote", GDK_KEY_grave},
    {"BracketLeft", GDK_KEY_bracketleft},
    {"BracketRight", GDK_KEY_bracketright},
};

// Reads a key's name by its shape first, then from the table. "KeyC" gives GDK_KEY_a + 2, which is
// c; "Digit7" gives GDK_KEY_0 + 7; "F5" gives GDK_KEY_F1 + 4. Letters are lowercase, with Shift
// left to the modifiers. 0 means the name is unknown, and build_item then binds no shortcut.
guint keyval(const std::string& key) {
  if (key.size() == 4 && key.starts_with("Key")) return GDK_KEY_a + (key[3] - 'A');
  if (key.size() == 6 && key.starts_with("Digit")) return GDK_KEY_0 + (key[5] - '0');
  if (key.size() >= 2 && key[0] == 'F') return GDK_KEY_F1 + std::stoi(key.substr(1)) - 1;
  for (const auto& [name, value] : kNamedKeys) {
    if (name == key) return value;
  }
  return 0;
}

// `primary` and `control` are the same key here, so an accelerator with both still asks for one
// Control. Primary with shift gives GDK_CONTROL_MASK | GDK_SHIFT_MASK.
GdkModifierType modifiers(const Accelerator& accelerator) {
  int mods = 0;
  if (accelerator.primary || accelerator.control) mods |= GDK_CONTROL_MASK;
  if (accelerator.alt) mods |= GDK_MOD1_MASK;
  if (accelerator.shift) mods |= GDK_SHIFT_MASK;
  if (accelerator.super) mods |= GDK_SUPER_MASK;
  return static_cast<GdkModifierType>(mods);
}

// The icon theme's names for the system images.
constexpr std::pair<std::string_view, const char*> kThemeIcons[] = {
    {"Add", "list-add"},
    {"Advanced", "preferences-other"},
    {"Bluetooth", "bluetooth"},
    {"Bookmarks", "user-bookmarks"},
    {"Caution", "dialog-warning"},
    {"ColorPanel", "preferences-desktop-theme"},
    {"ColumnView", "view-column"},
    {"Computer", "computer"},
    {"EnterFullScreen", "view-fullscreen"},
    {"Everyone", "system-users"},
    {"ExitFullScreen", "view-restore"},
    {"FlowView", "view-grid"},
    {"Folder", "folder"},
    {"FolderBurnable", "media-optical"},
    {"FolderSmart", "folder-saved-search"},
    {"FollowLinkFreestanding", "go-jump"},
    {"FontPanel", "preferences-desktop-font"},
    {"GoLeft", "go-previous"},
    {"GoRight", "go-next"},
    {"Home", "go-home"},
    {"IChatTheater", "video-display"},
    {"IconView", "view-grid"},
    {"Info", "dialog-information"},
    {"InvalidDataFreestanding", "dialog-error"},
    {"LeftFacingTriangle", "pan-start"},
    {"ListView", "view-list"},
    {"LockLocked", "changes-prevent"},
    {"LockUnlocked", "changes-allow"},
    {"MenuMixedState", "list-remove"},
    {"MenuOnState", "object-select"},
    {"MobileMe", "weather-overcast"},
    {"MultipleDocuments", "edit-copy"},
    {"Network", "network-workgroup"},
    {"Path", "folder-open"},
    {"PreferencesGeneral", "preferences-system"},
    {"QuickLook", "edit-find"},
    {"RefreshFreestanding", "view-refresh"},
    {"Refresh", "view-refresh"},
    {"Remove", "list-remove"},
    {"RevealFreestanding", "system-search"},
    {"RightFacingTriangle", "pan-end"},
    {"Share", "emblem-shared"},
    {"Slideshow", "x-office-presentation"},
    {"SmartBadge", "emblem-default"},
    {"StatusAvailable", "user-available"},
    {"StatusNone", "user-offline"},
    {"StatusPartiallyAvailable", "user-away"},
    {"StatusUnavailable", "user-busy"},
    {"StopProgressFreestanding", "process-stop"},
    {"StopProgress", "process-stop"},
    {"TrashEmpty", "user-trash"},
    {"TrashFull", "user-trash-full"},
    {"User", "avatar-default"},
    {"UserAccounts", "system-users"},
    {"UserGroup", "system-users"},
    {"UserGuest", "avatar-default"},
};

// A string is looked up in kThemeIcons, anything else is pixels scaled to the menu's icon size.
// Null means there is nothing to show, and labelled_item then builds a plain text item.
GtkWidget* icon_image(const MenuIcon& icon) {
  if (const auto* name = std::get_if<std::string>(&icon)) {
    for (const auto& [native, theme] : kThemeIcons) {
      if (native == *name) return gtk_image_new_from_icon_name(theme, GTK_ICON_SIZE_MENU);
    }
    return nullptr;
  }
  const auto& pixels = std::get<Icon>(icon);
  // A pixbuf cannot have an empty side, so such an icon counts as none.
  if (pixels.width == 0 || pixels.height == 0) return nullptr;
  auto* full = pixbuf_from(pixels);
  // 16 stands if GTK has no size to give. Only the width is asked for, and it serves for both
  // sides.
  int size = 16;
  gtk_icon_size_lookup(GTK_ICON_SIZE_MENU, &size, nullptr);
  auto* scaled = gdk_pixbuf_scale_simple(full, size, size, GDK_INTERP_BILINEAR);
  // Scaling makes a new pixbuf and the image takes its own reference, so both references held here
  // are given up.
  g_object_unref(full);
  auto* image = gtk_image_new_from_pixbuf(scaled);
  g_object_unref(scaled);
  return image;
}

// Turns a label such as "Save &As_Is && Quit" into "Save _As__Is & Quit", for widgets that read
// "_" as the mnemonic marker.
std::string gtk_label(const std::string& text) {
  // Our "&" mnemonic marker becomes GTK's "_"; a literal "_" is doubled.
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
      // A doubled "&" is a literal one, and its second half is skipped. The length is tested
      // first, so a lone "&" at the end of the text becomes "_" without reading past it.
      if (i + 1 < text.size() && text[i + 1] == '&') {
        out.push_back('&');
        ++i;
      } else {
        out.push_back('_');
      }
    } else if (text[i] == '_') {
      out += "__";
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Predefined items go to the toolkit with the window they were chosen in; the program's own items
// are reported by id alone, and go nowhere while there is no handler.
void on_activate(GtkMenuItem*, gpointer data) {
  auto* activation = static_cast<Activation*>(data);
  auto* toolkit = activation->toolkit;
  const auto& item = activation->item;
  if (item.kind == MenuItem::Kind::Predefined) {
    toolkit->activate_predefined(activation->window, item.predefined, item.about);
  } else if (toolkit->handler()) {
    toolkit->handler()->on_menu_event(item.id);
  }
}

// Runs when the closure is finalized. GLib holds the closure while its callback runs, so a handler
// that replaces the menu, destroying this very item, does not free the Activation under
// on_activate.
void free_activation(gpointer data, GClosure*) { delete static_cast<Activation*>(data); }

// Declared ahead because build_menu and build_item call each other, one level deeper for each
// submenu.
GtkWidget* build_item(GtkToolkit* toolkit, WindowId window, GtkAccelGroup* accel,
                      const MenuItem& item);

// `accel` is null for a context menu: its shortcuts are shown nowhere and bound to nothing.
GtkWidget* build_menu(GtkToolkit* toolkit, WindowId window, GtkAccelGroup* accel,
                      const std::vector<MenuItem>& items) {
  auto* menu = gtk_menu_new();
  if (accel) gtk_menu_set_accel_group(GTK_MENU(menu), accel);
  for (const auto& item : items) {
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), build_item(toolkit, window, accel, item));
  }
  return menu;
}

// Check items never show an icon. Other items get one only if icon_image finds it, and are plain
// text otherwise.
GtkWidget* labelled_item(const MenuItem& item) {
  const auto& text = item.text;
  if (item.kind == MenuItem::Kind::Check) {
    auto* widget = gtk_check_menu_item_new_with_mnemonic(gtk_label(text).c_str());
    // Setting a check item active emits "activate". It happens here, before build_item connects
    // on_activate, so building a menu with a checked item reports no choice the user never made.
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
    return widget;
  }
  GtkWidget* image = item.icon ? icon_image(*item.icon) : nullptr;
  if (!image) return gtk_menu_item_new_with_mnemonic(gtk_label(text).c_str());
  // An image beside the label, as GTK 3 builds icon items now.
  auto* widget = gtk_menu_item_new();
  auto* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  auto* label = gtk_accel_label_new(gtk_label(text).c_str());
  // An accel label takes its text literally until this is set: the "_" from gtk_label would be
  // shown instead of marking the mnemonic.
  gtk_label_set_use_underline(GTK_LABEL(label), TRUE);
  gtk_label_set_xalign(GTK_LABEL(label), 0.0);
  // The label finds the shortcut to display through this widget. Without it the shortcut would
  // work but not be seen.
  gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), widget);
  gtk_box_pack_start(GTK_BOX(box), image, FALSE, FALSE, 0);
  // The label takes all the room left by the image, so shortcuts line up at the menu's right edge,
  // while the alignment above keeps the text beside the icon.
  gtk_box_pack_end(GTK_BOX(box), label, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(widget), box);
  return widget;
}

// Separators return before anything is attached to them, and submenus before a shortcut or an
// Activation is: a submenu's parent only opens it and is never reported as chosen.
GtkWidget* build_item(GtkToolkit* toolkit, WindowId window, GtkAccelGroup* accel,
                      const MenuItem& item) {
  if (item.kind == MenuItem::Kind::Predefined && item.predefined == PredefinedItem::Separator) {
    return gtk_separator_menu_item_new();
  }
  GtkWidget* widget = labelled_item(item);
  gtk_widget_set_sensitive(widget, item.enabled);
  if (item.kind == MenuItem::Kind::Submenu) {
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget),
                              build_menu(toolkit, window, accel, item.items));
    return widget;
  }
  if (item.accelerator && accel) {
    // A key that keyval does not know costs the item its shortcut only; it can still be chosen
    // from the menu.
    if (const guint key = keyval(item.accelerator->key)) {
      gtk_widget_add_accelerator(widget, "activate", accel, key, modifiers(*item.accelerator),
                                 GTK_ACCEL_VISIBLE);
    }
  }
  g_signal_connect_data(widget, "activate", G_CALLBACK(on_activate),
                        new Activation{toolkit, window, item}, free_activation, GConnectFlags{});
  return widget;
}

// Every field GTK's About dialog can show. Not modal: the loop, and the page, go on.
void show_about(const GtkToolkit& toolkit, const AboutMetadata& about, GtkWindow* parent) {
  auto* dialog = GTK_ABOUT_DIALOG(gtk_about_dialog_new());
  // The pointer is into the string held by `about`, and GTK copies it during the call. Null leaves
  // the field out of the dialog.
  auto text = [](const std::optional<std::string>& value) {
    return value ? value->c_str() : nullptr;
  };
  gtk_about_dialog_set_program_name(dialog,
                                    about.name ? about.name->c_str() : g_get_application_name());
  // The full version wins: with version "2.1.0" and short version "2.1" the dialog shows "2.1.0".
  // With neither, it shows none.
  gtk_about_dialog_set_version(dialog,
                               about.version ? text(about.version) : text(about.short_version));
  gtk_about_dialog_set_comments(dialog, text(about.comments));
  gtk_about_dialog_set_copyright(dialog, text(about.copyright));
  gtk_about_dialog_set_license(dialog, text(about.license));
  gtk_about_dialog_set_website(dialog, text(about.website));
  gtk_about_dialog_set_website_label(dialog, text(about.website_label));
  // GTK wants a NULL-terminated array and makes its own copy, so the pointers need to last only
  // for the call.
  if (!about.authors.empty()) {
    std::vector<const char*> authors;
    for (const auto& author : about.authors) authors.push_back(author.c_str());
    authors.push_back(nullptr);
    gtk_about_dialog_set_authors(dialog, authors.data());
  }
  if (about.credits) {
    const char* credits[] = {about.credits->c_str(), nullptr};
    gtk_about_dialog_add_credit_section(dialog, "Credits", credits);
  }
  // An icon with an empty side counts as none, and the toolkit's own logo is used.
  if (about.icon && about.icon->width > 0 && about.icon->height > 0) {
    auto* pixbuf = pixbuf_from(*about.icon);
    gtk_about_dialog_set_logo(dialog, pixbuf);
    g_object_unref(pixbuf);
  } else {
    toolkit.set_about_logo(dialog);
  }
  if (parent) gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
  // Nobody waits for the dialog, so it has to destroy itself on any response, the close button's
  // included.
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_window_present(GTK_WINDOW(dialog));
}

gboolean destroy_later(gpointer widget) {
  gtk_widget_destroy(GTK_WIDGET(widget));
  return G_SOURCE_REMOVE;
}

// The chosen item's "activate" comes after "deactivate": the menu goes once both are done.
void on_popup_done(GtkMenuShell* menu, gpointer) {
  // The idle source holds its own reference, so the menu object is still there when destroy_later
  // runs, even if something else destroyed the menu first. The reference is dropped when the
  // source is removed.
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, destroy_later, g_object_ref(menu), g_object_unref);
}

}  // namespace

gboolean menu_key_press(GtkWidget* widget, GdkEventKey* event, gpointer data) {
  // The focused web view sees every key first, as a browser page expects. WebKit answers at
  // once that it took the key and hands the page's verdict back later: a key the page left
  // alone comes round again, and then passes to the web view's parent, so the menu's
  // shortcuts and mnemonics get it, and after them the find bar. Only the history keys come
  // first (gtk_browser_keys.cpp).
  auto* window = GTK_WINDOW(widget);
  auto* toolkit = static_cast<GtkToolkit*>(data);
  auto* native = toolkit->window(toolkit->window_of(window));
  // `native` is null for a window the toolkit has no record of; the history and find steps are
  // then left out and the rest still run.
  if (native && toolkit->history_key(*native, *event)) return TRUE;
  if (gtk_window_propagate_key_event(window, event)) return TRUE;
  if (gtk_window_activate_key(window, event)) return TRUE;
  if (native && toolkit->find_key(*native, *event)) return TRUE;
  // The window's own bindings (focus moves); not the class handler, which would offer the key
  // to the web view a second time.
  gtk_bindings_activate_event(G_OBJECT(widget), event);
  // TRUE even for a key that nobody took, since FALSE would let GtkWindow's own key handler run
  // next.
  return TRUE;
}

// The first name wins: a call with "A" and then one with "B" leaves "A".
void GtkToolkit::set_application_name(const std::string& name) {
  // GLib takes the name once.
  if (!m_application_named) g_set_application_name(name.c_str());
  m_application_named = true;
}

// The menu is kept as well as shown, because build_menu_bar reads it whenever a window without its
// own menu needs a bar. Windows that have their own keep it untouched.
void GtkToolkit::set_application_menu(const Menu& menu) {
  m_menu = menu;
  for (auto& [id, record] : m_windows) {
    if (!record.destroyed && !record.own_menu) build_menu_bar(id);
  }
}

// No menu brings the application's menu back. That differs from a menu without items, which still
// counts as the window's own and hides the application's. An unknown id is ignored.
void GtkToolkit::set_window_menu(WindowId id, std::optional<Menu> menu) {
  auto* native = window(id);
  if (!native) return;
  native->own_menu = std::move(menu);
  build_menu_bar(id);
}

// `at` is in physical pixels from the content's top left corner; without it the menu opens at the
// pointer. The popup is built anew each time and destroyed after it closes, through on_popup_done.
void GtkToolkit::popup_menu(WindowId id, const Menu& menu, std::optional<PhysicalPosition> at) {
  auto* native = window(id);
  // A menu is shown to a pointer: a display without one shows none.
  if (!native || !gdk_display_get_default_seat(gdk_display_get_default())) return;
  auto* popup = build_menu(this, id, nullptr, menu.items);
  gtk_menu_attach_to_widget(GTK_MENU(popup), GTK_WIDGET(native->window), nullptr);
  g_signal_connect(popup, "deactivate", G_CALLBACK(on_popup_done), nullptr);
  gtk_widget_show_all(popup);
  const auto trigger = triggering_event(*native, false);
  auto* gdk_window = gtk_widget_get_window(native->content);
  // Content that has no GdkWindow yet offers no place to measure from, so the pointer is used then
  // too.
  if (!at || !gdk_window) {
    gtk_menu_popup_at_pointer(GTK_MENU(popup), trigger.get());
    return;
  }
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(native->window));
  // GTK measures in logical pixels: at scale 2 the point 301, 80 becomes 150, 40.
  int x = at->x / scale;
  int y = at->y / scale;
  // The rectangle below is measured in the window, not the content. Under a menu bar 30 high, a y
  // of 40 in the content becomes 70; untranslated, the menu would open that much too high.
  gtk_widget_translate_coordinates(native->content, GTK_WIDGET(native->window), x, y, &x, &y);
  // One pixel, with the same corner as gravity on both sides, puts the menu's top left corner on
  // the point.
  GdkRectangle rect{x, y, 1, 1};
  gtk_menu_popup_at_rect(GTK_MENU(popup), gtk_widget_get_window(GTK_WIDGET(native->window)), &rect,
                         GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger.get());
}

// Always builds the bar from scratch: the old one goes first, then the window's own menu is used
// or else the application's. With neither the window has no bar. The size hints are applied again
// either way, since the bar's height is part of them.
void GtkToolkit::build_menu_bar(WindowId id) {
  auto* native = window(id);
  if (!native) return;
  if (native->menu_bar) {
    gtk_widget_destroy(native->menu_bar);
    // Cleared before the return below, or a window left without a menu would keep a pointer to the
    // destroyed bar.
    native->menu_bar = nullptr;
  }
  const auto& menu = native->own_menu ? native->own_menu : m_menu;
  if (!menu) {
    apply_size_hints(*native);
    return;
  }
  auto* bar = gtk_menu_bar_new();
  for (const auto& item : menu->items) {
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), build_item(this, id, native->accel_group, item));
  }
  gtk_box_pack_start(GTK_BOX(native->box), bar, FALSE, FALSE, 0);
  // Packing puts the bar after the children already in the box; this moves it above them.
  gtk_box_reorder_child(GTK_BOX(native->box), bar, 0);
  gtk_widget_show_all(bar);
  native->menu_bar = bar;
  apply_size_hints(*native);  // the limits are the content's: the bar comes on top
}

// The handler is asked first, and its true ends the matter. Otherwise the toolkit does what it can
// itself; editing commands, printing and the find bar do nothing when their view or window is
// gone.
void GtkToolkit::activate_predefined(WindowId id, PredefinedItem item, const AboutMetadata& about) {
  // What the item does to the application is the core's to decide.
  const auto chosen_in = window(id) ? std::optional(id) : std::nullopt;
  if (m_handler && m_handler->on_predefined_item(chosen_in, item)) return;
  // Looked up only after the handler has run, since the handler may have closed the window; a
  // pointer taken earlier could be stale.
  auto* native = window(id);
  WebKitWebView* view = nullptr;
  if (native) {
    if (auto* record = webview(native->webview)) view = record->view;
  }
  auto edit = [&](const char* command) {
    if (view) webkit_web_view_execute_editing_command(view, command);
  };
  switch (item) {
    // Without its window the dialog still opens, only with no parent.
    case PredefinedItem::About:
      show_about(*this, about, native ? native->window : nullptr);
      break;
    case PredefinedItem::Undo:
      edit(WEBKIT_EDITING_COMMAND_UNDO);
      break;
    case PredefinedItem::Redo:
      edit(WEBKIT_EDITING_COMMAND_REDO);
      break;
    case PredefinedItem::Cut:
      edit(WEBKIT_EDITING_COMMAND_CUT);
      break;
    case PredefinedItem::Copy:
      edit(WEBKIT_EDITING_COMMAND_COPY);
      break;
    case PredefinedItem::Paste:
      edit(WEBKIT_EDITING_COMMAND_PASTE);
      break;
    case PredefinedItem::SelectAll:
      edit(WEBKIT_EDITING_COMMAND_SELECT_ALL);
      break;
    case PredefinedItem::Print:
      if (view) print_page(view);
      break;
    case PredefinedItem::Find:
      if (native) open_find_bar(*native);
      break;
    // Both act on every window that is not destroyed, not just the one the item was chosen in.
    case PredefinedItem::ShowAll:
    case PredefinedItem::BringAllToFront:
      for (auto& [_, record] : m_windows) {
        if (!record.destroyed) gtk_window_present(record.window);
      }
      break;
    // Nothing is done for these here, so without a handler that takes them they have no effect.
    // They are named instead of left to a default, which lets the compiler warn when a new item is
    // missing from the switch.
    case PredefinedItem::Quit:
    case PredefinedItem::CloseWindow:
    case PredefinedItem::Hide:
    case PredefinedItem::Minimize:
    case PredefinedItem::Maximize:
    case PredefinedItem::Fullscreen:
    case PredefinedItem::HideOthers:
    case PredefinedItem::Services:
    case PredefinedItem::Separator:
      break;
  }
}

}  // namespace ombrel::platform::gtk
