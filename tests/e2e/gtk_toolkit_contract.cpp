// The toolkit contract (tests/unit/platform/toolkit_contract.h) on the GTK backend; run by
// toolkit_contract_test.py under Xvfb and under a headless Wayland compositor.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "ombrel/platform/gtk/gtk_internal.h"
#include "ombrel/platform/gtk/gtk_toolkit.h"
#include "platform/toolkit_contract.h"

namespace ombrel::platform::contract {
namespace {

using gtk::GtkToolkit;

// GTK hands over the list but no references to the windows in it, so only the list is freed. The
// pointers are borrowed and go stale once a window is destroyed.
std::vector<GtkWindow*> toplevels() {
  std::vector<GtkWindow*> out;
  GList* list = gtk_window_list_toplevels();
  for (GList* at = list; at; at = at->next) out.push_back(GTK_WINDOW(at->data));
  g_list_free(list);
  return out;
}

// Answers the contract's questions from the GTK objects behind the toolkit's ids, not from the
// toolkit's own getters. Keeps a reference to the toolkit, which must outlive the probe.
class GtkProbe : public Probe {
 public:
  explicit GtkProbe(GtkToolkit& toolkit) : m_toolkit(toolkit) {}

  // Runs the main loop until done() holds, so GTK and WebKit callbacks fire inside this call. The
  // condition is tested before the deadline: one that already holds succeeds at once, even with
  // zero seconds.
  bool wait(const std::function<bool()>& done, double seconds) override {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      // Requests still buffered on the client side would never reach the display server, and the
      // awaited reply would not come.
      gdk_display_flush(gdk_display_get_default());
      // Dispatches whatever is ready without blocking, so control returns to the condition and the
      // deadline even when no event arrives.
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      g_usleep(2000);
    }
    return true;
  }

  // Gives pending effects time to land when there is no condition to wait for. The sync makes the
  // server handle earlier requests first.
  void settle() override {
    gdk_display_sync(gdk_display_get_default());
    int rounds = 0;
    // The counter passes 50 on the 51st test, after 50 rounds of at least 2 ms each, so about 100
    // ms at the least. Reaching the 2 second limit is not an error, hence the ignored result.
    wait([&] { return ++rounds > 50; }, 2);
  }

  std::string cursor(WindowId window) override {
    auto* gdk = content_window(window);
    auto* cursor = gdk ? gdk_window_get_cursor(gdk) : nullptr;
    // The name is read from data attached to the cursor object. A cursor without it, such as the
    // one pointer_moves_over_page sets, is reported as "page", and so is having no cursor or no
    // window.
    const char* name =
        cursor ? static_cast<const char*>(g_object_get_data(G_OBJECT(cursor), "varnek-cursor"))
               : nullptr;
    return name ? name : "page";
  }

  // As the engine's page client does on every pointer motion over the page.
  void pointer_moves_over_page(WebviewId webview) override {
    auto* record = m_toolkit.webview(webview);
    auto* gdk = record ? gtk_widget_get_window(GTK_WIDGET(record->view)) : nullptr;
    ASSERT_TRUE(gdk) << "the web view is not realized";
    auto* cursor = gdk_cursor_new_from_name(gdk_window_get_display(gdk), "default");
    gdk_window_set_cursor(gdk, cursor);
    // The GDK window holds its own reference, so the one from creation is dropped here.
    g_object_unref(cursor);
  }

  // Pushes the pointer towards a far point of the screen and checks whether it is still within the
  // window. The window must not cover 1900,1060 itself, or the answer is true without any
  // confinement.
  bool pointer_stays_inside(WindowId window) override {
    auto* native = m_toolkit.window(window);
    auto* gdk = native ? gtk_widget_get_window(GTK_WIDGET(native->window)) : nullptr;
    if (!gdk) return false;
    auto* display = gdk_window_get_display(gdk);
    auto* device = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    gdk_device_warp(device, gdk_window_get_screen(gdk), 1900, 1060);
    // Waits until the server has handled the warp; otherwise the position read next could be the
    // old one.
    gdk_display_sync(display);
    int x = 0, y = 0, left = 0, top = 0;
    gdk_device_get_position(device, nullptr, &x, &y);
    gdk_window_get_origin(gdk, &left, &top);
    // Right and bottom edges are exclusive: with left 100 and width 800, x may be 100 to 899.
    return x >= left && y >= top && x < left + gdk_window_get_width(gdk) &&
           y < top + gdk_window_get_height(gdk);
  }

  bool urgent(WindowId window) override {
    auto* native = m_toolkit.window(window);
    return native && gtk_window_get_urgency_hint(native->window);
  }

  // The hint is negative, so it is inverted; an unknown window still gives false.
  bool in_taskbar(WindowId window) override {
    auto* native = m_toolkit.window(window);
    return native && !gtk_window_get_skip_taskbar_hint(native->window);
  }

