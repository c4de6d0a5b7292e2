/*
 * Turns a URL string into a UrlRecord with a character-driven state machine and writes a record
 * back out as text. The entry point trims and cleans the input, then hands it to a parser object
 * that walks an index through the states. These append percent-encoded text straight into the
 * record and choose their successor, borrowing parts from the base where the input is relative.
 * With a state override the same machine edits an existing record instead. Working strings are
 * shared per thread, so one parse must finish before the next begins on that thread.
 */
#include "ombrel/web/url_parser.h"

#include <array>
#include <cstddef>

#include "ombrel/web/percent_encoding.h"
#include "ombrel/web/utf8.h"

namespace ombrel::web {
namespace {

constexpr int kEof = -1;

// Setting bit 0x20 folds upper case onto lower. kEof stays -1 under it, so the end of input is not
// a letter.
bool is_alpha(int c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
char to_lower(int c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); }

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(static_cast<unsigned char>(s[0])) &&
         (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(static_cast<unsigned char>(s[0])) && s[1] == ':';
}
// "c:/x" and a bare "c:" qualify, "c:x" does not: the drive letter must fill a whole segment.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool equals_ignore_case(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (to_lower(static_cast<unsigned char>(a[i])) != lower[i]) return false;
  }
  return true;
}
bool is_single_dot(std::string_view s) { return s == "." || equals_ignore_case(s, "%2e"); }
bool is_double_dot(std::string_view s) {
  switch (s.size()) {
    case 2:
      return s == "..";
    case 4:
      return equals_ignore_case(s, ".%2e") || equals_ignore_case(s, "%2e.");
    case 6:
      return equals_ignore_case(s, "%2e%2e");
    default:
      return false;
  }
}

// The path's first segment, without its leading '/'.
std::string_view first_segment(std::string_view path) {
  if (path.empty()) return {};
  std::size_t next = path.find('/', 1);
  return path.substr(1, next == std::string_view::npos ? std::string_view::npos : next - 1);
}

// Drops the last segment with its slash: "/a/b" becomes "/a" and "/a" becomes empty. A lone drive
// such as "/C:" in a file URL stays, so ".." cannot climb above it. A non-empty path must hold a
// '/', since rfind's result becomes the new length.
void shorten_path(UrlRecord& url) {
  if (url.path.empty()) return;
  if (url.scheme == "file" && url.path.size() == 3 &&
      is_normalized_windows_drive_letter(std::string_view(url.path).substr(1)))
    return;
  url.path.resize(url.path.rfind('/'));
}

// Reusable per-thread scratch so parsing allocates nothing once warm.
struct Scratch {
  // Backs the parser's input view when the text had to be rewritten, so it must stay untouched
  // until the run ends.
  std::string input;
  // Collects the scheme, port digits or file host; states empty it before handing over, except
  // where a drive letter is passed on.
  std::string buffer;
  std::string host;
};
Scratch& scratch() {
  thread_local Scratch s;
  return s;
}

bool is_scheme_char(char c) {
  return is_alpha(static_cast<unsigned char>(c)) || is_digit(c) || c == '+' || c == '-' || c == '.';
}

// Without the unsigned cast, bytes from 0x80 up could compare as negative and be trimmed as if
// they were spaces.
bool is_c0_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }
bool is_tab_or_newline(char c) { return c == '\t' || c == '\n' || c == '\r'; }

// Byte classes for the scanning loops: delimiters, and membership of the encode sets.
enum ByteClass : std::uint16_t {
  kSlash = 1 << 0,
  kBackslash = 1 << 1,
  kQuestion = 1 << 2,
  kHash = 1 << 3,
  kColon = 1 << 4,
  kAt = 1 << 5,
  kBracket = 1 << 6,
  kTabNewline = 1 << 7,
  kHigh = 1 << 8,
  kEncodePath = 1 << 9,
  kEncodeQuery = 1 << 10,
  kEncodeSpecialQuery = 1 << 11,
  kEncodeFragment = 1 << 12,
  kEncodeC0 = 1 << 13,
};

