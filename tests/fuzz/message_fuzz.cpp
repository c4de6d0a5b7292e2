// The script message handler's parser on arbitrary messages. Input: the frame URL on the first
// line, the posted text after it. Accepted messages also go through the reply script builder.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ombrel/ipc/protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto end = input.find('\n');
  std::string_view frame_url = input.substr(0, end);
  std::string_view text =
      end == std::string_view::npos ? std::string_view() : input.substr(end + 1);

  auto parsed = ombrel::ipc::parse_message(text, frame_url);
  if (!parsed) {
    (void)ombrel::ipc::console_error_script(parsed.error().message);
    return 0;
  }
  const auto& request = parsed->request;
  // Echo the payload back as a reply, as a command returning its arguments would.
  const auto& payload = std::get<ombrel::ipc::Json>(request.body);
  (void)ombrel::ipc::reply_script(ombrel::ipc::json_reply(payload), request.callback,
                                  request.error);
  return 0;
}
