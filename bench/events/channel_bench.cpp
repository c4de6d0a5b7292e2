// Channel throughput of the native side on the headless toolkit: 100-byte JSON messages per
// second (reply script built and handed over), MB/s of 1 MiB raw messages parked and fetched
// through the ipc scheme handler, and peak resident memory while 1 GiB streams through in
// 1 MiB messages. The raw WebKitGTK figures of the shared baseline are printed alongside; they
// measure the engine's own floor, which a page adds on top of these figures. Prints only.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "ombrel/app/app.h"
#include "ombrel/config/config.h"
#include "ombrel/ipc/channel.h"
#include "ombrel/manager/window_creation.h"
#include "ombrel/platform/headless/headless_toolkit.h"

using namespace ombrel;
using Clock = std::chrono::steady_clock;

namespace {

long peak_rss_kb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

nlohmann::json product_context() {
  std::ifstream in(std::string(VARNEK_SOURCE_DIR) + "/config/varnek.conf.json");
  std::stringstream text;
  text << in.rdbuf();
  return nlohmann::json::parse(text.str());
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void print_baseline() {
  std::ifstream in(std::string(VARNEK_SHARED_DIR) + "/baseline/results_2.50.6.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("# run 2")) break;  // the first run is enough
    if (line.starts_with("bulk_down") || line.starts_with("msg_roundtrip_us") ||
        line.starts_with("scheme_roundtrip_us")) {
      std::cout << "baseline_raw_webkit " << line << "\n";
    }
  }
}

}  // namespace

int main() {
  auto context = config::create_context(product_context().dump(), config::ContextSources{});
  auto builder = AppBuilder::create();
  auto toolkit_owned = std::make_unique<platform::headless::HeadlessToolkit>();
  auto* toolkit = toolkit_owned.get();
  auto app = builder->build(std::move(*context), std::move(toolkit_owned));
  if (!app) {
    std::cerr << app.error().message << "\n";
    return 1;
  }
  const AppHandle& handle = (*app)->handle();
  config::WindowConfig window;
  window.label = "bench";
  auto created = create_window_with_webview(handle, window);
  auto webview = created->webview;
  auto queue = handle.state<ipc::ChannelDataIpcQueue>();

  // The evaluated scripts are dropped so that the headless record does not grow.
  auto eval = [&](std::string script) -> Result<void> {
    webview->eval(std::move(script));
    return {};
  };
  auto drop_scripts = [&] {
    const_cast<std::vector<std::string>&>(toolkit->webviews().at(*webview->native()).evaluated)
        .clear();
  };

  {
    const std::string message = "\"" + std::string(98, 'm') + "\"";  // 100 bytes of JSON
    constexpr int kCount = 200'000;
    ipc::Channel channel(1, eval, queue, "bench");
    const auto start = Clock::now();
    for (int i = 0; i < kCount; ++i) {
      (void)channel.send(ipc::JsonText{message});
      if (i % 1024 == 0) drop_scripts();
    }
    const double elapsed = seconds_since(start);
    std::printf("channel_json_100B messages_per_s=%.0f n=%d\n", kCount / elapsed, kCount);
    drop_scripts();
  }

  platform::SchemeHandler ipc_handler;
  for (const auto& [scheme, h] : toolkit->webviews().at(*webview->native()).attributes.schemes)
    if (scheme == "ipc") ipc_handler = h;
  const std::string key = handle.manager().webviews.invoke_key;

  auto fetch = [&](std::uint32_t id) -> std::size_t {
    platform::Headers headers{{"Content-Type", "application/json"},
                              {"Origin", "ombrel://localhost"},
                              {"Ombrel-Invoke-Key", key},
                              {"Ombrel-Callback", "1"},
                              {"Ombrel-Error", "2"},
                              {"Ombrel-Channel-Id", std::to_string(id)}};
    std::size_t size = 0;
    ipc_handler({"POST", "ipc://localhost/plugin%3A__OMBREL_CHANNEL__%7Cfetch", headers,
                 std::string("{}")},
                [&](platform::SchemeResponse response) { size = response.body.size(); });
    return size;
  };

  auto stream_raw = [&](int count, const char* name) {
    const std::string chunk(1 << 20, '\x5a');
    ipc::Channel channel(2, eval, queue, "bench");
    std::uint64_t bytes = 0;
    const auto rss_before = peak_rss_kb();
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
      const auto id = ipc::next_channel_data_id() + 1;  // the id the send below takes
      (void)channel.send(ipc::RawBody{chunk});
      bytes += fetch(id);
      drop_scripts();
    }
    const double elapsed = seconds_since(start);
    std::printf("%s MBps=%.1f bytes=%llu peak_rss_kb_before=%ld peak_rss_kb_after=%ld queue=%zu\n",
                name, static_cast<double>(bytes) / 1e6 / elapsed,
                static_cast<unsigned long long>(bytes), rss_before, peak_rss_kb(), queue->size());
  };
  stream_raw(256, "channel_raw_1MiB_parked_fetched");
  stream_raw(1024, "channel_raw_1GiB_in_1MiB");
  print_baseline();
  return 0;
}
