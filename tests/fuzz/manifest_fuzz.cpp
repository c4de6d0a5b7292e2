// The update manifest reader on arbitrary JSON. An accepted manifest must answer its lookups and
// its version must survive a round trip through its text.
#include <cstddef>
#include <cstdint>

#include "plugins/updater/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto value = nlohmann::json::parse(data, data + size, nullptr, false);
  if (value.is_discarded()) return 0;
  auto release = ombrel::updater::parse_manifest(value);
  if (!release) return 0;
  (void)release->to_json().dump();
  (void)release->download_url("linux-x86_64");
  (void)release->signature("linux-x86_64");
  auto again = ombrel::web::Version::parse(release->version.to_string());
  if (!again || *again != release->version) __builtin_trap();
  return 0;
}
