/*
 * Performs blocking GET requests over libcurl and keeps header maps that check names and values on
 * entry. create() builds an easy handle from the options and then lets the hook adjust it; get()
 * adds the settings of one request and runs it. While curl_easy_perform() runs, three callbacks
 * share one Transfer on get()'s stack: one collects the head, one passes on body chunks, one
 * watches for stalls. A callback can end a transfer only by making libcurl fail, so flags in
 * Transfer tell get() whether the error code means a declined body, a stall or a real failure.
 */
#include "plugins/updater/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

#include "ombrel/base/format.h"

namespace ombrel::updater {
namespace {

// Makes header names and proxy schemes comparable. The lambda takes unsigned char because
// std::tolower() is undefined for negative values, which a plain char holds for bytes from 0x80
// up.
std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The empty name needs its own test, since the loop would let it through. Spaces, colons and line
// breaks are refused, so a name cannot spill into the value when get() joins the two into one
// line.
bool is_token(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    bool ok = std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) !=
                                     std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

// Refusing CR and LF keeps a value on its own header line when get() builds the request. An empty
// value passes, and so do bytes from 0x80 up: as unsigned char they do not compare below 0x20.
bool is_field_value(std::string_view value) {
  for (unsigned char c : value) {
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  }
  return true;
}

// CR and LF are cut from the end only: libcurl hands over header lines with their line end, and
// is_field_value() would refuse a value that still had it.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// Clients may be created on several worker threads at once; call_once makes the later ones wait
// until the first has finished libcurl's set-up.
void ensure_global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

constexpr long kReceiveBuffer = 256 * 1024;

tl::unexpected<Error> request_failure(std::string text) {
  return fail(ErrorKind::Request, std::move(text));
}

// Owns the easy handle, so that each early return in create() frees it along with the Impl.
struct CurlHandle {
  CURL* handle = nullptr;
  ~CurlHandle() {
    if (handle) curl_easy_cleanup(handle);
  }
};

struct CurlList {
  curl_slist* list = nullptr;
  ~CurlList() {
    if (list) curl_slist_free_all(list);
  }
  // curl_slist_append() copies the line and returns null on failure, leaving the old list as it
  // was. Assigning its result straight to `list` would then lose the lines already added.
  bool append(const std::string& line) {
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (!next) return false;
    list = next;
    return true;
  }
};

}  // namespace

// Both checks come before the erase, so a refused value leaves the earlier ones in place.
// Inserting "Accept" and then "ACCEPT" leaves a single "accept" entry, at the end of the list.
Result<void> HeaderMap::insert(std::string_view name, std::string_view value) {
  if (!is_token(name)) return fail(ErrorKind::HttpBuild, "invalid HTTP header name");
  if (!is_field_value(value)) return fail(ErrorKind::HttpBuild, "failed to parse header value");
  std::string key = lower(name);
  std::erase_if(m_entries, [&](const auto& entry) { return entry.first == key; });
  m_entries.emplace_back(std::move(key), std::string(value));
  return {};
}

Result<void> HeaderMap::append(std::string_view name, std::string_view value) {
  if (!is_token(name)) return fail(ErrorKind::InvalidHeaderName, "invalid HTTP header name");
  if (!is_field_value(value))
    return fail(ErrorKind::InvalidHeaderValue, "failed to parse header value");
  m_entries.emplace_back(lower(name), std::string(value));
  return {};
}

bool HeaderMap::contains(std::string_view name) const { return get(name).has_value(); }

// Returns a copy of the first value added under the name; further ones put there by append() are
// seen only through entries().
std::optional<std::string> HeaderMap::get(std::string_view name) const {
  std::string key = lower(name);
  for (const auto& [entry_name, value] : m_entries) {
    if (entry_name == key) return value;
  }
  return std::nullopt;
}

// The phrases are string literals, so the returned view stays valid for the whole run. A code not
// listed, such as 306 or 599, takes the default.
std::string_view reason_phrase(long status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 102:
      return "Processing";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 207:
      return "Multi-Status";
    case 208:
      return "Already Reported";
    case 226:
      return "IM Used";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      return "<unknown status code>";
  }
}

std::optional<std::uint64_t> parse_content_length(std::string_view value) {
  for (unsigned char c : value) {
    if (!(c == '\t' || (c >= 0x20 && c < 0x7f))) return std::nullopt;
  }
  // Only one sign is removed: "+5" reads as 5, while "++5" fails at the digit test and "+" alone
  // is caught as empty on the next line.
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::uint64_t number = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests for overflow before multiplying. The largest value is 18446744073709551615: with
    // number at 1844674407370955161, a next digit of 5 gives a limit of 1844674407370955161 and
    // passes, while 6 lowers the limit to 1844674407370955160 and is refused.
    if (number > (UINT64_MAX - digit) / 10) return std::nullopt;
    number = number * 10 + digit;
  }
  return number;
}

