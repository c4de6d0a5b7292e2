// The program's own entry: assembles the application from its plugins and compiled-in context,
// then hands the main thread to the event loop. Returns the loop's exit status; start-up
// failures end the process with their message.
#pragma once

#include <string_view>

namespace varnek {

// `context_json` and `loading_page_br` are linked into the program (they differ per build).
int run(int argc, char** argv, std::string_view context_json, std::string_view loading_page_br);

}  // namespace varnek
