#include "probe_plugin.h"

#include <chrono>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ombrel/app/app_handle.h"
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
// bytes all equal to i % 256. With `parked_limit`, the producer waits while that many messages
// wait to be fetched, as a producer that keeps pace with its reader does.
struct StreamArgs {
  ipc::Channel channel;
  std::uint32_t count = 0;
  std::vector<std::uint64_t> sizes;
  std::optional<bool> raw;
  std::optional<std::size_t> parked_limit;
  static constexpr auto fields() {
    return ipc::args(ipc::arg("channel", &StreamArgs::channel),
                     ipc::arg("count", &StreamArgs::count), ipc::arg("sizes", &StreamArgs::sizes),
                     ipc::arg("raw", &StreamArgs::raw),
                     ipc::arg("parked_limit", &StreamArgs::parked_limit));
  }
};

// Arrival times of `ping`: with sequential calls, the gap between two arrivals is one full round
// trip, measured on a clock finer than the page's.
class PingClock {
 public:
  void arrived() {
    std::lock_guard lock(m_mutex);
    m_arrivals.push_back(std::chrono::steady_clock::now());
  }
  // Microseconds between consecutive arrivals; starts a new series.
  std::vector<double> take_gaps() {
    std::lock_guard lock(m_mutex);
    std::vector<double> gaps;
    for (std::size_t i = 1; i < m_arrivals.size(); ++i) {
      gaps.push_back(std::chrono::duration<double, std::micro>(m_arrivals[i] - m_arrivals[i - 1])
                         .count());
    }
    m_arrivals.clear();
    return gaps;
  }

 private:
  std::mutex m_mutex;
  std::vector<std::chrono::steady_clock::time_point> m_arrivals;
};

PingClock& ping_clock() {
  static PingClock clock;
  return clock;
}

Result<void> stream(const ombrel::AppHandle& app, const StreamArgs& args) {
  if (args.sizes.empty()) return ombrel::fail("sizes must not be empty");
  auto parked = app.state<ipc::ChannelDataIpcQueue>();
  for (std::uint32_t i = 0; i < args.count; ++i) {
    while (args.parked_limit && parked->size() >= *args.parked_limit) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    auto size = args.sizes[i % args.sizes.size()];
    if (args.raw.value_or(false)) {
      OMBREL_TRY(args.channel.send(ipc::RawBody{std::string(size, static_cast<char>(i % 256))}));
    } else {
      OMBREL_TRY(args.channel.send_json(ipc::Json{{"i", i}, {"pad", std::string(size, 'x')}}));
    }
  }
  return {};
}

// The program's resident memory, from /proc/self/status ("VmRSS:  1234 kB").
std::uint64_t resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string field;
  std::uint64_t kib = 0;
  while (status >> field) {
    if (field == "VmRSS:") {
      status >> kib;
      break;
    }
  }
  return kib;
}

ipc::CommandTable commands() {
  return ipc::CommandTable()
      .sync("ping",
            [] {
              ping_clock().arrived();
              return Result<void>();
            })
      .sync("ping_gaps", [] { return Result<std::vector<double>>(ping_clock().take_gaps()); })
      .raw("echo",
           [](ipc::Invoke& invoke) {
             auto& body = invoke.message.payload;
             if (auto* raw = std::get_if<ipc::RawBody>(&body)) {
               invoke.resolver.respond(ipc::InvokeResponse(std::move(*raw)));
             } else {
               invoke.resolver.resolve(std::get<ipc::Json>(body));
             }
           })
      // How many bytes a raw call carried: an upload measured without a reply of its size.
      .raw("byte_count",
           [](ipc::Invoke& invoke) {
             const auto* raw = std::get_if<ipc::RawBody>(&invoke.message.payload);
             invoke.resolver.resolve(ipc::Json(raw ? raw->bytes.size() : 0));
           })
      // Lets its resolver go unanswered: over the scheme the page's request fails, which is how
      // a page is made to fall back to the message handler.
      .raw("drop_reply", [](ipc::Invoke&) {})
      // The names of the call's headers: the scheme carries the bridge's own, the message
      // handler only what the page passed.
      .raw("header_names",
           [](ipc::Invoke& invoke) {
             auto names = ipc::Json::array();
             for (const auto& [name, value] : invoke.message.headers) names.push_back(name);
             invoke.resolver.resolve(names);
           })
      .sync("resident_kib", [] { return Result<std::uint64_t>(resident_kib()); })
      .sync("reply_of_size",
            [](SizeArgs args) -> Result<std::string> { return std::string(args.size, 'r'); })
      .async("stream",
             [](const ombrel::AppHandle& app, StreamArgs args) { return stream(app, args); });
}

}  // namespace

Result<std::shared_ptr<ombrel::Plugin>> build_probe_plugin() {
  return ombrel::PluginBuilder("probe").invoke_handler(commands().handler()).try_build();
}

}  // namespace varnek::testing