// Lives on the heap so that its address survives a move of the HttpClient: libcurl keeps a pointer
// to error_buffer for as long as the handle exists.
struct HttpClient::Impl {
  CurlHandle curl;
  char error_buffer[CURL_ERROR_SIZE] = {};
  std::chrono::milliseconds stall_limit = kStallLimit;
  bool expired = false;  // a time-out of zero
};

HttpClient::HttpClient(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
// The moves and the destructor are defaulted here, where Impl is complete, because unique_ptr
// needs the full type to delete it. A moved-from client holds a null m_impl and must not be used
// again except to assign to it or destroy it.
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

// The handle stays owned by the client; a hook may change its settings but must not clean it up.
void* HttpClient::native_handle() const { return m_impl->curl.handle; }
void HttpClient::set_stall_limit(std::chrono::milliseconds limit) { m_impl->stall_limit = limit; }

Result<HttpClient> HttpClient::create(const HttpClientOptions& options) {
  ensure_global_init();
  auto impl = std::make_unique<Impl>();
  impl->curl.handle = curl_easy_init();
  if (!impl->curl.handle) return request_failure("builder error: failed to create HTTP client");
  CURL* curl = impl->curl.handle;
  bool ok = true;
  // Remembers a failure of any setting: once `ok` is false it stays so, and the single test after
  // the proxy block reports it. The remaining settings are still applied, which does no harm to a
  // handle that is then thrown away.
  auto set = [&](CURLcode code) { ok = ok && code == CURLE_OK; };
  set(curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L));
  set(curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, impl->error_buffer));
  set(curl_easy_setopt(curl, CURLOPT_USERAGENT, options.user_agent.c_str()));
  set(curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L));
  set(curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L));
  // A proxy tunnel's "200 Connection established" is not the server's answer.
  set(curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L));
  // Fewer, larger reads: with the default 16 KiB a large archive costs a callback per 16 KiB.
  set(curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceiveBuffer));
  set(curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https"));
  set(curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"));
  if (options.accept_invalid_certs) set(curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L));
  if (options.accept_invalid_hostnames) set(curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L));
  if (options.timeout) {
    // libcurl reads 0 as "no limit"; here it is a limit already reached.
    impl->expired = options.timeout->count() <= 0;
    set(curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout->count())));
  }
  // With neither option set, no proxy setting is touched, and libcurl follows the proxy variables
  // of the environment.
  if (options.no_proxy) {
    set(curl_easy_setopt(curl, CURLOPT_PROXY, ""));
    set(curl_easy_setopt(curl, CURLOPT_NOPROXY, "*"));
  } else if (options.proxy) {
    auto scheme_end = options.proxy->find("://");
    std::string scheme =
        scheme_end == std::string::npos ? "" : lower(options.proxy->substr(0, scheme_end));
    static constexpr std::string_view kSchemes[] = {"http",    "https",  "socks4",
                                                    "socks4a", "socks5", "socks5h"};
    if (std::find(std::begin(kSchemes), std::end(kSchemes), scheme) == std::end(kSchemes)) {
      return request_failure(format("builder error: unknown proxy scheme in {}", *options.proxy));
    }
    set(curl_easy_setopt(curl, CURLOPT_PROXY, options.proxy->c_str()));
    set(curl_easy_setopt(curl, CURLOPT_NOPROXY, ""));
  }
  if (!ok) return request_failure("builder error: the HTTP client refused a setting");
  impl->stall_limit = options.stall_limit;
  HttpClient client(std::move(impl));
  // The hook runs last, so what it sets wins over the options, the stall limit included. The URL,
  // the GET method, the header list and the callbacks are set again by each get(), so changes to
  // those do not last.
  if (options.hook) {
    OMBREL_TRY(options.hook(client));
  }
  return client;
}

namespace {

using Clock = std::chrono::steady_clock;

// State of one request. The handlers are borrowed from get()'s arguments, and libcurl holds the
// Transfer's own address while it runs, so it must neither move nor go away before
// curl_easy_perform() returns.
struct Transfer {
  Transfer(const HttpClient::HeadHandler* on_head, const HttpClient::ChunkHandler* on_chunk,
           CURL* curl, std::chrono::milliseconds stall_limit)
      : on_head(on_head), on_chunk(on_chunk), curl(curl), stall_limit(stall_limit) {}

  const HttpClient::HeadHandler* on_head;
  const HttpClient::ChunkHandler* on_chunk;
  CURL* curl;
  std::chrono::milliseconds stall_limit;
  ResponseHead head;
  bool head_delivered = false;
  bool stopped = false;  // a handler declined the rest of the body
  bool stalled = false;
  // No real count is -1, so the first progress call always sees a change and starts the stall
  // clock there, even with 0 bytes received.
  curl_off_t received = -1;
  Clock::time_point last_progress = Clock::now();

