// Prints the command names of every plugin the program registers, as read from their command
// tables: {"app": ["default_window_icon", ...], ...}. tools/pagekit/docs.js reads it to tell which
// commands the page scripts send are served. A plugin that fails to build is an error (exit 1).
#include <iostream>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "ombrel/app/core_plugins.h"
#include "ombrel/ipc/command_table.h"
#include "setup.h"

int main() {
  std::vector<std::shared_ptr<ombrel::Plugin>> plugins = ombrel::core_plugins({});
  for (auto& built : varnek::program_plugins()) {
    if (!built) {
      std::cerr << "command_tables: " << built.error().message << "\n";
      return 1;
    }
    plugins.push_back(std::move(*built));
  }
  nlohmann::json tables = nlohmann::json::object();
  for (const auto& plugin : plugins) {
    const auto* table = ombrel::ipc::CommandTable::of(*plugin);
    tables[plugin->name()] = table ? table->names() : std::vector<std::string>{};
  }
  std::cout << tables.dump(2) << "\n";
  return 0;
}
