// The "probe" plugin of the test programs: commands that let a page measure and check the
// bridge (a trivial call, echoes, sized replies, channel streams, a call never answered, the
// program's resident memory). Never in the product.
#pragma once

#include <memory>

#include "ombrel/plugin/plugin.h"

namespace varnek::testing {

ombrel::Result<std::shared_ptr<ombrel::Plugin>> build_probe_plugin();

}  // namespace varnek::testing
