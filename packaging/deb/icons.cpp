// Writes the product icon as PNG files in the hicolor theme layout, for the packages:
//   varnek_icons <output dir> <icon name>
// gives <output dir>/<n>x<n>/apps/<icon name>.png for each size a launcher asks for.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "ombrel/config/config.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <output dir> <icon name>\n", argv[0]);
    return 2;
  }
  for (std::uint32_t side : {16u, 24u, 32u, 48u, 64u, 128u, 256u, 512u}) {
    auto icon = ombrel::config::product_icon(side);
    auto size = std::to_string(side);
    auto directory = std::filesystem::path(argv[1]) / (size + "x" + size) / "apps";
    std::filesystem::create_directories(directory);
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                 static_cast<int>(side), static_cast<int>(side),
                                                 static_cast<int>(side * 4), nullptr, nullptr);
    GError* error = nullptr;
    auto file = directory / (std::string(argv[2]) + ".png");
    bool saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, nullptr);
    g_object_unref(pixbuf);
    if (!saved) {
      std::fprintf(stderr, "%s: %s\n", file.c_str(), error->message);
      g_error_free(error);
      return 1;
    }
  }
  return 0;
}
