// The "image" plugin: Image resources made from raw RGBA pixels in the caller's web-view table,
// read back by id. Encoded images (`from_bytes`, `from_path`) are refused: nothing here decodes
// image formats. Built once at start-up; any thread.
#pragma once

#include <memory>
#include <string_view>

#include "ombrel/plugin/plugin.h"

namespace ombrel::image {

inline constexpr std::string_view kDecodingNotEnabled =
    "decoding image data is not enabled in this build: pass raw RGBA pixels instead";

std::shared_ptr<Plugin> plugin();

}  // namespace ombrel::image
