// Images that pass between page and native side: the Image resource (raw RGBA pixels kept in a
// web view's resource table), the image argument pages give to commands (`JsImage`), and their
// conversion to pixels and to icons. Window and menu commands take a `JsImage`, turn it into an
// Image with `to_image` and into an icon with `to_window_icon` or `to_menu_icon`.
//
// Pure functions apart from the table look-up; any thread. Failures carry the texts below.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ombrel/base/result.h"
#include "ombrel/platform/toolkit.h"
#include "ombrel/resources/resource_table.h"

namespace ombrel::image {

using Json = nlohmann::json;

inline constexpr std::string_view kFoundFilePath = "expected RGBA image data, found a file path";
inline constexpr std::string_view kFoundRawBytes = "expected RGBA image data, found raw bytes";
inline constexpr std::string_view kNotDivisibleBy4 =
    "The length of the `rgba` argument ({}) isn't divisible by 4, making it impossible to "
    "interpret as 32bpp RGBA pixels.";
inline constexpr std::string_view kDimensionsVsPixelCount =
    "The specified dimensions ({}x{}) don't match the number of pixels supplied by the `rgba` "
    "argument ({}). For those dimensions, the expected pixel count is {}.";
inline constexpr std::string_view kDimensionsZero =
    "The specified dimensions ({}x{}) must be greater than zero.";
inline constexpr std::string_view kDimensionsOverflow =
    "The specified dimensions multiplication has overflowed ({}x{})";
// Native pixel buffers count a row's bytes and the rows in a signed 32-bit int.
inline constexpr std::string_view kDimensionsTooLarge =
    "The specified dimensions ({}x{}) are too large: a row of pixels may take at most {} bytes "
    "and an icon at most {} rows.";
// For a backend that fails to build the native icon from valid pixels.
inline constexpr std::string_view kIconOsError = "OS error when instantiating the icon: {}";
inline constexpr std::string_view kInvalidIcon = "invalid icon: {}";

// RGBA bytes (four a pixel, row by row, red first) and dimensions. The byte count is not checked
// against the dimensions until the image becomes an icon.
class Image : public Resource {
 public:
  Image(std::vector<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height)
      : m_rgba(std::move(rgba)), m_width(width), m_height(height) {}

  const std::vector<std::uint8_t>& rgba() const { return m_rgba; }
  std::uint32_t width() const { return m_width; }
  std::uint32_t height() const { return m_height; }

 private:
  std::vector<std::uint8_t> m_rgba;
  std::uint32_t m_width;
  std::uint32_t m_height;
};

struct RawRgba {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
[[nodiscard]] Result<void> decode(const Json& value, RawRgba& out);

// The image argument, read in this order: a text (a file path), an array of bytes (encoded image
// data), a resource id, an {rgba, width, height} object.
struct JsImage {
  std::variant<std::string, std::vector<std::uint8_t>, ResourceId, RawRgba> value;
};
// Fails with "data did not match any variant of untagged enum JsImage".
[[nodiscard]] Result<void> decode(const Json& value, JsImage& out);

// The pixels of `image`: the Image under a resource id in `table` (shared, not copied), or a new
// one from raw RGBA. A file path or encoded bytes fail: nothing here decodes image formats.
[[nodiscard]] Result<std::shared_ptr<Image>> to_image(const JsImage& image,
                                                      const ResourceTable& table);

// The pixels as a menu icon, checked against the dimensions and refused when a row or the row
// count does not fit in an int.
[[nodiscard]] Result<platform::Icon> to_menu_icon(const Image& image);
// The same for a window icon: also refuses empty or overflowing dimensions, and every text is
// prefixed with "invalid icon: ".
[[nodiscard]] Result<platform::Icon> to_window_icon(const Image& image);

}  // namespace ombrel::image
