// The process environment recorded at start-up: what a relaunch starts the program with again.
// A plain value; any thread.
#pragma once

#include <string>
#include <vector>

namespace ombrel {

struct Env {
  std::vector<std::string> args;
};

}  // namespace ombrel
