// The application menu as each window's menu bar, with the platform's standard actions behind
// the predefined items.
#include "ombrel/platform/gtk/gtk_internal.h"

namespace ombrel::platform::gtk {
namespace {

struct Activation {
  GtkToolkit* toolkit;
  WindowId window;
  MenuItem item;
};

// "CmdOrCtrl+Shift+Z" -> "<Control><Shift>z"
std::string gtk_accelerator(const std::string& accelerator) {
  std::string out;
  std::size_t start = 0;
  while (true) {
    auto end = accelerator.find('+', start);
    std::string part = accelerator.substr(start, end == std::string::npos ? end : end - start);
    if (end == std::string::npos) {
      out += part.size() == 1 ? std::string(1, static_cast<char>(g_ascii_tolower(part[0]))) : part;
      break;
    }
    if (part == "CmdOrCtrl" || part == "CommandOrControl" || part == "Ctrl" || part == "Control" ||
        part == "Cmd" || part == "Command") {
      if (out.find("<Control>") == std::string::npos) out += "<Control>";
    } else if (part == "Shift") {
      out += "<Shift>";
    } else if (part == "Alt" || part == "Option") {
      out += "<Alt>";
    } else if (part == "Super" || part == "Meta") {
      out += "<Super>";
    }
    start = end + 1;
  }
  return out;
}

std::string gtk_label(const std::string& text) {
  // Our "&" mnemonic marker becomes GTK's "_"; a literal "_" is doubled.
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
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

void free_activation(gpointer data, GClosure*) { delete static_cast<Activation*>(data); }

bool has_linux_meaning(PredefinedItem item) {
  return item != PredefinedItem::Services && item != PredefinedItem::HideOthers;
}

GtkWidget* build_item(GtkToolkit* toolkit, WindowId window, GtkAccelGroup* accel,
                      const MenuItem& item, const std::string& app_name);

GtkWidget* build_menu(GtkToolkit* toolkit, WindowId window, GtkAccelGroup* accel,
                      const std::vector<MenuItem>& items, const std::string& app_name) {
  auto* menu = gtk_menu_new();
  gtk_menu_set_accel_group(GTK_MENU(menu), accel);
  bool last_was_separator = true;  // no leading or doubled separators once items are left out
  for (const auto& item : items) {
    if (item.kind == MenuItem::Kind::Predefined && !has_linux_meaning(item.predefined)) continue;
    const bool separator =
        item.kind == MenuItem::Kind::Predefined && item.predefined == PredefinedItem::Separator;
    if (separator && last_was_separator) continue;
    last_was_separator = separator;
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), build_item(toolkit, window, accel, item, app_name));
  }
  return menu;
}

GtkWidget* build_item(GtkToolkit* toolkit, WindowId window, GtkAccelGroup* accel,
                      const MenuItem& item, const std::string& app_name) {
  if (item.kind == MenuItem::Kind::Predefined && item.predefined == PredefinedItem::Separator) {
    return gtk_separator_menu_item_new();
  }
  std::string text = item.text;
  std::optional<std::string> accelerator = item.accelerator;
  if (item.kind == MenuItem::Kind::Predefined) {
    if (text.empty()) {
      text = predefined_title(item.predefined,
                              item.predefined == PredefinedItem::About && item.about.name
                                  ? *item.about.name
                                  : app_name);
    }
    if (!accelerator) accelerator = predefined_accelerator(item.predefined);
  }
  GtkWidget* widget = item.kind == MenuItem::Kind::Check
                          ? gtk_check_menu_item_new_with_mnemonic(gtk_label(text).c_str())
                          : gtk_menu_item_new_with_mnemonic(gtk_label(text).c_str());
  gtk_widget_set_sensitive(widget, item.enabled);
  if (item.kind == MenuItem::Kind::Check) {
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
  }
  if (item.kind == MenuItem::Kind::Submenu) {
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget),
                              build_menu(toolkit, window, accel, item.items, app_name));
    return widget;
  }
  if (accelerator) {
    guint key = 0;
    GdkModifierType mods{};
    gtk_accelerator_parse(gtk_accelerator(*accelerator).c_str(), &key, &mods);
    if (key) gtk_widget_add_accelerator(widget, "activate", accel, key, mods, GTK_ACCEL_VISIBLE);
  }
  g_signal_connect_data(widget, "activate", G_CALLBACK(on_activate),
                        new Activation{toolkit, window, item}, free_activation, GConnectFlags{});
  return widget;
}

}  // namespace

