// The program as the e2e tests and page benchmarks build it: the product's plugins plus the
// probe plugin, and web views that accept the self-signed certificate of a loopback server.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "probe_plugin.h"
#include "run.h"

namespace varnek::testing {

// Runs the program; worker threads may still run, so it ends without static destructors.
[[noreturn]] inline void run_test_program(int argc, char** argv, std::string_view context_json,
                                          std::string_view loading_page_br) {
  ProgramParts parts{context_json, loading_page_br, {}, {}};
  parts.extra_plugins.push_back(build_probe_plugin);
  parts.toolkit.trusted_certificate_hosts = {"127.0.0.1"};
  // Print tests read what window.print() printed instead of closing a dialog.
  if (const char* file = std::getenv("VARNEK_E2E_PRINT_FILE")) parts.toolkit.print_to_file = file;
  const int status = run(argc, argv, parts);
  std::fflush(nullptr);
  _exit(status);
}

}  // namespace varnek::testing
