/*
 * Turns what either transport receives into an InvokeRequest, and a reply into an HTTP answer or a
 * script. A scheme request is read in two steps: parse_invoke_head takes what the URI and headers
 * hold, and parse_invoke_body later adds the body by the kind the head recorded. A posted message
 * carries the whole call in one JSON text, so parse_message reads it at once. Both take page JSON
 * through parse_page_json, which limits nesting before parsing. The first failing check ends a
 * parse, so the order of checks decides which error text comes out.
 */
#include "ombrel/ipc/protocol.h"

#include <charconv>

#include "ombrel/base/format.h"
#include "ombrel/base/json_read.h"
#include "ombrel/ipc/format_callback.h"
#include "ombrel/web/percent_encoding.h"

namespace ombrel::ipc {
namespace {

constexpr std::string_view kOctetStream = "application/octet-stream";
constexpr std::string_view kJson = "application/json";

bool is_token_char(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_token(std::string_view text) {
  if (text.empty()) return false;
  for (unsigned char c : text) {
    if (!is_token_char(c)) return false;
  }
  return true;
}

// What a header may carry to count as a string here: tab and printable ASCII.
bool is_visible_ascii(std::string_view text) {
  for (unsigned char c : text) {
    if (c != '\t' && (c < 32 || c > 126)) return false;
  }
  return true;
}

// A header value as HTTP allows it: no control characters other than tab.
bool is_header_value(std::string_view text) {
  for (unsigned char c : text) {
    if (c != '\t' && (c < 32 || c == 127)) return false;
  }
  return true;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool is_space(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// The path of a URI ("scheme://authority/path?query#fragment"), without its leading "/".
std::string_view uri_path(std::string_view uri) {
  std::size_t start = 0;
  if (auto scheme_end = uri.find("://"); scheme_end != std::string_view::npos) {
    start = uri.find_first_of("/?#", scheme_end + 3);
    if (start == std::string_view::npos) return {};
  } else if (auto colon = uri.find(':'); colon != std::string_view::npos) {
    start = colon + 1;
  }
  auto end = uri.find_first_of("?#", start);
  auto path = uri.substr(start, end == std::string_view::npos ? end : end - start);
  if (path.starts_with('/')) path.remove_prefix(1);
  return path;
}

void add_cors_headers(platform::Headers& headers) {
  headers.emplace_back("Access-Control-Allow-Origin", "*");
  // Under CORS a script cannot read a custom response header unless it is exposed, and this one
  // tells the page whether the call succeeded.
  headers.emplace_back("Access-Control-Expose-Headers", kResponseHeader);
}

// The value of a required header, checked as the fixed texts say.
Result<std::string_view> required_header(const platform::Headers& headers, std::string_view name,
                                         std::string_view missing, std::string_view not_string) {
  const std::string* value = find_header(headers, name);
  if (!value) return fail(std::string(missing));
  if (!is_visible_ascii(*value)) return fail(std::string(not_string));
  // The view points into `headers`, so it must be used before they are changed or destroyed.
  return std::string_view(*value);
}

Result<CallbackFn> callback_header(const platform::Headers& headers, std::string_view name,
                                   std::string_view missing, std::string_view not_string,
                                   std::string_view not_number) {
  auto text = OMBREL_TRY(required_header(headers, name, missing, not_string));
  auto number = parse_u32(text);
  if (!number) return fail(std::string(not_number));
  return *number;
}

Result<void> decode_options(const Json& options, ParsedMessage& parsed) {
  // Null counts as absent here, for `headers` and for the transport flag; any other wrong type
  // fails the whole message.
  if (options.is_null()) return {};
  if (!options.is_object()) return tl::unexpected(json::invalid_type(options, "struct Options"));
  if (auto headers = options.find("headers"); headers != options.end() && !headers->is_null()) {
    if (!headers->is_object()) return tl::unexpected(json::invalid_type(*headers, "a map"));
    for (const auto& [name, value] : headers->items()) {
      if (!value.is_string()) return tl::unexpected(json::invalid_type(value, "a string"));
      const auto& text = value.get_ref<const std::string&>();
      // An empty name fails as a token. Control characters in the value fail too, while bytes from
      // 128 up pass.
      if (!is_token(name) || !is_header_value(text)) {
        return fail(ombrel::format(kInvalidHeader, name, text));
      }
      std::string lowered(name);
      for (char& c : lowered) c = lower(c);
      // Names that differ only in case, such as "X-Id" and "x-id", stay two entries; find_header
      // then returns the first.
      parsed.request.headers.emplace_back(std::move(lowered), text);
    }
  }
  if (auto blocked = options.find("customProtocolIpcBlocked");
      blocked != options.end() && !blocked->is_null()) {
    // Only checked: the page's own transport choice needs nothing from native.
    bool custom_protocol_ipc_blocked = false;
    OMBREL_TRY(json::decode(*blocked, custom_protocol_ipc_blocked));
  }
  return {};
}

}  // namespace

// Works in two passes over the trimmed text: the first checks the grammar and notes whether a
// parameter was seen, the second builds the lower-cased copy. The second can toggle on each
// unescaped quote because the first has already refused unclosed ones.
std::optional<MediaType> parse_media_type(std::string_view input) {
  const std::string_view text = trim(input);
  MediaType type;
  std::size_t at = 0;
  auto take_token = [&] {
    const std::size_t start = at;
    while (at < text.size() && is_token_char(static_cast<unsigned char>(text[at]))) ++at;
    return text.substr(start, at - start);
  };
  auto skip_space = [&] {
    while (at < text.size() && is_space(text[at])) ++at;
  };

  if (take_token().empty() || at >= text.size() || text[at] != '/') return std::nullopt;
  ++at;
  if (take_token().empty()) return std::nullopt;
  // Here `at` is the length of "type/subtype", since both tokens and the slash have been consumed
  // from position 0.
  type.essence.reserve(at);
  for (char c : text.substr(0, at)) type.essence.push_back(lower(c));

  while (true) {
    skip_space();
    if (at == text.size()) break;
    if (text[at] != ';') return std::nullopt;
    ++at;
    skip_space();
    // A trailing semicolon is accepted and does not count as a parameter: "application/json;"
    // leaves has_parameters false. The next test likewise tolerates empty parameters, as in
    // "a/b;;c=d".
    if (at == text.size()) break;
    if (text[at] == ';') continue;
    if (take_token().empty() || at >= text.size() || text[at] != '=') return std::nullopt;
    ++at;
    if (at < text.size() && text[at] == '"') {
      for (++at;; ++at) {
        if (at >= text.size()) return std::nullopt;
        const char c = text[at];
        if (c == '"') break;
        // Steps onto the escaped character, and the loop then steps past it, so an escaped quote
        // does not end the value. A backslash at the very end of the text is refused.
        if (c == '\\' && ++at >= text.size()) return std::nullopt;
      }
      ++at;
    } else if (take_token().empty()) {
      return std::nullopt;
    }
    type.has_parameters = true;
  }

  // Lower-case everything but quoted values, which are case-sensitive.
  type.text.reserve(text.size());
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // The escaped pair is copied whole so that its quote does not toggle `quoted`: Text/Plain;
    // Name="A\"B" becomes text/plain; name="A\"B".
    if (quoted && c == '\\' && i + 1 < text.size()) {
      type.text.push_back(c);
      type.text.push_back(text[++i]);
      continue;
    }
    if (c == '"') quoted = !quoted;
    type.text.push_back(quoted ? c : lower(c));
  }
  return type;
}

std::optional<std::uint32_t> parse_u32(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must fill the text and fit: "+7" gives 7, while "12a", "++7", "-1" and "4294967296"
  // give nullopt.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The depth is measured with a plain loop, so over-deep text is refused before the reader runs.
// Brackets inside strings are not counted. The scan does not validate anything else; malformed
// text goes on to the reader, whose message is returned.
Result<Json> parse_page_json(std::string_view text) {
  // One pass over the text before the reader builds anything from it.
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        // Skips the escaped character, so that \" does not look like the end of the string.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // The 512th nested level still passes and the 513th fails.
      if (++depth > kMaxJsonDepth) return fail(ombrel::format(kJsonTooDeep, kMaxJsonDepth));
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  try {
    return Json::parse(text);
  } catch (const Json::exception& e) {
    return fail(e.what());
  }
}

Result<InvokeHead> parse_invoke_head(platform::SchemeRequest& request) {
  InvokeHead head;
  InvokeRequest& parsed = head.request;
  parsed.cmd = web::percent_decode_lossy_utf8(uri_path(request.uri));

  const auto& headers = request.headers;
  std::optional<MediaType> content_type;
  // A missing Content-Type, or one with characters outside visible ASCII, leaves `content_type`
  // empty, and the body is then taken as raw bytes. A readable value that does not parse is an
  // error.
  if (const std::string* value = find_header(headers, "Content-Type");
      value && is_visible_ascii(*value)) {
    content_type = parse_media_type(*value);
    if (!content_type) return fail(std::string(kUnknownContentType));
  }

  parsed.invoke_key = std::string(OMBREL_TRY(
      required_header(headers, kInvokeKeyHeader, kMissingInvokeKey, kInvokeKeyNotString)));

  auto origin = OMBREL_TRY(required_header(headers, "Origin", kMissingOrigin, kOriginNotString));
  auto url = web::Url::parse(origin);
  if (!url) return fail(std::string(kOriginNotUrl));
  parsed.url = std::move(*url);

  parsed.callback = OMBREL_TRY(callback_header(headers, kCallbackHeader, kMissingCallback,
                                               kCallbackNotString, kCallbackNotNumber));
  parsed.error = OMBREL_TRY(
      callback_header(headers, kErrorHeader, kMissingError, kErrorNotString, kErrorNotNumber));

  // JSON is recognised only without parameters, so "application/json; charset=utf-8" ends in the
  // error below. This check runs after the key, origin and callback checks, whose errors therefore
  // win.
  if (content_type && content_type->essence == kJson && !content_type->has_parameters) {
    head.json_body = true;
  } else if (content_type &&
             (content_type->essence != kOctetStream || content_type->has_parameters)) {
    return fail(ombrel::format(kContentTypeNotImplemented, content_type->text));
  }
  // Moved last, because the lookups above read `request.headers` through a reference. The
  // request's body is left in place for the caller to read.
  parsed.headers = std::move(request.headers);
  return head;
}

Result<InvokeRequest> parse_invoke_body(InvokeHead head, std::string body) {
  if (!head.json_body) {
    head.request.body = RawBody{std::move(body)};
  } else if (body.empty()) {
    // An empty JSON body stands for a call without arguments and becomes {}; an empty raw body
    // stays an empty RawBody.
    head.request.body = Json::object();
  } else {
    head.request.body = OMBREL_TRY(parse_page_json(body));
  }
  return std::move(head.request);
}

platform::SchemeResponse options_response() {
  platform::SchemeResponse response;
  response.headers.emplace_back("Access-Control-Allow-Headers", "*");
  add_cors_headers(response.headers);
  return response;
}

platform::SchemeResponse text_response(int status, std::string_view message) {
  platform::SchemeResponse response;
  response.status = status;
  response.headers.emplace_back("Content-Type", "text/plain");
  response.body = std::string(message);
  add_cors_headers(response.headers);
  return response;
}

platform::SchemeResponse scheme_response(InvokeResponse reply) {
  platform::SchemeResponse response;
  std::string_view content_type = kJson;
  if (reply) {
    if (auto* json = std::get_if<JsonText>(&*reply)) {
      response.body = std::move(json->text);
      // The hold travels with the bytes, so it is released no earlier than the response that
      // carries them.
      response.hold = std::move(json->hold);
    } else {
      auto& raw = std::get<RawBody>(*reply);
      response.body = std::move(raw.bytes);
      response.hold = std::move(raw.hold);
      content_type = kOctetStream;
    }
  } else {
    response.body = to_json_text(reply.error().value);
  }
  response.headers.emplace_back("Content-Type", content_type);
  // Moving the body out does not change which side of `reply` is set, so this test still holds. A
  // failure keeps the default status too, so this header is what tells the two apart.
  response.headers.emplace_back(kResponseHeader, reply ? "ok" : "error");
  add_cors_headers(response.headers);
  return response;
}

Result<ParsedMessage> parse_message(std::string_view text, std::string_view frame_url) {
  // Checked before parsing, so an oversized text costs no parse; exactly kMaxBodySize bytes still
  // pass.
  if (text.size() > kMaxBodySize)
    return fail(ombrel::format(platform::kBodyTooLarge, kMaxBodySize));
  Json message = OMBREL_TRY(parse_page_json(text));
  if (!message.is_object()) return tl::unexpected(json::invalid_type(message, "struct Message"));

  // Returns a pointer into `message` so that the payload can be moved out instead of copied;
  // `message` must outlive its use.
  auto required = [&](std::string_view key) -> Result<Json*> {
    auto found = message.find(key);
    if (found == message.end()) return tl::unexpected(json::missing_field(key));
    return &*found;
  };

  ParsedMessage parsed;
  InvokeRequest& request = parsed.request;
  OMBREL_TRY(json::decode(*OMBREL_TRY(required("cmd")), request.cmd));
  OMBREL_TRY(json::decode(*OMBREL_TRY(required("callback")), request.callback));
  OMBREL_TRY(json::decode(*OMBREL_TRY(required("error")), request.error));
  // The payload must be present, but it may be any JSON value, null included.
  request.body = std::move(*OMBREL_TRY(required("payload")));
  if (auto options = message.find("options"); options != message.end()) {
    OMBREL_TRY(decode_options(*options, parsed));
  }
  OMBREL_TRY(json::decode(*OMBREL_TRY(required("__OMBREL_INVOKE_KEY__")), request.invoke_key));

  // The URL parser's own error is passed on here, unlike the scheme path, which replaces it with a
  // fixed text.
  request.url = OMBREL_TRY(web::Url::parse(frame_url));
  return parsed;
}

std::string console_error_script(std::string_view message) {
  // Written as a JSON string, so quotes and line breaks in the message stay inside the literal.
  return "console.error(" + to_json_text(Json(std::string(message))) + ")";
}

std::string reply_script(const InvokeResponse& response, CallbackFn callback, CallbackFn error) {
  Result<std::string> script;
  if (!response) {
    script = format_raw(error, to_json_text(response.error().value));
  } else if (const auto* json = std::get_if<JsonText>(&*response)) {
    script = format_raw(callback, json->text);
  } else {
    // Skips the JSON check, since byte_array_json writes nothing but a valid array.
    return format_raw_js(callback, byte_array_json(std::get<RawBody>(*response).bytes));
  }
  if (script) return std::move(*script);
  // A success value that is not valid JSON goes to the error callback with the reader's message,
  // so the page still gets an answer.
  return format_message(error, script.error().message);
}

std::string byte_array_json(std::string_view bytes) {
  std::string out;
  // Each byte needs at most three digits and a comma, plus the two brackets. Bytes 0 and 255
  // reserve 10 and use the 7 of "[0,255]".
  out.reserve(bytes.size() * 4 + 2);
  out.push_back('[');
  char digits[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) out.push_back(',');
    // Going through unsigned char keeps byte 0xFF at 255 where plain char is signed.
    auto [end, _] = std::to_chars(digits, digits + sizeof digits,
                                  static_cast<unsigned>(static_cast<unsigned char>(bytes[i])));
    out.append(digits, end);
  }
  out.push_back(']');
  return out;
}

}  // namespace ombrel::ipc
