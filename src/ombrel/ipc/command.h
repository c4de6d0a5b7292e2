// One call inside dispatch: what a command handler receives (`Invoke`: the message, the grants
// that allowed it and the resolver) and the one-shot reply (`InvokeResolver`).
//
// Threads: an `Invoke` is handed to a plugin's handler on the main thread; the resolver may be
// copied and moved to any thread, and replies from whichever thread holds it. A resolver replies
// at most once: the responder is taken out under its lock by the first reply; a later reply is a
// fault of the command's code, logged and dropped. Command failures are replies, not errors.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "ombrel/acl/resolved.h"
#include "ombrel/app/app_handle.h"
#include "ombrel/base/result.h"
#include "ombrel/base/task_runtime.h"
#include "ombrel/ipc/invoke.h"

namespace ombrel::ipc {

struct InvokeMessage {
  AppHandle app;
  std::shared_ptr<Webview> webview;  // the calling web view
  std::string plugin;                // empty for an application command
  std::string command;               // after "|" for a plugin call, else the full name
  InvokeBody payload;
  platform::Headers headers;

  const std::string* header(std::string_view name) const { return find_header(headers, name); }
};

// Turns a command's result into a reply: a failure becomes its message as a JSON string; no
// value becomes "null"; `JsonText`, `RawBody` and `InvokeResponseBody` pass as they are; any
// other value is written as JSON through its nlohmann `to_json`.
template <class T>
InvokeResponse serialize(Result<T>&& result);

class InvokeResolver {
 public:
  InvokeResolver(std::shared_ptr<Webview> webview, std::string cmd, CallbackFn callback,
                 CallbackFn error, OwnedInvokeResponder responder);

  const Webview& webview() const { return *m_state->webview; }
  const std::shared_ptr<Webview>& webview_ptr() const { return m_state->webview; }
  const std::string& cmd() const { return m_state->cmd; }
  CallbackFn callback() const { return m_state->callback; }
  CallbackFn error() const { return m_state->error; }

  // Sends the reply; false when a reply was sent already.
  bool respond(InvokeResponse response) const;
  template <class T>
  bool respond(Result<T> result) const {
    return respond(serialize(std::move(result)));
  }
  bool resolve(const Json& value) const { return respond(json_reply(value)); }
  // Replies a failure holding `message` as a JSON string.
  bool reject(std::string_view message) const { return respond(failure(message)); }
  // Replies a failure holding any JSON value.
  bool reject_value(Json value) const {
    return respond(tl::unexpected(InvokeFailure{std::move(value)}));
  }

  // Runs `task` on the task runtime and replies with its result. `task` returns a `Result<T>`
  // or an `InvokeResponse`.
  template <class Task>
  void respond_async_serialized(Task task) const;

  // True once a reply was sent.
  bool replied() const;

 private:
  struct State {
    std::shared_ptr<Webview> webview;
    std::string cmd;
    CallbackFn callback;
    CallbackFn error;
    mutable std::mutex mutex;
    OwnedInvokeResponder responder;  // empty after the first reply
  };
  std::shared_ptr<State> m_state;
};

struct Invoke {
  InvokeMessage message;
  InvokeResolver resolver;
  // The grants that allowed the call; nothing when it needed none.
  std::optional<std::vector<acl::ResolvedCommand>> acl;
};

// The application's own command handler, registered as managed state when the application has
// commands outside plugins. Returns false for a command it does not know, without replying.
struct AppInvokeHandler {
  std::function<bool(Invoke&)> handler;
};

namespace detail {
template <class T>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<tl::expected<T, Error>> : std::true_type {};
}  // namespace detail

template <class T>
InvokeResponse serialize(Result<T>&& result) {
  if (!result) return failure(result.error().message);
  if constexpr (std::is_void_v<T>) {
    return JsonText{"null"};
  } else if constexpr (std::is_same_v<T, InvokeResponseBody>) {
    return std::move(*result);
  } else if constexpr (std::is_same_v<T, JsonText> || std::is_same_v<T, RawBody>) {
    return InvokeResponseBody(std::move(*result));
  } else if constexpr (std::is_same_v<T, Json>) {
    return JsonText{to_json_text(*result)};
  } else {
    return JsonText{to_json_text(Json(*result))};
  }
}

template <class Task>
void InvokeResolver::respond_async_serialized(Task task) const {
  tasks::spawn([resolver = *this, task = std::move(task)]() mutable {
    using Out = std::invoke_result_t<Task&>;
    if constexpr (std::is_same_v<Out, InvokeResponse>) {
      resolver.respond(task());
    } else {
      static_assert(detail::IsResult<Out>::value, "an async task returns a Result");
      resolver.respond(serialize(task()));
    }
  });
}

}  // namespace ombrel::ipc