  // Bounds of the view relative to its window's content, in physical pixels. An unknown view or
  // owner gives nullopt, while a view that exists but is not mapped gives default bounds.
  std::optional<WebviewBounds> drawn(WebviewId webview) override {
    auto* record = m_toolkit.webview(webview);
    auto* owner = record ? m_toolkit.window(record->window) : nullptr;
    if (!owner) return std::nullopt;
    auto* view = GTK_WIDGET(record->view);
    if (!gtk_widget_get_mapped(view)) return WebviewBounds{};
    int x = 0, y = 0;
    gtk_widget_translate_coordinates(view, owner->content, 0, 0, &x, &y);
    // GTK works in logical units. At scale 2, a view at 10,20 of size 300 by 200 is reported at
    // 20,40 with size 600 by 400.
    const int scale = gtk_widget_get_scale_factor(view);
    return WebviewBounds{
        {x * scale, y * scale},
        {static_cast<std::uint32_t>(gtk_widget_get_allocated_width(view) * scale),
         static_cast<std::uint32_t>(gtk_widget_get_allocated_height(view) * scale)}};
  }

  Look look(WebviewId webview) override {
    auto* record = m_toolkit.webview(webview);
    if (!record) return {};
    GdkRGBA color{};
    webkit_web_view_get_background_color(record->view, &color);
    // Rounds instead of truncating, so a colour byte stored as a fraction comes back unchanged;
    // 0.5 gives 128.
    auto byte = [](double part) { return static_cast<std::uint8_t>(std::lround(part * 255)); };
    return {gtk_widget_get_visible(GTK_WIDGET(record->view)) != FALSE,
            webkit_web_view_get_zoom_level(record->view),
            Rgba{byte(color.red), byte(color.green), byte(color.blue), byte(color.alpha)}};
  }

  std::vector<std::string> menu_bar(WindowId window) override {
    std::vector<std::string> titles;
    auto* native = m_toolkit.window(window);
    if (!native || !native->menu_bar) return titles;
    GList* items = gtk_container_get_children(GTK_CONTAINER(native->menu_bar));
    for (GList* at = items; at; at = at->next) {
      std::string label = gtk_menu_item_get_label(GTK_MENU_ITEM(at->data));
      // Underscores mark mnemonics in GTK labels, so "_File" is reported as "File". Each
      // underscore goes, including one meant literally.
      std::erase(label, '_');
      titles.push_back(label);
    }
    // Frees the list alone; the items still belong to the menu bar.
    g_list_free(items);
    return titles;
  }

  // GTK shows a popup menu in a toplevel of its own, so the search goes through toplevels for a
  // mapped menu attached to this window. Finding it also closes it: ask once per popup.
  bool popup_shown(WindowId window) override {
    auto* native = m_toolkit.window(window);
    if (!native) return false;
    for (auto* toplevel : toplevels()) {
      auto* child = gtk_bin_get_child(GTK_BIN(toplevel));
      if (!child || !GTK_IS_MENU(child) || !gtk_widget_get_mapped(child)) continue;
      if (gtk_menu_get_attach_widget(GTK_MENU(child)) != GTK_WIDGET(native->window)) continue;
      gtk_menu_popdown(GTK_MENU(child));  // its grab would hold the next cases' input
      return true;
    }
    return false;
  }

  // Opens the dialog and reads its fields back. No main loop runs in between, so the dialog must
  // exist when activate_predefined returns; without one, the result is a default AboutMetadata.
  AboutMetadata choose_about(WindowId window, const AboutMetadata& about) override {
    m_toolkit.activate_predefined(window, PredefinedItem::About, about);
    AboutMetadata shown;
    for (auto* toplevel : toplevels()) {
      if (!GTK_IS_ABOUT_DIALOG(toplevel)) continue;
      auto* dialog = GTK_ABOUT_DIALOG(toplevel);
      auto text = [](const char* value) {
        return value ? std::optional<std::string>(value) : std::nullopt;
      };
      shown.name = text(gtk_about_dialog_get_program_name(dialog));
      shown.version = text(gtk_about_dialog_get_version(dialog));
      shown.comments = text(gtk_about_dialog_get_comments(dialog));
      shown.copyright = text(gtk_about_dialog_get_copyright(dialog));
      shown.license = text(gtk_about_dialog_get_license(dialog));
      shown.website = text(gtk_about_dialog_get_website(dialog));
      shown.website_label = text(gtk_about_dialog_get_website_label(dialog));
      if (const gchar* const* authors = gtk_about_dialog_get_authors(dialog)) {
        for (; *authors; ++authors) shown.authors.emplace_back(*authors);
      }
      // Reports only that a logo is present; the empty Icon carries none of its pixels.
      if (gtk_about_dialog_get_logo(dialog)) shown.icon = Icon{};
      // Removed so that the next call cannot read this dialog's values as its own.
      gtk_widget_destroy(GTK_WIDGET(toplevel));
      break;
    }
    return shown;
  }

