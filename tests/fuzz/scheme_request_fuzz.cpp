// The ipc scheme's request parser on arbitrary requests. Input: the URI, then the values of
// Content-Type, Ombrel-Invoke-Key, Origin, Ombrel-Callback and Ombrel-Error, one a line (a line
// that is exactly "-" leaves the header out), then the body.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ombrel/ipc/protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto next_line = [&] {
    auto end = input.find('\n');
    auto line = input.substr(0, end);
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    return line;
  };

  ombrel::platform::SchemeRequest request;
  request.method = "POST";
  request.uri = std::string(next_line());
  for (std::string_view name :
       {"Content-Type", "Ombrel-Invoke-Key", "Origin", "Ombrel-Callback", "Ombrel-Error"}) {
    auto value = next_line();
    if (value != "-") request.headers.emplace_back(std::string(name), std::string(value));
  }

  auto head = ombrel::ipc::parse_invoke_head(request);
  auto parsed = head ? ombrel::ipc::parse_invoke_body(std::move(*head), std::string(input))
                     : ombrel::Result<ombrel::ipc::InvokeRequest>(tl::unexpected(head.error()));
  if (parsed) {
    // Whatever was accepted must be one of the two body kinds, with a JSON body serialisable.
    if (const auto* json = std::get_if<ombrel::ipc::Json>(&parsed->body)) {
      (void)ombrel::to_json_text(*json);
    }
  } else {
    auto response = ombrel::ipc::text_response(500, parsed.error().message);
    if (response.headers.size() != 3) __builtin_trap();
  }
  return 0;
}
