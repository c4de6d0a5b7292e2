// The build-time context reader on arbitrary context files.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ombrel/config/config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)ombrel::config::create_context(text, {});
  return 0;
}