  // Returns before the page has answered; done runs later from the main loop, so the caller has to
  // keep it turning, for instance with wait. If an assertion here fails, done is not called.
  void page_asks_for_notifications(WebviewId webview,
                                   std::function<void(bool granted)> done) override {
    auto* record = m_toolkit.webview(webview);
    ASSERT_TRUE(record);
    // Once the page is there: a request from the empty document before it is nobody's.
    ASSERT_TRUE(wait([&] { return !webkit_web_view_is_loading(record->view); }, 5));
    webkit_web_view_call_async_javascript_function(
        record->view, "return await Notification.requestPermission();", -1, nullptr, nullptr,
        nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
          // Takes back the heap copy passed as user data below, so it is freed on each return
          // path. The callback is a plain C function pointer and cannot capture it.
          std::unique_ptr<std::function<void(bool)>> done(
              static_cast<std::function<void(bool)>*>(data));
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
              WEBKIT_WEB_VIEW(view), result, &error);
          if (!value) {
            // A script failure fails the test but still calls done, so that a caller waiting for
            // the answer is not left until its timeout.
            ADD_FAILURE() << error->message;
            g_error_free(error);
            return (*done)(false);
          }
          gchar* answer = jsc_value_to_string(value);
          (*done)(g_strcmp0(answer, "granted") == 0);
          g_free(answer);
          g_object_unref(value);
        },
        new std::function<void(bool)>(std::move(done)));
  }

  std::optional<std::string> prompt(WindowId window) override {
    auto* dialog = prompt_over(window);
    if (!dialog) return std::nullopt;
    gchar* text = nullptr;
    // Reading a string property yields a copy, which the caller must free.
    g_object_get(dialog, "text", &text, nullptr);
    std::string question = text ? text : "";
    g_free(text);
    return question;
  }

  // Does nothing when no prompt is open, so a test should see prompt() return a value first.
  void answer_prompt(WindowId window, bool allow) override {
    if (auto* dialog = prompt_over(window)) {
      gtk_dialog_response(GTK_DIALOG(dialog), allow ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_REJECT);
    }
  }

  // A link to a blob of the page, with a `download` attribute, followed as the user would.
  void page_saves(WebviewId webview, const std::string& name, const std::string& text) override {
    auto* record = m_toolkit.webview(webview);
    ASSERT_TRUE(record);
    ASSERT_TRUE(wait([&] { return !webkit_web_view_is_loading(record->view); }, 5));
    m_toolkit.evaluate_script(webview,
                              "const link = document.createElement('a');"
                              "link.href = URL.createObjectURL(new Blob([" +
                                  quoted(text) +
                                  "]));"
                                  "link.download = " +
                                  quoted(name) + "; link.click();");
  }

 private:
  // The view's GDK window when the window has a web view, else the toplevel's. It is the one
  // pointer_moves_over_page changes, so cursor() sees that change. Null until the widget is
  // realized.
  GdkWindow* content_window(WindowId window) {
    auto* native = m_toolkit.window(window);
    if (!native) return nullptr;
    if (auto* record = m_toolkit.webview(native->webview)) {
      return gtk_widget_get_window(GTK_WIDGET(record->view));
    }
    return gtk_widget_get_window(GTK_WIDGET(native->window));
  }

  // A JavaScript string of plain text without quotes, backslashes or line breaks.
  static std::string quoted(const std::string& text) { return "'" + text + "'"; }

  // The live permission prompt over the window.
  GtkWidget* prompt_over(WindowId window) {
    auto* native = m_toolkit.window(window);
    if (!native) return nullptr;
    // Hidden dialogs and those over other windows are passed over, so prompts of two windows are
    // not confused.
    for (auto* toplevel : toplevels()) {
      if (GTK_IS_MESSAGE_DIALOG(toplevel) && gtk_widget_get_visible(GTK_WIDGET(toplevel)) &&
          gtk_window_get_transient_for(toplevel) == native->window) {
        return GTK_WIDGET(toplevel);
      }
    }
    return nullptr;
  }

  GtkToolkit& m_toolkit;
};

std::unique_ptr<Toolkit> make_gtk(std::unique_ptr<BrowserHandler> browser) {
  auto toolkit = gtk::create_toolkit({}, std::move(browser));
  // EXPECT rather than ASSERT, since ASSERT needs a function returning void. A failure is recorded
  // and null returned.
  EXPECT_TRUE(toolkit) << toolkit.error().message;
  return toolkit ? std::move(*toolkit) : nullptr;
}

// The cast is unchecked: the toolkit must be one that make_gtk created.
std::unique_ptr<Probe> probe_gtk(Toolkit& toolkit) {
  return std::make_unique<GtkProbe>(static_cast<GtkToolkit&>(toolkit));
}

// Only the exact value "wayland" counts; an unset variable or a list such as "wayland,x11" selects
// the X11 case.
bool on_wayland() {
  const char* backend = std::getenv("GDK_BACKEND");
  return backend && std::string_view(backend) == "wayland";
}

// One backend per process, chosen from the environment, so covering both takes two runs.
INSTANTIATE_TEST_SUITE_P(
    Gtk, ToolkitContract,
    ::testing::Values(on_wayland() ? Backend{"wayland", make_gtk, probe_gtk, false, false}
                                   : Backend{"x11", make_gtk, probe_gtk, true, true}),
    backend_name);

}  // namespace
}  // namespace ombrel::platform::contract
