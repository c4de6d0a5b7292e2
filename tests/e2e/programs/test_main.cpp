// The program as the e2e tests and page benchmarks build it: the product's plugins plus the
// probe plugin, and web views that accept the self-signed certificate of a loopback server.
#include <unistd.h>

#include <cstdio>

#include "ombrel/base/embedded.h"
#include "probe_plugin.h"
#include "run.h"

OMBREL_EMBEDDED(kContextJson)
OMBREL_EMBEDDED(kLoadingPageBr)

int main(int argc, char** argv) {
  varnek::ProgramParts parts{kContextJson(), kLoadingPageBr(), {}, {}};
  parts.extra_plugins.push_back(varnek::testing::build_probe_plugin);
  parts.toolkit.trusted_certificate_hosts = {"127.0.0.1"};
  int status = varnek::run(argc, argv, parts);
  std::fflush(nullptr);
  _exit(status);
}
