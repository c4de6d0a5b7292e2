/*
 * Lets a page store raw pixels as an Image and read them back through the id it receives. Each
 * command works on the resource table of the web view that called it, so an id from `new` has to
 * be used from a web view with that same table. The commands that would need an image decoder fail
 * with a fixed text.
 */
#include "ombrel/image/image_plugin.h"

#include <cstdint>
#include <vector>

#include "ombrel/image/image.h"
#include "ombrel/ipc/command_table.h"
#include "ombrel/manager/window.h"

namespace ombrel::image {
namespace {

struct NewArgs {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  static constexpr auto fields() {
    return ipc::args(ipc::arg("rgba", &NewArgs::rgba), ipc::arg("width", &NewArgs::width),
                     ipc::arg("height", &NewArgs::height));
  }
};

struct RidArgs {
  ResourceId rid = 0;
  static constexpr auto fields() { return ipc::args(ipc::arg("rid", &RidArgs::rid)); }
};

ipc::CommandTable commands() {
  return ipc::CommandTable()
      .sync("new",
            [](const Webview& webview, NewArgs args) -> Result<ResourceId> {
              // The dimensions are stored unchecked; a mismatch with the byte count shows only
              // when the image is made into an icon.
              return webview.resources().add(Image(std::move(args.rgba), args.width, args.height));
            })
      .sync("rgba",
            [](const Webview& webview, RidArgs args) -> Result<std::vector<std::uint8_t>> {
              // A failed look-up ends the command with the table's error.
              auto image = OMBREL_TRY(webview.resources().get<Image>(args.rid));
              // Returns a copy of the bytes, so the stored image stays usable under its id.
              return image->rgba();
            })
      .sync("size",
            [](const Webview& webview, RidArgs args) -> Result<Json> {
              auto image = OMBREL_TRY(webview.resources().get<Image>(args.rid));
              // These are the dimensions given to `new`, not values worked out from the pixels.
              return Json{{"width", image->width()}, {"height", image->height()}};
            })
      .sync("from_bytes",
            [](ipc::NoArgs) -> Result<void> { return fail(std::string(kDecodingNotEnabled)); })
      .sync("from_path",
            [](ipc::NoArgs) -> Result<void> { return fail(std::string(kDecodingNotEnabled)); });
}

}  // namespace

std::shared_ptr<Plugin> plugin() {
  PluginBuilder builder("image");
  builder.invoke_handler(commands().handler());
  return builder.try_build().value();
}

}  // namespace ombrel::image
