// The window and web-view options pages pass to `create` and `create_webview_window`, decoded as
// a window definition. Oracle: an accepted definition survives its own checks again, and nothing
// crashes on any JSON.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ombrel/config/window_config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = ombrel::json::Json::parse(text, nullptr, false);
  if (value.is_discarded()) return 0;
  auto config = ombrel::config::WindowConfig::from_json(value);
  if (config) {
    auto again = ombrel::config::WindowConfig::from_json(value);
    if (!again || !(*again == *config)) __builtin_trap();
  }
  return 0;
}
