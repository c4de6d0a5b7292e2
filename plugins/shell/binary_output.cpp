#include "plugins/shell/binary_output.h"

namespace ombrel::shell {

Result<std::string> record_bytes(std::string_view bytes, const OutputMode& mode) {
  switch (mode.kind) {
    case OutputMode::Kind::Raw:
      return std::string(bytes);
    case OutputMode::Kind::Text:
      return web::decode_with_bom_removal(bytes, mode.encoding);
    case OutputMode::Kind::StrictUtf8:
      break;
  }
  return web::decode_utf8_strict(bytes);
}

void append_record(std::string& batch, CommandEvent::Kind kind, std::string_view bytes) {
  const auto length = static_cast<std::uint32_t>(bytes.size());
  batch.push_back(static_cast<char>(kind == CommandEvent::Kind::Stdout ? kStdoutTag : kStderrTag));
  for (int shift = 0; shift < 32; shift += 8) batch.push_back(static_cast<char>(length >> shift));
  batch.append(bytes);
}

}  // namespace ombrel::shell