std::array<std::uint16_t, 256> make_byte_classes() {
  std::array<std::uint16_t, 256> table{};
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<unsigned char>(b);
    std::uint16_t bits = 0;
    switch (byte) {
      case '/':
        bits |= kSlash;
        break;
      case '\\':
        bits |= kBackslash;
        break;
      case '?':
        bits |= kQuestion;
        break;
      case '#':
        bits |= kHash;
        break;
      case ':':
        bits |= kColon;
        break;
      case '@':
        bits |= kAt;
        break;
      case '[':
      case ']':
        bits |= kBracket;
        break;
      case '\t':
      case '\n':
      case '\r':
        bits |= kTabNewline;
        break;
      default:
        break;
    }
    if (byte >= 0x80) bits |= kHigh;
    if (in_encode_set(byte, EncodeSet::path)) bits |= kEncodePath;
    if (in_encode_set(byte, EncodeSet::query)) bits |= kEncodeQuery;
    if (in_encode_set(byte, EncodeSet::special_query)) bits |= kEncodeSpecialQuery;
    if (in_encode_set(byte, EncodeSet::fragment)) bits |= kEncodeFragment;
    if (in_encode_set(byte, EncodeSet::c0_control)) bits |= kEncodeC0;
    table[b] = bits;
  }
  return table;
}
// Filled at start-up through in_encode_set, whose own table is constexpr and thus already in place
// whatever the order of initialisation.
const std::array<std::uint16_t, 256> kByteClass = make_byte_classes();

std::uint16_t byte_class(char c) { return kByteClass[static_cast<unsigned char>(c)]; }

// Appends input[from, ...) to `out` up to the first byte of class `stop`, percent-encoding the
// bytes of class `encode`; returns where it stopped.
std::size_t encode_until(std::string& out, std::string_view input, std::size_t from,
                         std::uint16_t stop, std::uint16_t encode) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::size_t run = from;
  std::size_t i = from;
  const std::size_t n = input.size();
  for (; i < n; ++i) {
    const std::uint16_t bits = byte_class(input[i]);
    if (!(bits & (stop | encode))) continue;
    // Stop wins over encode. In a path '?' belongs to both: normally it ends the segment, but
    // under a state override it is left out of `stop` and becomes %3F.
    if (bits & stop) break;
    out.append(input.data() + run, i - run);
    const auto byte = static_cast<unsigned char>(input[i]);
    const char escaped[3] = {'%', kHex[byte >> 4], kHex[byte & 0xF]};
    out.append(escaped, 3);
    run = i + 1;
  }
  // Flushes the unescaped tail; the caller gets the index of the stop byte, or input.size() if
  // none was met.
  out.append(input.data() + run, i - run);
  return i;
}

// Invalid UTF-8 would make the byte-wise parser produce bytes the standard never produces; the
// input is read as the standard reads a string, with U+FFFD for what cannot be decoded.
bool is_valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const CodePoint c = next_code_point(s, i);
    if (!c.valid()) return false;
    i += c.length;
  }
  return true;
}

class Parser {
 public:
  Parser(std::string_view input, const UrlRecord* base, UrlRecord& url,
         std::optional<UrlState> state_override)
      : m_input(input),
        m_base(base),
        m_url(url),
        m_override(state_override.has_value()),
        m_state(state_override.value_or(UrlState::scheme_start)),
        m_override_state(state_override.value_or(UrlState::scheme_start)),
        m_buffer(scratch().buffer) {
    m_buffer.clear();
    m_special = m_url.is_special();
  }

  UrlParseStatus run();