  // Delivers the head once; false when the body is not wanted.
  bool deliver_head() {
    // Both callbacks and the end of get() come through here. The flag makes the handler run once,
    // and later calls just repeat its answer from `stopped`. An empty handler accepts the body.
    if (!head_delivered) {
      head_delivered = true;
      curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &head.status);
      if (*on_head && !(*on_head)(head)) stopped = true;
    }
    return !stopped;
  }
};

// Called for each header line, which is not null-terminated, hence the view with a length. After a
// 302 that leads to a 200, the second status line empties the map, so only the last response's
// headers remain. A header repeated within one block keeps its last value, since insert()
// replaces. Any return other than the full size makes libcurl stop with a write error.
std::size_t on_header_line(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    // Each response (a redirect, an interim 1xx, the final one) starts its own header block.
    transfer->head.headers = HeaderMap();
  } else if (line == "\r\n" || line == "\n") {
    // A 2xx head is final (never followed): hand it over now, so that a body that then fails is
    // known to have come after it.
    long status = 0;
    curl_easy_getinfo(transfer->curl, CURLINFO_RESPONSE_CODE, &status);
    // A declined body ends the transfer here (reported as a success with this head).
    if (status >= 200 && status <= 299 && !transfer->deliver_head()) return 0;
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    // Headers the map refuses cannot be read by anyone, so dropping them loses nothing.
    (void)transfer->head.headers.insert(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
  }
  return size * count;
}

// The head goes first: for a status outside 2xx this is where its handler gets to run.
// CURL_WRITEFUNC_ERROR is used rather than 0, because 0 would count as success for an empty chunk.
// Without a chunk handler the data is dropped.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  if (!transfer->deliver_head()) return CURL_WRITEFUNC_ERROR;
  std::size_t length = size * count;
  if (length > 0 && *transfer->on_chunk &&
      !(*transfer->on_chunk)(std::span(reinterpret_cast<const std::uint8_t*>(data), length))) {
    transfer->stopped = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return length;
}

// Called about once a second even while nothing arrives; any new byte, header or body, counts.
int on_progress(void* user, curl_off_t, curl_off_t now_down, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(user);
  long header_bytes = 0;
  curl_easy_getinfo(transfer->curl, CURLINFO_HEADER_SIZE, &header_bytes);
  const curl_off_t seen = now_down + header_bytes;
  const auto now = Clock::now();
  // Tests for a difference, not for growth, because the body count starts again after a redirect.
  // The clock also runs while connecting, when no bytes arrive: with a limit of 60 s, a silent
  // server fails at the first call 60 s or more after the last change.
  if (seen != transfer->received) {
    transfer->received = seen;
    transfer->last_progress = now;
  } else if (now - transfer->last_progress >= transfer->stall_limit) {
    // libcurl reports only that a callback aborted; the flag lets get() name the stall instead.
    transfer->stalled = true;
    return 1;
  }
  return 0;
}

}  // namespace

// The status does not decide success: a 404 comes back as a head like a 200, and the caller must
// look at it.
Result<ResponseHead> HttpClient::get(const std::string& url, const HeaderMap& headers,
                                     const HeadHandler& on_head, const ChunkHandler& on_chunk) {
  if (m_impl->expired) {
    return request_failure(format(
        "error sending request for url ({}): Operation timed out after 0 milliseconds with 0 "
        "bytes received",
        url));
  }
  CURL* curl = m_impl->curl.handle;
  // libcurl keeps the list's pointer without copying it, so the list must live through
  // curl_easy_perform(), and the handle is made to forget it afterwards, before it is freed here.
  CurlList header_lines;
  for (const auto& [name, value] : headers.entries()) {
    // "Name;" is curl's spelling of a header with an empty value.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    if (!header_lines.append(line)) return request_failure("builder error: out of memory");
  }
  Transfer transfer(&on_head, &on_chunk, curl, m_impl->stall_limit);
  // libcurl does not fill the buffer for every error, so a message from an earlier request could
  // otherwise be reported for this one.
  m_impl->error_buffer[0] = '\0';
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_lines.list);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_header_line);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  // Progress calls are off by default; without this the stall limit would never be checked.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  CURLcode code = curl_easy_perform(curl);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  // The write error alone could be a real one; only together with `stopped` does it mean that a
  // handler wanted no more.
  if (code == CURLE_WRITE_ERROR && transfer.stopped) return std::move(transfer.head);
  if (transfer.stalled) {
    return request_failure(format("error sending request for url ({}): no data received for {} ms",
                                  url, transfer.stall_limit.count()));
  }
  if (code != CURLE_OK) {
    // Prefers the detailed message in the buffer and falls back to libcurl's general text for the
    // code.
    std::string detail = m_impl->error_buffer[0] ? m_impl->error_buffer : curl_easy_strerror(code);
    return request_failure(format("error sending request for url ({}): {}", url, detail));
  }
  // An empty body never reaches the body callback.
  transfer.deliver_head();
  return std::move(transfer.head);
}

}  // namespace ombrel::updater
