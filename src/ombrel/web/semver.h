// Semantic Versioning 2.0.0 versions: a strict parser, the printer, precedence and a total order
// that also ranks build metadata. Pure values; any thread. Parsing fails with a text naming what
// was wrong and where; nothing else fails.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ombrel/base/result.h"

namespace ombrel::web {

// One dot-separated pre-release identifier. Numeric identifiers have no leading zeros, so their
// text is also their canonical value (kept as text: semver puts no bound on them).
class PreRelease {
 public:
  explicit PreRelease(std::string text);

  const std::string& text() const { return m_text; }
  bool is_numeric() const { return m_numeric; }

  bool operator==(const PreRelease& other) const { return m_text == other.m_text; }

 private:
  std::string m_text;
  bool m_numeric;
};

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<PreRelease> pre;
  std::vector<std::string> build;

  // Strict: no leading `v`, no leading zeros in numeric parts or numeric pre-release identifiers,
  // no empty identifiers, only [0-9A-Za-z-] in identifiers, no surrounding whitespace.
  [[nodiscard]] static Result<Version> parse(std::string_view text);

  // "1.2.3-rc.1+build.5".
  std::string to_string() const;

  // Equal in every component, build metadata included.
  bool operator==(const Version&) const = default;
};

// semver.org precedence: build metadata ignored; a version with pre-release ranks below the same
// version without.
std::strong_ordering compare_precedence(const Version& a, const Version& b);

// Precedence, then build metadata as a final key: identifiers in turn, two numeric ones by value
// (leading zeros ignored, then the shorter spelling first), numeric before alphanumeric,
// alphanumeric by byte order; all compared equal, the longer list is greater. Consistent with
// operator==.
std::strong_ordering compare_total(const Version& a, const Version& b);

// The update manifest's reading of a version text: every leading `v` is dropped, then the rest
// is parsed strictly.
[[nodiscard]] Result<Version> parse_manifest_version(std::string_view text);

// True when the versions differ in major, minor, patch, pre-release or build metadata.
inline bool differs_in_any_component(const Version& a, const Version& b) { return !(a == b); }

}  // namespace ombrel::web
