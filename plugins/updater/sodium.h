// The one wrapper around libsodium: strict standard base64, BLAKE2b-512 and Ed25519 detached
// verification. Pure functions; any thread (the library is initialised once, on first use).
// Base64 failures come back as a text saying what is wrong and where.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ombrel/base/result.h"

namespace ombrel::updater::sodium {

// Standard alphabet, '=' padding required, unused bits zero; nothing else is accepted.
[[nodiscard]] ombrel::Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);
std::string base64_encode(std::span<const std::uint8_t> bytes);

std::array<std::uint8_t, 64> blake2b_512(std::span<const std::uint8_t> data);

// The same digest over data that arrives in pieces.
class Blake2b512 {
 public:
  Blake2b512();
  Blake2b512(const Blake2b512&) = delete;
  Blake2b512& operator=(const Blake2b512&) = delete;
  ~Blake2b512();
  void update(std::span<const std::uint8_t> piece);
  std::array<std::uint8_t, 64> final();

 private:
  // crypto_generichash_state, kept opaque so that callers need not see the library.
  alignas(64) unsigned char m_state[384];
};

bool ed25519_verify(std::span<const std::uint8_t, 64> signature,
                    std::span<const std::uint8_t> message,
                    std::span<const std::uint8_t, 32> public_key);

}  // namespace ombrel::updater::sodium
