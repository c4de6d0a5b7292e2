// Checks an update archive against its minisign signature: the public key and the signature
// arrive as base64 of the minisign text files. Both signature forms are accepted: pre-hashed
// ("ED", BLAKE2b-512 of the data) and legacy ("Ed", the data itself); the global signature over
// the trusted comment must verify too. Pure functions; any thread. Failures are `Base64`,
// `SignatureNotText` or `SignatureCheck` errors with fixed texts.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "plugins/updater/error.h"

namespace ombrel::updater {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// A comment line, then the key line.
[[nodiscard]] Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text);
// A comment line, the signature line, the trusted-comment line, the global-signature line.
[[nodiscard]] Result<MinisignSignature> parse_minisign_signature(std::string_view text);

[[nodiscard]] Result<void> verify_minisign(std::span<const std::uint8_t> data,
                                           const MinisignSignature& signature,
                                           const MinisignPublicKey& key);

// Decodes base64 into UTF-8 text.
[[nodiscard]] Result<std::string> base64_to_string(std::string_view text);

// `signature_text` and `public_key_text` are base64 of the minisign files.
[[nodiscard]] Result<void> verify_signature(std::span<const std::uint8_t> data,
                                            std::string_view signature_text,
                                            std::string_view public_key_text);

}  // namespace ombrel::updater
