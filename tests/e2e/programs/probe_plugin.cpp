#include "probe_plugin.h"

#include <cstdint>
#include <string>
#include <vector>

#include "ombrel/ipc/channel.h"
#include "ombrel/ipc/command_table.h"

namespace varnek::testing {
namespace {

namespace ipc = ombrel::ipc;
using ombrel::Result;

struct SizeArgs {
  std::uint64_t size = 0;
  static constexpr auto fields() { return ipc::args(ipc::arg("size", &SizeArgs::size)); }
};

// Message i carries i and `sizes[i % sizes.size()]` bytes: padding of a JSON message, or raw
// bytes all equal to i % 256.
struct StreamArgs {
  ipc::Channel channel;
  std::uint32_t count = 0;
  std::vector<std::uint64_t> sizes;
  std::optional<bool> raw;
  static constexpr auto fields() {
    return ipc::args(ipc::arg("channel", &StreamArgs::channel),
                     ipc::arg("count", &StreamArgs::count), ipc::arg("sizes", &StreamArgs::sizes),
                     ipc::arg("raw", &StreamArgs::raw));
  }
};

Result<void> stream(const StreamArgs& args) {
  if (args.sizes.empty()) return ombrel::fail("sizes must not be empty");
  for (std::uint32_t i = 0; i < args.count; ++i) {
    auto size = args.sizes[i % args.sizes.size()];
    if (args.raw.value_or(false)) {
      OMBREL_TRY(args.channel.send(ipc::RawBody{std::string(size, static_cast<char>(i % 256))}));
    } else {
      OMBREL_TRY(args.channel.send_json(ipc::Json{{"i", i}, {"pad", std::string(size, 'x')}}));
    }
  }
  return {};
}

ipc::CommandTable commands() {
  return ipc::CommandTable()
      .sync("ping", [] { return Result<void>(); })
      .raw("echo",
           [](ipc::Invoke& invoke) {
             const auto& body = invoke.message.payload;
             if (const auto* raw = std::get_if<ipc::RawBody>(&body)) {
               invoke.resolver.respond(ipc::InvokeResponse(*raw));
             } else {
               invoke.resolver.resolve(std::get<ipc::Json>(body));
             }
           })
      .sync("reply_of_size",
            [](SizeArgs args) -> Result<std::string> { return std::string(args.size, 'r'); })
      .async("stream", [](StreamArgs args) { return stream(args); });
}

}  // namespace

Result<std::shared_ptr<ombrel::Plugin>> build_probe_plugin() {
  return ombrel::PluginBuilder("probe").invoke_handler(commands().handler()).try_build();
}

}  // namespace varnek::testing
