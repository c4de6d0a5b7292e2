// The page a web view shows in place of a site it could not load, in the product's look: what
// happened in plain words and a button that loads `url` again. It has no bridge of its own and
// needs none. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

#include "ombrel/offline/load_recovery.h"

namespace ombrel::offline {

std::string failure_page(FailureKind kind, std::string_view url, std::string_view product_name);

}  // namespace ombrel::offline
