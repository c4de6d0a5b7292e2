/*
 * Hands two embedded resources to run_test_program, which never returns to main.
 */
#include "ombrel/base/embedded.h"
#include "test_program.h"

OMBREL_EMBEDDED(kContextJson)
OMBREL_EMBEDDED(kLoadingPageBr)

int main(int argc, char** argv) {
  varnek::testing::run_test_program(argc, argv, kContextJson(), kLoadingPageBr());
}
