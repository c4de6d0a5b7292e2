#include <unistd.h>

#include <cstdio>

#include "ombrel/base/embedded.h"
#include "run.h"

OMBREL_EMBEDDED(kContextJson)
OMBREL_EMBEDDED(kLoadingPageBr)

int main(int argc, char** argv) {
  int status = varnek::run(argc, argv, {kContextJson(), kLoadingPageBr(), {}, {}});
  // Worker threads may still run: end without static destructors.
  std::fflush(nullptr);
  _exit(status);
}
