/*
 * Compiles URL patterns into one matcher per URL component and runs them against URLs or init
 * dictionaries. A constructor string is first split into an init dictionary, which process_init
 * then merges with an optional base URL. from_init fills the gaps with "*" and compiles each
 * component, passing its literal text through the URL parser so that it has the same canonical
 * form as a parsed URL. Matching takes eight strings in component order and stops at the first
 * mismatch; test drops the captures that exec returns. The protocol is handled first throughout,
 * because port and pathname rules depend on it.
 */
#include "ombrel/web/url_pattern.h"

#include <re2/re2.h>

#include <array>
#include <charconv>

#include "ombrel/base/format.h"
#include "ombrel/web/percent_encoding.h"
#include "ombrel/web/url_parser.h"
#include "ombrel/web/url_pattern_parser.h"
#include "ombrel/web/url_pattern_regexp.h"
#include "ombrel/web/utf8.h"

namespace ombrel::web {

using namespace url_pattern_detail;

// One compiled component. compile_component fills it and match only reads it. Either shortcut is
// set and literal is compared directly, or shortcut is none and regexp is non-null.
struct UrlPattern::Compiled {
  // Regenerated from the parsed parts, so it is the normalised spelling and may differ from the
  // text that was passed in.
  std::string pattern_string;
  // Group names in capture order: names[i] belongs to regular expression capture i + 1 and to
  // empty_means_absent[i].
  std::vector<std::string> names;
  // Per group: a lone optional group ("(x)?"). JavaScript rejects an empty iteration of a
  // quantified group, so there an empty capture means the group did not take part.
  std::vector<bool> empty_means_absent;
  // Stays null when a shortcut applies, because compile_component returns before building it.
  std::unique_ptr<RE2> regexp;
  bool has_regexp_groups = false;
  // Shapes that need no regular expression: literal text, optionally followed by a full
  // wildcard ("https", "/*", "*"). Never used with ignore_case.
  enum class Shortcut { none, literal, literal_then_wildcard } shortcut = Shortcut::none;
  // For literal_then_wildcard this includes the wildcard's own prefix, so the rest of the input is
  // exactly the captured text.
  std::string literal;
  std::string wildcard_name;

