/*
 * Follows image data from the JSON a page sends to the icons made from it. A JSON value is decoded
 * into one form of JsImage, that form becomes a shared Image with the help of the resource table,
 * and the size rules apply only when the Image is turned into a menu or window icon. The last test
 * goes through the plugin's commands with two web views, whose resource tables are separate.
 */
#include "ombrel/image/image.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/matchers.h"
#include "support/test_app.h"

namespace ombrel::image {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(JsImage, FormsAreTriedInOrder) {
  struct Case {
    const char* json;
    std::size_t form;  // index into JsImage::value, or npos for no match
  };
  constexpr auto kNone = std::string::npos;
  // The index tells which form won: 0 is a path, 1 encoded bytes, 2 a resource id and 3 raw pixels
  // with both dimensions. An id must fit 32 bits without a sign, so -1 and 4294967296 match
  // nothing, and neither does `[256]`, whose item does not fit a byte.
  for (const auto& c : std::vector<Case>{
           {R"("icon.png")", 0},
           {R"([137, 80, 78, 71])", 1},
           {R"([])", 1},
           {R"(5)", 2},  // a number is an id, never pixels
           {R"(0)", 2},
           {R"({"rgba": [1, 2, 3, 4], "width": 1, "height": 1})", 3},
           {R"({"rgba": [1, 2, 3, 4], "width": 1})", kNone},
           {R"([256])", kNone},
           {R"(-1)", kNone},
           {R"(4294967296)", kNone},
           {R"(true)", kNone},
           {R"(null)", kNone},
       }) {
    SCOPED_TRACE(c.json);
    JsImage image;
    auto read = decode(Json::parse(c.json), image);
    if (c.form == kNone) {
      // The text is the same whichever form came closest, be it pixels without a `height` or a
      // plain `null`.
      EXPECT_THAT(read, FailsWith("data did not match any variant of untagged enum JsImage"));
    } else {
      ASSERT_THAT(read, IsOk());
      EXPECT_EQ(image.value.index(), c.form);
    }
  }
}

TEST(JsImage, ConvertsToPixelsFromAnIdOrRawRgbaOnly) {
  ResourceTable table;
  const auto rid = table.add(Image({9, 9, 9, 9}, 1, 1));
  // Held to compare addresses: the conversion must give back this very object.
  auto stored = table.get<Image>(rid).value();

  auto shared = to_image(JsImage{rid}, table);
  ASSERT_THAT(shared, IsOk());
  EXPECT_EQ(shared->get(), stored.get());  // shared, not copied

  // Two pixels in one row take 2 * 1 * 4 = 8 bytes, which are handed on unchanged.
  auto raw = to_image(JsImage{RawRgba{{1, 2, 3, 4, 5, 6, 7, 8}, 2, 1}}, table);
  ASSERT_THAT(raw, IsOk());
  EXPECT_EQ((*raw)->rgba(), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ((*raw)->width(), 2u);

  // A path or encoded bytes would first have to be decoded, so both are refused, each with the
  // name of what was found.
  EXPECT_THAT(to_image(JsImage{std::string("a.png")}, table),
              FailsWith("expected RGBA image data, found a file path"));
  EXPECT_THAT(to_image(JsImage{Bytes{137, 80}}, table),
              FailsWith("expected RGBA image data, found raw bytes"));
  // Only one image was added, so the number after its id names nothing.
  EXPECT_THAT(to_image(JsImage{rid + 1}, table),
              FailsWith("The resource id " + std::to_string(rid + 1) + " is invalid."));
}

TEST(Icon, PixelsMustMatchTheDimensions) {
  // Each case goes through both conversions because their rules differ: the window one puts
  // `invalid icon: ` before its messages and refuses a size of zero, which the menu one accepts.
  struct Case {
    Bytes rgba;
    std::uint32_t width, height;
    std::string menu;    // empty: accepted
    std::string window;  // empty: accepted
  };
  const std::string not4 =
      "The length of the `rgba` argument (3) isn't divisible by 4, making it impossible to "
      "interpret as 32bpp RGBA pixels.";
  // For 8 bytes, which are two pixels, where 1x1 wants one.
  const std::string mismatch =
      "The specified dimensions (1x1) don't match the number of pixels supplied by the `rgba` "
      "argument (2). For those dimensions, the expected pixel count is 1.";
  auto too_large = [](const std::string& dimensions) {
    return "The specified dimensions (" + dimensions +
           ") are too large: a row of pixels may take at most 2147483647 bytes and an icon at "
           "most 2147483647 rows.";
  };
  // 536870911 * 4 = 2147483644 bytes still fit in a row, so this width gets as far as the pixel
  // count. One pixel more makes 2147483648 bytes, and the row limit answers first.
  const std::string widest =
      "The specified dimensions (536870911x1) don't match the number of pixels supplied by the "
      "`rgba` argument (0). For those dimensions, the expected pixel count is 536870911.";
  // 65536 * 65536 = 4294967296 is one more than 32 bits can hold: the menu conversion still
  // reports the full count, the window conversion reports the overflow. The huge sizes come with
  // no pixels, so the cases need no memory for them.
  for (const auto& c : std::vector<Case>{
           {Bytes(4, 1), 1, 1, "", ""},
           {Bytes(24, 1), 3, 2, "", ""},
           {Bytes(3, 1), 1, 1, not4, "invalid icon: " + not4},
           {Bytes(8, 1), 1, 1, mismatch, "invalid icon: " + mismatch},
           {Bytes{}, 0, 1, "",
            "invalid icon: The specified dimensions (0x1) must be greater than zero."},
           {Bytes{}, 65536, 65536,
            "The specified dimensions (65536x65536) don't match the number of pixels supplied by "
            "the `rgba` argument (0). For those dimensions, the expected pixel count is "
            "4294967296.",
            "invalid icon: The specified dimensions multiplication has overflowed "
            "(65536x65536)"},
           // A row of 2^31 bytes, or 2^31 rows, is more than a native pixel buffer can count.
           {Bytes{}, 536870912, 1, too_large("536870912x1"),
            "invalid icon: " + too_large("536870912x1")},
           {Bytes{}, 1, 2147483648u, too_large("1x2147483648"),
            "invalid icon: " + too_large("1x2147483648")},
           {Bytes{}, 536870911, 1, widest, "invalid icon: " + widest},
       }) {
    SCOPED_TRACE(std::to_string(c.rgba.size()) + " bytes " + std::to_string(c.width) + "x" +
                 std::to_string(c.height));
    // An Image can be built with sizes that do not fit its bytes, which is what lets the bad cases
    // reach the conversions.
    const Image image(c.rgba, c.width, c.height);
    auto menu = to_menu_icon(image);
    auto window = to_window_icon(image);
    if (c.menu.empty()) {
      ASSERT_THAT(menu, IsOk());
      EXPECT_EQ(menu->rgba, c.rgba);
      EXPECT_EQ(menu->width, c.width);
    } else {
      EXPECT_THAT(menu, FailsWith(c.menu));
    }
    if (c.window.empty()) {
      EXPECT_THAT(window, IsOk());
    } else {
      EXPECT_THAT(window, FailsWith(c.window));
    }
  }
}

TEST(ImagePlugin, CommandsAnswerFromTheCallersTable) {
  ombrel::testing::TestApp app(
      ombrel::testing::local_context({"plugin:image|new", "plugin:image|rgba", "plugin:image|size",
                                      "plugin:image|from_bytes", "plugin:image|from_path"}));
  auto main = app.open("main");
  auto other = app.open("other");
  // The reply comes back as text: `ok ` or `error `, then JSON.
  auto call = [&](const Webview& webview, const std::string& command, const Json& payload) {
    return app.call_local(webview, "plugin:image|" + command, payload);
  };

  // Three bytes for one pixel: stored as given, refused only when it becomes an icon.
  auto created = call(*main, "new", {{"rgba", {255, 0, 7}}, {"width", 1}, {"height", 1}});
  ASSERT_EQ(created.rfind("ok ", 0), 0u) << created;
  // The id starts after the three characters of `ok `.
  const auto rid = std::stoul(created.substr(3));
  EXPECT_EQ(call(*main, "rgba", {{"rid", rid}}), "ok [255,0,7]");
  EXPECT_EQ(call(*main, "size", {{"rid", rid}}), R"(ok {"height":1,"width":1})");
  auto stored = main->resources().get<Image>(static_cast<ResourceId>(rid));
  ASSERT_THAT(stored, IsOk());
  EXPECT_THAT(
      to_menu_icon(**stored),
      FailsWith(
          "The length of the `rgba` argument (3) isn't divisible by 4, making it impossible to "
          "interpret as 32bpp RGBA pixels."));

  const std::string invalid = "error \"The resource id " + std::to_string(rid) + " is invalid.\"";
  // The id is from main's table. To the other web view it is as unknown as one never given out.
  EXPECT_EQ(call(*other, "rgba", {{"rid", rid}}), invalid);
  // An id that exists but holds another type gives the same error as a missing one.
  struct NotAnImage : Resource {};
  const auto foreign = main->resources().add(NotAnImage{});
  EXPECT_EQ(call(*main, "size", {{"rid", foreign}}),
            "error \"The resource id " + std::to_string(foreign) + " is invalid.\"");

  const std::string refused =
      "error \"decoding image data is not enabled in this build: pass raw RGBA pixels instead\"";
  EXPECT_EQ(call(*main, "from_bytes", {{"bytes", {137, 80, 78, 71}}}), refused);
  // No path is passed, and the refusal is still the same, so it does not depend on the arguments.
  EXPECT_EQ(call(*main, "from_path", Json::object()), refused);
  // With `height` left out the command fails on its arguments and stores nothing.
  EXPECT_EQ(call(*main, "new", {{"rgba", {1}}, {"width", 1}}),
            "error \"invalid args `height` for command `new`: command new missing required key "
            "height\"");
}

}  // namespace
}  // namespace ombrel::image
