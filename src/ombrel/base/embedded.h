// Bytes linked into the binary at build time (see cmake/embed.cmake). Any thread.
#pragma once

#include <string_view>

#define OMBREL_EMBEDDED(symbol)                                             \
  extern "C" const char symbol##_begin[];                                   \
  extern "C" const char symbol##_end[];                                     \
  inline std::string_view symbol() {                                        \
    return std::string_view(symbol##_begin, symbol##_end - symbol##_begin); \
  }
