// The program's own entry: assembles the application from its plugins and compiled-in context,
// then hands the main thread to the event loop. Returns the loop's exit status, or 0 at once
// when the program already runs in this user session (its window comes forward instead);
// start-up failures end the process with their message. Automation sessions are not unique.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "ombrel/app/app.h"
#include "ombrel/platform/gtk/gtk_toolkit.h"

namespace varnek {

struct ProgramParts {
  // Linked into the program; they differ per build.
  std::string_view context_json;
  std::string_view loading_page_br;
  // Test programs add their own plugins after the product's and may trust their own certificate.
  std::vector<std::function<ombrel::Result<std::shared_ptr<ombrel::Plugin>>()>> extra_plugins;
  ombrel::platform::ToolkitOptions toolkit;
};

int run(int argc, char** argv, const ProgramParts& parts);

}  // namespace varnek