  bool match(std::string_view input, UrlPatternComponentResult* result) const;
};

namespace {

using Init = UrlPatternInit;
constexpr int kCount = UrlPattern::kComponents;

// Lets the code loop over components by index. hash is the default branch, so an index outside the
// listed ones also lands there; callers stay within 0 to kCount - 1.
std::optional<std::string>& field(Init& init, int component) {
  switch (component) {
    case UrlPattern::protocol_c:
      return init.protocol;
    case UrlPattern::username_c:
      return init.username;
    case UrlPattern::password_c:
      return init.password;
    case UrlPattern::hostname_c:
      return init.hostname;
    case UrlPattern::port_c:
      return init.port;
    case UrlPattern::pathname_c:
      return init.pathname;
    case UrlPattern::search_c:
      return init.search;
    default:
      return init.hash;
  }
}

tl::unexpected<Error> invalid(std::string_view what) {
  return fail(format("invalid URL pattern: {}", what));
}

// ---- Canonicalisation of component text through the URL parser ------------------------------

const UrlRecord& dummy_url() {
  // Parsed once, on first use. The canonicalisers below copy it and edit the copy, and its https
  // scheme makes the parser apply the rules for special schemes.
  static const UrlRecord dummy = [] {
    UrlRecord record;
    (void)basic_url_parse("https://dummy.invalid/", nullptr, record);
    return record;
  }();
  return dummy;
}

// Puts the value in front of a complete dummy URL and reads the scheme back, so "HTTPS" becomes
// "https". Here anything but ok is an error, as no state override is in play.
Result<std::string> canonicalize_protocol(std::string_view value) {
  if (value.empty()) return std::string();
  UrlRecord url;
  if (basic_url_parse(std::string(value) + "://dummy.invalid/", nullptr, url) != UrlParseStatus::ok)
    return invalid("invalid protocol");
  return url.scheme;
}

Result<std::string> canonicalize_username(std::string_view value) {
  return percent_encode(value, EncodeSet::userinfo);
}

Result<std::string> canonicalize_password(std::string_view value) {
  return percent_encode(value, EncodeSet::userinfo);
}

Result<std::string> canonicalize_hostname(std::string_view value) {
  if (value.empty()) return std::string();
  UrlRecord url = dummy_url();
  // Only failure is an error: with a state override the parser may also stop early with
  // override_done, which is a normal result.
  if (basic_url_parse(value, nullptr, url, UrlState::hostname) == UrlParseStatus::failure)
    return invalid("invalid hostname");
  return url.has_host ? url.host : std::string();
}

// Used for pieces of a bracketed address, which need not be a whole address on their own, so each
// character is checked and lowercased without parsing: "[AB:" gives "[ab:".
Result<std::string> canonicalize_ipv6_hostname(std::string_view value) {
  std::string result;
  for (char c : value) {
    // Setting bit 0x20 folds ASCII upper case to lower case, so one range test covers both 'A'-'F'
    // and 'a'-'f'.
    bool hex = (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
    if (!hex && c != '[' && c != ']' && c != ':') return invalid("invalid IPv6 hostname");
    result.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
  }
  return result;
}

Result<std::string> canonicalize_port_for(std::string_view value,
                                          std::optional<std::string_view> protocol) {
  if (value.empty()) return std::string();
  UrlRecord url;
  // The scheme lets the parser drop a default port: "443" with "https" leaves url.port unset and
  // yields "". Without a protocol the scheme is empty, no port counts as a default, and "443"
  // stays.
  if (protocol) url.scheme = std::string(*protocol);
  if (basic_url_parse(value, nullptr, url, UrlState::port) == UrlParseStatus::failure)
    return invalid("invalid port");
  return url.port ? std::to_string(*url.port) : std::string();
}

// Has the one-argument shape that compile_component expects of an encoding callback. The protocol
// is not known there, so from_init deals with default ports itself.
Result<std::string> canonicalize_port(std::string_view value) {
  return canonicalize_port_for(value, std::nullopt);
}

Result<std::string> canonicalize_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  const bool leading_slash = value[0] == '/';
  // The parser gives every path a leading slash, which a piece from the middle of a pattern must
  // not gain. "/-" supplies one that can be cut off again: "foo" is parsed as "/-foo" and comes
  // back as "foo". The '-' also keeps a lone ".." from being read as a dot segment, since "/-.."
  // is an ordinary name.
  std::string modified = leading_slash ? "" : "/-";
  modified += value;
  UrlRecord url = dummy_url();
  // The dummy's path is "/", and the parser appends segments to what is there, so it has to be
  // emptied first.
  url.path.clear();
  if (basic_url_parse(modified, nullptr, url, UrlState::path_start) == UrlParseStatus::failure)
    return invalid("invalid pathname");
  std::string result = url.path;
  if (!leading_slash) result.erase(0, 2);
  return result;
}

// For schemes that are not special. The text is parsed as one opaque string, so no slash is added
// and dot segments are not resolved.
Result<std::string> canonicalize_opaque_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  UrlRecord url = dummy_url();
  url.path.clear();
  url.opaque_path = true;
  if (basic_url_parse(value, nullptr, url, UrlState::opaque_path) == UrlParseStatus::failure)
    return invalid("invalid pathname");
  return url.path;
}

Result<std::string> canonicalize_search(std::string_view value) {
  if (value.empty()) return std::string();
  UrlRecord url = dummy_url();
  // The query state appends to the record's query, so it must be present and empty before parsing.
  // The record being https, the encoding is that of special schemes, where an apostrophe becomes
  // "%27".
  url.query.clear();
  url.has_query = true;
  if (basic_url_parse(value, nullptr, url, UrlState::query) == UrlParseStatus::failure)
    return invalid("invalid search");
  return url.query;
}

Result<std::string> canonicalize_hash(std::string_view value) {
  if (value.empty()) return std::string();
  UrlRecord url = dummy_url();
  // As with the query, the fragment must exist and be empty before the parser appends to it.
  url.fragment.clear();
  url.has_fragment = true;
  if (basic_url_parse(value, nullptr, url, UrlState::fragment) == UrlParseStatus::failure)
    return invalid("invalid hash");
  return url.fragment;
}

// ---- Processing an init dictionary -------------------------------------------------------------

enum class InitType { pattern, url };

// Text inherited from a base URL is literal. In a pattern its special characters have to be
// escaped, or a '*' in the base path would turn into a wildcard.
std::string process_base_url_string(std::string_view input, InitType type) {
  if (type != InitType::pattern) return std::string(input);
  return escape_pattern_string(input);
}

bool is_absolute_pathname(std::string_view input, InitType type) {
  if (input.empty()) return false;
  if (input[0] == '/') return true;
  if (type == InitType::url) return false;
  if (input.size() < 2) return false;
  // In a pattern, the slash may be escaped or open a group, so "\/a" and "{/a}" are absolute too.
  return (input[0] == '\\' || input[0] == '{') && input[1] == '/';
}

Result<std::string> process_pathname_for_init(const std::string& value,
                                              const std::optional<std::string>& protocol,
                                              InitType type) {
  // Pattern text is returned untouched, as it still holds pattern syntax; compile_component
  // canonicalises its literal pieces later.
  if (type == InitType::pattern) return value;
  // A missing or empty protocol is treated like a special scheme, so the path gets the ordinary
  // hierarchical rules.
  if (!protocol || protocol->empty() || is_special_scheme(*protocol))
    return canonicalize_pathname(value);
  return canonicalize_opaque_pathname(value);
}

// `defaults` seeds every component (all unset for patterns, all "" for inputs to match).
Result<Init> process_init(const Init& init, InitType type, const std::optional<std::string>& seed) {
  // Works in three steps: seed every component, overlay what the base URL provides, then overlay
  // what init itself gives. The order matters, because the port and pathname steps read
  // result.protocol, which may come from either source.
  Init result;
  for (int c = 0; c < kCount; ++c) field(result, c) = seed;
  // These flags describe init and not result, so a value inherited from the base does not stop
  // later components from being inherited.
  const bool has_protocol = init.protocol.has_value(), has_username = init.username.has_value(),
             has_password = init.password.has_value(), has_hostname = init.hostname.has_value(),
             has_port = init.port.has_value(), has_pathname = init.pathname.has_value(),
             has_search = init.search.has_value();
  std::optional<Url> base;
  if (init.base_url) {
    auto parsed = Url::parse(*init.base_url);
    if (!parsed) return invalid("invalid base URL");
    base = std::move(*parsed);
    if (!has_protocol) result.protocol = process_base_url_string(base->scheme(), type);
    // Credentials are not inherited by patterns. They stay unset there and from_init turns them
    // into "*", so a pattern does not demand the base's user name.
    if (type != InitType::pattern && !has_protocol && !has_hostname && !has_port && !has_username)
      result.username = process_base_url_string(base->username_view(), type);
    if (type != InitType::pattern && !has_protocol && !has_hostname && !has_port && !has_username &&
        !has_password)
      result.password = process_base_url_string(base->password_view(), type);
    if (!has_protocol && !has_hostname)
      result.hostname = process_base_url_string(base->hostname_view(), type);
    // Needs no escaping, as a port is made of digits or is empty.
    if (!has_protocol && !has_hostname && !has_port) result.port = base->port();
    if (!has_protocol && !has_hostname && !has_port && !has_pathname)
      result.pathname = process_base_url_string(base->pathname_view(), type);
    if (!has_protocol && !has_hostname && !has_port && !has_pathname && !has_search)
      result.search = process_base_url_string(base->query().value_or(""), type);
    if (!has_protocol && !has_hostname && !has_port && !has_pathname && !has_search && !init.hash)
      result.hash = process_base_url_string(base->fragment().value_or(""), type);
  }
  if (init.protocol) {
    std::string_view stripped = *init.protocol;
    // One trailing ':' is dropped, so "https:" and "https" are equivalent.
    if (!stripped.empty() && stripped.back() == ':') stripped.remove_suffix(1);
    result.protocol = type == InitType::pattern ? std::string(stripped)
                                                : OMBREL_TRY(canonicalize_protocol(stripped));
  }
  if (init.username) {
    result.username = type == InitType::pattern ? *init.username
                                                : OMBREL_TRY(canonicalize_username(*init.username));
  }
  if (init.password) {
    result.password = type == InitType::pattern ? *init.password
                                                : OMBREL_TRY(canonicalize_password(*init.password));
  }
  if (init.hostname) {
    result.hostname = type == InitType::pattern ? *init.hostname
                                                : OMBREL_TRY(canonicalize_hostname(*init.hostname));
  }
  if (init.port) {
    if (type == InitType::pattern) {
      // Kept as written, since it may be a pattern such as "80*". from_init later blanks a port
      // that is the scheme's default.
      result.port = *init.port;
    } else {
      std::optional<std::string_view> protocol;
      // Reads the protocol already processed above, possibly from the base, so "443" over an https
      // base becomes "". The view points into result.protocol, which does not change again.
      if (result.protocol) protocol = *result.protocol;
      result.port = OMBREL_TRY(canonicalize_port_for(*init.port, protocol));
    }
  }
  if (init.pathname) {
    std::string pathname = *init.pathname;
    // A relative pathname replaces the last segment of the base path. With base path "/a/b" and
    // pathname "c", the last slash is at 2, the kept part is "/a/" and the result is "/a/c". A
    // base with an opaque path has no segments, so the pathname is left alone.
    if (base && !base->has_opaque_path() && !is_absolute_pathname(pathname, type)) {
      // Escaped for patterns before joining, so that only init's own part carries pattern syntax.
      std::string base_path = process_base_url_string(base->pathname_view(), type);
      std::size_t slash = base_path.rfind('/');
      if (slash != std::string::npos) pathname = base_path.substr(0, slash + 1) + pathname;
    }
    result.pathname = OMBREL_TRY(process_pathname_for_init(pathname, result.protocol, type));
  }
  if (init.search) {
    std::string_view stripped = *init.search;
    // One leading '?' is accepted and dropped, because components are stored and matched without
    // their separator.
    if (!stripped.empty() && stripped.front() == '?') stripped.remove_prefix(1);
    result.search = type == InitType::pattern ? std::string(stripped)
                                              : OMBREL_TRY(canonicalize_search(stripped));
  }
  if (init.hash) {
    std::string_view stripped = *init.hash;
    if (!stripped.empty() && stripped.front() == '#') stripped.remove_prefix(1);
    result.hash =
        type == InitType::pattern ? std::string(stripped) : OMBREL_TRY(canonicalize_hash(stripped));
  }
  return result;
}

// ---- Compiling one component ------------------------------------------------------------------

PatternOptions default_options() { return {}; }
// The delimiter is ".", so a named group such as ":sub" stays within one label; hostnames have no
// prefix character.
PatternOptions hostname_options() { return {".", "", false}; }
// With "/" as delimiter a named group stays within one segment. With "/" as prefix the slash
// belongs to the group after it, so "/a/:id?" also matches "/a".
PatternOptions pathname_options() { return {"/", "/", false}; }

Result<std::shared_ptr<UrlPattern::Compiled>> compile_component(std::string_view input,
                                                                EncodingCallback encode,
                                                                const PatternOptions& options) {
  // encode is applied to the literal text while parsing, so the parts already hold canonical text
  // when the code below compares or joins them.
  auto parts = OMBREL_TRY(parse_pattern_string(input, options, encode));
  auto compiled = std::make_shared<UrlPattern::Compiled>();
  compiled->pattern_string = generate_pattern_string(parts, options);
  for (const Part& part : parts) {
    compiled->has_regexp_groups |= part.type == PartType::regexp;
    // One entry for each part that captures, in part order, which keeps this vector parallel to
    // names.
    if (part.type != PartType::fixed_text) {
      compiled->empty_means_absent.push_back(part.modifier == PartModifier::optional &&
                                             part.prefix.empty() && part.suffix.empty());
    }
  }
  const std::string regexp = generate_regexp(parts, options, compiled->names);

  // Literal text, optionally ending in a plain wildcard, is matched without an expression.
  if (!options.ignore_case) {
    std::string literal;
    std::size_t i = 0;
    for (; i < parts.size(); ++i) {
      // A fixed part with a modifier, such as "{a}?", is not plain literal text and ends the run.
      if (parts[i].type != PartType::fixed_text || parts[i].modifier != PartModifier::none) break;
      literal += parts[i].value;
    }
    // Every part was plain text. An empty pattern has no parts and ends here too, with an empty
    // literal that matches only empty input.
    if (i == parts.size()) {
      compiled->shortcut = UrlPattern::Compiled::Shortcut::literal;
      compiled->literal = std::move(literal);
      return compiled;
    }
    if (i + 1 == parts.size() && parts[i].type == PartType::full_wildcard &&
        parts[i].modifier == PartModifier::none && parts[i].suffix.empty()) {
      compiled->shortcut = UrlPattern::Compiled::Shortcut::literal_then_wildcard;
      compiled->literal = literal + parts[i].prefix;
      compiled->wildcard_name = parts[i].name;
      return compiled;
    }
  }

  RE2::Options re2_options;
  re2_options.set_encoding(RE2::Options::EncodingUTF8);
  re2_options.set_case_sensitive(!options.ignore_case);
  // Pattern errors go back to the caller as an Error, so RE2 should not also write them to the
  // log.
  re2_options.set_log_errors(false);
  const std::string re2_regexp = OMBREL_TRY(to_re2_dialect(regexp));
  compiled->regexp = std::make_unique<RE2>(re2_regexp, re2_options);
  // RE2 has no lookaround or backreferences, so an expression that is valid in JavaScript can
  // still be rejected here.
  if (!compiled->regexp->ok()) {
    return invalid(format("regular expression not supported: {}", compiled->regexp->error()));
  }
  // match pairs captures[i + 1] with names[i]. A capturing group nested in a custom expression
  // would shift every later pair, so the counts must agree.
  if (compiled->regexp->NumberOfCapturingGroups() != static_cast<int>(compiled->names.size()))
    return invalid("regular expression groups must not capture");
  return compiled;
}

// Tries the protocol pattern on each special scheme, so it is true for "https" but also for
// "http{s}?" and "*".
bool matches_special_scheme(const UrlPattern::Compiled& protocol) {
  for (std::string_view scheme : {"ftp", "file", "http", "https", "ws", "wss"}) {
    if (protocol.match(scheme, nullptr)) return true;
  }
  return false;
}

// ---- The constructor string parser ------------------------------------------------------------

class ConstructorStringParser {
 public:
  // Undecodable bytes are read as U+FFFD, as a pattern is text.
  explicit ConstructorStringParser(std::string_view input)
      : m_text(utf8_lossy(input)), m_input(m_text) {}