 private:
  // The index may be -1 or past the end, and both read as kEof. The unsigned cast keeps byte 0xFF
  // from turning into -1 and looking like the end.
  int at(std::ptrdiff_t p) const {
    return p < static_cast<std::ptrdiff_t>(m_input.size()) && p >= 0
               ? static_cast<unsigned char>(m_input[static_cast<std::size_t>(p)])
               : kEof;
  }
  UrlParseStatus failed(const char* reason) {
    m_reason = reason;
    return UrlParseStatus::failure;
  }
  std::string_view remaining() const {
    auto next = static_cast<std::size_t>(m_pointer + 1);
    return next <= m_input.size() ? m_input.substr(next) : std::string_view();
  }
  std::string_view from_pointer() const {
    auto p = static_cast<std::size_t>(m_pointer);
    return p <= m_input.size() ? m_input.substr(p) : std::string_view();
  }
  void set_scheme_special() { m_special = is_special_scheme(m_url.scheme); }
  bool host_is_empty() const { return m_url.has_host && m_url.host.empty(); }

  std::string_view m_input;
  const UrlRecord* m_base;
  UrlRecord& m_url;
  bool m_override;
  UrlState m_state;
  UrlState m_override_state;
  std::string& m_buffer;
  // Signed, because states step back by one and the restart without a scheme sets it to -1.
  std::ptrdiff_t m_pointer = 0;
  bool m_special = false;
  bool m_at_sign_seen = false;
  bool m_inside_brackets = false;

 public:
  // Null unless the run failed; it points at a string literal, so it outlives the parser.
  const char* m_reason = nullptr;
};

