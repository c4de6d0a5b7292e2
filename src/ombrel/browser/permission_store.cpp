/*
 * Keeps permission answers in a map in memory and mirrors them to a JSON file. The constructor
 * fills the map through load and parse; after that answer and origins read the map alone, and
 * remember changes it first and then has save write the whole map anew. A failed save therefore
 * leaves the map ahead of the file, and the next successful one brings the file up to date.
 */
#include "ombrel/browser/permission_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "ombrel/base/log.h"

namespace ombrel::browser {
namespace {

auto logger() { return log::get("ombrel::browser::permissions"); }

// write may take just part of the text, so the loop goes on from what was written; a call
// interrupted by a signal is tried again.
bool write_all(int fd, const std::string& text) {
  std::size_t written = 0;
  while (written < text.size()) {
    const auto got = ::write(fd, text.data() + written, text.size() - written);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    written += static_cast<std::size_t>(got);
  }
  return true;
}

// Moves a file that cannot be read as answers out of the way, under a name with the time, so
// the next answer does not write over what the user may still want to look at.
void keep_aside(const std::string& path) {
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  std::strftime(stamp, sizeof(stamp), "%Y%m%dT%H%M%SZ", &utc);
  std::string aside = path + ".corrupt-" + stamp;
  std::error_code error;
  // Two files set aside within one second share a stamp, so -1, -2 and so on are tried until a
  // name is free. If exists itself fails it returns false, which ends the loop.
  for (int n = 1; std::filesystem::exists(aside, error); ++n) {
    aside = path + ".corrupt-" + stamp + "-" + std::to_string(n);
  }
  if (::rename(path.c_str(), aside.c_str()) == 0) {
    std::fprintf(stderr, "%s is corrupt: kept as %s, no stored permission answers\n", path.c_str(),
                 aside.c_str());
  } else {
    std::fprintf(stderr, "%s is corrupt and cannot be kept aside: no stored permission answers\n",
                 path.c_str());
  }
}

}  // namespace

// m_path is declared before m_answers, so it is already set when load reads it; swapping the two
// members would hand load an unconstructed string.
PermissionStore::PermissionStore(std::string path)
    : m_path(std::move(path)), m_answers(load(m_path)) {}

PermissionStore::Answers PermissionStore::load(const std::string& path) {
  if (path.empty()) return {};
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    std::error_code error;
    if (std::filesystem::exists(path, error)) {
      logger()->warn("cannot read {}: no stored permission answers", path);
    }
    return {};
  }
  std::stringstream text;
  text << file.rdbuf();
  file.close();
  auto parsed = parse(text.str());
  if (parsed) return std::move(*parsed);
  keep_aside(path);
  return {};
}

std::optional<PermissionStore::Answers> PermissionStore::parse(std::string_view text) {
  // The false turns exceptions off: bad text comes back as a discarded value, which the next test
  // catches.
  auto json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object() || !json.contains("origins") ||
      !json["origins"].is_object()) {
    return std::nullopt;
  }
  Answers answers;
  for (const auto& [origin, entries] : json["origins"].items()) {
    if (!entries.is_object()) continue;
    for (const auto& [name, value] : entries.items()) {
      auto permission = permission_from_name(name);
      // Names of a later version and values other than these are passed over.
      if (!permission || !value.is_string()) continue;
      if (value == "allow") answers[origin][*permission] = true;
      if (value == "deny") answers[origin][*permission] = false;
    }
  }
  return answers;
}

// No value means that no answer is held, which the policy turns into a prompt; false is a stored
// denial.
std::optional<bool> PermissionStore::answer(const std::string& origin,
                                            Permission permission) const {
  auto entries = m_answers.find(origin);
  if (entries == m_answers.end()) return std::nullopt;
  auto found = entries->second.find(permission);
  if (found == entries->second.end()) return std::nullopt;
  return found->second;
}

Result<void> PermissionStore::remember(const std::string& origin, Permission permission,
                                       bool allowed) {
  return remember(origin, std::vector<Permission>{permission}, allowed);
}

Result<void> PermissionStore::remember(const std::string& origin,
                                       const std::vector<Permission>& permissions, bool allowed) {
  for (auto permission : permissions) m_answers[origin][permission] = allowed;
  return save();
}

std::vector<std::string> PermissionStore::origins(Permission permission, bool allowed) const {
  std::vector<std::string> found;
  for (const auto& [origin, entries] : m_answers) {
    auto entry = entries.find(permission);
    if (entry != entries.end() && entry->second == allowed) found.push_back(origin);
  }
  return found;
}

Result<void> PermissionStore::save() const {
  if (m_path.empty()) return {};
  auto origins = nlohmann::json::object();
  for (const auto& [origin, entries] : m_answers) {
    auto& out = origins[origin] = nlohmann::json::object();
    for (const auto& [permission, allowed] : entries) {
      out[std::string(permission_name(permission))] = allowed ? "allow" : "deny";
    }
  }
  const std::string text = nlohmann::json{{"origins", origins}}.dump(2) + "\n";

  const std::filesystem::path path(m_path);
  std::error_code error;
  // An error here is ignored because a folder that is still absent makes mkstemp fail just below.
  std::filesystem::create_directories(path.parent_path(), error);
  std::string temp = m_path + ".XXXXXX";
  // mkstemp replaces the six X in place, so temp then holds the real name; being beside the
  // target, it can be renamed over it within one file system.
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    logger()->warn("cannot write beside {}", m_path);
    return fail(std::string(kPermissionStoreNotWritten));
  }
  // fsync comes before the rename so that the final name is not given to data still unflushed. The
  // close is a separate step so that the descriptor is released even after a failed write.
  const bool written = write_all(fd, text) && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || ::rename(temp.c_str(), m_path.c_str()) != 0) {
    ::unlink(temp.c_str());
    logger()->warn("cannot write {}", m_path);
    return fail(std::string(kPermissionStoreNotWritten));
  }
  return {};
}

}  // namespace ombrel::browser