  // A state machine over the tokens, meant for a single run because it moves m_result out.
  // m_component_start marks where the current component began; text is copied into m_result when
  // its end is found. Components the string does not reach stay unset.
  Result<Init> run() {
    // Lenient tokenising turns stray characters into invalid_character tokens where a strict pass
    // would fail. That is needed here, as a whole URL contains ':' and '?' that are not pattern
    // syntax.
    m_tokens = OMBREL_TRY(tokenize(m_input, TokenizePolicy::lenient));
    while (m_token_index < m_tokens.size()) {
      // Reset each round. change_state and rewind set it to 0, because they have already placed
      // m_token_index on the token to examine next.
      m_token_increment = 1;
      if (m_tokens[m_token_index].type == TokenType::end) {
        // No ':' separator was found, so the string is relative. It is read again from the start
        // and its first token picks the component: "#a" is a hash, "?a" a search, and "/books/:id"
        // a pathname.
        if (m_state == State::init) {
          rewind();
          if (is_hash_prefix()) {
            change_state(State::hash, 1);
          } else if (is_search_prefix()) {
            change_state(State::search, 1);
          } else {
            change_state(State::pathname, 0);
          }
          m_token_index += m_token_increment;
          continue;
        }
        // The text ended without '@', '/', '?' or '#', so all of it is the host; it is read again
        // to find a port.
        if (m_state == State::authority) {
          rewind_and_set_state(State::hostname);
          m_token_index += m_token_increment;
          continue;
        }
        change_state(State::done, 0);
        break;
      }
      // Separators inside "{...}" belong to the group, so tokens are skipped until the depth is
      // back to 0.
      if (is_group_open()) {
        ++m_group_depth;
        m_token_index += m_token_increment;
        continue;
      }
      if (m_group_depth > 0) {
        if (is_group_close()) {
          // The closing token itself goes on to the switch, where "}" equals none of the
          // separators.
          --m_group_depth;
        } else {
          m_token_index += m_token_increment;
          continue;
        }
      }
      switch (m_state) {
        case State::init:
          // Only now is it known that the string has a protocol, so it is read again from the
          // start. In "/a/:id" the colon is part of a name token and does not trigger this.
          if (is_protocol_suffix()) rewind_and_set_state(State::protocol);
          break;
        case State::protocol:
          if (is_protocol_suffix()) {
            // Must precede change_state, which moves m_component_start and with it the span that
            // holds the protocol text.
            OMBREL_TRY(compute_protocol_matches_special_scheme());
            State next = State::pathname;
            std::size_t skip = 1;
            // "://" leads to an authority for any scheme, and all three tokens are skipped.
            // Without slashes a special scheme still gets one, so "https:example.com" has a host,
            // while "data:foo" goes straight to the pathname.
            if (next_is_authority_slashes()) {
              next = State::authority;
              skip = 3;
            } else if (m_protocol_matches_special_scheme) {
              next = State::authority;
            }
            change_state(next, skip);
          }
          break;
        case State::authority:
          // Looks ahead to decide whether credentials are present, then rewinds to read them. For
          // "u:p@h" the '@' sends it back to "u"; ':' then ends the username and '@' the password.
          if (is_identity_terminator()) {
            rewind_and_set_state(State::username);
          } else if (is_pathname_start() || is_search_prefix() || is_hash_prefix()) {
            rewind_and_set_state(State::hostname);
          }
          break;
        case State::username:
          if (is_password_prefix()) {
            change_state(State::password, 1);
          } else if (is_identity_terminator()) {
            change_state(State::hostname, 1);
          }
          break;
        case State::password:
          if (is_identity_terminator()) change_state(State::hostname, 1);
          break;
        case State::hostname:
          // Colons inside brackets belong to the address: in "[::1]:80" only the last one, at
          // depth 0, starts the port.
          if (is_ipv6_open()) {
            ++m_ipv6_depth;
          } else if (is_ipv6_close()) {
            --m_ipv6_depth;
          } else if (is_port_prefix() && m_ipv6_depth == 0) {
            change_state(State::port, 1);
          } else if (is_pathname_start()) {
            change_state(State::pathname, 0);
          } else if (is_search_prefix()) {
            change_state(State::search, 1);
          } else if (is_hash_prefix()) {
            change_state(State::hash, 1);
          }
          break;
        case State::port:
          if (is_pathname_start()) {
            change_state(State::pathname, 0);
          } else if (is_search_prefix()) {
            change_state(State::search, 1);
          } else if (is_hash_prefix()) {
            change_state(State::hash, 1);
          }
          break;
        case State::pathname:
          if (is_search_prefix()) {
            change_state(State::search, 1);
          } else if (is_hash_prefix()) {
            change_state(State::hash, 1);
          }
          break;
        case State::search:
          if (is_hash_prefix()) change_state(State::hash, 1);
          break;
        case State::hash:
        case State::done:
          break;
      }
      m_token_index += m_token_increment;
    }
    if (m_result.hostname && !m_result.port) m_result.port = "";
    return std::move(m_result);
  }

