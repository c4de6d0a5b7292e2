// Percent-encoding and -decoding of the WHATWG URL Standard: the named encode sets, encoding of
// UTF-8 text (or of text first encoded in a legacy encoding, for query strings), and decoding to
// bytes or to UTF-8 with U+FFFD for invalid sequences. Pure functions; any thread. Nothing here
// fails except `percent_encode_after_encoding`, whose only failure is an unknown encoding label.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ombrel/base/result.h"

namespace ombrel::web {

// Each set contains the previous one it builds on, as in the standard.
enum class EncodeSet : std::uint8_t {
  c0_control,       // C0 controls and everything above U+007E
  fragment,         // c0_control + space " < > `
  query,            // c0_control + space " # < >
  special_query,    // query + '
  path,             // query + ? ^ ` { }
  userinfo,         // path + / : ; = @ [ \ ] |
  component,        // userinfo + $ % & + ,
  form_urlencoded,  // component + ! ' ( ) ~
};

// True if the byte is in the set (bytes >= 0x80 are in every set).
bool in_encode_set(unsigned char byte, EncodeSet set);

// Appends `utf8` to `out`, writing each byte of the set as %XX (upper-case hex). With
// `space_as_plus` a space becomes '+' (application/x-www-form-urlencoded serialisation).
void percent_encode_into(std::string& out, std::string_view utf8, EncodeSet set,
                         bool space_as_plus = false);
std::string percent_encode(std::string_view utf8, EncodeSet set, bool space_as_plus = false);

// Percent-encodes every byte for which `in_set` is true; for sets the standard does not name.
std::string percent_encode_if(std::string_view bytes, bool (*in_set)(unsigned char));

// Encodes `utf8` with the encoding named by the WHATWG Encoding Standard label, then
// percent-encodes the bytes of the set; code points the encoding cannot represent become
// "%26%23<decimal>%3B". Used for query strings of documents in legacy encodings.
[[nodiscard]] Result<std::string> percent_encode_after_encoding(std::string_view encoding_label,
                                                                std::string_view utf8,
                                                                EncodeSet set,
                                                                bool space_as_plus = false);

// %XX with two hex digits becomes the byte; every other byte stays. The result may be any bytes.
std::string percent_decode(std::string_view input);

// As `percent_decode`, then invalid UTF-8 sequences become U+FFFD.
std::string percent_decode_lossy_utf8(std::string_view input);

}  // namespace ombrel::web
