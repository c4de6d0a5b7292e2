// The channel and event argument decoders on arbitrary payloads, through the one argument
// extractor with the event commands' field kinds. Oracles: a channel id is accepted exactly when
// a plain reading of its grammar accepts it, an accepted event name is a valid one, and an
// accepted target survives a round trip through JSON.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "ombrel/event/event.h"
#include "ombrel/ipc/channel.h"
#include "ombrel/ipc/command_args.h"

namespace {

using ombrel::event::EventName;
using ombrel::event::EventTarget;
using ombrel::ipc::Json;

struct Args {
  EventTarget target;
  EventName event;
  std::uint32_t handler = 0;
  std::optional<Json> payload;
  static constexpr auto fields() {
    return ombrel::ipc::args(
        ombrel::ipc::arg("target", &Args::target), ombrel::ipc::arg("event", &Args::event),
        ombrel::ipc::arg("handler", &Args::handler), ombrel::ipc::arg("payload", &Args::payload));
  }
};

struct ChannelArg {
  std::string on_event;
  static constexpr auto fields() {
    return ombrel::ipc::args(ombrel::ipc::arg("onEvent", &ChannelArg::on_event));
  }
};

// "__CHANNEL__:", an optional "+", then decimal digits up to 2^32 - 1.
std::optional<std::uint32_t> expected_channel_id(std::string_view text) {
  constexpr std::string_view prefix = "__CHANNEL__:";
  if (!text.starts_with(prefix)) return std::nullopt;
  text.remove_prefix(prefix.size());
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

void check_channel_id(std::string_view text) {
  auto id = ombrel::ipc::parse_channel_id(text);
  auto expected = expected_channel_id(text);
  if (id.has_value() != expected.has_value() || (id && *id != *expected)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  check_channel_id(text);

  auto payload = Json::parse(text, nullptr, false);
  if (payload.is_discarded()) return 0;
  ombrel::ipc::InvokeMessage message{ombrel::AppHandle(nullptr), nullptr, "event", "emit_to",
                                     std::move(payload), {}};
  const std::optional<std::vector<ombrel::acl::ResolvedCommand>> acl;

  if (auto args = ombrel::ipc::extract_args<Args>(message, acl)) {
    if (!ombrel::event::is_valid_event_name(args->event.value)) __builtin_trap();
    Json round;
    to_json(round, args->target);
    EventTarget again;
    if (!decode(round, again) || !(again == args->target)) __builtin_trap();
  }
  if (auto channel = ombrel::ipc::extract_args<ChannelArg>(message, acl)) {
    check_channel_id(channel->on_event);
  }
  return 0;
}