 private:
  enum class State {
    init,
    protocol,
    authority,
    username,
    password,
    hostname,
    port,
    pathname,
    search,
    hash,
    done
  };

  // Null for the states that own no text, so change_state stores nothing when leaving init.
  std::optional<std::string>* component_field(State state) {
    switch (state) {
      case State::protocol:
        return &m_result.protocol;
      case State::username:
        return &m_result.username;
      case State::password:
        return &m_result.password;
      case State::hostname:
        return &m_result.hostname;
      case State::port:
        return &m_result.port;
      case State::pathname:
        return &m_result.pathname;
      case State::search:
        return &m_result.search;
      case State::hash:
        return &m_result.hash;
      default:
        return nullptr;
    }
  }

  void change_state(State next, std::size_t skip) {
    // Runs before the state and the start index change, as it needs the component that is ending;
    // the current token is not included.
    if (auto* slot = component_field(m_state)) *slot = make_component_string();
    if (m_state != State::init && next != State::done) {
      const bool before_host = m_state == State::protocol || m_state == State::authority ||
                               m_state == State::username || m_state == State::password;
      const bool up_to_port = before_host || m_state == State::hostname || m_state == State::port;
      if (before_host &&
          (next == State::port || next == State::pathname || next == State::search ||
           next == State::hash) &&
          !m_result.hostname)
        m_result.hostname = "";
      if (up_to_port && (next == State::search || next == State::hash) && !m_result.pathname)
        m_result.pathname = m_protocol_matches_special_scheme ? "/" : "";
      if ((up_to_port || m_state == State::pathname) && next == State::hash && !m_result.search)
        m_result.search = "";
    }
    m_state = next;
    m_token_index += skip;
    m_component_start = m_token_index;
    // The index already stands on the first token of the new component, which must itself be
    // examined.
    m_token_increment = 0;
  }
  void rewind() {
    m_token_index = m_component_start;
    m_token_increment = 0;
  }
  void rewind_and_set_state(State state) {
    rewind();
    m_state = state;
  }
  // Lookahead past the last token yields the end token, so next_is_authority_slashes may ask for
  // two tokens beyond a final ':'.
  const Token& safe_token(std::size_t index) const {
    return index < m_tokens.size() ? m_tokens[index] : m_tokens.back();
  }
  bool is_non_special_pattern_char(std::size_t index, std::string_view value) const {
    const Token& token = safe_token(index);
    if (token.value != value) return false;
    // invalid_character has to count: in ":8080" the colon is not followed by a name, so the
    // lenient tokenizer reports it that way, yet it is still a port separator.
    return token.type == TokenType::character || token.type == TokenType::escaped_character ||
           token.type == TokenType::invalid_character;
  }
  bool is_protocol_suffix() const { return is_non_special_pattern_char(m_token_index, ":"); }
  bool next_is_authority_slashes() const {
    return is_non_special_pattern_char(m_token_index + 1, "/") &&
           is_non_special_pattern_char(m_token_index + 2, "/");
  }
  bool is_identity_terminator() const { return is_non_special_pattern_char(m_token_index, "@"); }
  bool is_password_prefix() const { return is_non_special_pattern_char(m_token_index, ":"); }
  bool is_port_prefix() const { return is_non_special_pattern_char(m_token_index, ":"); }
  bool is_pathname_start() const { return is_non_special_pattern_char(m_token_index, "/"); }
  // An unescaped '?' can be a modifier or the start of the search. After a name, regexp, closing
  // brace or asterisk it is a modifier, as in "/:id?"; after ordinary text, as in "/foo?x", it
  // starts the search.
  bool is_search_prefix() const {
    if (is_non_special_pattern_char(m_token_index, "?")) return true;
    if (m_tokens[m_token_index].value != "?") return false;
    if (m_token_index == 0) return true;
    const Token& previous = safe_token(m_token_index - 1);
    return previous.type != TokenType::name && previous.type != TokenType::regexp &&
           previous.type != TokenType::close && previous.type != TokenType::asterisk;
  }
  bool is_hash_prefix() const { return is_non_special_pattern_char(m_token_index, "#"); }
  bool is_group_open() const { return m_tokens[m_token_index].type == TokenType::open; }
  bool is_group_close() const { return m_tokens[m_token_index].type == TokenType::close; }
  bool is_ipv6_open() const { return is_non_special_pattern_char(m_token_index, "["); }
  bool is_ipv6_close() const { return is_non_special_pattern_char(m_token_index, "]"); }
  std::string make_component_string() const {
    const Token& token = m_tokens[m_token_index];
    // Token indexes are offsets into m_input, so the copy keeps the original pattern spelling,
    // escapes and braces included.
    std::size_t start = safe_token(m_component_start).index;
    return std::string(m_input.substr(start, token.index - start));
  }
  // Compiles the protocol on its own, since it may be a pattern; a protocol that does not compile
  // fails the whole parse.
  Result<void> compute_protocol_matches_special_scheme() {
    auto protocol =
        OMBREL_TRY(compile_component(make_component_string(), canonicalize_protocol, {}));
    m_protocol_matches_special_scheme = matches_special_scheme(*protocol);
    return {};
  }

