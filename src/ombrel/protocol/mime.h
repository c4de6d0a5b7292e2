// Content types of served files: detection from the leading bytes (libmagic, its database
// loaded once per process) and the extension table used where detection finds nothing useful.
// Any thread. Nothing here fails: a missing magic database only means that nothing is detected.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ombrel::protocol {

// The type that the bytes' signature names, or none when the bytes are not recognised. Plain
// text and libmagic's guesses at programming languages ("text/x-c") count as not recognised:
// they come from heuristics, not signatures, and would mislabel stylesheets and scripts.
std::optional<std::string> detect_mime_type(std::string_view bytes);

// The type for the text after the last "." of `path` (case-sensitive); "text/html" when the
// extension is unknown or there is none.
std::string_view mime_type_for_extension(std::string_view path);

// Detection first, except for ".svg" paths; the extension table where detection finds nothing.
std::string asset_mime_type(std::string_view bytes, std::string_view path);

}  // namespace ombrel::protocol
