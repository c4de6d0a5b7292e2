/*
 * Runs parse_accelerator over a table of texts and compares each result with an accelerator built
 * by hand, or with nullopt where the text must be refused. Equality covers the key and the
 * modifiers together, so a stray modifier fails a row as a wrong key does.
 */
#include "ombrel/platform/menu.h"

#include <gmock/gmock.h>

namespace ombrel::platform {
namespace {

// A name other than these five sets no flag, and the key is stored as given, so rows must spell
// the parsed form: `KeyK`, not `K`.
Accelerator keys(std::string key, std::initializer_list<const char*> mods) {
  Accelerator out;
  out.key = std::move(key);
  for (std::string_view mod : mods) {
    if (mod == "primary") out.primary = true;
    if (mod == "control") out.control = true;
    if (mod == "alt") out.alt = true;
    if (mod == "shift") out.shift = true;
    if (mod == "super") out.super = true;
  }
  return out;
}

TEST(Accelerator, ReadsModifiersThenOneKey) {
  struct Case {
    const char* text;
    std::optional<Accelerator> expected;
  };
  // `CmdOrCtrl` sets `primary` and leaves `control` alone, so `Ctrl+CmdOrCtrl+F` carries both. In
  // `Ctrl++` the second plus is the key, read as `Equal`, while `Ctrl+` has no key and is refused.
  for (const auto& c : std::initializer_list<Case>{
           {"Shift + Alt + K", keys("KeyK", {"shift", "alt"})},
           {"CmdOrCtrl+Shift+Z", keys("KeyZ", {"primary", "shift"})},
           {"commandorcontrol+q", keys("KeyQ", {"primary"})},
           {"Ctrl+CmdOrCtrl+F", keys("KeyF", {"control", "primary"})},
           {"Command+Option+H", keys("KeyH", {"super", "alt"})},
           {"Super+KeyA", keys("KeyA", {"super"})},
           {"F11", keys("F11", {})},
           {"Ctrl+F24", keys("F24", {"control"})},
           {"Alt+1", keys("Digit1", {"alt"})},
           {"Ctrl+Digit0", keys("Digit0", {"control"})},
           {"Ctrl+Space", keys("Space", {"control"})},
           {"Ctrl+Up", keys("ArrowUp", {"control"})},
           {"Ctrl+-", keys("Minus", {"control"})},
           {"Ctrl++", keys("Equal", {"control"})},
           {"Ctrl+Esc", keys("Escape", {"control"})},
           // Unreadable: no accelerator at all.
           {"", std::nullopt},
           {"Ctrl", std::nullopt},
           {"Ctrl+", std::nullopt},
           {"K+Ctrl", std::nullopt},
           {"Ctrl+A+B", std::nullopt},
           {"Hyper+A", std::nullopt},
           {"Ctrl+F25", std::nullopt},
           {"Ctrl+F0", std::nullopt},
           {"Ctrl+Smile", std::nullopt},
       }) {
    EXPECT_EQ(parse_accelerator(c.text), c.expected) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace ombrel::platform