  // Owns the text that m_input views. It must be declared before m_input, as members are
  // initialised in declaration order, and the parser must not be copied or moved while in use.
  std::string m_text;
  std::string_view m_input;
  std::vector<Token> m_tokens;
  Init m_result;
  std::size_t m_component_start = 0;
  std::size_t m_token_index = 0;
  std::size_t m_token_increment = 1;
  int m_group_depth = 0;
  int m_ipv6_depth = 0;
  bool m_protocol_matches_special_scheme = false;
  State m_state = State::init;
};

// Recognises "[", "{[" and "\[" at the start. Such a host is encoded piecewise by
// canonicalize_ipv6_hostname, because the host parser would reject half an address.
bool is_ipv6_pattern(std::string_view hostname) {
  if (hostname.size() < 2) return false;
  return hostname[0] == '[' || (hostname[0] == '{' && hostname[1] == '[') ||
         (hostname[0] == '\\' && hostname[1] == '[');
}

}  // namespace

// Requires the whole input to match. result may be null, and is written only once the match is
// certain.
bool UrlPattern::Compiled::match(std::string_view input, UrlPatternComponentResult* result) const {
  switch (shortcut) {
    case Shortcut::literal:
      if (input != literal) return false;
      if (result) result->input = std::string(input);
      return true;
    case Shortcut::literal_then_wildcard: {
      // substr clamps its length, so an input shorter than literal simply compares unequal, and
      // the second substr below is then within range.
      if (input.substr(0, literal.size()) != literal) return false;
      // The wildcard is ".*", which stops at line terminators; component text is canonical
      // URL text, where those never occur unencoded.
      std::string_view rest = input.substr(literal.size());
      if (result) {
        result->input = std::string(input);
        result->groups[wildcard_name] = std::string(rest);
      }
      return true;
    }
    case Shortcut::none:
      break;
  }
  const std::size_t groups = names.size();
  // Slot 0 receives the whole match, hence the extra element and the i + 1 below.
  std::vector<re2::StringPiece> captures(groups + 1);
  // A non-null pointer keeps an empty participating group apart from a missing one.
  static const char kEmpty[] = "";
  re2::StringPiece text(input.empty() ? kEmpty : input.data(), input.size());
  if (!regexp->Match(text, 0, text.size(), RE2::ANCHOR_BOTH, captures.data(),
                     static_cast<int>(groups + 1)))
    return false;
  if (result) {
    result->input = std::string(input);
    for (std::size_t i = 0; i < groups; ++i) {
      const re2::StringPiece& capture = captures[i + 1];
      // Either the group took no part, or it is an optional group whose empty capture counts as
      // absent. Its name is still entered in groups, with no value.
      if (capture.data() == nullptr || (capture.empty() && empty_means_absent[i])) {
        result->groups[names[i]] = std::nullopt;
      } else {
        result->groups[names[i]] = std::string(capture.data(), capture.size());
      }
    }
  }
  return true;
}

