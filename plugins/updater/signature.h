// Checks an update archive against its minisign signature: the public key and the signature
// arrive as base64 of the minisign text files. Both signature forms are accepted: pre-hashed
// ("ED", BLAKE2b-512 of the data) and legacy ("Ed", the data itself); the global signature over
// the trusted comment must verify too. Pure functions; any thread. Failures are `Base64`,
// `SignatureNotText` or `SignatureCheck` errors with fixed texts.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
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

namespace sodium {
class Blake2b512;
}

// `verify_signature` over data that arrives in pieces: the pre-hashed form digests each piece
// as it comes, so that little is left once the last one is in; the legacy form signs the data
// itself and is checked over the whole of it at the end. A key or signature that cannot be read
// is reported by `finish`, after the data, as `verify_signature` reports it. Used by one thread
// at a time.
class StreamVerifier {
 public:
  StreamVerifier(std::string_view signature_text, std::string_view public_key_text);
  StreamVerifier(StreamVerifier&&) noexcept;
  ~StreamVerifier();

  // Whether `update` does anything; false for the legacy form and for unreadable texts.
  bool wants_pieces() const { return m_digest != nullptr; }
  void update(std::span<const std::uint8_t> piece);
  // `whole` is every piece in order (read only for the legacy form).
  [[nodiscard]] Result<void> finish(std::span<const std::uint8_t> whole);

 private:
  Result<std::pair<MinisignSignature, MinisignPublicKey>> m_parsed;
  std::unique_ptr<sodium::Blake2b512> m_digest;
};

}  // namespace ombrel::updater
