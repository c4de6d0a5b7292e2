#include "run.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "ombrel/app/app.h"
#include "ombrel/base/fatal.h"
#include "ombrel/base/format.h"
#include "ombrel/browser/browser.h"
#include "ombrel/config/config.h"
#include "ombrel/i18n/translate.h"
#include "ombrel/platform/automation.h"
#include "ombrel/platform/gtk/gtk_toolkit.h"
#include "ombrel/scripts/source.h"
#include "plugins/shell/scripts.h"
#include "plugins/updater/scripts.h"
#include "plugins/updater/watch_mode.h"
#include "setup.h"

namespace varnek {
namespace {

using ombrel::format;

struct ContextJob {
  std::string_view json;
  std::string_view loading_page_br;
  ombrel::Result<ombrel::config::Context> result = ombrel::fail("context not built");
};

void* build_context(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  job->result = ombrel::config::create_context(
      job->json,
      {job->loading_page_br,
       {ombrel::scripts::source::global_api_bundle(), ombrel::shell::scripts::shell_global(),
        ombrel::updater::scripts::updater_global()}});
  return nullptr;
}

// The context is built on a thread of its own with a large stack.
ombrel::config::Context create_context(std::string_view json, std::string_view loading_page_br) {
  ContextJob job{json, loading_page_br};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 8 * 1024 * 1024);
  pthread_t thread;
  if (pthread_create(&thread, &attributes, build_context, &job) != 0) {
    ombrel::fatal("unable to create thread with 8MiB stack");
  }
  pthread_attr_destroy(&attributes);
  // Linux keeps 15 characters of a thread name.
  pthread_setname_np(thread,
                     std::string("generated ombrel context creation").substr(0, 15).c_str());
  pthread_join(thread, nullptr);
  if (!job.result) {
    std::fprintf(stderr, "%s\n", job.result.error().message.c_str());
    std::fprintf(stderr, "the generated Ombrel `Context` panicked during creation\n");
    std::fflush(nullptr);
    _exit(101);
  }
  return std::move(job.result).value();
}

}  // namespace

int run(int argc, char** argv, const ProgramParts& parts) {
  // Re-executed to watch an update's first start: no toolkit, no web engine.
  if (auto status = ombrel::updater::run_watch_mode()) return *status;
  ombrel::Env env;
  for (int i = 0; i < argc; ++i) env.args.emplace_back(argv[i]);

  auto builder = ombrel::AppBuilder::create();
  if (!builder) ombrel::fatal(builder.error().message);
  auto plugins = program_plugins();
  for (const auto& make : parts.extra_plugins) plugins.push_back(make());
  for (auto& plugin : plugins) {
    if (!plugin) ombrel::fatal(format("valid plugin: {}", plugin.error().message));
    builder->plugin(std::move(plugin).value());
  }
  builder->setup(setup_hook);
  // The program reads its environment here; the toolkit only receives what it means.
  auto options = parts.toolkit;
  options.webview_automation =
      ombrel::platform::automation_enabled(std::getenv(ombrel::platform::kAutomationVariable));
  // One program per user session; an automation session may run beside it.
  builder->single_instance(!options.webview_automation);

  auto context = create_context(parts.context_json, parts.loading_page_br);
  options.product_name = context.config.product_name;
  for (std::uint32_t side : {16u, 24u, 32u, 48u, 64u, 128u, 256u}) {
    auto icon = ombrel::config::product_icon(side);
    options.product_icons.push_back({std::move(icon.rgba), icon.width, icon.height});
  }
  options.app_id = context.config.identifier;
  auto browser = std::make_unique<ombrel::browser::Browser>(
      ombrel::browser::locate_browser_files(context.config.identifier));
  auto toolkit = ombrel::platform::gtk::create_toolkit(std::move(options), std::move(browser));
  if (!toolkit) {
    ombrel::fatal(format("error while running ombrel application: {}", toolkit.error().message));
  }
  ombrel::i18n::set_up_translations(ombrel::i18n::locale_dir(),
                                    ombrel::platform::gtk::user_languages());
  auto app = builder->build(std::move(context), std::move(toolkit).value(), std::move(env));
  if (!app) {
    ombrel::fatal(format("error while running ombrel application: {}", app.error().message));
  }
  // The run callback sees every event and prevents nothing.
  return (*app)->run([](const ombrel::AppHandle&, const ombrel::RunEvent&) {});
}

}  // namespace varnek
