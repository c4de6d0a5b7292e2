// Command dispatch: every call from a page, whichever transport brought it, ends in `on_message`,
// which decides whether the caller is the application's own content, checks the invoke key, asks
// the permission authority for grants, and routes the call to a plugin or to the application's
// handler with a resolver through which exactly one reply goes back.
//
// Main thread (the transports call it there); a command may reply later from any thread. Refusals
// are replies with the fixed texts below; an invoke-key mismatch gets no reply at all.
#pragma once

#include <memory>
#include <string_view>

#include "ombrel/app/app_handle.h"
#include "ombrel/ipc/command.h"
#include "ombrel/ipc/invoke.h"

namespace ombrel::ipc {

inline constexpr std::string_view kNotAllowedByAcl = "Command {} not allowed by ACL";
inline constexpr std::string_view kPluginNotFound = "plugin {} not found";
inline constexpr std::string_view kCommandNotFound = "Command {} not found";

// True when `url` is the application's own content: its scheme, the configured frontend URL's
// origin, or a custom scheme registered on web views.
bool is_local_url(const AppHandle& app, const web::Url& url);

// Compares a call's invoke key with the application's, in time independent of where they differ;
// a mismatch is reported on standard error, naming neither key.
bool invoke_key_matches(const AppHandle& app, std::string_view key);

void on_message(const AppHandle& app, std::shared_ptr<Webview> webview, InvokeRequest request,
                OwnedInvokeResponder responder);

}  // namespace ombrel::ipc
