// A parsed URL following the WHATWG URL Standard: the basic URL parser (with an optional base),
// the serializer and the component getters with exactly the standard's results. A `Url` is an
// immutable value: its serialization is kept in one string and the components are slices of it.
// Any thread. Parsing fails with an `Error` such as "invalid URL: invalid host" (the reason
// after the colon is one of a few fixed texts).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ombrel/base/result.h"
#include "ombrel/web/url_parser.h"

namespace ombrel::web {

class Url {
 public:
  // Parses `input` against `base` (an absolute URL), or alone without one.
  [[nodiscard]] static Result<Url> parse(std::string_view input, const Url* base = nullptr);
  // Parses `base` first; a base that does not parse fails the whole call.
  [[nodiscard]] static Result<Url> parse(std::string_view input, std::string_view base);
  static bool can_parse(std::string_view input, const Url* base = nullptr);

  // The serialization (with fragment).
  const std::string& href() const { return m_href; }
  // "null" for opaque origins; "scheme://host[:port]" otherwise; blob: URLs use their inner URL.
  std::string origin() const;
  std::string protocol() const;  // scheme followed by ':'
  std::string username() const;
  std::string password() const;
  std::string host() const;      // hostname, then ":port" when a port is set
  std::string hostname() const;  // IPv6 addresses in brackets
  std::string port() const;      // "" when absent or the scheme's default
  std::string pathname() const;
  std::string search() const;  // "" or "?query" (also "" for an empty query)
  std::string hash() const;    // "" or "#fragment" (also "" for an empty fragment)

  // Zero-copy slices of `href()`, valid while the Url lives.
  std::string_view scheme() const { return view(0, m_scheme_end); }  // without ':'
  std::string_view username_view() const { return view(m_username_start, m_username_end); }
  std::string_view password_view() const;
  std::string_view hostname_view() const { return view(m_host_start, m_host_end); }
  std::string_view pathname_view() const { return view(m_path_start, path_end()); }
  std::optional<std::string_view> query() const;     // without '?'; nullopt when absent
  std::optional<std::string_view> fragment() const;  // without '#'; nullopt when absent
  std::string_view href_without_fragment() const;

  std::optional<std::uint16_t> port_number() const { return m_port; }
  bool has_host() const { return m_has_host; }  // true also for the empty host of file:///
  bool has_opaque_path() const { return m_opaque_path; }
  bool is_special() const { return m_special; }
  bool has_credentials() const;

  // The record form, for callers that need to edit components and re-serialize. A record whose
  // serialization would reach 4 GiB is not supported.
  UrlRecord record() const;
  static Url from_record(const UrlRecord& record);

  bool operator==(const Url& other) const { return m_href == other.m_href; }

 private:
  std::string_view view(std::uint32_t from, std::uint32_t to) const {
    return std::string_view(m_href).substr(from, to - from);
  }
  std::uint32_t path_end() const;
  void to_record(UrlRecord& record) const;

  // Offsets into m_href: "scheme:" [ "//" [ user [ ":" pass ] "@" ] host [ ":" port ] ] path
  // [ "?" query ] [ "#" fragment ]. Absent query/fragment have kNone as start.
  std::string m_href;
  std::uint32_t m_scheme_end = 0;      // index of ':'
  std::uint32_t m_username_start = 0;  // after "//", or m_scheme_end + 1 without a host
  std::uint32_t m_username_end = 0;
  std::uint32_t m_host_start = 0;  // after '@' if credentials
  std::uint32_t m_host_end = 0;
  std::uint32_t m_path_start = 0;          // after the port, including any "/." prefix skipped
  std::uint32_t m_query_start = kNone;     // index of '?'
  std::uint32_t m_fragment_start = kNone;  // index of '#'
  std::optional<std::uint16_t> m_port;
  bool m_has_host = false;
  bool m_opaque_path = false;
  bool m_special = false;

  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
};

// application/x-www-form-urlencoded, as URLSearchParams reads and writes a query.
std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view input);
std::string serialize_form_urlencoded(
    const std::vector<std::pair<std::string, std::string>>& pairs);

// The host parser's domain to ASCII (UTS 46 through ICU, with the URL Standard's checks and the
// fast path for ASCII input). Fails for hosts the URL parser refuses.
[[nodiscard]] Result<std::string> domain_to_ascii(std::string_view domain);

}  // namespace ombrel::web