// Copies share the compiled components rather than recompiling them, which works because matching
// does not modify them.
UrlPattern::UrlPattern() = default;
UrlPattern::UrlPattern(UrlPattern&&) noexcept = default;
UrlPattern& UrlPattern::operator=(UrlPattern&&) noexcept = default;
UrlPattern::UrlPattern(const UrlPattern&) = default;
UrlPattern& UrlPattern::operator=(const UrlPattern&) = default;
UrlPattern::~UrlPattern() = default;

Result<UrlPattern> UrlPattern::parse(std::string_view pattern,
                                     std::optional<std::string_view> base_url,
                                     UrlPatternOptions options) {
  Init init = OMBREL_TRY(ConstructorStringParser(pattern).run());
  // Checked before the base is attached: a string such as "/books/:id" sets no protocol and needs
  // a base to supply it.
  if (!base_url && !init.protocol) return invalid("relative pattern without a base URL");
  if (base_url) init.base_url = std::string(*base_url);
  return from_init(init, options);
}

Result<UrlPattern> UrlPattern::from_init(const UrlPatternInit& init, UrlPatternOptions options) {
  // Seeding with nullopt keeps "not given" apart from "given as empty": the first becomes "*"
  // below, while the second matches only an empty component.
  Init processed = OMBREL_TRY(process_init(init, InitType::pattern, std::nullopt));
  for (int c = 0; c < kCount; ++c) {
    if (!field(processed, c)) field(processed, c) = "*";
  }
  // A parsed URL reports no port when it is the default, so "https" with "443" must be stored as
  // "" to match anything. This works on the literal protocol text; a pattern such as "http{s}?" is
  // not a scheme name and keeps its port.
  if (is_special_scheme(*processed.protocol) && default_port(*processed.protocol).has_value() &&
      *processed.port == std::to_string(*default_port(*processed.protocol)))
    processed.port = "";

  UrlPattern pattern;
  auto& c = pattern.m_components;
  // Has to be compiled before the pathname, whose rules are chosen by running this matcher.
  c[protocol_c] =
      OMBREL_TRY(compile_component(*processed.protocol, canonicalize_protocol, default_options()));
  c[username_c] =
      OMBREL_TRY(compile_component(*processed.username, canonicalize_username, default_options()));
  c[password_c] =
      OMBREL_TRY(compile_component(*processed.password, canonicalize_password, default_options()));
  c[hostname_c] = OMBREL_TRY(compile_component(
      *processed.hostname,
      is_ipv6_pattern(*processed.hostname) ? canonicalize_ipv6_hostname : canonicalize_hostname,
      hostname_options()));
  c[port_c] = OMBREL_TRY(compile_component(*processed.port, canonicalize_port, default_options()));
  // Case can be ignored for pathname, search and hash alone; the components above use options with
  // ignore_case off.
  PatternOptions compile_options = default_options();
  compile_options.ignore_case = options.ignore_case;
  // A protocol that can match any special scheme, including "*", gets hierarchical path rules.
  // Otherwise the path is opaque and without a delimiter, so a named group can run across slashes.
  if (matches_special_scheme(*c[protocol_c])) {
    PatternOptions path_options = pathname_options();
    path_options.ignore_case = options.ignore_case;
    c[pathname_c] =
        OMBREL_TRY(compile_component(*processed.pathname, canonicalize_pathname, path_options));
  } else {
    c[pathname_c] = OMBREL_TRY(
        compile_component(*processed.pathname, canonicalize_opaque_pathname, compile_options));
  }
  c[search_c] =
      OMBREL_TRY(compile_component(*processed.search, canonicalize_search, compile_options));
  c[hash_c] = OMBREL_TRY(compile_component(*processed.hash, canonicalize_hash, compile_options));
  return pattern;
}

