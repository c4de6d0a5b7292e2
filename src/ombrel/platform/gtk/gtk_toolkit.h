// The real toolkit: GTK 3 windows with WebKitGTK 4.1 web views. Create it on the thread that will
// run the loop (it initialises GTK there); fails when no display can be opened.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ombrel/platform/toolkit.h"

namespace ombrel::platform::gtk {

struct ToolkitOptions {
  // Hosts whose certificate web views accept whatever it is (test programs serve
  // self-signed HTTPS on the loopback). Empty in the product.
  std::vector<std::string> trusted_certificate_hosts;
};

[[nodiscard]] Result<std::unique_ptr<Toolkit>> create_toolkit(ToolkitOptions options = {});

}  // namespace ombrel::platform::gtk
