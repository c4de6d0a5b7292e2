#include "plugins/updater/commands.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <optional>
#include <string>

#include "ombrel/app/app_handle.h"
#include "ombrel/base/json_text.h"
#include "ombrel/ipc/channel.h"
#include "ombrel/web/rfc3339.h"
#include "plugins/updater/plugin.h"

namespace ombrel::updater {
namespace {

using HeaderPairs = std::vector<std::array<std::string, 2>>;

struct CheckArgs {
  std::optional<HeaderPairs> headers;
  std::optional<std::uint64_t> timeout;
  std::optional<std::string> proxy;
  std::optional<std::string> target;
  std::optional<bool> allow_downgrades;
  // Pairs the argument names the page sends with the members, so renaming a member is free but
  // changing a string here breaks callers.
  static constexpr auto fields() {
    return ipc::args(ipc::arg("headers", &CheckArgs::headers),
                     ipc::arg("timeout", &CheckArgs::timeout), ipc::arg("proxy", &CheckArgs::proxy),
                     ipc::arg("target", &CheckArgs::target),
                     ipc::arg("allowDowngrades", &CheckArgs::allow_downgrades));
  }
};

struct DownloadArgs {
  ResourceId rid = 0;
  ipc::Channel on_event;
  std::optional<HeaderPairs> headers;
  std::optional<std::uint64_t> timeout;
  static constexpr auto fields() {
    return ipc::args(
        ipc::arg("rid", &DownloadArgs::rid), ipc::arg("onEvent", &DownloadArgs::on_event),
        ipc::arg("headers", &DownloadArgs::headers), ipc::arg("timeout", &DownloadArgs::timeout));
  }
};

struct InstallArgs {
  ResourceId update_rid = 0;
  ResourceId bytes_rid = 0;
  static constexpr auto fields() {
    return ipc::args(ipc::arg("updateRid", &InstallArgs::update_rid),
                     ipc::arg("bytesRid", &InstallArgs::bytes_rid));
  }
};

// Caps the page's unsigned count at the largest value the signed duration holds. 30000 passes
// through as 30 seconds, while 2^64-1 becomes the maximum; a plain cast would turn it into -1 ms.
std::chrono::milliseconds millis(std::uint64_t value) {
  using Rep = std::chrono::milliseconds::rep;
  return std::chrono::milliseconds(static_cast<Rep>(
      std::min<std::uint64_t>(value, static_cast<std::uint64_t>(std::numeric_limits<Rep>::max()))));
}

Result<ipc::JsonText> check(const AppHandle& app, const Webview& webview, const CheckArgs& args) {
  UpdaterBuilder builder = updater_builder(app);
  for (const auto& [name, value] : args.headers.value_or(HeaderPairs{})) {
    OMBREL_TRY(builder.header(name, value));
  }
  if (args.timeout) builder.timeout(millis(*args.timeout));
  if (args.proxy) {
    auto proxy = web::Url::parse(*args.proxy);
    if (!proxy) return fail(ErrorKind::UrlParse, proxy.error().message);
    builder.proxy(std::move(*proxy));
  }
  if (args.target) builder.target(*args.target);
  if (args.allow_downgrades.value_or(false)) builder.allow_downgrades();
  auto updater = OMBREL_TRY(builder.build());
  auto found = OMBREL_TRY(updater.check());
  if (!found) return ipc::JsonText{"null"};

  nlohmann::ordered_json date = nullptr;
  if (found->date) {
    auto text = web::format_rfc3339(*found->date);
    if (!text) return fail(ErrorKind::FormatDate);
    date = *text;
  }
  nlohmann::ordered_json metadata;
  metadata["rid"] = 0;  // filled in once the update is in the table
  metadata["currentVersion"] = found->current_version;
  metadata["version"] = found->version;
  metadata["date"] = std::move(date);
  metadata["body"] = found->body ? nlohmann::ordered_json(*found->body) : nullptr;
  std::string raw_json = found->raw_json;
  metadata["rid"] = webview.resources().add(UpdateResource(std::move(*found)));
  // The manifest goes last as its own text: a JSON value would sort its keys and merge
  // duplicates, and the page is to see what the service sent.
  std::string text = to_json_text(metadata);
  text.pop_back();
  text += ",\"rawJson\":" + raw_json + "}";
  return ipc::JsonText{std::move(text)};
}

// The page's headers go beside the update's own, on a copy that lives for this download only.
Result<Update> prepared_copy(const Webview& webview, ResourceId rid,
                             const std::optional<HeaderPairs>& headers,
                             std::optional<std::uint64_t> timeout) {
  auto stored = webview.resources().get<UpdateResource>(rid);
  // The table reports its own error type, so an unknown id is rewrapped as this plugin's
  // `Framework` kind with the text kept.
  if (!stored) return fail(ErrorKind::Framework, stored.error().message);
  Update update = (*stored)->update;
  for (const auto& [name, value] : headers.value_or(HeaderPairs{})) {
    OMBREL_TRY(update.headers.append(name, value));
  }
  // Unlike the headers, which are added, a given timeout replaces the update's own.
  if (timeout) update.timeout = millis(*timeout);
  return update;
}

// Sends the download's events over the page's channel; a page that went away stops nothing.
Result<std::vector<std::uint8_t>> download_with_events(const Update& update,
                                                       const ipc::Channel& channel) {
  bool started = false;
  auto progress = [&](std::size_t chunk, std::optional<std::uint64_t> total) {
    // `Started` goes out with the first chunk, since the total length arrives with it. A download
    // that reports no chunk sends no `Started`; an unknown length is sent as null.
    if (!started) {
      started = true;
      Json length = total ? Json(*total) : Json(nullptr);
      (void)channel.send_json({{"event", "Started"}, {"data", {{"contentLength", length}}}});
    }
    (void)channel.send_json({{"event", "Progress"}, {"data", {{"chunkLength", chunk}}}});
  };
  auto finish = [&] { (void)channel.send_json({{"event", "Finished"}}); };
  return update.download(progress, finish);
}

ombrel::Result<ResourceId> download(const Webview& webview, const DownloadArgs& args) {
  auto update = OMBREL_TRY(prepared_copy(webview, args.rid, args.headers, args.timeout));
  auto bytes = OMBREL_TRY(download_with_events(update, args.on_event));
  // The bytes stay in the table until an install succeeds or the entry is closed otherwise.
  return webview.resources().add(DownloadedBytes(std::move(bytes)));
}

ombrel::Result<void> install(const Webview& webview, const InstallArgs& args) {
  auto stored = OMBREL_TRY(webview.resources().get<UpdateResource>(args.update_rid));
  auto bytes = OMBREL_TRY(webview.resources().get<DownloadedBytes>(args.bytes_rid));
  // The bytes are closed only after this succeeds, so a failed install can be repeated with the
  // same ids and no new download. The update's entry stays either way.
  OMBREL_TRY(stored->update.install(bytes->bytes));
  (void)webview.resources().close(args.bytes_rid);
  return {};
}

// The bytes never enter the table, so a failed install drops them and a retry has to download
// again.
ombrel::Result<void> download_and_install(const Webview& webview, const DownloadArgs& args) {
  auto update = OMBREL_TRY(prepared_copy(webview, args.rid, args.headers, args.timeout));
  auto bytes = OMBREL_TRY(download_with_events(update, args.on_event));
  OMBREL_TRY(update.install(bytes));
  return {};
}

}  // namespace

// `check` fails with the plugin's error type, so its wrapper converts that to the general one,
// which keeps only the message. The other three already return the general type.
ipc::CommandTable commands() {
  return ipc::CommandTable()
      .async("check",
             [](const AppHandle& app, const Webview& webview,
                CheckArgs args) -> ombrel::Result<ipc::JsonText> {
               auto metadata = check(app, webview, args);
               if (!metadata) return tl::unexpected(ombrel::Error(metadata.error()));
               return std::move(*metadata);
             })
      .async("download",
             [](const Webview& webview, DownloadArgs args) -> ombrel::Result<ResourceId> {
               return download(webview, args);
             })
      .async("install",
             [](const Webview& webview, InstallArgs args) -> ombrel::Result<void> {
               return install(webview, args);
             })
      .async("download_and_install",
             [](const Webview& webview, DownloadArgs args) -> ombrel::Result<void> {
               return download_and_install(webview, args);
             });
}

}  // namespace ombrel::updater
