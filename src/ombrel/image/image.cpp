/*
 * Reads image arguments from JSON, turns them into Image resources and turns those into icons.
 * Pixel data is not checked against its dimensions when it is read or made into an Image; that
 * waits for the icon conversions, which share one check, and the window icon adds stricter limits
 * on the dimensions before it.
 */
#include "ombrel/image/image.h"

#include <limits>

#include "ombrel/base/format.h"
#include "ombrel/base/json_read.h"

namespace ombrel::image {
namespace {

// Tries one form on its own copy, so a form that does not fit leaves nothing behind.
template <class T>
bool take(const Json& value, JsImage& out) {
  using json::decode;
  T form{};
  if (!decode(value, form)) return false;
  out.value = std::move(form);
  return true;
}

// A 2x3 image needs 24 bytes, which make 6 pixels; 16 bytes make 4 and are refused. A 0x0 image
// without bytes passes.
Result<platform::Icon> checked_icon(const Image& image) {
  const auto bytes = image.rgba().size();
  if (bytes % 4 != 0) return fail(format(kNotDivisibleBy4, bytes));
  constexpr auto kIntMax = static_cast<std::size_t>(std::numeric_limits<int>::max());
  const std::size_t stride = std::size_t{image.width()} * 4;
  // The widest row that fits is 536870911 pixels, or 2147483644 bytes.
  if (stride > kIntMax || image.height() > kIntMax) {
    return fail(format(kDimensionsTooLarge, image.width(), image.height(), kIntMax, kIntMax));
  }
  const std::uint64_t pixels = bytes / 4;
  // Widened before multiplying, since the product of two 32-bit numbers can need 64 bits.
  const std::uint64_t expected = std::uint64_t{image.width()} * image.height();
  if (pixels != expected) {
    return fail(format(kDimensionsVsPixelCount, image.width(), image.height(), pixels, expected));
  }
  return platform::Icon{image.rgba(), image.width(), image.height()};
}

}  // namespace

Result<void> decode(const Json& value, RawRgba& out) {
  // Built on the first call and shared by later ones; the language makes that initialisation
  // thread-safe.
  static const auto table = json::FieldTable<RawRgba>("RawRgba")
                                .required("rgba", &RawRgba::rgba)
                                .required("width", &RawRgba::width)
                                .required("height", &RawRgba::height);
  return table.read(value, out);
}

Result<void> decode(const Json& value, JsImage& out) {
  // The first form that fits wins and the rest are not tried. The errors of the single forms are
  // dropped in favour of the general one below.
  if (take<std::string>(value, out) || take<std::vector<std::uint8_t>>(value, out) ||
      take<ResourceId>(value, out) || take<RawRgba>(value, out)) {
    return {};
  }
  return tl::unexpected(json::no_variant_matched("JsImage"));
}

Result<std::shared_ptr<Image>> to_image(const JsImage& image, const ResourceTable& table) {
  if (const auto* rid = std::get_if<ResourceId>(&image.value)) return table.get<Image>(*rid);
  if (const auto* raw = std::get_if<RawRgba>(&image.value)) {
    // Copies the pixels, because the argument is const.
    return std::make_shared<Image>(raw->rgba, raw->width, raw->height);
  }
  if (std::holds_alternative<std::string>(image.value)) return fail(std::string(kFoundFilePath));
  return fail(std::string(kFoundRawBytes));
}

Result<platform::Icon> to_menu_icon(const Image& image) { return checked_icon(image); }

Result<platform::Icon> to_window_icon(const Image& image) {
  auto invalid = [](std::string reason) { return fail(format(kInvalidIcon, reason)); };
  const auto width = image.width();
  const auto height = image.height();
  // The dimensions are judged before the pixels, so an empty image is reported as such and not as
  // a wrong pixel count. The next limit is 4294967295 pixels: 65536x65536 is one too many.
  if (width == 0 || height == 0) return invalid(format(kDimensionsZero, width, height));
  // Native icon formats count pixels in 32 bits.
  if (std::uint64_t{width} * height > std::numeric_limits<std::uint32_t>::max()) {
    return invalid(format(kDimensionsOverflow, width, height));
  }
  auto icon = checked_icon(image);
  // Wrapped again so that the shared check's texts carry the window icon prefix too.
  if (!icon) return invalid(icon.error().message);
  return icon;
}

}  // namespace ombrel::image
