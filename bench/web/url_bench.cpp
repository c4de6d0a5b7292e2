// Prints URL parsing throughput beside Node's built-in URL on the same list, and the cost of a
// remote-origin pattern test() and of a label glob match. Figures only; nothing is asserted.
// Usage: url_bench [rounds]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include <unistd.h>

#include "ombrel/web/glob.h"
#include "ombrel/web/url.h"
#include "ombrel/web/url_pattern.h"

using namespace ombrel::web;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kListSize = 100000;

// Absolute URLs from the conformance inputs, then generated variations of common shapes
// (service pages, credentials and ports, dot segments, IP hosts, international hosts, files).
std::vector<std::string> build_list() {
  std::vector<std::string> seeds;
  std::ifstream in(std::string(VARNEK_SOURCE_DIR) + "/tests/fixtures/wpt/urltestdata.json");
  if (in) {
    for (const auto& c : nlohmann::json::parse(in)) {
      if (c.is_string() || !c["base"].is_null() || c.value("failure", false)) continue;
      const std::string input = c["input"];
      // Inputs with raw control characters would not survive every JSON reader unchanged.
      bool plain = true;
      for (char ch : input) plain = plain && static_cast<unsigned char>(ch) >= 0x20;
      if (plain && Url::parse(input)) seeds.push_back(input);
    }
  }
  const char* shapes[] = {
      "https://app.varnek.io/home",
      "https://app.varnek.io/api/desktop/update?target=linux&arch=x86_64&current_version=1.3.{}",
      "https://app.varnek.io/projects/{}/boards/{}?view=list#card-{}",
      "http://user:secret@example{}.com:8080/a/b/../c/./d?x=1&y=2",
      "https://cdn.example.net/static/js/chunk.{}.js",
      "http://192.168.1.{}/admin",
      "http://[2001:db8::{}]:8443/status",
      "https://bücher{}.example/straße?q=ä",
      "file:///home/user/Documents/report-{}.pdf",
      "wss://realtime.varnek.io/socket?token={}",
      "ombrel://localhost/index.html?{}",
      "ipc://localhost/plugin%3Ashell%7Copen?{}",
      "HTTPS://WWW.EXAMPLE.COM/Some/Path/{}/%7Euser/",
      "mailto:someone{}@example.com",
      "https://example.com/search?q=hello%20world&page={}",
  };
  std::vector<std::string> list;
  list.reserve(kListSize);
  std::size_t i = 0;
  while (list.size() < kListSize) {
    if (!seeds.empty() && i % 4 == 0) {
      list.push_back(seeds[(i / 4) % seeds.size()]);
    } else {
      std::string url = shapes[i % std::size(shapes)];
      std::size_t at;
      while ((at = url.find("{}")) != std::string::npos)
        url.replace(at, 2, std::to_string(i % 250));
      list.push_back(url);
    }
    ++i;
  }
  return list;
}

double best_seconds(int rounds, const auto& body) {
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    auto start = Clock::now();
    body();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

std::string run_node(const std::string& list_path, int rounds) {
  std::string command = "node " + std::string(VARNEK_NODE_SCRIPT) + " " + list_path + " " +
                        std::to_string(rounds) + " 2>&1";
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
    pclose(pipe);
  }
  return output;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  const std::vector<std::string> list = build_list();

  const auto list_path = std::filesystem::temp_directory_path() /
                         ("url_bench_" + std::to_string(::getpid()) + ".json");
  {
    std::ofstream out(list_path);
    out << nlohmann::json(list).dump();
  }
  // Node drops what its URL class refuses and leaves the list it timed beside ours.
  const std::string node_output = run_node(list_path.string(), rounds);
  std::vector<std::string> timed = list;
  {
    std::ifstream kept(list_path.string() + ".kept");
    if (kept) timed = nlohmann::json::parse(kept).get<std::vector<std::string>>();
  }
  std::filesystem::remove(list_path);
  std::filesystem::remove(list_path.string() + ".kept");

  std::size_t checksum = 0;
  const double ours = best_seconds(rounds + 1, [&] {
    for (const auto& url : timed) {
      auto parsed = Url::parse(url);
      checksum += parsed ? parsed->href().size() : 0;
    }
  });

  std::printf("URL parsing, %zu URLs (%zu generated), best of %d rounds\n", timed.size(),
              list.size(), rounds);
  std::printf("  ours : %10.0f URLs/s (%.1f ns/URL)\n", timed.size() / ours,
              ours * 1e9 / static_cast<double>(timed.size()));
  double node_rate = 0;
  try {
    auto node = nlohmann::json::parse(node_output);
    node_rate = node["per_second"].get<double>();
    std::printf("  node : %10.0f URLs/s (%.1f ns/URL)\n", node_rate, 1e9 / node_rate);
    std::printf("  ratio: %.2fx node's throughput (node dropped %d URLs it refuses)\n",
                (timed.size() / ours) / node_rate, node["dropped"].get<int>());
  } catch (const std::exception&) {
    std::printf("  node : not measured (%s)\n", node_output.c_str());
  }

  // A remote-origin pattern tested against an already parsed page URL.
  auto pattern = UrlPattern::parse("https://app.varnek.io/*");
  auto page = Url::parse("https://app.varnek.io/projects/42/boards/7?view=list#card-3");
  auto other = Url::parse("https://evil.example/app.varnek.io/");
  if (!pattern || !page || !other) {
    std::printf("pattern set-up failed\n");
    return 1;
  }
  constexpr int kCalls = 2000000;
  std::size_t hits = 0;
  const double test_seconds = best_seconds(rounds, [&] {
    for (int i = 0; i < kCalls; ++i) hits += pattern->test(i % 2 == 0 ? *page : *other);
  });
  std::printf("UrlPattern(\"https://app.varnek.io/*\").test(url): %.1f ns/call\n",
              test_seconds * 1e9 / kCalls);

  auto glob = Glob::parse("main*");
  if (glob) {
    const double glob_seconds = best_seconds(rounds, [&] {
      for (int i = 0; i < kCalls; ++i) hits += glob->matches(i % 2 == 0 ? "main" : "settings");
    });
    std::printf("Glob(\"main*\").matches(label): %.1f ns/call\n", glob_seconds * 1e9 / kCalls);
  }
  std::printf("(checksum %zu %zu)\n", checksum, hits);
  return 0;
}
