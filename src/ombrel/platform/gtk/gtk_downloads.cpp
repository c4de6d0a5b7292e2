// Downloads: each goes to a reserved file in the download folder (browser/download_file.h); while
// any run, the window shows a bar with the name and the overall progress, as does the launcher
// entry; at the end a desktop notification reports the file (opening it, or its folder) or the
// failure.
#include <unistd.h>

#include "ombrel/base/format.h"
#include "ombrel/base/log.h"
#include "ombrel/browser/download_file.h"
#include "ombrel/i18n/translate.h"
#include "ombrel/platform/gtk/gtk_internal.h"

namespace ombrel::platform::gtk {
namespace {

auto logger() { return log::get("ombrel::platform::downloads"); }

constexpr const char* kBarKey = "ombrel-download-bar";

// What the toolkit keeps of one download.
struct Running {
  GtkToolkit* toolkit;
  std::string path;  // empty until the destination is chosen
  bool failed = false;
  int percent = -1;  // last shown: the bar and the launcher change once per percent
};

Running* running(WebKitDownload* download) {
  return static_cast<Running*>(g_object_get_data(G_OBJECT(download), "ombrel-download"));
}

void open_uri(const std::string& uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    logger()->warn("cannot open {}: {}", uri, error->message);
    g_error_free(error);
  }
}

std::string base_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

}  // namespace

struct DownloadSignals {
  static GtkWindow* window_of(WebKitDownload* download) {
    auto* view = webkit_download_get_web_view(download);
    auto* toplevel = view ? gtk_widget_get_toplevel(GTK_WIDGET(view)) : nullptr;
    return toplevel && GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
  }

  // The window's bar: the name of the latest download and the progress of those still running.
  static void show_progress(GtkToolkit* toolkit, WebKitDownload* latest) {
    double received = 0;
    int count = 0;
    for (auto* download : toolkit->m_downloads) {
      received += webkit_download_get_estimated_progress(download);
      ++count;
    }
    const std::optional<double> progress =
        count ? std::optional<double>(received / count) : std::nullopt;
    if (!toolkit->m_browser.app_id.empty()) {
      toolkit->set_progress(toolkit->m_browser.app_id + ".desktop", progress);
    }
    auto* window = latest ? window_of(latest) : nullptr;
    if (!window) return;
    auto* bar = GTK_WIDGET(g_object_get_data(G_OBJECT(window), kBarKey));
    if (!progress) {
      if (bar) gtk_widget_hide(bar);
      return;
    }
    if (!bar) {
      auto* box = gtk_bin_get_child(GTK_BIN(window));
      if (!box || !GTK_IS_BOX(box)) return;
      bar = gtk_progress_bar_new();
      gtk_progress_bar_set_show_text(GTK_PROGRESS_BAR(bar), TRUE);
      gtk_box_pack_end(GTK_BOX(box), bar, FALSE, FALSE, 0);
      g_object_set_data(G_OBJECT(window), kBarKey, bar);
    }
    const auto* item = running(latest);
    const std::string name = item && !item->path.empty() ? base_name(item->path) : "";
    const auto text = count > 1 ? format(i18n::tr("Downloading {} files"), count)
                                : format(i18n::tr("Downloading {}"), name);
    gtk_progress_bar_set_text(GTK_PROGRESS_BAR(bar), text.c_str());
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(bar), *progress);
    gtk_widget_show(bar);
  }

  static void on_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    auto* toolkit = static_cast<GtkToolkit*>(data);
    g_object_set_data_full(G_OBJECT(download), "ombrel-download",
                           new Running{toolkit, {}, false, -1},
                           [](gpointer item) { delete static_cast<Running*>(item); });
    toolkit->m_downloads.insert(download);
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_destination), nullptr);
    g_signal_connect(download, "received-data", G_CALLBACK(on_data), nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
    g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
    show_progress(toolkit, download);
  }

  static gboolean on_destination(WebKitDownload* download, gchar* suggested, gpointer) {
    auto* item = running(download);
    const auto& folder = item->toolkit->m_browser.download_directory;
    if (folder.empty()) return FALSE;  // the engine's own choice
    auto path = browser::reserve_download_file(folder, suggested ? suggested : "");
    if (!path) {
      logger()->warn("{} in {}", path.error().message, folder);
      webkit_download_cancel(download);
      return TRUE;
    }
    item->path = *path;
    // Written over the empty file that holds the name.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, file_uri(*path).c_str());
    return TRUE;
  }

  static void on_data(WebKitDownload* download, guint64, gpointer) {
    auto* item = running(download);
    const int percent = static_cast<int>(webkit_download_get_estimated_progress(download) * 100);
    if (percent == item->percent) return;
    item->percent = percent;
    show_progress(item->toolkit, download);
  }

  static void on_failed(WebKitDownload* download, GError* error, gpointer) {
    auto* item = running(download);
    item->failed = true;
    if (!item->path.empty()) ::unlink(item->path.c_str());
    const bool cancelled =
        g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER);
    logger()->warn("download failed: {}", error->message);
    if (cancelled) return;
    DesktopNotifications::Notification failure;
    failure.title = i18n::tr("Download failed");
    failure.body = item->path.empty() ? std::string(error->message) : base_name(item->path);
    item->toolkit->notifications().show(std::move(failure));
  }

  static void on_finished(WebKitDownload* download, gpointer) {
    auto* item = running(download);
    auto* toolkit = item->toolkit;
    toolkit->m_downloads.erase(download);
    show_progress(toolkit, download);
    if (item->failed) return;
    const auto& file = item->path;
    DesktopNotifications::Notification done;
    done.title = i18n::tr("Download finished");
    done.body = base_name(file);
    done.actions = {{"default", i18n::tr("Open")}, {"open-folder", i18n::tr("Show in Folder")}};
    done.on_action = [file](const std::string& action) {
      if (file.empty()) return;
      open_uri(file_uri(action == "open-folder" ? file.substr(0, file.rfind('/')) : file));
    };
    toolkit->notifications().show(std::move(done));
  }
};

void GtkToolkit::watch_downloads(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(DownloadSignals::on_started), this);
}

}  // namespace ombrel::platform::gtk
