/*
 * Puts libsodium's C calls behind value types: base64 in both directions, a one-shot and an
 * incremental BLAKE2b-512, and an Ed25519 check. The free functions and the digest's constructor
 * first make sure the library is initialised. Decoding is done twice over, once by a local scan
 * that words the error and once by the library that produces the bytes.
 */
#include "plugins/updater/sodium.h"

#include <sodium.h>

#include <cstdlib>
#include <mutex>

#include "ombrel/base/format.h"

namespace ombrel::updater::sodium {
namespace {

// Threads that arrive during the first call wait until it is done; sodium_init returns a negative
// number only on failure.
void ensure_initialised() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Without a working library no signature can be trusted; there is nothing to fall back to.
    if (sodium_init() < 0) std::abort();
  });
}

bool is_base64_symbol(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

// Expects a character that passed is_base64_symbol, since whatever matches no other case comes out
// as 63.
int symbol_value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  return c == '+' ? 62 : 63;
}

// Says what makes `text` unacceptable, or nothing when it is canonical padded base64.
std::string diagnose(std::string_view text) {
  // At most two '=' count as padding; a third falls into the body and is reported as an invalid
  // symbol.
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  std::size_t body = text.size() - padding;
  for (std::size_t i = 0; i < body; ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (!is_base64_symbol(c)) return format("Invalid symbol {}, offset {}.", int{c}, i);
  }
  if (text.size() % 4 != 0) return "Invalid input length.";
  if (padding > 0) {
    // The last symbol before the padding may not carry bits beyond the decoded bytes.
    auto last = static_cast<unsigned char>(text[body - 1]);
    // One '=' leaves 2 spare bits in the last symbol, two leave 4. In "QR==" R is 17, and 17 &
    // 0x0f is 1, so it is refused at offset 1; "QQ==" with 16 passes.
    int unused_mask = padding == 1 ? 0x03 : 0x0f;
    if ((symbol_value(last) & unused_mask) != 0) {
      return format("Invalid last symbol {}, offset {}.", int{last}, body - 1);
    }
  }
  return {};
}

}  // namespace

ombrel::Result<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  ensure_initialised();
  if (auto problem = diagnose(text); !problem.empty()) return ombrel::fail(std::move(problem));
  // An empty vector has no buffer to hand to the library.
  if (text.empty()) return std::vector<std::uint8_t>();
  // Three bytes for every four symbols is the upper bound; "QQ==" reserves 3 and is cut to 1
  // below.
  std::vector<std::uint8_t> out(text.size() / 4 * 3);
  std::size_t length = 0;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return ombrel::fail("Invalid padding");
  }
  out.resize(length);
  return out;
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  ensure_initialised();
  // The length macro counts the terminating NUL, so one input byte needs 5 characters here and
  // even empty input needs 1.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::array<std::uint8_t, 64> blake2b_512(std::span<const std::uint8_t> data) {
  ensure_initialised();
  std::array<std::uint8_t, 64> hash{};
  crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
  return hash;
}

// The header reserves a plain byte buffer for the library's state; a state that outgrew it must
// stop the build, not overrun the object.
static_assert(sizeof(crypto_generichash_state) <= 384);
static_assert(alignof(crypto_generichash_state) <= 64);

Blake2b512::Blake2b512() {
  ensure_initialised();
  // The 64 is the digest length and has to agree with the array size in final.
  crypto_generichash_init(reinterpret_cast<crypto_generichash_state*>(m_state), nullptr, 0, 64);
}

Blake2b512::~Blake2b512() { sodium_memzero(m_state, sizeof(m_state)); }

void Blake2b512::update(std::span<const std::uint8_t> piece) {
  crypto_generichash_update(reinterpret_cast<crypto_generichash_state*>(m_state), piece.data(),
                            piece.size());
}

// Ends the digest: nothing here starts the state again, so use one object for one message.
std::array<std::uint8_t, 64> Blake2b512::final() {
  std::array<std::uint8_t, 64> hash{};
  crypto_generichash_final(reinterpret_cast<crypto_generichash_state*>(m_state), hash.data(),
                           hash.size());
  return hash;
}

bool ed25519_verify(std::span<const std::uint8_t, 64> signature,
                    std::span<const std::uint8_t> message,
                    std::span<const std::uint8_t, 32> public_key) {
  ensure_initialised();
  return crypto_sign_verify_detached(signature.data(), message.data(), message.size(),
                                     public_key.data()) == 0;
}

}  // namespace ombrel::updater::sodium
