// The one wrapper around libcurl: a client made per request attempt with the updater's settings
// (user agent, TLS relaxations, time-out, proxy or no proxy), a header map with HTTP's rules
// for names and values, and a streamed GET. Blocking; call from a worker thread, never from the
// main loop. Each client is used by one thread at a time. Failures are `Request` errors carrying
// the client's message.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plugins/updater/error.h"

namespace ombrel::updater {

// Header names compare case-insensitively; inserting replaces every earlier value of the name.
class HeaderMap {
 public:
  // Fails with `HttpBuild` for a name that is not an HTTP token or a value with control bytes.
  [[nodiscard]] Result<void> insert(std::string_view name, std::string_view value);
  // Adds a value beside any earlier ones of the name; fails with `InvalidHeaderName` or
  // `InvalidHeaderValue`.
  [[nodiscard]] Result<void> append(std::string_view name, std::string_view value);
  bool contains(std::string_view name) const;
  std::optional<std::string> get(std::string_view name) const;
  const std::vector<std::pair<std::string, std::string>>& entries() const { return m_entries; }
  bool operator==(const HeaderMap&) const = default;

 private:
  std::vector<std::pair<std::string, std::string>> m_entries;  // names in lower case
};

// The standard reason phrase of a status code, "<unknown status code>" for others.
std::string_view reason_phrase(long status);

// Reads a Content-Length value: visible ASCII and tabs only, an unsigned decimal number that fits
// in 64 bits, one leading '+' allowed. Anything else means the length is unknown.
std::optional<std::uint64_t> parse_content_length(std::string_view value);

class HttpClient;
// Lets the application adjust a client after the updater's settings are applied.
using ClientHook = std::function<Result<void>(HttpClient&)>;

inline constexpr std::chrono::milliseconds kStallLimit{60'000};

struct HttpClientOptions {
  std::string user_agent;
  bool accept_invalid_certs = false;
  bool accept_invalid_hostnames = false;
  // For the whole request; zero has run out before the request is sent.
  std::optional<std::chrono::milliseconds> timeout;
  // A transfer that receives nothing for this long fails, with or without a time-out.
  std::chrono::milliseconds stall_limit = kStallLimit;
  std::optional<std::string> proxy;  // every request goes through it
  bool no_proxy = false;             // wins over `proxy`
  ClientHook hook;
};

struct ResponseHead {
  long status = 0;
  HeaderMap headers;  // of the final response, after redirects
};

class HttpClient {
 public:
  [[nodiscard]] static Result<HttpClient> create(const HttpClientOptions& options);
  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;
  ~HttpClient();

  // Called once, before any body bytes; returning false ends the request without reading the
  // body (the GET then succeeds with this head).
  using HeadHandler = std::function<bool(const ResponseHead&)>;
  // Called for every chunk as it arrives, in order; returning false ends the request there (the
  // GET then succeeds with the head, and the caller knows why it stopped).
  using ChunkHandler = std::function<bool(std::span<const std::uint8_t>)>;

  // Sends GET and streams the response. A failure to connect, a TLS or time-out failure or a
  // broken body is a `Request` error.
  [[nodiscard]] Result<ResponseHead> get(const std::string& url, const HeaderMap& headers,
                                         const HeadHandler& on_head, const ChunkHandler& on_chunk);

  // The libcurl easy handle, for client hooks.
  void* native_handle() const;
  void set_stall_limit(std::chrono::milliseconds limit);

 private:
  struct Impl;
  explicit HttpClient(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> m_impl;
};

}  // namespace ombrel::updater
