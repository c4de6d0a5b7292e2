// Downloads: only those the browser handler allows, told what led to each; each goes to the file
// the handler reserves for it; while any run, the window shows
// a bar with the name and the overall progress, as does the launcher entry; at the end a desktop
// notification reports the file (opening it, unless it is a program, or its folder) or the
// failure.
//
// The engine tells a download nothing of how it began. What led to it is noted as the web view
// decides: each navigation with whether a user action started it, each response with whether it
// is the top frame's; a link the user picks from the context menu counts as a user action.
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <fstream>

#include "ombrel/base/format.h"
#include "ombrel/base/log.h"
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

constexpr const char* kNavigationsKey = "ombrel-navigations";
constexpr std::size_t kNavigationsKept = 32;

// What led to a download, by the URL it loads; the latest first.
struct Navigation {
  std::string uri;
  bool user_action = false;
  std::optional<bool> main_frame;
};
using Navigations = std::deque<Navigation>;

Navigations& navigations(WebKitWebView* view) {
  auto* kept = static_cast<Navigations*>(g_object_get_data(G_OBJECT(view), kNavigationsKey));
  if (!kept) {
    kept = new Navigations;
    g_object_set_data_full(G_OBJECT(view), kNavigationsKey, kept,
                           [](gpointer data) { delete static_cast<Navigations*>(data); });
  }
  return *kept;
}

Navigation* noted(Navigations& kept, const std::string& uri) {
  for (auto& navigation : kept) {
    if (navigation.uri == uri) return &navigation;
  }
  return nullptr;
}

void note(WebKitWebView* view, Navigation navigation) {
  auto& kept = navigations(view);
  kept.push_front(std::move(navigation));
  if (kept.size() > kNavigationsKept) kept.pop_back();
}

// Programs and what starts one: opened by the default handler, they would run.
bool is_program(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || (info.st_mode & 0111) != 0) return true;
  char head[4096];
  std::ifstream file(path, std::ios::binary);
  file.read(head, sizeof(head));
  const auto length = static_cast<gsize>(file.gcount());
  gchar* type = g_content_type_guess(
      path.c_str(), length ? reinterpret_cast<guchar*>(head) : nullptr, length, nullptr);
  bool program = false;
  // Scripts of every language are kinds of application/x-executable.
  for (const char* kind :
       {"application/x-executable", "application/x-sharedlib", "application/x-desktop",
        "application/x-ms-dos-executable", "application/x-msdownload", "application/x-msi",
        "application/x-java-archive", "application/vnd.appimage",
        "application/x-iso9660-appimage"}) {
    program = program || g_content_type_is_a(type, kind);
  }
  g_free(type);
  return program;
}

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
    if (!toolkit->m_options.app_id.empty()) {
      toolkit->set_progress(toolkit->m_options.app_id + ".desktop", progress);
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
    auto& browser = toolkit->browser();
    const auto text = count > 1 ? format(browser.text(BrowserText::DownloadingFiles), count)
                                : format(browser.text(BrowserText::DownloadingFile), name);
    gtk_progress_bar_set_text(GTK_PROGRESS_BAR(bar), text.c_str());
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(bar), *progress);
    gtk_widget_show(bar);
  }

  static gboolean on_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                            WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (uri) note(view, {uri, webkit_navigation_action_is_user_gesture(action) != FALSE, {}});
    } else if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      const char* uri =
          webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
      auto& kept = navigations(view);
      if (auto* navigation = uri ? noted(kept, uri) : nullptr) {
        navigation->main_frame =
            webkit_response_policy_decision_is_main_frame_main_resource(response) != FALSE;
      }
    }
    return FALSE;  // noted only; the web view decides
  }

  static gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu*, GdkEvent*,
                                  WebKitHitTestResult* hit, gpointer) {
    for (const char* uri :
         {webkit_hit_test_result_get_link_uri(hit), webkit_hit_test_result_get_image_uri(hit),
          webkit_hit_test_result_get_media_uri(hit)}) {
      if (uri) note(view, {uri, true, true});
    }
    return FALSE;
  }

  // A download the handler refuses is cancelled before it has a file.
  static bool refused(GtkToolkit* toolkit, WebKitDownload* download) {
    auto* view = webkit_download_get_web_view(download);
    const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
    const char* page = view ? webkit_web_view_get_uri(view) : nullptr;
    DownloadStart start{uri ? uri : "", page ? page : "", false, {}};
    if (auto* navigation = view && uri ? noted(navigations(view), uri) : nullptr) {
      start.user_action = navigation->user_action;
      start.main_frame = navigation->main_frame;
    }
    if (toolkit->browser().allow_download(start)) return false;
    g_signal_connect(download, "decide-destination",
                     G_CALLBACK(+[](WebKitDownload*, gchar*, gpointer) { return TRUE; }), nullptr);
    webkit_download_cancel(download);
    return true;
  }

  static void on_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    auto* toolkit = static_cast<GtkToolkit*>(data);
    if (refused(toolkit, download)) return;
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
    auto path = item->toolkit->browser().download_destination(suggested ? suggested : "");
    if (!path) {
      webkit_download_cancel(download);
      return TRUE;
    }
    if (!*path) return FALSE;  // the engine's own choice
    item->path = **path;
    // Written over the empty file that holds the name.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, file_uri(item->path).c_str());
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
    failure.title = item->toolkit->browser().text(BrowserText::DownloadFailed);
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
    auto& browser = toolkit->browser();
    done.title = browser.text(BrowserText::DownloadFinished);
    done.body = base_name(file);
    // A program is only shown in its folder: opening it would run it.
    const bool openable = !file.empty() && !is_program(file);
    done.actions = {{"open-folder", browser.text(BrowserText::ShowDownloadInFolder)}};
    if (openable) {
      done.actions.insert(done.actions.begin(),
                          {"default", browser.text(BrowserText::OpenDownload)});
    }
    done.on_action = [file, openable](const std::string& action) {
      if (file.empty()) return;
      const bool open = openable && action == "default";
      open_uri(file_uri(open ? file : file.substr(0, file.rfind('/'))));
    };
    toolkit->notifications().show(std::move(done));
  }
};

void GtkToolkit::watch_downloads(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(DownloadSignals::on_started), this);
}

void GtkToolkit::watch_downloads(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(DownloadSignals::on_policy), this);
  g_signal_connect(view, "context-menu", G_CALLBACK(DownloadSignals::on_context_menu), this);
}

}  // namespace ombrel::platform::gtk