void GtkToolkit::set_application_menu(const Menu& menu) {
  m_menu = menu;
  for (auto& [id, record] : m_windows) {
    if (!record.destroyed) build_menu_bar(id);
  }
}

void GtkToolkit::build_menu_bar(WindowId id) {
  auto* native = window(id);
  if (!native) return;
  if (native->menu_bar) {
    gtk_widget_destroy(native->menu_bar);
    native->menu_bar = nullptr;
  }
  if (!m_menu) return;
  const char* app_name = g_get_application_name();
  const std::string name = app_name ? app_name : "";
  auto* bar = gtk_menu_bar_new();
  for (const auto& item : m_menu->items) {
    gtk_menu_shell_append(GTK_MENU_SHELL(bar),
                          build_item(this, id, native->accel_group, item, name));
  }
  gtk_box_pack_start(GTK_BOX(native->box), bar, FALSE, FALSE, 0);
  gtk_box_reorder_child(GTK_BOX(native->box), bar, 0);
  gtk_widget_show_all(bar);
  native->menu_bar = bar;
}

void GtkToolkit::activate_predefined(WindowId id, PredefinedItem item, const AboutMetadata& about) {
  // What the item does to the application is the core's to decide.
  const auto chosen_in = window(id) ? std::optional(id) : std::nullopt;
  if (m_handler && m_handler->on_predefined_item(chosen_in, item)) return;
  auto* native = window(id);
  WebKitWebView* view = nullptr;
  if (native) {
    if (auto* record = webview(native->webview)) view = record->view;
  }
  auto edit = [&](const char* command) {
    if (view) webkit_web_view_execute_editing_command(view, command);
  };
  switch (item) {
    case PredefinedItem::About: {
      auto* dialog = gtk_about_dialog_new();
      if (about.name)
        gtk_about_dialog_set_program_name(GTK_ABOUT_DIALOG(dialog), about.name->c_str());
      if (about.version)
        gtk_about_dialog_set_version(GTK_ABOUT_DIALOG(dialog), about.version->c_str());
      if (native) gtk_window_set_transient_for(GTK_WINDOW(dialog), native->window);
      gtk_dialog_run(GTK_DIALOG(dialog));
      gtk_widget_destroy(dialog);
      break;
    }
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
    case PredefinedItem::Minimize:
      if (native) gtk_window_iconify(native->window);
      break;
    case PredefinedItem::Maximize:
      if (native) {
        if (gtk_window_is_maximized(native->window)) {
          gtk_window_unmaximize(native->window);
        } else {
          gtk_window_maximize(native->window);
        }
      }
      break;
    case PredefinedItem::Fullscreen:
      if (native) {
        auto* gdk_window = gtk_widget_get_window(GTK_WIDGET(native->window));
        if (gdk_window && (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_FULLSCREEN)) {
          gtk_window_unfullscreen(native->window);
        } else {
          gtk_window_fullscreen(native->window);
        }
      }
      break;
    case PredefinedItem::ShowAll:
    case PredefinedItem::BringAllToFront:
      for (auto& [_, record] : m_windows) {
        if (!record.destroyed) gtk_window_present(record.window);
      }
      break;
    case PredefinedItem::Quit:
    case PredefinedItem::CloseWindow:
    case PredefinedItem::Hide:
    case PredefinedItem::HideOthers:
    case PredefinedItem::Services:
    case PredefinedItem::Separator:
      break;
  }
}

}  // namespace ombrel::platform::gtk
