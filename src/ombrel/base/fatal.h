// Ends the process abnormally: the message on standard error, status 1, no clean-up. For the
// start-up failures nothing can recover from. Any thread.
#pragma once

#include <string_view>

namespace ombrel {

[[noreturn]] void fatal(std::string_view message);

}  // namespace ombrel
