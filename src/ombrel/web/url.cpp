/*
 * Turns parser records into URL values and cuts the components back out of them. Parsing fills a
 * record, from_record writes it into one string and notes an offset at each boundary, and the
 * accessors slice by those offsets. When a URL serves as a base, to_record takes it apart into a
 * record again. The two form-encoding functions at the end stand apart and work on plain name and
 * value pairs.
 */
#include "ombrel/web/url.h"

#include <charconv>

#include "ombrel/base/format.h"

#include "ombrel/web/percent_encoding.h"
#include "ombrel/web/url_parser.h"

namespace ombrel::web {
namespace {

// Kept between calls so that the strings can reuse their capacity. The base has its own record
// because the parser reads it while writing the result.
struct ParseScratch {
  UrlRecord result;
  UrlRecord base;
};
ParseScratch& parse_scratch() {
  // One pair per thread, so no lock is needed. The next parse on the same thread overwrites it, so
  // nothing may hold on to the records after the call.
  thread_local ParseScratch s;
  return s;
}

}  // namespace

Result<Url> Url::parse(std::string_view input, const Url* base) {
  ParseScratch& s = parse_scratch();
  const UrlRecord* base_record = nullptr;
  if (base != nullptr) {
    base->to_record(s.base);
    base_record = &s.base;
  }
  const char* reason = nullptr;
  if (basic_url_parse(input, base_record, s.result, std::nullopt, &reason) != UrlParseStatus::ok) {
    // The parser's wording would mislead when a base was given, so it is replaced. The string_view
    // compares the text, not the pointers.
    if (reason != nullptr && base != nullptr &&
        std::string_view(reason) == "relative URL without a base")
      reason = "relative URL against an opaque base";
    return fail(reason != nullptr ? format("invalid URL: {}", reason) : "invalid URL");
  }
  // Offsets into the serialization are 32-bit.
  const UrlRecord& r = s.result;
  // The 32 covers the separators and the port, 13 characters at most. Staying below 0xFFFFFFFF
  // also keeps real offsets apart from kNone.
  if (r.scheme.size() + r.username.size() + r.password.size() + r.host.size() + r.path.size() +
          r.query.size() + r.fragment.size() + 32 >=
      0xFFFFFFFFu)
    return fail("invalid URL: too long");
  return from_record(s.result);
}

Result<Url> Url::parse(std::string_view input, std::string_view base) {
  // The base becomes a Url of its own, so the second parse is free to reuse the scratch records.
  auto base_url = parse(base);
  if (!base_url) return fail("invalid URL: invalid base URL");
  return parse(input, &*base_url);
}

bool Url::can_parse(std::string_view input, const Url* base) {
  ParseScratch& s = parse_scratch();
  const UrlRecord* base_record = nullptr;
  if (base != nullptr) {
    base->to_record(s.base);
    base_record = &s.base;
  }
  return basic_url_parse(input, base_record, s.result) == UrlParseStatus::ok;
}

Url Url::from_record(const UrlRecord& r) {
  Url url;
  std::string& out = url.m_href;
  out.reserve(r.scheme.size() + r.username.size() + r.password.size() + r.host.size() +
              r.path.size() + r.query.size() + r.fragment.size() + 16);
  out.append(r.scheme);
  url.m_scheme_end = static_cast<std::uint32_t>(out.size());
  out.push_back(':');
  auto here = [&] { return static_cast<std::uint32_t>(out.size()); };
  if (r.has_host) {
    out.append("//");
    url.m_username_start = here();
    out.append(r.username);
    url.m_username_end = here();
    if (r.includes_credentials()) {
      if (!r.password.empty()) {
        out.push_back(':');
        out.append(r.password);
      }
      out.push_back('@');
    }
    url.m_host_start = here();
    out.append(r.host);
    url.m_host_end = here();
    if (r.port) {
      out.push_back(':');
      // A 16-bit port has at most five digits, so to_chars cannot run out of room.
      char digits[8];
      auto [end, ec] = std::to_chars(digits, digits + sizeof digits, *r.port);
      out.append(digits, end);
    }
  } else {
    // Equal offsets make the user, password and host slices empty.
    url.m_username_start = url.m_username_end = url.m_host_start = url.m_host_end = here();
    // A path starting with "//" would be read back as a host. Path "//b" with scheme a is written
    // a:/.//b, and m_path_start, taken afterwards, leaves the "/." out of the pathname.
    if (!r.opaque_path && r.path.size() > 1 && r.path[0] == '/' && r.path[1] == '/')
      out.append("/.");
  }
  url.m_path_start = here();
  out.append(r.path);
  if (r.has_query) {
    // Points at the `?` itself, so it also marks the end of the path; query() skips one character.
    // An empty query still gets an offset, which keeps it distinct from an absent one.
    url.m_query_start = here();
    out.push_back('?');
    out.append(r.query);
  }
  if (r.has_fragment) {
    url.m_fragment_start = here();
    out.push_back('#');
    out.append(r.fragment);
  }
  url.m_port = r.port;
  url.m_has_host = r.has_host;
  url.m_opaque_path = r.opaque_path;
  url.m_special = is_special_scheme(r.scheme);
  return url;
}

void Url::to_record(UrlRecord& r) const {
  r.scheme.assign(scheme());
  r.username.assign(username_view());
  r.password.assign(password_view());
  r.has_host = m_has_host;
  r.host.assign(hostname_view());
  r.port = m_port;
  r.path.assign(pathname_view());
  r.opaque_path = m_opaque_path;
  auto q = query();
  r.has_query = q.has_value();
  r.query.assign(q.value_or(std::string_view()));
  auto f = fragment();
  r.has_fragment = f.has_value();
  r.fragment.assign(f.value_or(std::string_view()));
}

UrlRecord Url::record() const {
  UrlRecord r;
  to_record(r);
  return r;
}

std::uint32_t Url::path_end() const {
  // The query comes before the fragment in the text, so it must be tested first.
  if (m_query_start != kNone) return m_query_start;
  if (m_fragment_start != kNone) return m_fragment_start;
  return static_cast<std::uint32_t>(m_href.size());
}

std::string_view Url::password_view() const {
  // With a user but no password the gap starts with `@`, as in u@h, and the result is empty. The -
  // 1 leaves out the `@`.
  if (m_username_end < m_host_start && m_href[m_username_end] == ':')
    return view(m_username_end + 1, m_host_start - 1);
  return {};
}

std::optional<std::string_view> Url::query() const {
  if (m_query_start == kNone) return std::nullopt;
  std::uint32_t end =
      m_fragment_start != kNone ? m_fragment_start : static_cast<std::uint32_t>(m_href.size());
  return view(m_query_start + 1, end);
}

std::optional<std::string_view> Url::fragment() const {
  if (m_fragment_start == kNone) return std::nullopt;
  return view(m_fragment_start + 1, static_cast<std::uint32_t>(m_href.size()));
}

std::string_view Url::href_without_fragment() const {
  return std::string_view(m_href).substr(
      0, m_fragment_start == kNone ? m_href.size() : m_fragment_start);
}

bool Url::has_credentials() const { return m_username_end < m_host_start; }

std::string Url::origin() const {
  std::string_view s = scheme();
  if (s == "blob") {
    // The path of a blob: URL is parsed as a URL itself. Only http and https are followed, so the
    // recursion stops after one step.
    auto inner = parse(pathname_view());
    if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) return inner->origin();
    return "null";
  }
  // file: is a special scheme, yet its origin is opaque.
  if (!m_special || s == "file") return "null";
  std::string out(s);
  out.append("://");
  out.append(hostname_view());
  if (m_port) {
    out.push_back(':');
    out.append(std::to_string(*m_port));
  }
  return out;
}