// Each turn shows the current state the character at m_pointer, and the loop then moves on by one.
// A state that wants its successor to see the same character steps back first; one that consumes a
// run usually leaves the pointer on the run's last byte. The path state, and a host followed by
// ':', leave it on the delimiter instead, which the loop then skips. The end of input is shown as
// kEof at index n, and a step back there gives the next state its own turn at kEof.
UrlParseStatus Parser::run() {
  using S = UrlState;
  const auto n = static_cast<std::ptrdiff_t>(m_input.size());
  for (;; ++m_pointer) {
    const int c = at(m_pointer);
    switch (m_state) {
      case S::scheme_start:
        if (is_alpha(c)) {
          m_buffer.push_back(to_lower(c));
          m_state = S::scheme;
        } else if (!m_override) {
          m_state = S::no_scheme;
          --m_pointer;
        } else {
          return failed("invalid scheme");
        }
        break;

      case S::scheme:
        if (c != kEof && (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.')) {
          std::ptrdiff_t end = m_pointer;
          while (end < n && is_scheme_char(m_input[static_cast<std::size_t>(end)])) ++end;
          const std::size_t from = m_buffer.size();
          m_buffer.append(m_input.data() + m_pointer, static_cast<std::size_t>(end - m_pointer));
          for (std::size_t i = from; i < m_buffer.size(); ++i)
            m_buffer[i] = to_lower(static_cast<unsigned char>(m_buffer[i]));
          m_pointer = end - 1;
        } else if (c == ':') {
          if (m_override) {
            const bool buffer_special = is_special_scheme(m_buffer);
            // A special scheme cannot be swapped for a non-special one or the reverse; the record
            // is left as it was and no error is reported.
            if (m_special != buffer_special) return UrlParseStatus::override_done;
            if ((m_url.includes_credentials() || m_url.port) && m_buffer == "file")
              return UrlParseStatus::override_done;
            if (m_url.scheme == "file" && host_is_empty()) return UrlParseStatus::override_done;
          }
          m_url.scheme = m_buffer;
          set_scheme_special();
          if (m_override) {
            // A port that was explicit can be the new scheme's default: http with port 443 changed
            // to https loses its port.
            if (m_url.port && m_url.port == default_port(m_url.scheme)) m_url.port.reset();
            return UrlParseStatus::override_done;
          }
          m_buffer.clear();
          if (m_url.scheme == "file") {
            m_state = S::file;
          } else if (m_special && m_base && m_base->scheme == m_url.scheme) {
            m_state = S::special_relative_or_authority;
          } else if (m_special) {
            m_state = S::special_authority_slashes;
          } else if (at(m_pointer + 1) == '/') {
            m_state = S::path_or_authority;
            ++m_pointer;
          } else {
            m_url.path.clear();
            // No slash after the colon, as in "mailto:x": the rest is one opaque string without
            // segments, and dots in it are left alone.
            m_url.opaque_path = true;
            m_state = S::opaque_path;
          }
        } else if (!m_override) {
          m_buffer.clear();
          m_state = S::no_scheme;
          // What looked like a scheme had no colon, as in "foo/bar". The loop's increment brings
          // the pointer to 0, and parsing restarts as a relative reference.
          m_pointer = -1;
        } else {
          return failed("invalid scheme");
        }
        break;

      case S::no_scheme:
        // An opaque path has no segments to resolve against, so such a base accepts only a
        // reference that starts with '#'.
        if (!m_base || (m_base->opaque_path && c != '#')) {
          return failed("relative URL without a base");
        } else if (m_base->opaque_path && c == '#') {
          m_url.scheme = m_base->scheme;
          set_scheme_special();
          m_url.path = m_base->path;
          m_url.opaque_path = true;
          m_url.query = m_base->query;
          m_url.has_query = m_base->has_query;
          m_url.fragment.clear();
          m_url.has_fragment = true;
          m_state = S::fragment;
        } else if (m_base->scheme != "file") {
          m_state = S::relative;
          --m_pointer;
        } else {
          m_state = S::file;
          --m_pointer;
        }
        break;

      case S::special_relative_or_authority:
        if (c == '/' && at(m_pointer + 1) == '/') {
          m_state = S::special_authority_ignore_slashes;
          ++m_pointer;
        } else {
          m_state = S::relative;
          --m_pointer;
        }
        break;

      case S::path_or_authority:
        // The first slash was consumed with the scheme, so this is the second one. For "foo:/bar"
        // the step back leaves the path state at 'b'; it writes the leading '/' itself.
        if (c == '/') {
          m_state = S::authority;
        } else {
          m_state = S::path;
          --m_pointer;
        }
        break;

      case S::relative:
        m_url.scheme = m_base->scheme;
        set_scheme_special();
        if (c == '/') {
          m_state = S::relative_slash;
        } else if (m_special && c == '\\') {
          m_state = S::relative_slash;
        } else {
          // An empty reference stops here with the base's path and query but no fragment, which is
          // not copied.
          m_url.username = m_base->username;
          m_url.password = m_base->password;
          m_url.host = m_base->host;
          m_url.has_host = m_base->has_host;
          m_url.port = m_base->port;
          m_url.path = m_base->path;
          m_url.query = m_base->query;
          m_url.has_query = m_base->has_query;
          if (c == '?') {
            m_url.query.clear();
            m_url.has_query = true;
            m_state = S::query;
          } else if (c == '#') {
            m_url.fragment.clear();
            m_url.has_fragment = true;
            m_state = S::fragment;
          } else if (c != kEof) {
            m_url.query.clear();
            m_url.has_query = false;
            // The last base segment gives way to the reference: with base path "/a/b" and input
            // "c", the path shrinks to "/a" and the path state adds "/c".
            shorten_path(m_url);
            m_state = S::path;
            --m_pointer;
          }
        }
        break;

      case S::relative_slash:
        if (m_special && (c == '/' || c == '\\')) {
          m_state = S::special_authority_ignore_slashes;
        } else if (c == '/') {
          m_state = S::authority;
        } else {
          // A single slash keeps the base's authority only; the path stays empty and is rebuilt
          // from the root.
          m_url.username = m_base->username;
          m_url.password = m_base->password;
          m_url.host = m_base->host;
          m_url.has_host = m_base->has_host;
          m_url.port = m_base->port;
          m_state = S::path;
          --m_pointer;
        }
        break;

      case S::special_authority_slashes:
        if (c == '/' && at(m_pointer + 1) == '/') {
          m_state = S::special_authority_ignore_slashes;
          ++m_pointer;
        } else {
          m_state = S::special_authority_ignore_slashes;
          --m_pointer;
        }
        break;

      case S::special_authority_ignore_slashes:
        if (c != '/' && c != '\\') {
          m_state = S::authority;
          --m_pointer;
        }
        break;

      case S::authority: {
        // Find the end of the authority in one pass; the last '@' in it ends the userinfo.
        std::ptrdiff_t end = m_pointer;
        std::ptrdiff_t last_at = -1;
        const std::uint16_t stop = kSlash | kQuestion | kHash | (m_special ? kBackslash : 0);
        for (; end < n; ++end) {
          const std::uint16_t bits = byte_class(m_input[static_cast<std::size_t>(end)]);
          if (!(bits & (stop | kAt))) continue;
          if (bits & stop) break;
          last_at = end;
        }
        if (last_at >= 0) {
          m_at_sign_seen = true;
          std::string_view userinfo = m_input.substr(static_cast<std::size_t>(m_pointer),
                                                     static_cast<std::size_t>(last_at - m_pointer));
          // Every '@' but the last belongs to the userinfo and is encoded with it.
          std::size_t colon = userinfo.find(':');
          // Only the first colon separates: "a:b:c@h" gives user "a" and password "b%3Ac". With no
          // colon, substr takes everything as the user.
          std::string_view user = userinfo.substr(0, colon);
          percent_encode_into(m_url.username, user, EncodeSet::userinfo);
          if (colon != std::string_view::npos) {
            percent_encode_into(m_url.password, userinfo.substr(colon + 1), EncodeSet::userinfo);
          }
          if (last_at + 1 == end)
            return failed("credentials without a host");  // credentials, no host
          // Leaves the pointer on the last '@', so the host state starts right after it; without
          // one, the step back makes it reread from the authority's first byte.
          m_pointer = last_at;
        } else {
          m_pointer -= 1;
        }
        m_buffer.clear();
        m_state = S::host;
        break;
      }

      case S::host:
      case S::hostname: {
        if (m_override && m_url.scheme == "file") {
          --m_pointer;
          m_state = S::file_host;
          break;
        }
        // The whole host in one run: up to a ':' outside brackets or a delimiter.
        std::ptrdiff_t end = m_pointer;
        const std::uint16_t stop = kSlash | kQuestion | kHash | (m_special ? kBackslash : 0);
        for (; end < n; ++end) {
          const char d = m_input[static_cast<std::size_t>(end)];
          const std::uint16_t bits = byte_class(d);
          if (!(bits & (stop | kColon | kBracket))) continue;
          if (bits & stop) break;
          if (d == ':') {
            // In "[::1]:80" the colons between the brackets are passed over and the last one ends
            // the host.
            if (!m_inside_brackets) break;
          } else {
            m_inside_brackets = d == '[';
          }
        }
        const std::string_view text = m_input.substr(static_cast<std::size_t>(m_pointer),
                                                     static_cast<std::size_t>(end - m_pointer));
        m_pointer = end;
        std::string& host = scratch().host;
        if (at(end) == ':') {
          if (text.empty()) return failed("missing host");
          if (m_override && m_override_state == S::hostname) return failed("unexpected port");
          if (!parse_host(text, !m_special, host)) return failed("invalid host");
          m_url.host.swap(host);
          m_url.has_host = true;
          m_state = S::port;
        } else {
          --m_pointer;
          if (m_special && text.empty()) return failed("missing host");
          if (m_override && text.empty() && (m_url.includes_credentials() || m_url.port))
            return failed("missing host");
          if (!parse_host(text, !m_special, host)) return failed("invalid host");
          m_url.host.swap(host);
          m_url.has_host = true;
          m_state = S::path_start;
          if (m_override) return UrlParseStatus::override_done;
        }
        break;
      }

      case S::port:
        if (is_digit(c)) {
          m_buffer.push_back(static_cast<char>(c));
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (m_special && c == '\\') ||
                   m_override) {
          // No digits, as in "h:/x", means no port and is accepted outside an override.
          if (!m_buffer.empty()) {
            std::uint32_t port = 0;
            for (char d : m_buffer) {
              port = port * 10 + static_cast<std::uint32_t>(d - '0');
              // Checked after each digit, so the value multiplied next is at most 65535 and a long
              // digit string cannot overflow.
              if (port > 65535) return failed("port out of range");
            }
            if (default_port(m_url.scheme) == port) {
              m_url.port.reset();
            } else {
              m_url.port = static_cast<std::uint16_t>(port);
            }
            m_buffer.clear();
            // An edit takes the leading digits and ignores what follows: "8080abc" sets 8080.
            if (m_override) return UrlParseStatus::override_done;
          }
          if (m_override) return failed("invalid port");
          m_state = S::path_start;
          --m_pointer;
        } else {
          return failed("invalid port");
        }
        break;

      case S::file:
        m_url.scheme = "file";
        m_special = true;
        m_url.host.clear();
        m_url.has_host = true;
        if (c == '/' || c == '\\') {
          m_state = S::file_slash;
        } else if (m_base && m_base->scheme == "file") {
          m_url.host = m_base->host;
          m_url.has_host = m_base->has_host;
          m_url.path = m_base->path;
          m_url.query = m_base->query;
          m_url.has_query = m_base->has_query;
          if (c == '?') {
            m_url.query.clear();
            m_url.has_query = true;
            m_state = S::query;
          } else if (c == '#') {
            m_url.fragment.clear();
            m_url.has_fragment = true;
            m_state = S::fragment;
          } else if (c != kEof) {
            m_url.query.clear();
            m_url.has_query = false;
            // A reference such as "C:/x" names its own drive, so the base path is dropped whole
            // instead of losing its last segment.
            if (!starts_with_windows_drive_letter(from_pointer())) {
              shorten_path(m_url);
            } else {
              m_url.path.clear();
            }
            m_state = S::path;
            --m_pointer;
          }
        } else {
          m_state = S::path;
          --m_pointer;
        }
        break;

      case S::file_slash:
        if (c == '/' || c == '\\') {
          m_state = S::file_host;
        } else {
          if (m_base && m_base->scheme == "file") {
            m_url.host = m_base->host;
            m_url.has_host = m_base->has_host;
            std::string_view first = first_segment(m_base->path);
            // A rooted path stays on the base's drive: "/x" against "/C:/dir" gives "/C:/x". A
            // reference with its own drive letter, as in "/D:/x", does not inherit it.
            if (!starts_with_windows_drive_letter(from_pointer()) &&
                is_normalized_windows_drive_letter(first)) {
              m_url.path.push_back('/');
              m_url.path.append(first);
            }
          }
          m_state = S::path;
          --m_pointer;
        }
        break;

      case S::file_host:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --m_pointer;
          if (!m_override && is_windows_drive_letter(m_buffer)) {
            // The buffer is kept: the path state takes it as the first segment.
            m_state = S::path;
          } else if (m_buffer.empty()) {
            m_url.host.clear();
            m_url.has_host = true;
            if (m_override) return UrlParseStatus::override_done;
            m_state = S::path_start;
          } else {
            std::string& host = scratch().host;
            if (!parse_host(m_buffer, !m_special, host)) return failed("invalid host");
            if (host == "localhost") host.clear();
            m_url.host = host;
            m_url.has_host = true;
            if (m_override) return UrlParseStatus::override_done;
            // The path state appends this buffer to its first segment, so a host left in it would
            // end up in the path.
            m_buffer.clear();
            m_state = S::path_start;
          }
        } else {
          m_buffer.push_back(static_cast<char>(c));
        }
        break;

      case S::path_start:
        if (m_special) {
          m_state = S::path;
          if (c != '/' && c != '\\') --m_pointer;
        } else if (!m_override && c == '?') {
          m_url.query.clear();
          m_url.has_query = true;
          m_state = S::query;
        } else if (!m_override && c == '#') {
          m_url.fragment.clear();
          m_url.has_fragment = true;
          m_state = S::fragment;
        } else if (c != kEof) {
          m_state = S::path;
          if (c != '/') --m_pointer;
        } else if (m_override && !m_url.has_host) {
          m_url.path.push_back('/');
        }
        break;

      case S::path: {
        // The rest of the segment in one run, encoded straight into the path.
        const std::uint16_t stop =
            kSlash | (m_special ? kBackslash : 0) | (m_override ? 0 : kQuestion | kHash);
        const std::size_t segment_start = m_url.path.size();
        const bool path_was_empty = m_url.path.empty();
        m_url.path.push_back('/');
        m_url.path.append(m_buffer);  // a drive letter left by the file host state, if any
        m_buffer.clear();
        // After a final '/', the loop enters this state once more with nothing left and adds an
        // empty segment, which preserves the trailing slash of "/a/".
        m_pointer = static_cast<std::ptrdiff_t>(encode_until(
            m_url.path, m_input, static_cast<std::size_t>(m_pointer), stop, kEncodePath));
        const int d = at(m_pointer);
        const bool slash = d == '/' || (m_special && d == '\\');
        // Encoding never touches the bytes of dot segments and drive letters, so the encoded
        // segment decides as the raw one would.
        const std::string_view segment = std::string_view(m_url.path).substr(segment_start + 1);
        if (segment.size() <= 6 && is_double_dot(segment)) {
          m_url.path.resize(segment_start);
          shorten_path(m_url);
          // A dot segment at the end still names a directory: "/a/b/.." first shrinks to "/a",
          // then becomes "/a/". When a slash follows, the next segment brings its own.
          if (!slash) m_url.path.push_back('/');
        } else if (segment.size() <= 3 && is_single_dot(segment)) {
          m_url.path.resize(segment_start);
          if (!slash) m_url.path.push_back('/');
        } else if (path_was_empty && segment.size() == 2 && m_url.scheme == "file" &&
                   is_windows_drive_letter(segment)) {
          // Turns "C|" into "C:", only as the first segment of a file path; the index skips the
          // '/' and the letter.
          m_url.path[segment_start + 2] = ':';
        }
        if (d == '?') {
          m_url.query.clear();
          m_url.has_query = true;
          m_state = S::query;
        } else if (d == '#') {
          m_url.fragment.clear();
          m_url.has_fragment = true;
          m_state = S::fragment;
        }
        break;
      }

      case S::opaque_path:
        if (c == '?') {
          m_url.query.clear();
          m_url.has_query = true;
          m_state = S::query;
        } else if (c == '#') {
          m_url.fragment.clear();
          m_url.has_fragment = true;
          m_state = S::fragment;
        } else if (c == ' ') {
          // Only the space directly before '?' or '#' is escaped; of two in a row, the first stays
          // a plain space and the second becomes %20.
          int next = at(m_pointer + 1);
          if (next == '?' || next == '#') {
            m_url.path.append("%20");
          } else {
            m_url.path.push_back(' ');
          }
        } else if (c != kEof) {
          std::ptrdiff_t end = m_pointer;
          while (end < n) {
            char e = m_input[static_cast<std::size_t>(end)];
            if (e == '?' || e == '#' || e == ' ') break;
            ++end;
          }
          percent_encode_into(m_url.path,
                              m_input.substr(static_cast<std::size_t>(m_pointer),
                                             static_cast<std::size_t>(end - m_pointer)),
                              EncodeSet::c0_control);
          m_pointer = end - 1;
        }
        break;

      case S::query:
        // Under an override '#' is data: it is no longer a stop byte, and being in both query sets
        // it becomes %23.
        if ((!m_override && c == '#') || c == kEof) {
          if (c == '#') {
            m_url.fragment.clear();
            m_url.has_fragment = true;
            m_state = S::fragment;
          }
        } else {
          const std::size_t end =
              encode_until(m_url.query, m_input, static_cast<std::size_t>(m_pointer),
                           m_override ? 0 : kHash, m_special ? kEncodeSpecialQuery : kEncodeQuery);
          // One before the stop, so the loop shows '#' or kEof to this state again.
          m_pointer = static_cast<std::ptrdiff_t>(end) - 1;
        }
        break;

      case S::fragment:
        if (c != kEof) {
          encode_until(m_url.fragment, m_input, static_cast<std::size_t>(m_pointer), 0,
                       kEncodeFragment);
          m_pointer = n - 1;
        }
        break;
    }
    // Tested after the state has run, so a step back at the end of input keeps the loop going for
    // the next state.
    if (m_pointer >= n) break;
  }
  return UrlParseStatus::ok;
}

}  // namespace

