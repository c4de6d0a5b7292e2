/*
 * Escapes bytes as %XX and turns them back, driven by a table that holds one byte per input byte
 * and one bit per encode set. The table is built at compile time, and the membership test and the
 * encoders read it with a shift or a mask. Text for a legacy encoding takes a longer path: its
 * code points go through one Encoder, and the bytes that come out are escaped by the same table.
 * Decoding needs no table and does not depend on the set used for encoding.
 */
#include "ombrel/web/percent_encoding.h"

#include <array>

#include "ombrel/base/format.h"
#include "ombrel/web/encoding.h"
#include "ombrel/web/utf8.h"

namespace ombrel::web {
namespace {

// One bit per set: bit n set means the byte is in set n and in every larger set.
constexpr std::array<std::uint8_t, 256> make_set_table() {
  std::array<std::uint8_t, 256> table{};
  auto add_from = [&](EncodeSet first, std::string_view bytes) {
    for (char c : bytes) {
      // Sets the bit of `first` and of each later enum value: '?' starts at path (4), so it gets
      // bits 4 to 7, 0xF0. The order of EncodeSet is therefore part of this table's logic.
      for (int s = static_cast<int>(first); s <= static_cast<int>(EncodeSet::form_urlencoded); ++s)
        table[static_cast<unsigned char>(c)] |= static_cast<std::uint8_t>(1u << s);
    }
  };
  for (int b = 0; b < 256; ++b) {
    if (b < 0x20 || b > 0x7E) table[b] = 0xFF;
  }
  // The fragment set is not on the chain query < special_query < path < ...; it is handled
  // separately below, so the chain starts at query.
  add_from(EncodeSet::query, " \"#<>");
  // special_query is query plus ' and is not part of the chain that continues at path.
  table[static_cast<unsigned char>('\'')] |= 1u << static_cast<int>(EncodeSet::special_query);
  add_from(EncodeSet::path, "?^`{}");
  add_from(EncodeSet::userinfo, "/:;=@[\\]|");
  add_from(EncodeSet::component, "$%&+,");
  // The apostrophe ends up with bit 3 from special_query and bit 7 from here, 0x88; path, userinfo
  // and component leave it as it is.
  add_from(EncodeSet::form_urlencoded, "!'()~");
  // fragment: C0 control + space " < > `
  for (char c : std::string_view(" \"<>`"))
    table[static_cast<unsigned char>(c)] |= 1u << static_cast<int>(EncodeSet::fragment);
  return table;
}
constexpr auto kSetTable = make_set_table();

constexpr char kHex[] = "0123456789ABCDEF";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_encoded_byte(std::string& out, unsigned char byte) {
  out.push_back('%');
  out.push_back(kHex[byte >> 4]);
  out.push_back(kHex[byte & 0xF]);
}

void append_encoded_bytes(std::string& out, std::string_view bytes, EncodeSet set,
                          bool space_as_plus) {
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    if (space_as_plus && byte == ' ') {
      out.push_back('+');
    } else if (in_encode_set(byte, set)) {
      append_encoded_byte(out, byte);
    } else {
      out.push_back(c);
    }
  }
}

// Adds its own % signs after escaping, so the reference for U+20AC comes out as %26%238364%3B and
// is not escaped a second time.
void append_unencodable(std::string& out, std::uint32_t cp) {
  out.append("%26%23");
  out.append(std::to_string(cp));
  out.append("%3B");
}

}  // namespace

bool in_encode_set(unsigned char byte, EncodeSet set) {
  return (kSetTable[byte] >> static_cast<int>(set)) & 1u;
}

void percent_encode_into(std::string& out, std::string_view utf8, EncodeSet set,
                         bool space_as_plus) {
  const auto mask = static_cast<std::uint8_t>(1u << static_cast<int>(set));
  std::size_t run = 0;  // start of the pending run of bytes copied as they are
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    auto byte = static_cast<unsigned char>(utf8[i]);
    // The space is tested apart from the mask because c0_control does not contain it, yet
    // space_as_plus must turn it into '+' there too.
    if (!(kSetTable[byte] & mask) && !(space_as_plus && byte == ' ')) continue;
    out.append(utf8.data() + run, i - run);
    run = i + 1;
    if (space_as_plus && byte == ' ') {
      out.push_back('+');
    } else {
      append_encoded_byte(out, byte);
    }
  }
  out.append(utf8.data() + run, utf8.size() - run);
}

std::string percent_encode(std::string_view utf8, EncodeSet set, bool space_as_plus) {
  std::string out;
  out.reserve(utf8.size());
  percent_encode_into(out, utf8, set, space_as_plus);
  return out;
}

std::string percent_encode_if(std::string_view bytes, bool (*in_set)(unsigned char)) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    if (in_set(byte)) {
      append_encoded_byte(out, byte);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

Result<std::string> percent_encode_after_encoding(std::string_view encoding_label,
                                                  std::string_view utf8, EncodeSet set,
                                                  bool space_as_plus) {
  const auto encoding = encoding_for_label(encoding_label);
  if (!encoding) return fail(format("unknown encoding: {}", encoding_label));
  Encoder encoder(*encoding);
  std::string out;
  std::string bytes;
  for (std::size_t i = 0; i < utf8.size();) {
    const CodePoint c = next_code_point(utf8, i);
    i += c.length;
    bytes.clear();
    const auto unmappable = encoder.encode(c.value, bytes);
    append_encoded_bytes(out, bytes, set, space_as_plus);
    if (unmappable) append_unencodable(out, *unmappable);
  }
  bytes.clear();
  // A stateful encoding may still owe closing bytes after the last code point; they are escaped
  // like the rest.
  encoder.finish(bytes);
  append_encoded_bytes(out, bytes, set, space_as_plus);
  return out;
}

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    // Both digits must lie inside the input, so "%4" at the end and "%zz" are copied unchanged.
    // Output is not scanned again: "%2541" becomes "%41", not "A".
    if (input[i] == '%' && i + 2 < input.size() && hex_value(input[i + 1]) >= 0 &&
        hex_value(input[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2])));
      i += 2;
    } else {
      out.push_back(input[i]);
    }
  }
  return out;
}

std::string percent_decode_lossy_utf8(std::string_view input) {
  // Decoding comes first because a character such as %C3%A9 is whole only once both bytes stand
  // side by side.
  return utf8_lossy(percent_decode(input));
}

}  // namespace ombrel::web
