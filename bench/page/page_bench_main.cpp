// The page benchmark program: the test program whose main window opens VARNEK_PAGE_BENCH_URL
// when set, so one build measures the same page from the program's own scheme and over HTTPS
// from the driver's server.
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "ombrel/base/embedded.h"
#include "test_program.h"

OMBREL_EMBEDDED(kContextJson)
OMBREL_EMBEDDED(kLoadingPageBr)

int main(int argc, char** argv) {
  std::string context(kContextJson());
  if (const char* url = std::getenv("VARNEK_PAGE_BENCH_URL")) {
    auto json = nlohmann::ordered_json::parse(context);
    json["app"]["windows"][0]["url"] = url;
    context = json.dump();
  }
  varnek::testing::run_test_program(argc, argv, context, kLoadingPageBr());
}
