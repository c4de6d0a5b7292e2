/*
 * Chooses the content type of a served file: asset_mime_type asks libmagic about the bytes and
 * falls back to a table keyed by the path's extension. On the way detect_mime_type drops empty,
 * generic and text-like answers, so the extension decides for them. The libmagic handle is opened
 * at first use and shared behind a mutex; if its database did not load, queries yield nothing and
 * the table answers.
 */
#include "ombrel/protocol/mime.h"

#include <magic.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <utility>

#include "ombrel/base/log.h"

namespace ombrel::protocol {
namespace {

// Enough for every signature libmagic knows; it would otherwise scan up to a megabyte.
constexpr std::size_t kLeadingBytes = 64 * 1024;

// One libmagic handle for the process. A cookie is not safe for concurrent use, so queries
// take turns.
class Magic {
 public:
  static Magic& instance() {
    static Magic magic;
    return magic;
  }

  std::optional<std::string> detect(std::string_view bytes) {
    std::lock_guard lock(m_mutex);
    if (!m_cookie) return std::nullopt;
    // The returned text belongs to the cookie and the next query may overwrite it, so it is copied
    // into a string while the lock is still held.
    const char* type = magic_buffer(m_cookie, bytes.data(), bytes.size());
    if (!type) return std::nullopt;
    return std::string(type);
  }

  Magic(const Magic&) = delete;
  Magic& operator=(const Magic&) = delete;

 private:
  Magic() : m_cookie(magic_open(MAGIC_MIME_TYPE | MAGIC_ERROR)) {
    if (m_cookie && magic_load(m_cookie, nullptr) != 0) {
      // The error text also lives in the cookie, so it is logged before the cookie is closed. The
      // null left behind tells detect and the destructor that there is no handle.
      log::get("ombrel::protocol")
          ->error(std::string("cannot load the magic database: ") + magic_error(m_cookie));
      magic_close(m_cookie);
      m_cookie = nullptr;
    }
  }
  ~Magic() {
    if (m_cookie) magic_close(m_cookie);
  }

  std::mutex m_mutex;
  magic_t m_cookie;
};

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kExtensions{{
    {"css", "text/css"},
    {"less", "text/css"},
    {"sass", "text/css"},
    {"styl", "text/css"},
    {"csv", "text/csv"},
    {"html", "text/html"},
    {"ico", "image/vnd.microsoft.icon"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"json", "application/json"},
    {"jsonld", "application/ld+json"},
    {"mp4", "video/mp4"},
    {"bin", "application/octet-stream"},
    {"rtf", "application/rtf"},
    {"svg", "image/svg+xml"},
    {"txt", "text/plain"},
}};

}  // namespace

std::optional<std::string> detect_mime_type(std::string_view bytes) {
  auto type = Magic::instance().detect(bytes.substr(0, kLeadingBytes));
  if (!type || type->empty()) return std::nullopt;
  // libmagic's answers for "nothing recognised" and its text heuristics.
  if (*type == "text/plain" || *type == "application/octet-stream" ||
      *type == "application/x-empty" || starts_with(*type, "inode/") ||
      starts_with(*type, "text/x-"))
    return std::nullopt;
  return type;
}

std::string_view mime_type_for_extension(std::string_view path) {
  const auto dot = path.rfind('.');
  if (dot == std::string_view::npos) return "text/html";
  const auto extension = path.substr(dot + 1);
  auto found = std::find_if(kExtensions.begin(), kExtensions.end(),
                            [&](const auto& row) { return row.first == extension; });
  // Both outcomes are views of string literals, so the result stays valid after `path` is gone.
  return found == kExtensions.end() ? "text/html" : found->second;
}

std::string asset_mime_type(std::string_view bytes, std::string_view path) {
  // The size test comes first because the subtraction would wrap around for a path shorter than
  // four characters.
  const bool svg = path.size() >= 4 && path.substr(path.size() - 4) == ".svg";
  if (!svg) {
    if (auto detected = detect_mime_type(bytes)) return *detected;
  }
  return std::string(mime_type_for_extension(path));
}

}  // namespace ombrel::protocol
