/*
 * Decompresses a whole Brotli stream held in memory into a string. The decoder is called
 * repeatedly, with the output growing one chunk at a time, until it reports success or a failure.
 */
#include "ombrel/protocol/brotli.h"

#include <brotli/decode.h>

#include <memory>

#include "ombrel/base/format.h"

namespace ombrel::protocol {
namespace {

// Lets the unique_ptr release the decoder on each return path.
struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};
using Decoder = std::unique_ptr<BrotliDecoderState, DecoderDeleter>;

constexpr std::size_t kChunk = 64 * 1024;

}  // namespace

Result<std::string> brotli_decompress(std::string_view compressed) {
  Decoder decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return fail("brotli: out of memory");

  std::string out;
  auto next_in = reinterpret_cast<const std::uint8_t*>(compressed.data());
  std::size_t available_in = compressed.size();
  while (true) {
    const std::size_t used = out.size();
    out.resize(used + kChunk);
    // Recomputed on each pass because the resize may have moved the buffer.
    auto next_out = reinterpret_cast<std::uint8_t*>(out.data() + used);
    std::size_t available_out = kChunk;
    const auto result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                      &available_out, &next_out, nullptr);
    // Drops the unused tail, so the size is exactly the bytes written: 150000 bytes would grow as
    // 65536, 131072, 150000.
    out.resize(used + kChunk - available_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (available_in != 0) return fail("brotli: data after the end of the stream");
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        continue;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        // All input was supplied at the start, so a request for more means the stream is
        // incomplete; empty input ends here too.
        return fail("brotli: truncated stream");
      case BROTLI_DECODER_RESULT_ERROR:
        return fail(ombrel::format(
            "brotli: {}", BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get()))));
    }
  }
}

}  // namespace ombrel::protocol
