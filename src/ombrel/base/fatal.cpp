/*
 * Prints the message, then flushes all stdio streams by hand because `_exit` skips that.
 */
#include "ombrel/base/fatal.h"

#include <unistd.h>

#include <cstdio>

namespace ombrel {

void fatal(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(nullptr);
  _exit(1);
}

}  // namespace ombrel