// Returns a reference into the shared component, valid as long as this pattern or a copy keeps it.
// Like match, it needs a pattern on which from_init has set every component.
const std::string& UrlPattern::pattern_string(Component c) const {
  return m_components[c]->pattern_string;
}

bool UrlPattern::has_regexp_groups() const {
  for (const auto& c : m_components) {
    if (c->has_regexp_groups) return true;
  }
  return false;
}

// inputs follows the order of the Component enum, as do the slots. After a mismatch result may
// already hold the earlier components, so callers must discard it.
bool UrlPattern::match(const std::array<std::string_view, kComponents>& inputs,
                       UrlPatternResult* result) const {
  // Null slots tell each component's match to skip the captures.
  UrlPatternComponentResult* slots[kComponents] = {};
  if (result) {
    slots[0] = &result->protocol;
    slots[1] = &result->username;
    slots[2] = &result->password;
    slots[3] = &result->hostname;
    slots[4] = &result->port;
    slots[5] = &result->pathname;
    slots[6] = &result->search;
    slots[7] = &result->hash;
  }
  for (int c = 0; c < kComponents; ++c) {
    if (!m_components[c]->match(inputs[c], slots[c])) return false;
  }
  return true;
}

namespace {
// The port goes into `digits`, so that nothing is allocated.
std::array<std::string_view, UrlPattern::kComponents> url_inputs(const Url& url,
                                                                 std::array<char, 8>& digits) {
  // Stays empty when the URL has no explicit port. The largest port, 65535, takes five digits, so
  // the eight-byte buffer suffices and ec needs no check.
  std::string_view port;
  if (auto number = url.port_number()) {
    auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), *number);
    port = std::string_view(digits.data(), static_cast<std::size_t>(end - digits.data()));
  }
  // These views point into url and digits, so both must outlive the match. A missing query or
  // fragment is matched as "", the same as an empty one.
  return {url.scheme(), url.username_view(), url.password_view(),      url.hostname_view(),
          port,         url.pathname_view(), url.query().value_or(""), url.fragment().value_or("")};
}

}  // namespace

