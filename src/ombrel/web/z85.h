// Z85 encoding (ZeroMQ Base-85): every 4 bytes, read big-endian, become five digits. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::web {

// Encodes bytes whose count is a multiple of 4; nullopt otherwise.
std::optional<std::string> z85_encode(std::span<const std::uint8_t> bytes);

// Decodes text whose length is a multiple of 5 over the Z85 alphabet; nullopt otherwise.
std::optional<std::vector<std::uint8_t>> z85_decode(std::string_view text);

}  // namespace ombrel::web
