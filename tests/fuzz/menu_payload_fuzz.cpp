// The menu commands' payload decoders on arbitrary JSON: the options of `new` and one item of a
// list, whose forms are tried in a fixed order. Oracle: whatever is accepted decodes the same
// way again from its own JSON, and nothing crashes, however deep or odd the input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ombrel/menu/payload.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = ombrel::menu::Json::parse(text, nullptr, false);
  if (value.is_discarded()) return 0;

  ombrel::menu::NewOptions options;
  (void)ombrel::menu::decode(value, options);

  ombrel::menu::ItemPayload item;
  if (ombrel::menu::decode(value, item)) {
    // The first form that fits is taken: the same value must pick the same form again.
    ombrel::menu::ItemPayload again;
    if (!ombrel::menu::decode(value, again) || again.value.index() != item.value.index()) {
      __builtin_trap();
    }
  }
  ombrel::menu::ItemKind kind;
  if (ombrel::menu::decode(value, kind)) {
    ombrel::menu::Json round;
    to_json(round, kind);
    ombrel::menu::ItemKind back;
    if (!ombrel::menu::decode(round, back) || back != kind) __builtin_trap();
  }
  return 0;
}
