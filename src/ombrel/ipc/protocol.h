// The wire formats of the two IPC transports: the `ipc` URI scheme's requests and HTTP answers,
// and the script message handler's JSON messages and reply scripts (transport.h binds them to
// the application). Pure functions; any thread. A parse failure is an Error whose text the
// transport hands to the page as it is (a 500 body, or a console error).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ombrel/ipc/invoke.h"
#include "ombrel/platform/toolkit.h"

namespace ombrel::ipc {

inline constexpr std::string_view kInvokeKeyHeader = "Ombrel-Invoke-Key";
inline constexpr std::string_view kCallbackHeader = "Ombrel-Callback";
inline constexpr std::string_view kErrorHeader = "Ombrel-Error";
inline constexpr std::string_view kResponseHeader = "Ombrel-Response";

inline constexpr std::string_view kMethodNotAllowed = "only POST and OPTIONS are allowed";
inline constexpr std::string_view kWebviewGone = "failed to acquire webview reference";
inline constexpr std::string_view kUnknownContentType = "unknown content type";
inline constexpr std::string_view kContentTypeNotImplemented = "content type {} is not implemented";
inline constexpr std::string_view kMissingInvokeKey = "missing Ombrel-Invoke-Key header";
inline constexpr std::string_view kInvokeKeyNotString =
    "Ombrel invoke key header value must be a string";
inline constexpr std::string_view kMissingOrigin = "missing Origin header";
inline constexpr std::string_view kOriginNotString = "Origin header value must be a string";
inline constexpr std::string_view kOriginNotUrl = "Origin header is not a valid URL";
inline constexpr std::string_view kMissingCallback = "missing Ombrel-Callback header";
inline constexpr std::string_view kCallbackNotString =
    "Ombrel callback header value must be a string";
inline constexpr std::string_view kCallbackNotNumber =
    "Ombrel callback header value must be a numeric string";
inline constexpr std::string_view kMissingError = "missing Ombrel-Error header";
inline constexpr std::string_view kErrorNotString = "Ombrel error header value must be a string";
inline constexpr std::string_view kErrorNotNumber =
    "Ombrel error header value must be a numeric string";
inline constexpr std::string_view kInvalidHeader = "invalid header `{}` `{}`";

// A media type as a request names it: lower-case type and subtype, and whether parameters follow.
struct MediaType {
  std::string essence;  // "type/subtype"
  std::string text;     // the whole value, lower-cased outside quoted parameter values
  bool has_parameters = false;
};

// Parses "type/subtype *(; name=value)"; nullopt when the text is not a media type.
std::optional<MediaType> parse_media_type(std::string_view text);

// A decimal unsigned 32-bit number with at most one leading "+".
std::optional<std::uint32_t> parse_u32(std::string_view text);

// ---- The `ipc` scheme ----

// The most one call may carry, on either transport: two orders of magnitude above a real call,
// and far below what would exhaust the program's memory.
inline constexpr std::size_t kMaxBodySize = std::size_t{256} << 20;
// How deep page JSON may nest: real arguments nest a few levels, while copying and writing JSON
// recurse once a level.
inline constexpr std::size_t kMaxJsonDepth = 512;
inline constexpr std::string_view kJsonTooDeep = "JSON nests deeper than {} levels";

// Parses page JSON within kMaxJsonDepth; the error is the reader's text or kJsonTooDeep.
[[nodiscard]] Result<Json> parse_page_json(std::string_view text);

// A POST whose headers passed; its body is still to read.
struct InvokeHead {
  InvokeRequest request;  // everything but the body
  bool json_body = false;
};

// Checks a POST's headers in their fixed order: everything that needs no body, so that a request
// that fails here, or carries the wrong key, is never read. The error is the first failing
// check's text.
[[nodiscard]] Result<InvokeHead> parse_invoke_head(platform::SchemeRequest& request);
// Completes the request with its body, read by the content type the head named.
[[nodiscard]] Result<InvokeRequest> parse_invoke_body(InvokeHead head, std::string body);

// The answer to a preflight: 200, no body, the access-control headers.
platform::SchemeResponse options_response();
// A failure answer: `status`, text/plain, `message` as the body.
platform::SchemeResponse text_response(int status, std::string_view message);
// The answer for the dispatcher's reply: always 200, the body and Ombrel-Response by its kind.
platform::SchemeResponse scheme_response(InvokeResponse response);

// ---- The script message handler ----

struct ParsedMessage {
  InvokeRequest request;
};

// Reads one posted JSON text and the posting frame's URL.
[[nodiscard]] Result<ParsedMessage> parse_message(std::string_view text,
                                                  std::string_view frame_url);

// The script that reports a malformed message in the page's console.
std::string console_error_script(std::string_view message);

// The script that delivers the dispatcher's reply to the page's callbacks.
std::string reply_script(const InvokeResponse& response, CallbackFn callback, CallbackFn error);

// Bytes as a JSON array of numbers 0 to 255, the form raw bytes take inside JSON.
std::string byte_array_json(std::string_view bytes);

}  // namespace ombrel::ipc
