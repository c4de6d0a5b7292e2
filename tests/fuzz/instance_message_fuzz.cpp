// The one-instance lock's messages: whatever a later launch sends reaches the holder whole, alone
// and unchanged, or is refused before it is sent.
#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>

#include "ombrel/process/instance_lock.h"

using ombrel::process::InstanceLock;

namespace {

constexpr const char* kId = "io.varnek.desktop.fuzz";

struct Folders {
  std::filesystem::path folder, fallback;
};

// Built once per process, so every claim uses the same two paths; mkdtemp fills in the X's of
// `pattern` in place, and "run" and "own" are only named here, not created.
const Folders& folders() {
  static const Folders made = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "lock-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    return Folders{std::filesystem::path(pattern) / "run", std::filesystem::path(pattern) / "own"};
  }();
  return made;
}

// Claims the lock on the first call and keeps it until the process exits, so the claim made for
// each input meets a living holder.
InstanceLock& holder() {
  static const std::unique_ptr<InstanceLock> held = [] {
    auto claimed = InstanceLock::claim(folders().folder, folders().fallback, kId, "");
    if (!claimed) std::abort();
    auto* lock = std::get_if<std::unique_ptr<InstanceLock>>(&*claimed);
    if (!lock) std::abort();
    return std::move(*lock);
  }();
  return *held;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto& lock = holder();
  // Built with an explicit size, so NUL bytes count: the input a, NUL, b is a request of three
  // bytes.
  const std::string request(reinterpret_cast<const char*>(data), size);
  auto claimed = InstanceLock::claim(folders().folder, folders().fallback, kId, request,
                                     std::chrono::milliseconds(200));
  // Taken before the outcome is judged, so a refused request is checked too and nothing is left
  // over for the next input's count.
  const auto received = lock.take_requests();
  if (!claimed) {
    if (!received.empty()) std::abort();  // refused, yet something arrived
    return 0;
  }
  // Getting the lock itself here would mean two holders at once.
  if (!std::holds_alternative<InstanceLock::Delivered>(*claimed)) std::abort();
  if (received.size() != 1 || received[0] != request) std::abort();
  return 0;
}
