/*
 * Turns minisign texts into raw keys and signatures and decides whether data matches them. A check
 * runs in layers: the outer base64 becomes UTF-8 text, the text is split into lines, the inner
 * base64 is cut at fixed offsets, then the key ids are compared and two Ed25519 checks follow, one
 * over the data and one over the signature plus its comment. StreamVerifier takes the same route
 * but parses in its constructor and may digest pieces in between, so its update calls must come in
 * data order and before finish.
 */
#include "plugins/updater/signature.h"

#include <algorithm>
#include <vector>

#include "plugins/updater/sodium.h"

namespace ombrel::updater {
namespace {

constexpr std::string_view kInvalidEncoding = "Invalid encoding in minisign data";
constexpr std::string_view kVerificationFailed = "The signature verification failed";
constexpr std::string_view kUnexpectedAlgorithm = "Unexpected signature algorithm";
constexpr std::string_view kOtherKey =
    "The signature was created with a different key than the one provided";
constexpr std::string_view kUnsupportedAlgorithm =
    "This signature algorithm is not supported by this implementation";
constexpr std::string_view kTrustedCommentPrefix = "trusted comment: ";

tl::unexpected<Error> check_failure(std::string_view text) {
  return fail(ErrorKind::SignatureCheck, std::string(text));
}

// Lines without their terminators ("\n" or "\r\n").
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  // Text that ends in a newline yields no extra empty line, but an empty line in the middle is
  // kept, so the parsers can rely on fixed line positions.
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // This must come before the next step: npos + 1 wraps to 0, nothing would be removed and the
    // loop would never end.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Copies N bytes starting at `from` without a bounds check, so callers compare the total size
// first.
template <std::size_t N>
std::array<std::uint8_t, N> take(const std::vector<std::uint8_t>& bytes, std::size_t from) {
  std::array<std::uint8_t, N> out{};
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(from), N, out.begin());
  return out;
}

// Decodes each sequence to its code point and rejects stray or missing continuation bytes,
// overlong forms, surrogates and values above 0x10FFFF. The bytes C3 A9 give 0x03, then (0x03 <<
// 6) | 0x29 = 0xE9, which is accepted; C0 80 gives 0, below the minimum of 0x80, and is refused.
bool is_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    std::size_t extra;
    std::uint32_t min;
    std::uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1, min = 0x80, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, min = 0x800, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, min = 0x10000, cp = c & 0x07;
    } else {
      return false;
    }
    // The last continuation byte sits at i + extra, so that index has to exist before the loop
    // below reads it.
    if (i + extra >= text.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (next & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

}  // namespace

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text) {
  auto lines = split_lines(text);
  if (lines.size() < 2) return check_failure(kInvalidEncoding);
  auto bytes = sodium::base64_decode(trim(lines[1]));
  // 42 bytes are 2 of algorithm, 8 of key id and 32 of key, hence the offsets 2 and 10 below.
  if (!bytes || bytes->size() != 42) return check_failure(kInvalidEncoding);
  if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') return check_failure(kUnexpectedAlgorithm);
  return MinisignPublicKey{take<8>(*bytes, 2), take<32>(*bytes, 10)};
}

Result<MinisignSignature> parse_minisign_signature(std::string_view text) {
  auto lines = split_lines(text);
  if (lines.size() < 4) return check_failure(kInvalidEncoding);
  auto bytes = sodium::base64_decode(trim(lines[1]));
  // 74 bytes are 2 of algorithm, 8 of key id and 64 of signature.
  if (!bytes || bytes->size() != 74) return check_failure(kInvalidEncoding);
  MinisignSignature signature;
  if ((*bytes)[0] == 'E' && (*bytes)[1] == 'd') {
    signature.prehashed = false;
  } else if ((*bytes)[0] == 'E' && (*bytes)[1] == 'D') {
    signature.prehashed = true;
  } else {
    return check_failure(kUnsupportedAlgorithm);
  }
  signature.key_id = take<8>(*bytes, 2);
  signature.signature = take<64>(*bytes, 10);
  if (!lines[2].starts_with(kTrustedCommentPrefix)) return check_failure(kInvalidEncoding);
  // Kept exactly as written, without trim, because the global signature covers these bytes; one
  // changed space would make it fail.
  signature.trusted_comment = std::string(lines[2].substr(kTrustedCommentPrefix.size()));
  auto global = sodium::base64_decode(trim(lines[3]));
  if (!global || global->size() != 64) return check_failure(kInvalidEncoding);
  signature.global_signature = take<64>(*global, 0);
  return signature;
}

