// The page benchmark program: the test program (probe plugin, the loopback's certificate
// trusted) whose main window opens VARNEK_PAGE_BENCH_URL when set, so one build measures the same
// page from the program's own scheme and over HTTPS from the driver's server.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "ombrel/base/embedded.h"
#include "probe_plugin.h"
#include "run.h"

OMBREL_EMBEDDED(kContextJson)
OMBREL_EMBEDDED(kLoadingPageBr)

int main(int argc, char** argv) {
  std::string context(kContextJson());
  if (const char* url = std::getenv("VARNEK_PAGE_BENCH_URL")) {
    auto json = nlohmann::ordered_json::parse(context);
    json["app"]["windows"][0]["url"] = url;
    context = json.dump();
  }
  varnek::ProgramParts parts{context, kLoadingPageBr(), {}, {}};
  parts.extra_plugins.push_back(varnek::testing::build_probe_plugin);
  parts.toolkit.trusted_certificate_hosts = {"127.0.0.1"};
  int status = varnek::run(argc, argv, parts);
  std::fflush(nullptr);
  _exit(status);
}
