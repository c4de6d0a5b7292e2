// The minisign key and signature readers and the verifier. Input: the public-key text, a NUL, the
// signature text, a NUL, the signed data. The texts are read as they are and, as the updater
// receives them, as base64.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "plugins/updater/signature.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto next = [&] {
    auto end = input.find('\0');
    auto part = input.substr(0, end);
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    return part;
  };
  auto key_text = next();
  auto signature_text = next();
  std::span<const std::uint8_t> signed_data(reinterpret_cast<const std::uint8_t*>(input.data()),
                                            input.size());

  using namespace ombrel::updater;
  auto key = parse_minisign_public_key(key_text);
  auto signature = parse_minisign_signature(signature_text);
  if (key && signature) (void)verify_minisign(signed_data, *signature, *key);
  (void)verify_signature(signed_data, signature_text, key_text);
  return 0;
}
