// One call and its reply as both IPC transports carry them: the request that the `ipc` scheme
// and the script message handler produce, the body kinds (JSON or raw bytes) and the reply the
// dispatcher hands back. Plain values: build and move them on any thread. Nothing here fails.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>

#include "ombrel/base/json_text.h"
#include "ombrel/base/result.h"
#include "ombrel/platform/toolkit.h"
#include "ombrel/web/url.h"

namespace ombrel {
class Webview;
}

namespace ombrel::ipc {

using Json = nlohmann::json;

// A page callback id.
using CallbackFn = std::uint32_t;

// Lives as long as a reply's bytes, up to the engine taking them; a parked channel message
// counts against its channel's bound until then. Empty for most bodies.
using BodyHold = std::shared_ptr<const void>;

// Bytes of a raw body; a string so that bodies move between the toolkit and commands uncopied.
struct RawBody {
  std::string bytes;
  BodyHold hold = nullptr;
  bool operator==(const RawBody& other) const { return bytes == other.bytes; }
};

// A reply value that is JSON text already.
struct JsonText {
  std::string text;
  BodyHold hold = nullptr;
  bool operator==(const JsonText& other) const { return text == other.text; }
};

// The arguments of a call.
using InvokeBody = std::variant<Json, RawBody>;

// The value of a successful reply.
using InvokeResponseBody = std::variant<JsonText, RawBody>;

// The value of a failed reply; most often a JSON string holding a message.
struct InvokeFailure {
  Json value;
  bool operator==(const InvokeFailure&) const = default;
};

using InvokeResponse = tl::expected<InvokeResponseBody, InvokeFailure>;

struct InvokeRequest {
  std::string cmd;
  CallbackFn callback = 0;
  CallbackFn error = 0;
  web::Url url;  // the page's Origin (scheme) or the posting frame's URL (message handler)
  InvokeBody body;
  platform::Headers headers;
  std::string invoke_key;
};

// Receives the one reply of a call: (web view, full command name, reply, success id, error id).
// May be called from any thread.
using OwnedInvokeResponder = std::function<void(const Webview&, const std::string& cmd,
                                                InvokeResponse, CallbackFn, CallbackFn)>;

// A failure whose value is `message` as a JSON string.
inline InvokeResponse failure(std::string_view message) {
  return tl::unexpected(InvokeFailure{Json(std::string(message))});
}

inline InvokeResponse json_reply(const Json& value) { return JsonText{to_json_text(value)}; }

// Case-insensitive lookup of the first header of that name.
const std::string* find_header(const platform::Headers& headers, std::string_view name);

}  // namespace ombrel::ipc