// The flags are reset along with the strings, because has_host, has_query and has_fragment are
// what tells an absent part from an empty one.
void UrlRecord::clear() {
  scheme.clear();
  username.clear();
  password.clear();
  host.clear();
  has_host = false;
  port.reset();
  path.clear();
  opaque_path = false;
  query.clear();
  has_query = false;
  fragment.clear();
  has_fragment = false;
}

bool UrlRecord::is_special() const { return is_special_scheme(scheme); }

std::string UrlRecord::pathname() const { return path; }

void UrlRecord::serialize_into(std::string& out, bool exclude_fragment) const {
  out.append(scheme);
  out.push_back(':');
  if (has_host) {
    out.append("//");
    if (includes_credentials()) {
      out.append(username);
      // An empty password leaves no colon, so "u:@h" is written as "u@h".
      if (!password.empty()) {
        out.push_back(':');
        out.append(password);
      }
      out.push_back('@');
    }
    out.append(host);
    if (port) {
      out.push_back(':');
      out.append(std::to_string(*port));
    }
  } else if (!opaque_path && path.size() > 1 && path[0] == '/' && path[1] == '/') {
    // Without a host, a path such as "//x" would read back as an authority; "foo:/.//x" keeps it a
    // path, as the parser removes the single dot.
    out.append("/.");
  }
  out.append(path);
  if (has_query) {
    out.push_back('?');
    out.append(query);
  }
  if (!exclude_fragment && has_fragment) {
    out.push_back('#');
    out.append(fragment);
  }
}

