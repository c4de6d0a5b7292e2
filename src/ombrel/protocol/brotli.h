// Brotli decompression (RFC 7932) of whole buffers, over libbrotlidec. Any thread. A stream
// that is corrupt or truncated fails with a text naming the decoder's error.
#pragma once

#include <string>
#include <string_view>

#include "ombrel/base/result.h"

namespace ombrel::protocol {

[[nodiscard]] Result<std::string> brotli_decompress(std::string_view compressed);

}  // namespace ombrel::protocol
