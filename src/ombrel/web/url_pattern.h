// WHATWG URLPattern: compiles a constructor string or an init dictionary into eight component
// patterns (protocol, username, password, hostname, port, pathname, search, hash), each turned
// into a regular expression run by RE2 (linear time: page input cannot make matching slow).
// Custom groups are written in JavaScript's syntax ("v" flag) and rewritten for RE2; components
// that are plain text, or text ending in a wildcard, are matched without an expression.
// A pattern is an immutable value; compile on any thread and match from any thread.
// Compiling fails with an `Error` whose message starts with "invalid URL pattern: ", also for a
// custom regular-expression group that RE2 cannot express (lookaround, backreferences).
// Matching never fails: input that does not parse as a URL simply does not match.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ombrel/base/result.h"
#include "ombrel/web/url.h"

namespace ombrel::web {

struct UrlPatternInit {
  std::optional<std::string> protocol, username, password, hostname, port, pathname, search, hash,
      base_url;
};

struct UrlPatternOptions {
  bool ignore_case = false;
};

struct UrlPatternComponentResult {
  std::string input;
  // Named groups by name; unnamed ones by their index ("0", "1", ...). An optional group that
  // did not take part in the match has no value.
  std::map<std::string, std::optional<std::string>> groups;
};

struct UrlPatternResult {
  UrlPatternComponentResult protocol, username, password, hostname, port, pathname, search, hash;
};

class UrlPattern {
 public:
  enum Component : int {
    protocol_c,
    username_c,
    password_c,
    hostname_c,
    port_c,
    pathname_c,
    search_c,
    hash_c
  };
  static constexpr int kComponents = 8;

  // A constructor string such as "https://example.com/*"; relative ones need `base_url`.
  [[nodiscard]] static Result<UrlPattern> parse(std::string_view pattern,
                                                std::optional<std::string_view> base_url = {},
                                                UrlPatternOptions options = {});
  [[nodiscard]] static Result<UrlPattern> from_init(const UrlPatternInit& init,
                                                    UrlPatternOptions options = {});

  bool test(const Url& url) const;
  bool test(std::string_view input, std::optional<std::string_view> base = {}) const;
  bool test(const UrlPatternInit& input) const;

  std::optional<UrlPatternResult> exec(const Url& url) const;
  std::optional<UrlPatternResult> exec(std::string_view input,
                                       std::optional<std::string_view> base = {}) const;
  std::optional<UrlPatternResult> exec(const UrlPatternInit& input) const;

  // The normalised pattern string of each component.
  const std::string& protocol() const { return pattern_string(protocol_c); }
  const std::string& username() const { return pattern_string(username_c); }
  const std::string& password() const { return pattern_string(password_c); }
  const std::string& hostname() const { return pattern_string(hostname_c); }
  const std::string& port() const { return pattern_string(port_c); }
  const std::string& pathname() const { return pattern_string(pathname_c); }
  const std::string& search() const { return pattern_string(search_c); }
  const std::string& hash() const { return pattern_string(hash_c); }
  const std::string& pattern_string(Component c) const;

  // True if any component uses a custom regular-expression group.
  bool has_regexp_groups() const;

  struct Compiled;  // one component's expression and group names (defined in the .cpp)

  UrlPattern(UrlPattern&&) noexcept;
  UrlPattern& operator=(UrlPattern&&) noexcept;
  UrlPattern(const UrlPattern&);
  UrlPattern& operator=(const UrlPattern&);
  ~UrlPattern();

 private:
  UrlPattern();
  // Fills `result` (if given) as it goes; false at the first component that does not match.
  bool match(const std::array<std::string_view, kComponents>& inputs,
             UrlPatternResult* result) const;

  std::array<std::shared_ptr<const Compiled>, kComponents> m_components;
};

}  // namespace ombrel::web