std::string UrlRecord::href() const {
  std::string out;
  serialize_into(out);
  return out;
}

// Compares exactly, so `scheme` must already be in lower case, as the parser stores it.
bool is_special_scheme(std::string_view scheme) {
  switch (scheme.size()) {
    case 2:
      return scheme == "ws";
    case 3:
      return scheme == "ftp" || scheme == "wss";
    case 4:
      return scheme == "http" || scheme == "file";
    case 5:
      return scheme == "https";
    default:
      return false;
  }
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

UrlParseStatus basic_url_parse(std::string_view input, const UrlRecord* base, UrlRecord& url,
                               std::optional<UrlState> state_override, const char** reason) {
  // Without an override the record starts empty, so `base` must not be the same object as `url`.
  // An override edits the given record in place and keeps surrounding spaces as data.
  if (!state_override) {
    url.clear();
    while (!input.empty() && is_c0_or_space(input.front())) input.remove_prefix(1);
    while (!input.empty() && is_c0_or_space(input.back())) input.remove_suffix(1);
  }
  // One pass gathers the classes of the whole input, so plain ASCII text without tabs or newlines
  // needs neither a UTF-8 check nor a copy.
  std::uint16_t seen = 0;
  for (char c : input) seen |= byte_class(c);
  const bool invalid_utf8 = (seen & kHigh) && !is_valid_utf8(input);
  if ((seen & kTabNewline) || invalid_utf8) {
    std::string& cleaned = scratch().input;
    cleaned.clear();
    std::string lossy;
    std::string_view source = input;
    if (invalid_utf8) {
      // Repair comes before tabs and newlines are removed: with the bytes C3 09 A9, removing the
      // tab first would join the halves into a valid character.
      lossy = utf8_lossy(input);
      source = lossy;
    }
    for (char c : source) {
      if (!is_tab_or_newline(c)) cleaned.push_back(c);
    }
    input = cleaned;
  }
  Parser parser(input, base, url, state_override);
  UrlParseStatus status = parser.run();
  // Failure leaves `url` with the parts written so far, and the reason is non-null for failure
  // alone.
  if (reason != nullptr) *reason = parser.m_reason;
  return status;
}

}  // namespace ombrel::web
