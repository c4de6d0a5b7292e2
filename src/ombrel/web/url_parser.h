// The basic URL parser over an editable URL record, with the standard's state overrides (used by
// URLPattern to canonicalise single components). Most callers want `Url` instead. Any thread.
// A failure is reported as false; the record is then in an unspecified state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel::web {

// A URL's components. The path is kept serialized: each segment is preceded by '/', so the list
// ["a", "b"] is "/a/b", [""] is "/" and the empty list is "". An opaque path is kept as is.
struct UrlRecord {
  std::string scheme;
  std::string username;
  std::string password;
  std::string host;  // serialized host; meaningful only when has_host
  bool has_host = false;
  std::optional<std::uint16_t> port;
  std::string path;
  bool opaque_path = false;
  std::string query;
  bool has_query = false;
  std::string fragment;
  bool has_fragment = false;

  void clear();
  bool is_special() const;
  bool includes_credentials() const { return !username.empty() || !password.empty(); }
  std::string pathname() const;  // the path serializer
  void serialize_into(std::string& out, bool exclude_fragment = false) const;
  std::string href() const;
};

enum class UrlState : std::uint8_t {
  scheme_start,
  scheme,
  no_scheme,
  special_relative_or_authority,
  path_or_authority,
  relative,
  relative_slash,
  special_authority_slashes,
  special_authority_ignore_slashes,
  authority,
  host,
  hostname,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};

enum class UrlParseStatus : std::uint8_t { ok, failure, override_done };

// Runs the basic URL parser. Without `state_override`, `url` is cleared first and `input` is
// trimmed of C0 controls and spaces; with one, `url` is edited in place as the setters do.
// `override_done` is the standard's early "return" for a state override (not a failure).
// On failure `reason` (if given) receives a short static text such as "invalid host".
UrlParseStatus basic_url_parse(std::string_view input, const UrlRecord* base, UrlRecord& url,
                               std::optional<UrlState> state_override = std::nullopt,
                               const char** reason = nullptr);

// The host parser; writes the serialized host. `is_opaque` selects the opaque-host rules.
bool parse_host(std::string_view input, bool is_opaque, std::string& out);

// The default port of a special scheme, if any.
std::optional<std::uint16_t> default_port(std::string_view scheme);
bool is_special_scheme(std::string_view scheme);

}  // namespace ombrel::web
