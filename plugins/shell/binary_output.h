// The binary form of a child's output, which `spawn` uses when its `binaryOutput` argument is
// true (only the shell page script's `Command` sends it). Output then travels as raw channel
// messages, each holding the records of many reads: a one-byte tag for the stream, the length
// (32 bits, little-endian), the bytes. Text modes carry their text as UTF-8, decoded here as
// the JSON form would decode it, so the page only has to read UTF-8. Pure, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ombrel/base/result.h"
#include "plugins/shell/process.h"
#include "plugins/shell/process_args.h"

namespace ombrel::shell {

inline constexpr std::uint8_t kStdoutTag = 1;
inline constexpr std::uint8_t kStderrTag = 2;
inline constexpr std::size_t kRecordHeaderBytes = 5;

// The bytes a record of this output carries in `mode`: raw bytes as read, else the decoded text
// as UTF-8. Strict UTF-8 fails with the decoder's text, as the JSON form's "Error" event does.
[[nodiscard]] Result<std::string> record_bytes(std::string_view bytes, const OutputMode& mode);

// Appends one record of a Stdout or Stderr event to `batch`.
void append_record(std::string& batch, CommandEvent::Kind kind, std::string_view bytes);

}  // namespace ombrel::shell
