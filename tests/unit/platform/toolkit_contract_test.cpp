// The toolkit contract on the headless toolkit; tests/e2e runs it on GTK.
#include "platform/toolkit_contract.h"
#include "ombrel/platform/headless/headless_toolkit.h"

namespace ombrel::platform::contract {
namespace {

INSTANTIATE_TEST_SUITE_P(Headless, ToolkitContract,
                         ::testing::Values(Backend{
                             "headless",
                             [] { return std::make_unique<headless::HeadlessToolkit>(); }}),
                         backend_name);

}  // namespace
}  // namespace ombrel::platform::contract
