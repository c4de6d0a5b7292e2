// Native dispatch on the headless toolkit: a granted trivial command from `on_message` to the
// resolver's reply, beside the cost of the request copy each iteration makes and of the whole
// scheme path (header checks, dispatch, HTTP response). Prints figures; asserts nothing.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>

#include "ombrel/app/app.h"
#include "ombrel/config/config.h"
#include "ombrel/ipc/command_table.h"
#include "ombrel/ipc/dispatch.h"
#include "ombrel/ipc/protocol.h"
#include "ombrel/ipc/transport.h"
#include "ombrel/manager/window_creation.h"
#include "ombrel/platform/headless/headless_toolkit.h"

namespace {

using namespace ombrel;
using ipc::Json;

struct Bench {
  std::unique_ptr<App> app;
  std::shared_ptr<Webview> webview;
};

Bench& bench() {
  static Bench* instance = [] {
    std::ifstream in(std::string(VARNEK_SOURCE_DIR) + "/config/varnek.conf.json");
    std::stringstream text;
    text << in.rdbuf();
    Json context = Json::parse(text.str());
    // The product's grants plus the bench command, for local content of the main window.
    context["capabilities"]["grants"].push_back(
        {{"context", "local"}, {"windows", {"main"}}, {"commands", {"plugin:bench|ping"}}});

    auto builder = AppBuilder::create();
    PluginBuilder plugin("bench");
    plugin.invoke_handler(ipc::CommandTable()
                              .sync("ping", [](ipc::NoArgs) -> Result<std::uint32_t> { return 1; })
                              .handler());
    builder->plugin(*plugin.try_build());
    auto created = config::create_context(context.dump(), config::ContextSources{});
    auto* bench = new Bench;
    bench->app = std::move(*builder->build(
        std::move(*created), std::make_unique<platform::headless::HeadlessToolkit>()));
    config::WindowConfig window;
    bench->webview = create_window_with_webview(bench->app->handle(), window)->webview;
    return bench;
  }();
  return *instance;
}

ipc::InvokeRequest request(std::string cmd, std::string_view origin, Json payload) {
  ipc::InvokeRequest request;
  request.cmd = std::move(cmd);
  request.callback = 1;
  request.error = 2;
  request.url = *web::Url::parse(origin);
  request.body = std::move(payload);
  request.invoke_key = bench().app->handle().manager().webviews.invoke_key;
  return request;
}

void run_dispatch(benchmark::State& state, const ipc::InvokeRequest& prototype) {
  auto& b = bench();
  const AppHandle& app = b.app->handle();
  benchmark::IterationCount replies = 0;
  ipc::OwnedInvokeResponder responder = [&replies](const Webview&, const std::string&,
                                                   ipc::InvokeResponse reply, ipc::CallbackFn,
                                                   ipc::CallbackFn) {
    replies += reply.has_value();
    benchmark::DoNotOptimize(reply);
  };
  for (auto _ : state) ipc::on_message(app, b.webview, prototype, responder);
  if (replies != state.iterations()) state.SkipWithError("a call was not answered ok");
}

void BM_RequestCopyOnly(benchmark::State& state) {
  const auto prototype = request("plugin:bench|ping", "ombrel://localhost", Json::object());
  for (auto _ : state) {
    ipc::InvokeRequest copy = prototype;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_RequestCopyOnly);

// The target figure: a granted trivial command from local content.
void BM_DispatchLocalGranted(benchmark::State& state) {
  run_dispatch(state, request("plugin:bench|ping", "ombrel://localhost", Json::object()));
}
BENCHMARK(BM_DispatchLocalGranted);

// A remote caller: the grant's URL pattern is matched on every call.
void BM_DispatchRemoteGranted(benchmark::State& state) {
  auto& b = bench();
  const auto prototype = request("plugin:shell|open", "https://app.varnek.io", Json::object());
  const AppHandle& app = b.app->handle();
  std::size_t refused = 0;
  ipc::OwnedInvokeResponder responder = [&refused](const Webview&, const std::string&,
                                                   ipc::InvokeResponse reply, ipc::CallbackFn,
                                                   ipc::CallbackFn) { refused += !reply; };
  // No shell plugin here: the call passes the gate and is answered "plugin shell not found".
  for (auto _ : state) ipc::on_message(app, b.webview, prototype, responder);
  benchmark::DoNotOptimize(refused);
}
BENCHMARK(BM_DispatchRemoteGranted);

// The whole scheme path: header checks, body parse, dispatch and the HTTP response.
void BM_SchemeRoundTrip(benchmark::State& state) {
  auto& b = bench();
  auto handler = ipc::scheme_handler(b.app->handle(), "main");
  const platform::SchemeRequest prototype{
      "POST",
      "ipc://localhost/plugin%3Abench%7Cping",
      {{"Content-Type", "application/json"},
       {"Origin", "ombrel://localhost"},
       {"Ombrel-Invoke-Key", b.app->handle().manager().webviews.invoke_key},
       {"Ombrel-Callback", "1"},
       {"Ombrel-Error", "2"}},
      std::string("{}")};
  benchmark::IterationCount ok = 0;
  platform::SchemeResponder respond = [&ok](platform::SchemeResponse response) {
    ok += response.status == 200 && response.body.size() == 1;
  };
  for (auto _ : state) handler(prototype, respond);
  if (ok != state.iterations()) state.SkipWithError("a call was not answered ok");
}
BENCHMARK(BM_SchemeRoundTrip);

}  // namespace

BENCHMARK_MAIN();