namespace {

// The data's signature has passed (or not); the trusted comment is bound to it by the global
// signature.
Result<void> check_signatures(bool data_ok, const MinisignSignature& signature,
                              const MinisignPublicKey& key) {
  if (!data_ok) return check_failure(kVerificationFailed);
  // The signed message is the 64 raw signature bytes followed directly by the comment text,
  // without its prefix or line ending.
  std::vector<std::uint8_t> global_message(signature.signature.begin(), signature.signature.end());
  global_message.insert(global_message.end(), signature.trusted_comment.begin(),
                        signature.trusted_comment.end());
  if (!sodium::ed25519_verify(signature.global_signature, global_message, key.key)) {
    return check_failure(kVerificationFailed);
  }
  return {};
}

// The key is read before the signature, so when both are unreadable the error is the key's.
Result<std::pair<MinisignSignature, MinisignPublicKey>> parse_texts(
    std::string_view signature_text, std::string_view public_key_text) {
  auto key_text = OMBREL_TRY(base64_to_string(public_key_text));
  auto key = OMBREL_TRY(parse_minisign_public_key(key_text));
  auto signature_decoded = OMBREL_TRY(base64_to_string(signature_text));
  auto signature = OMBREL_TRY(parse_minisign_signature(signature_decoded));
  return std::pair{std::move(signature), key};
}

}  // namespace

Result<void> verify_minisign(std::span<const std::uint8_t> data, const MinisignSignature& signature,
                             const MinisignPublicKey& key) {
  // Comparing ids first gives a mismatched key its own message instead of a general verification
  // failure.
  if (signature.key_id != key.key_id) return check_failure(kOtherKey);
  bool data_ok = signature.prehashed ? sodium::ed25519_verify(signature.signature,
                                                              sodium::blake2b_512(data), key.key)
                                     : sodium::ed25519_verify(signature.signature, data, key.key);
  return check_signatures(data_ok, signature, key);
}

Result<std::string> base64_to_string(std::string_view text) {
  // The text is not trimmed here, so a newline after the outer base64 is an error, unlike spaces
  // around the inner lines.
  auto bytes = sodium::base64_decode(text);
  if (!bytes) return fail(ErrorKind::Base64, bytes.error().message);
  std::string decoded(bytes->begin(), bytes->end());
  if (!is_utf8(decoded)) return fail(ErrorKind::SignatureNotText, std::string(text));
  return decoded;
}

Result<void> verify_signature(std::span<const std::uint8_t> data, std::string_view signature_text,
                              std::string_view public_key_text) {
  auto [signature, key] = OMBREL_TRY(parse_texts(signature_text, public_key_text));
  return verify_minisign(data, signature, key);
}

StreamVerifier::StreamVerifier(std::string_view signature_text, std::string_view public_key_text)
    : m_parsed(parse_texts(signature_text, public_key_text)) {
  // A signature by another key fails whatever the data: no need to digest it.
  if (m_parsed && m_parsed->first.prehashed && m_parsed->first.key_id == m_parsed->second.key_id) {
    m_digest = std::make_unique<sodium::Blake2b512>();
  }
}

// Move and destruction are defined here because the header only declares Blake2b512, and
// unique_ptr needs the full type to delete it.
StreamVerifier::StreamVerifier(StreamVerifier&&) noexcept = default;
StreamVerifier::~StreamVerifier() = default;

void StreamVerifier::update(std::span<const std::uint8_t> piece) {
  if (m_digest) m_digest->update(piece);
}

// Call it once, as it closes the digest. Without a digest the whole data goes to verify_minisign,
// which returns on differing key ids before it reads any data.
Result<void> StreamVerifier::finish(std::span<const std::uint8_t> whole) {
  if (!m_parsed) return tl::unexpected(m_parsed.error());
  const auto& [signature, key] = *m_parsed;
  if (!m_digest) return verify_minisign(whole, signature, key);
  return check_signatures(sodium::ed25519_verify(signature.signature, m_digest->final(), key.key),
                          signature, key);
}

}  // namespace ombrel::updater