bool UrlPattern::test(const Url& url) const {
  std::array<char, 8> digits;
  return match(url_inputs(url, digits), nullptr);
}

bool UrlPattern::test(std::string_view input, std::optional<std::string_view> base) const {
  std::optional<Url> base_url;
  if (base) {
    auto parsed = Url::parse(*base);
    // An unparsable base or input counts as no match and is not reported as an error.
    if (!parsed) return false;
    base_url = std::move(*parsed);
  }
  auto url = Url::parse(input, base_url ? &*base_url : nullptr);
  return url && test(*url);
}

bool UrlPattern::test(const UrlPatternInit& input) const {
  // With InitType::url the values are canonicalised as plain text, and the "" seed leaves every
  // component set, so the dereference in the loop is valid.
  auto processed = process_init(input, InitType::url, std::string());
  if (!processed) return false;
  std::array<std::string_view, kComponents> inputs;
  // The views refer to strings owned by processed, which lives until match returns.
  for (int c = 0; c < kComponents; ++c) inputs[c] = *field(*processed, c);
  return match(inputs, nullptr);
}

std::optional<UrlPatternResult> UrlPattern::exec(const Url& url) const {
  std::array<char, 8> digits;
  UrlPatternResult result;
  // The partly filled result is dropped here on a mismatch, so the caller sees either a complete
  // result or none.
  if (!match(url_inputs(url, digits), &result)) return std::nullopt;
  return result;
}

std::optional<UrlPatternResult> UrlPattern::exec(std::string_view input,
                                                 std::optional<std::string_view> base) const {
  std::optional<Url> base_url;
  if (base) {
    auto parsed = Url::parse(*base);
    if (!parsed) return std::nullopt;
    base_url = std::move(*parsed);
  }
  auto url = Url::parse(input, base_url ? &*base_url : nullptr);
  if (!url) return std::nullopt;
  return exec(*url);
}

std::optional<UrlPatternResult> UrlPattern::exec(const UrlPatternInit& input) const {
  // Same preparation as in test: absent components are matched as empty strings, not treated as
  // wildcards.
  auto processed = process_init(input, InitType::url, std::string());
  if (!processed) return std::nullopt;
  std::array<std::string_view, kComponents> inputs;
  for (int c = 0; c < kComponents; ++c) inputs[c] = *field(*processed, c);
  UrlPatternResult result;
  if (!match(inputs, &result)) return std::nullopt;
  return result;
}

}  // namespace ombrel::web
