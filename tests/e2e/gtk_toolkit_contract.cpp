// The toolkit contract (tests/unit/platform/toolkit_contract.h) on the GTK backend; run under
// Xvfb by toolkit_contract_test.py.
#include "ombrel/platform/gtk/gtk_toolkit.h"
#include "platform/toolkit_contract.h"

namespace ombrel::platform::contract {
namespace {

std::unique_ptr<Toolkit> make_gtk() {
  auto toolkit = gtk::create_toolkit();
  EXPECT_TRUE(toolkit) << toolkit.error().message;
  return toolkit ? std::move(*toolkit) : nullptr;
}

INSTANTIATE_TEST_SUITE_P(Gtk, ToolkitContract, ::testing::Values(Backend{"gtk", make_gtk}),
                         backend_name);

}  // namespace
}  // namespace ombrel::platform::contract