std::string Url::protocol() const {
  std::string out(scheme());
  out.push_back(':');
  return out;
}

std::string Url::username() const { return std::string(username_view()); }
std::string Url::password() const { return std::string(password_view()); }

std::string Url::host() const {
  if (!m_has_host) return {};
  std::string out(hostname_view());
  if (m_port) {
    out.push_back(':');
    out.append(std::to_string(*m_port));
  }
  return out;
}

std::string Url::hostname() const { return std::string(hostname_view()); }
std::string Url::port() const { return m_port ? std::to_string(*m_port) : std::string(); }
std::string Url::pathname() const { return std::string(pathname_view()); }

std::string Url::search() const {
  auto q = query();
  if (!q || q->empty()) return {};
  return "?" + std::string(*q);
}

std::string Url::hash() const {
  auto f = fragment();
  if (!f || f->empty()) return {};
  return "#" + std::string(*f);
}

std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view input) {
  std::vector<std::pair<std::string, std::string>> out;
  auto decode = [](std::string_view part) {
    std::string plus(part);
    // Must come before percent-decoding, so that an encoded plus survives: "a+b%2Bc" becomes "a
    // b+c".
    for (char& c : plus) {
      if (c == '+') c = ' ';
    }
    return percent_decode_lossy_utf8(plus);
  };
  while (!input.empty()) {
    std::size_t amp = input.find('&');
    std::string_view sequence = input.substr(0, amp);
    input = amp == std::string_view::npos ? std::string_view() : input.substr(amp + 1);
    if (sequence.empty()) continue;
    // Splits at the first `=` only: "a=b=c" gives the value "b=c", and "a" alone gives an empty
    // value.
    std::size_t eq = sequence.find('=');
    std::string_view name = sequence.substr(0, eq);
    std::string_view value =
        eq == std::string_view::npos ? std::string_view() : sequence.substr(eq + 1);
    out.emplace_back(decode(name), decode(value));
  }
  return out;
}

std::string serialize_form_urlencoded(
    const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    // Even an empty pair writes its `=`, so a non-empty `out` reliably means that a pair came
    // before.
    if (!out.empty()) out.push_back('&');
    percent_encode_into(out, name, EncodeSet::form_urlencoded, true);
    out.push_back('=');
    percent_encode_into(out, value, EncodeSet::form_urlencoded, true);
  }
  return out;
}

}  // namespace ombrel::web
