/*
 * Takes one IPC message from a web view to the handler of the command it names. `on_message` first
 * checks the invoke key, then classifies the sender's URL as local or remote, looks up the grants
 * for that origin, and passes the call to the application's handler or the named plugin. After the
 * key check, each refusal here is a reply through the resolver, whose copies share one single-use
 * responder.
 */
#include "ombrel/ipc/dispatch.h"

#include <cstdio>

#include "ombrel/base/format.h"
#include "ombrel/scripts/scripts.h"

namespace ombrel::ipc {
namespace {

// Names neither key: the line may end up in logs that a page author can read.
constexpr const char* kInvokeKeyMismatch =
    "The __OMBREL_INVOKE_KEY__ value of an IPC message did not match the expected key; the "
    "message was ignored\n";

constexpr std::string_view kPluginPrefix = "plugin:";

// Runs in time independent of where the texts differ.
bool same_key(std::string_view given, std::string_view expected) {
  if (given.size() != expected.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < given.size(); ++i) {
    // OR keeps every differing bit: 'a' against 'c' leaves 0x02, and no later match can clear it.
    difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
  }
  return difference == 0;
}

bool same_origin(const web::Url& a, const web::Url& b) {
  return a.scheme() == b.scheme() && a.hostname_view() == b.hostname_view() &&
         a.port_number() == b.port_number();
}

}  // namespace

bool is_local_url(const AppHandle& app, const web::Url& url) {
  if (url.scheme() == "ombrel" && url.hostname_view() == "localhost") return true;

  const auto& webviews = app.manager().webviews;
  if (webviews.frontend_url && same_origin(*webviews.frontend_url, url)) return true;

  // Any host counts as local under a registered scheme; only the scheme is compared.
  return webviews.schemes.contains(url.scheme());
}

bool invoke_key_matches(const AppHandle& app, std::string_view key) {
  if (same_key(key, app.manager().webviews.invoke_key)) return true;
  std::fputs(kInvokeKeyMismatch, stderr);
  return false;
}

void on_message(const AppHandle& app, std::shared_ptr<Webview> webview, InvokeRequest request,
                OwnedInvokeResponder responder) {
  auto& manager = app.manager();
  const bool local = is_local_url(app, request.url);

  // A wrong key ends the call before a resolver exists, so no rejection is sent.
  if (!invoke_key_matches(app, request.invoke_key)) return;

  InvokeResolver resolver(webview, request.cmd, request.callback, request.error,
                          std::move(responder));
  // `cmd`, `plugin` and `command` are views into `request.cmd`, so that string must stay unmoved
  // until the last rejection below.
  const std::string_view cmd = request.cmd;

  bool plugin_call = false;
  std::string_view plugin;
  std::string_view command = cmd;
  if (cmd.starts_with(kPluginPrefix)) {
    plugin_call = true;
    const auto rest = cmd.substr(kPluginPrefix.size());
    // "plugin:shell|open" gives plugin "shell" and command "open"; without a bar, "plugin:shell"
    // gives "shell" and an empty command.
    const auto bar = rest.find('|');
    plugin = rest.substr(0, bar);
    command = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
  }

  // Moves the URL out of the request, so `local` has to be computed earlier.
  auto origin = local ? acl::Origin::local() : acl::Origin::remote(std::move(request.url));
  bool has_app_manifest = false;
  auto grants = manager.with_authority([&](const acl::RuntimeAuthority& authority) {
    has_app_manifest = authority.has_app_manifest();
    return authority.resolve_access(cmd, webview->window_label(), webview->label(), origin);
  });

  // Application commands need a grant only once the application has a manifest; plugin commands
  // need one regardless, except the channel fetch.
  const bool needs_grant =
      (plugin_call || has_app_manifest) && cmd != scripts::kChannelFetchCommand;
  if (needs_grant && !grants) {
    resolver.reject(ombrel::format(kNotAllowedByAcl, cmd));
    return;
  }

  // The resolver is copied, not moved: an async command may move the whole `Invoke` away, and the
  // rejections below still need it.
  Invoke invoke{InvokeMessage{app, std::move(webview), std::string(plugin), std::string(command),
                              std::move(request.body), std::move(request.headers)},
                resolver, std::move(grants)};

  if (!plugin_call) {
    auto handler = app.state<AppInvokeHandler>();
    if (!handler || !handler->handler || !handler->handler(invoke)) {
      resolver.reject(ombrel::format(kCommandNotFound, command));
    }
    return;
  }

  const bool found = manager.with_plugins([&](const PluginStore& store) {
    for (const auto& candidate : store.plugins()) {
      if (candidate->name() != plugin) continue;
      // False means the plugin did not know the command and has not replied.
      if (!candidate->handle_invoke(invoke))
        resolver.reject(ombrel::format(kCommandNotFound, command));
      return true;
    }
    return false;
  });
  if (!found) resolver.reject(ombrel::format(kPluginNotFound, plugin));
}

}  // namespace ombrel::ipc
