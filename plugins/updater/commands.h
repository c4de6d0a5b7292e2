// The update plugin's page commands: check, download, install and download_and_install. A pending
// update and downloaded archive bytes live between calls in the calling web view's resource
// table. Each command runs on the task runtime; none of them restarts the program.
#pragma once

#include <cstdint>
#include <vector>

#include "ombrel/ipc/command_table.h"
#include "ombrel/resources/resource_table.h"
#include "plugins/updater/updater.h"

namespace ombrel::updater {

struct UpdateResource : Resource {
  explicit UpdateResource(Update update) : update(std::move(update)) {}
  std::string name() const override { return "Update"; }
  Update update;
};

struct DownloadedBytes : Resource {
  explicit DownloadedBytes(std::vector<std::uint8_t> bytes) : bytes(std::move(bytes)) {}
  std::string name() const override { return "DownloadedBytes"; }
  std::vector<std::uint8_t> bytes;
};

ipc::CommandTable commands();

}  // namespace ombrel::updater
