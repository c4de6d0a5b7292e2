// Changes to a web view on GTK: its place in the window's content, its looks, its page.
#include "ombrel/base/overloaded.h"
#include "ombrel/platform/gtk/gtk_internal.h"

namespace ombrel::platform::gtk {
namespace {

GdkRGBA to_gdk(const Rgba& color) {
  return {color[0] / 255.0, color[1] / 255.0, color[2] / 255.0, color[3] / 255.0};
}

}  // namespace

void GtkToolkit::change_webview(WebviewId id, WebviewChange change) {
  auto* record = webview(id);
  if (!record || !record->view) return;
  auto* view = record->view;
  auto* widget = GTK_WIDGET(view);
  auto* owner = window(record->window);
  const int scale = gtk_widget_get_scale_factor(widget);
  const Extent content = owner ? content_extent(*owner) : Extent{};
  auto relayout = [&] {
    if (owner) gtk_widget_queue_resize(owner->content);
  };
  namespace c = webview_change;
  std::visit(
      Overloaded{
          [&](const c::Size& size) {
            record->layout.resize_to({static_cast<int>(size.size.width) / scale,
                                      static_cast<int>(size.size.height) / scale},
                                     content);
            relayout();
          },
          [&](const c::Position& at) {
            record->layout.move_to(at.position.x / scale, at.position.y / scale, content);
            relayout();
          },
          [&](const c::Focus&) { gtk_widget_grab_focus(widget); },
          [&](const c::AutoResize& follow) {
            record->layout.set_follows(follow.value, content);
            relayout();
          },
          [&](const c::Zoom& zoom) { webkit_web_view_set_zoom_level(view, zoom.factor); },
          [&](const c::Background& background) {
            const GdkRGBA color = to_gdk(background.color.value_or(Rgba{255, 255, 255, 255}));
            webkit_web_view_set_background_color(view, &color);
          },
          [&](const c::Visible& visible) {
            visible.value ? gtk_widget_show(widget) : gtk_widget_hide(widget);
          },
          [&](const c::Close&) {
            if (owner && owner->webview == id) owner->webview = 0;
            const std::string key = record->data_key;
            m_webviews.erase(id);
            gtk_widget_destroy(widget);
            release_context(key);
          },
          [&](const c::Reparent& reparent) {
            auto* target = window(reparent.window);
            if (!target || reparent.window == record->window) return;
            if (owner && owner->webview == id) owner->webview = 0;
            g_object_ref(widget);
            if (auto* parent = gtk_widget_get_parent(widget)) {
              gtk_container_remove(GTK_CONTAINER(parent), widget);
            }
            record->window = reparent.window;
            attach_webview(*target, id, view);
            g_object_unref(widget);
            gtk_widget_show(widget);
          },
          [&](const c::ClearBrowsingData&) {
            webkit_website_data_manager_clear(webkit_web_view_get_website_data_manager(view),
                                              WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, nullptr,
                                              nullptr);
          },
          [&](const c::Print&) { print_page(view); },
          [&](const c::Load& load) { webkit_web_view_load_uri(view, load.url.c_str()); },
          [&](const c::AlternatePage& page) {
            // No base URL: the page gets an opaque origin.
            webkit_web_view_load_alternate_html(view, page.html.c_str(), page.url.c_str(),
                                                nullptr);
          },
      },
      change);
}

}  // namespace ombrel::platform::gtk
